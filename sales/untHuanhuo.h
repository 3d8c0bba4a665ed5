#pragma once
// The exchange dialog: the cashier types the returned goods and the new goods (code, price,
// quantity), sees both amounts and the difference, and records the exchange (GoodsExchange) on the
// back office while online, with its slip, or locally while offline. A plain dialog: Enter moves
// the focus only where its handlers say; Esc closes it without recording.
#include "GoodsExchange.h"
#include "ReceiptLayout.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui { class TfrmHuanhuo; }
class QLineEdit;
class TMainDM;

class TfrmHuanhuo : public QDialog {
    Q_OBJECT
public:
    // What the dialog asks of the sales screen around it.
    struct Screen {
        std::function<void()> goOffline;                            // a server call failed
        std::function<void(const ExchangeSlipFields&)> printSlip;   // fill the slip fields and print
    };

    TfrmHuanhuo(TMainDM& dm, Screen screen, QWidget* parent = nullptr);
    ~TfrmHuanhuo() override;

    Ui::TfrmHuanhuo* ui() const { return m_ui.get(); }
    // The exchange was recorded (on the server or locally); OK cannot record it again.
    bool recorded() const { return m_recorded; }

    // The handlers.
    void scodeKeyDown() { lookUp(scode(), sprice()); }
    void dcodeKeyDown() { lookUp(dcode(), dprice()); }
    void smoney();
    void BitBtn1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* scode() const;
    QLineEdit* sprice() const;
    QLineEdit* dcode() const;
    QLineEdit* dprice() const;
    ExchangeFields fields() const;
    // Enter in a code field: the goods' retail price into `price`, or a message and the code
    // selected for retyping.
    void lookUp(QLineEdit* code, QLineEdit* price);
    // The retail price text of the goods under `code`, empty when there is none (server or copies).
    QString priceOnServer(const QString& code);
    QString priceInCopies(const QString& code) const;
    void showError(const QString& text);
    // The exchange could not be stored: a box that only Esc or its button closes, never a scanner's Enter.
    void showStoreFailure(const QString& text);
    ExchangeSlipFields slipFields() const;

    std::unique_ptr<Ui::TfrmHuanhuo> m_ui;
    TMainDM& m_dm;
    Screen m_screen;
    bool m_recorded = false;
};
