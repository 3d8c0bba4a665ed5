#pragma once
// The base of the station's forms: the form sees every key press before its focused control
// (key preview), Enter moves the focus on to the next control in tab order while the focused
// control still gets the Enter, and a form that closes is destroyed. Each form decides whether
// Esc and the window's close box close it.
#include <QDialog>

class QCloseEvent;
class QShowEvent;
class QKeyEvent;

class TfrmBase : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBase(QWidget* parent = nullptr);
    ~TfrmBase() override;

    // Esc closes (rejects) the form. Off unless the form turns it on.
    void setEscCloses(bool on) { m_escCloses = on; }
    bool escCloses() const { return m_escCloses; }

    // The window's close box (and its system buttons). Without it every close request (the window
    // manager, Alt+F4, close()) is refused: the form ends only through accept(), reject() or done(),
    // that is, through its own buttons.
    void setCloseBox(bool on);
    bool hasCloseBox() const { return m_closeBox; }

protected:
    // Key preview: every key press aimed at a control of this form arrives here first. Return true
    // to consume it. The base moves the focus on after an Enter (posted, so the control handles the
    // Enter first) and consumes nothing; a form that overrides this calls the base from it.
    virtual bool FormKeyPress(QKeyEvent* event);
    // The form is closing. The base accepts, and the form is destroyed; a form that overrides this
    // calls the base from it (or ignores the event to stay open).
    virtual void FormClose(QCloseEvent* event);
    // Runs once, when the form is first shown. Qt shows and activates a form again each time a
    // message box over it closes: one-shot steps (defaults, the first focus) belong here.
    virtual void FormFirstShow() {}

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void watch(QObject* object);

    bool m_escCloses = false;
    bool m_closeBox = true;
    bool m_shownOnce = false;
};

// Shows a form modally. A form frees itself when it closes; one still there afterwards (an exit
// request ended the loop) is freed here.
void ExecAndFree(TfrmBase* form);
