// The keyboard comes back to the station's window when a dialog or message box over it closes, as a
// window manager would hand it back; a till without one has nobody else to do it. The windows run in
// a child process of this test on an X server of its own without a window manager (on the offscreen
// platform Qt hands the keyboard back itself, so the fault would not show there).
#include "KeyboardReturn.h"
#include "XSession.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <cstring>

using namespace std::chrono_literals;

namespace {

const char* const ChildFlag = "--windows-on-x";

bool waitActive(QWidget& w)
{
    return QTest::qWaitFor([&] { return w.isActiveWindow(); }, 5000);
}

// The child: a screen with a field, a modal dialog over it and a box over the dialog; each closes in
// turn. Exit code 0 when the keyboard came back each time, else the step where it did not.
int runWindows(int argc, char** argv, bool handBack)
{
    QApplication app(argc, argv);
    if (handBack)
        InstallKeyboardReturn(app);
    QWidget screen;
    auto* field = new QLineEdit(QStringLiteral("11.60"), &screen);
    new QVBoxLayout(&screen);
    screen.layout()->addWidget(field);
    screen.show();
    screen.activateWindow();
    if (!waitActive(screen))
        return 10;   // the fixture itself failed

    QDialog dialog(&screen);
    dialog.setModal(true);
    dialog.show();
    if (!waitActive(dialog))
        return 11;
    QDialog box(&dialog);
    box.setModal(true);
    box.show();
    if (!waitActive(box))
        return 12;

    box.hide();
    if (!waitActive(dialog))
        return 2;   // the dialog under the box did not get the keyboard back
    field->setFocus();   // as the payment panel focuses its amount while the dialog is still open
    dialog.hide();
    if (!waitActive(screen))
        return 3;   // the screen did not get the keyboard back
    return field->hasFocus() ? 0 : 4;
}

} // namespace

class TestKeyboardReturn : public QObject {
    Q_OBJECT

    qpos::test::XSession m_x;

    int runChild(bool handBack)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList args{QString::fromLatin1(ChildFlag)};
        if (!handBack)
            args << QStringLiteral("--without");
        child.start(QCoreApplication::applicationFilePath(), args);
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit)
            return -1;
        return child.exitCode();
    }

private slots:
    void initTestCase()
    {
        try {
            m_x.start();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // Box over a dialog over the screen: each close hands the keyboard to the window under it, and
    // the screen's focused field gets its focus-in (the amount is selected for the cashier's digits).
    void closingWindowsHandTheKeyboardBack() { QCOMPARE(runChild(true), 0); }

    // The same without the hand-back: the screen stays without the keyboard (the fault this mends;
    // were it not so here, the case above would prove nothing).
    void withoutItTheScreenStaysWithoutTheKeyboard()
    {
        const int step = runChild(false);
        QVERIFY2(step >= 2 && step <= 4, qPrintable(QString::number(step)));
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], ChildFlag) == 0)
        return runWindows(argc, argv, !(argc > 2 && std::strcmp(argv[2], "--without") == 0));
    QCoreApplication app(argc, argv);
    TestKeyboardReturn test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyboardreturn.moc"
