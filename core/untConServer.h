#pragma once
// The connection settings dialog: opened by the start-up when the back office cannot be reached
// and the cashier chose not to go stand-alone. It tests the typed settings, stores them in DB.ini
// (the password scrambled) on OK and hands the tested settings to the data module; its exit button
// ends the program.
#include "untBase.h"

#include "CallThread.h"
#include "ServerConnection.h"

#include <memory>

namespace Ui { class TfrmConServer; }
class TMainDM;

class TfrmConServer : public TfrmBase {
    Q_OBJECT
public:
    // `owner` receives the tested settings on OK; the dialog has no parent window.
    explicit TfrmConServer(TMainDM& owner, QWidget* parent = nullptr);
    ~TfrmConServer() override;

    // The dialog's controls, by their form names (tests and the data module reach them here).
    Ui::TfrmConServer& ui() { return *m_ui; }

public slots:
    void btnTestClick();
    void btnOkClick();
    void btnExitClick();
    void btnHelpClick();

protected:
    void FormActivate();
    void FormFirstShow() override { FormActivate(); }

private:
    // The checks shared by test and OK: required fields, the empty-password question, then a test
    // connection with the trimmed values. True when ConTest is open.
    bool CheckAndConnect();

    std::unique_ptr<Ui::TfrmConServer> m_ui;
    TMainDM& m_owner;
    // The test connection's own thread (declared first: it outlives the connection); the dialog
    // paints while a test waits for its connection time-out.
    qpos::CallThread m_testThread{"server test"};
    qpos::ServerConnection ConTest;
    qpos::ServerSettings ls_ConString;  // the settings of the last test or OK
};
