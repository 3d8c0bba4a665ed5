// The keyboard goes back to the window left on top when a window of the station closes: the modal
// dialog under a message box, the sales screen under a dialog. Nobody else (no window manager) does it.
#include "KeyboardFocusReturn.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>

class TstKeyboardFocus : public QObject {
    Q_OBJECT
private slots:
    void init() { qApp->installEventFilter(&m_filter); }
    void cleanup() { qApp->removeEventFilter(&m_filter); }
    void theDialogUnderAClosedMessageBoxGetsTheKeyboard();

private:
    KeyboardFocusReturn m_filter;
};

void TstKeyboardFocus::theDialogUnderAClosedMessageBoxGetsTheKeyboard()
{
    QWidget screen;
    screen.show();
    screen.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&screen));

    QDialog dialog(&screen);
    dialog.setModal(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("您的口令是错的！请重试."),
                    QMessageBox::Ok, &dialog);
    box.setModal(true);
    box.show();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.hide();
    QTRY_COMPARE(QApplication::activeWindow(), &dialog);

    dialog.hide();
    QTRY_COMPARE(QApplication::activeWindow(), &screen);
}

QTEST_MAIN(TstKeyboardFocus)
#include "tst_keyboardfocus.moc"
