/*
 * Opens the real dialogs of WidgetPrompter and works them as a user would. Each prompter call
 * blocks in a modal loop, so a test first builds a ModalDriver holding its checks and key presses,
 * then makes the call; the driver's timer fires inside that loop and acts on the dialog. Once the
 * call returns, the test confirms that the driver acted and did not time out, and then checks the
 * outcome.
 */
#include "Prompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace qpos;

// Needed to carry these types through QVariant in addColumn and QFETCH. The macro has to stand
// outside any namespace, hence the qualified names.
Q_DECLARE_METATYPE(qpos::PromptIcon)
Q_DECLARE_METATYPE(qpos::PromptButtons)
Q_DECLARE_METATYPE(qpos::PromptAnswer)
Q_DECLARE_METATYPE(std::optional<qpos::PromptAnswer>)

namespace {

// Runs `act` on the modal dialog once it is up. A dialog still open after the watchdog's time is
// rejected and the test fails, so a broken case never hangs the run.
class ModalDriver : public QObject {
public:
    // The 5 second limit counts from construction, not from the dialog's appearance, so build the
    // driver right before the blocking call. The timer first fires once that call runs its event
    // loop.
    explicit ModalDriver(std::function<void(QWidget*)> act) : m_act(std::move(act))
    {
        m_clock.start();
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
        m_timer.start();
    }
    bool acted() const { return m_acted; }
    bool timedOut() const { return m_timedOut; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !m_acted) {
            // Set before the action runs: the action may process events itself, as the alarm test
            // does, and a nested poll would otherwise run it a second time on the same dialog.
            m_acted = true;
            m_act(modal);
        }
        // Also applies after the action has run. A failed QVERIFY or QCOMPARE inside it returns
        // from the lambda only, leaving the dialog open; this closes it and lets the blocked call
        // return.
        if (m_clock.elapsed() > 5000) {
            m_timedOut = true;
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        }
        // Polling goes on until the action has run and no modal dialog is left, so the watchdog
        // still covers a dialog that the action did not close.
        if (m_acted && !QApplication::activeModalWidget())
            m_timer.stop();
    }
    std::function<void(QWidget*)> m_act;
    QTimer m_timer;
    QElapsedTimer m_clock;
    // Still false after the prompter call when no modal dialog was seen, which means that none of
    // the checks in the action ran. Tests therefore verify it.
    bool m_acted = false;
    bool m_timedOut = false;
};

} // namespace

class TstPrompter : public QObject {
    Q_OBJECT
private slots:
    void message_data();
    void message();
    void input_data();
    void input();
    void alarmStaysThroughTheScannersKeys();
};

void TstPrompter::message_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<PromptIcon>("icon");
    QTest::addColumn<PromptButtons>("buttons");
    // Empty means that the caller names no default; the rows then expect the first button, Ok or
    // Yes.
    QTest::addColumn<std::optional<PromptAnswer>>("defaultButton");
    QTest::addColumn<int>("press"); // a QMessageBox::StandardButton, or 0 for Esc
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<int>("shownIcon");
    QTest::addColumn<int>("shownDefault");
    QTest::addColumn<PromptAnswer>("answer");

    const std::optional<PromptAnswer> none;
    // A lone \r and the pair \r\n each become one \n, so the three lines stay three. Turning every
    // \r into \n without regard to the pair would leave a blank line before the third.
    QTest::newRow("ok, information, \\r is a line break")
        << QStringLiteral("第一行\r第二行\r\n第三行") << PromptIcon::Information << PromptButtons::Ok << none
        << int(QMessageBox::Ok) << QStringLiteral("第一行\n第二行\n第三行") << int(QMessageBox::Information)
        << int(QMessageBox::Ok) << PromptAnswer::Ok;
    QTest::newRow("markup stays text")
        << QStringLiteral("<b>粗</b> &amp;") << PromptIcon::Stop << PromptButtons::Ok << none
        << int(QMessageBox::Ok) << QStringLiteral("<b>粗</b> &amp;") << int(QMessageBox::Critical)
        << int(QMessageBox::Ok) << PromptAnswer::Ok;
    QTest::newRow("yes/no, yes is the default")
        << QStringLiteral("您确实要退出系统吗？") << PromptIcon::Question << PromptButtons::YesNo << none
        << int(QMessageBox::Yes) << QStringLiteral("您确实要退出系统吗？") << int(QMessageBox::Question)
        << int(QMessageBox::Yes) << PromptAnswer::Yes;
    // Names No as the default although Yes comes first, so shownDefault proves that the caller's
    // choice is honoured.
    QTest::newRow("yes/no, default no, escape answers no")
        << QStringLiteral("q") << PromptIcon::Warning << PromptButtons::YesNo << std::optional(PromptAnswer::No)
        << 0 << QStringLiteral("q") << int(QMessageBox::Warning) << int(QMessageBox::No) << PromptAnswer::No;
    // The default is Ok but the answer is Cancel, so Esc must not simply take the default button.
    QTest::newRow("ok/cancel, escape cancels")
        << QStringLiteral("q") << PromptIcon::None << PromptButtons::OkCancel << none << 0 << QStringLiteral("q")
        << int(QMessageBox::NoIcon) << int(QMessageBox::Ok) << PromptAnswer::Cancel;
    // The default is Cancel and the click is on No, so the answer has to come from the button
    // pressed.
    QTest::newRow("yes/no/cancel, no clicked")
        << QStringLiteral("q") << PromptIcon::Question << PromptButtons::YesNoCancel
        << std::optional(PromptAnswer::Cancel) << int(QMessageBox::No) << QStringLiteral("q")
        << int(QMessageBox::Question) << int(QMessageBox::Cancel) << PromptAnswer::No;
    // Ok is not among Yes and No, so Yes becomes the default. The click on No keeps the answer
    // distinct from that fallback.
    QTest::newRow("a default that is not a button falls back to the first")
        << QStringLiteral("q") << PromptIcon::Information << PromptButtons::YesNo
        << std::optional(PromptAnswer::Ok) << int(QMessageBox::No) << QStringLiteral("q")
        << int(QMessageBox::Information) << int(QMessageBox::Yes) << PromptAnswer::No;
}

void TstPrompter::message()
{
    QFETCH(QString, text);
    QFETCH(PromptIcon, icon);
    QFETCH(PromptButtons, buttons);
    QFETCH(std::optional<PromptAnswer>, defaultButton);
    QFETCH(int, press);
    QFETCH(QString, shownText);
    QFETCH(int, shownIcon);
    QFETCH(int, shownDefault);
    QFETCH(PromptAnswer, answer);

    // The first case converts explicitly because a lambda's returns must agree on one type, and
    // combining two buttons with | already yields StandardButtons.
    const QMessageBox::StandardButtons expectedButtons = [&] {
        switch (buttons) {
        case PromptButtons::Ok: return QMessageBox::StandardButtons(QMessageBox::Ok);
        case PromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case PromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case PromptButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        }
        return QMessageBox::StandardButtons();
    }();

    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("提示"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), shownText);
        QCOMPARE(int(box->icon()), shownIcon);
        QCOMPARE(box->standardButtons(), expectedButtons);
        // defaultButton() returns a QPushButton pointer and button() a QAbstractButton pointer;
        // the cast gives QCOMPARE two operands of one type.
        QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::StandardButton(shownDefault)));
        if (press == 0)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(QMessageBox::StandardButton(press))->click();
    });
    WidgetPrompter prompter;
    const PromptAnswer got = prompter.message(nullptr, QStringLiteral("提示"), text, icon, buttons, defaultButton);
    QVERIFY(driver.acted());
    QVERIFY(!driver.timedOut());
    QCOMPARE(got, answer);
}

// A code and its Enter, the keypad's Enter and a blank, sent where the keyboard is: the alarm stays.
// Esc closes it.
void TstPrompter::alarmStaysThroughTheScannersKeys()
{
    bool stayed = false;
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("本地数据库操作失败\n刚才的操作没有完成。"));
        QCOMPARE(int(box->icon()), int(QMessageBox::Critical));
        // Keys go to the widget with the focus, as from a real keyboard, since a focused button
        // could react to Enter or Space. The box itself is used when nothing has the focus.
        QWidget* keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : box;
        QTest::keyClicks(keyboard, QStringLiteral("6901234567890"));
        QTest::keyClick(keyboard, Qt::Key_Return);
        QTest::keyClick(keyboard, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(keyboard, Qt::Key_Space);
        // Lets pending events run before visibility is read, so a close that was only queued by
        // the keys is noticed too.
        QCoreApplication::processEvents();
        stayed = box->isVisible();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Escape);
    });
    WidgetPrompter prompter;
    prompter.alarm(nullptr, QStringLiteral("提示"), QStringLiteral("本地数据库操作失败\r刚才的操作没有完成。"));
    QVERIFY(driver.acted());
    QVERIFY(!driver.timedOut());
    QVERIFY(stayed);
}

void TstPrompter::input_data()
{
    QTest::addColumn<bool>("hide");
    QTest::addColumn<bool>("accept");
    // Serves as both the text to enter and the answer to expect. An empty optional stands for
    // cancelling, which keeps it distinct from an accepted empty string.
    QTest::addColumn<std::optional<QString>>("result");
    QTest::newRow("typed and accepted") << false << true << std::optional<QString>(QStringLiteral("新密码 1"));
    QTest::newRow("hidden typing") << true << true << std::optional<QString>(QStringLiteral("secret"));
    QTest::newRow("cancelled") << false << false << std::optional<QString>();
}

void TstPrompter::input()
{
    QFETCH(bool, hide);
    QFETCH(bool, accept);
    QFETCH(std::optional<QString>, result);

    ModalDriver driver([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("口令"));
        QCOMPARE(dialog->labelText(), QStringLiteral("<i>请输入</i>\n口令"));
        const auto labels = dialog->findChildren<QLabel*>();
        // Without this check the loop below would pass with no labels at all.
        QVERIFY(!labels.isEmpty());
        for (QLabel* label : labels)
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(dialog->textEchoMode(), hide ? QLineEdit::Password : QLineEdit::Normal);
        QCOMPARE(dialog->textValue(), QStringLiteral("初始"));
        if (accept) {
            // The optional is read only when accepting; the cancelled row holds no value. Setting
            // the text replaces the initial one checked above.
            dialog->setTextValue(*result);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    WidgetPrompter prompter;
    const auto got =
        prompter.input(nullptr, QStringLiteral("口令"), QStringLiteral("<i>请输入</i>\r口令"), QStringLiteral("初始"), hide);
    QVERIFY(driver.acted());
    QVERIFY(!driver.timedOut());
    QCOMPARE(got, result);
}

// Supplies the QApplication that widgets need before any dialog is built.
QTEST_MAIN(TstPrompter)
#include "tst_prompter.moc"
