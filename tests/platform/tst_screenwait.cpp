// Work handed to a thread of its own while the screen's thread waits: the screen goes on painting and
// its timers tick, keys typed or posted meanwhile are held back and then delivered in their order
// (never into a box that the waiting step raises after its wait), a job's exception and its message
// box reach the screen's thread, and work that must not run in the middle of a waiting step waits for
// its end.
#include "CallThread.h"
#include "Prompter.h"
#include "ScreenWait.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QWindow>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A widget that counts its paints.
class Painted : public QWidget {
public:
    int paints = 0;
protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// A gate a job waits at until the screen's thread opens it (or a generous time passes: then the
// screen's thread never ran).
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    bool waitOpen()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [this] { return m_open; });
    }
private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A screen of a till in small: a field where each code ends in Enter. A code starting with "w"
// waits for the back office (a job of `waitMs`); a code ending in "x" is unknown: a box says so
// (after the wait, if any). The codes handled are kept in their order.
class TinyTill : public QWidget {
public:
    explicit TinyTill(qpos::CallThread& thread) : m_thread(thread)
    {
        m_field = new QLineEdit(this);
        m_field->installEventFilter(this);
        connect(m_field, &QLineEdit::returnPressed, this, [this] { handle(m_field->text()); });
    }
    QLineEdit* field() const { return m_field; }
    // Shown, active, its field taking the keys.
    bool showForKeys()
    {
        show();
        activateWindow();
        if (!QTest::qWaitForWindowActive(this))
            return false;
        m_field->setFocus();
        return true;
    }
    QStringList handled;
    QStringList handledByDialog;   // what the dialog opened by a code starting with "d" took
    int waitMs = 400;
    int boxes = 0;

protected:
    // The field holds 20 characters: the 21st refuses the code, with a box.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_field || event->type() != QEvent::KeyPress)
            return false;
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.isEmpty() || !text.at(0).isPrint() || m_field->text().size() < 20)
            return false;
        qpos::ScreenWait::refuseCode();
        m_field->clear();
        box(QStringLiteral("too long"));
        return true;
    }

private:
    void box(const QString& text)
    {
        ++boxes;
        qpos::WidgetPrompter().message(this, QStringLiteral("till"), text, qpos::PromptIcon::Information,
                                       qpos::PromptButtons::Ok, std::nullopt);
    }

    // A dialog with a field whose codes are kept; closed by the code "end".
    void openDialog()
    {
        QDialog dialog(this);
        auto* field = new QLineEdit(&dialog);
        connect(field, &QLineEdit::returnPressed, &dialog, [&] {
            handledByDialog << field->text();
            field->clear();
            if (handledByDialog.last() == QLatin1String("end"))
                dialog.accept();
        });
        dialog.exec();
    }

    void handle(const QString& code)
    {
        handled << code;
        m_field->clear();
        if (code.startsWith(QLatin1Char('w')) || code.startsWith(QLatin1Char('d')))
            m_thread.run([this] { std::this_thread::sleep_for(std::chrono::milliseconds(waitMs)); });
        if (code.startsWith(QLatin1Char('d')))
            openDialog();
        if (code.endsWith(QLatin1Char('x')))
            box(QStringLiteral("unknown goods"));
    }

    qpos::CallThread& m_thread;
    QLineEdit* m_field = nullptr;
};

// A dialog of the till whose step waits for the back office: the code "88" typed into its field is
// checked by a job of 400 ms, then the dialog closes (or, with `closes` false, stays open). The codes
// its field handles are kept.
class CardDialog : public QDialog {
public:
    CardDialog(qpos::CallThread& thread, QWidget* over, bool closes) : QDialog(over), m_thread(thread), m_closes(closes)
    {
        m_field = new QLineEdit(this);
        connect(m_field, &QLineEdit::returnPressed, this, [this] {
            handled << m_field->text();
            m_field->clear();
            if (handled.last() != QLatin1String("88"))
                return;
            m_thread.run([] { std::this_thread::sleep_for(400ms); });
            if (m_closes)
                accept();
        });
    }
    QStringList handled;

private:
    qpos::CallThread& m_thread;
    bool m_closes;
    QLineEdit* m_field = nullptr;
};

// Types a code and its Enter through the window system, as a scanner does, into `window`.
void scanInto(QWindow* window, const QString& code)
{
    for (const QChar c : code)
        QTest::keyClick(window, c.toLatin1());
    QTest::keyClick(window, Qt::Key_Return);
}

// A scanner that types a code and its Enter a key every few milliseconds into the window in front,
// whatever comes up meanwhile: it does not wait for a box its keys raise.
class Scanner : public QObject {
public:
    explicit Scanner(QWindow* screen) : m_screen(screen) {}
    void scan(const QString& code)
    {
        const bool idle = m_keys.isEmpty();
        m_keys += code + QLatin1Char('\r');
        if (idle)
            next();
    }
    bool done() const { return m_keys.isEmpty(); }

private:
    // The next key is planned before this one is typed: a box it raises does not stop the scanner.
    void next()
    {
        if (m_keys.isEmpty())
            return;
        QTimer::singleShot(3, this, [this] {
            const QChar key = m_keys.front();
            m_keys.remove(0, 1);
            next();
            QWidget* modal = QApplication::activeModalWidget();
            QWindow* front = modal ? modal->windowHandle() : m_screen;
            if (key == QLatin1Char('\r'))
                QTest::keyClick(front, Qt::Key_Return);
            else
                QTest::keyClick(front, key.toLatin1());
        });
    }

    QWindow* m_screen;
    QString m_keys;
};

// The cashier at the boxes: each box that opens is looked at once it has been up for a while (a key
// fed to it by mistake would have closed it by then), then closed with an Enter typed into it. What
// the screen had handled by then is kept for each box.
class BoxCloser {
public:
    explicit BoxCloser(const TinyTill& till) : m_till(till)
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
    }
    std::vector<QStringList> handledAtBox;   // one entry for each box closed by the cashier

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != m_box) {
            m_box = box;
            m_since.start();
            return;
        }
        if (!box || m_since.elapsed() < 250)
            return;
        handledAtBox.push_back(m_till.handled);
        m_box = nullptr;
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    }

    const TinyTill& m_till;
    QTimer m_poll;
    QPointer<QMessageBox> m_box;
    QElapsedTimer m_since;
};

} // namespace

class TstScreenWait : public QObject {
    Q_OBJECT

private slots:
    // The job can only end once a timer of the screen's thread has opened its gate, and a widget
    // asked to repaint meanwhile is repainted: the wait runs the screen's events.
    void screenPaintsAndTicksWhileTheJobRuns()
    {
        qpos::CallThread thread;
        Painted widget;
        widget.resize(50, 50);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        const int paintsBefore = widget.paints;
        Gate gate;
        QTimer::singleShot(200, &widget, [&] { widget.update(); });
        QTimer::singleShot(400, &widget, [&] { gate.open(); });
        bool opened = false;
        Qt::CursorShape cursorDuring = Qt::ArrowCursor;
        QTimer::singleShot(300, &widget, [&] {
            if (const QCursor* c = QApplication::overrideCursor())
                cursorDuring = c->shape();
        });
        thread.run([&] { opened = gate.waitOpen(); });
        QVERIFY(opened);
        QVERIFY(widget.paints > paintsBefore);
        QCOMPARE(cursorDuring, Qt::WaitCursor);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!qpos::ScreenWait::isWaiting());
    }

    // Keys posted during the wait reach nobody until it is over, then arrive in their order, ahead of
    // keys typed after it.
    void keysPostedDuringTheWaitFollowInOrder()
    {
        qpos::CallThread thread;
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        Gate gate;
        QString seenDuring = QStringLiteral("unset");
        const auto post = [&](Qt::Key key, const QString& text) {
            QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        };
        QTimer::singleShot(100, &edit, [&] {
            post(Qt::Key_A, QStringLiteral("a"));
            post(Qt::Key_B, QStringLiteral("b"));
        });
        QTimer::singleShot(300, &edit, [&] {
            seenDuring = edit.text();
            gate.open();
        });
        thread.run([&] { gate.waitOpen(); });
        QCOMPARE(seenDuring, QString());
        QTest::keyClick(&edit, Qt::Key_C);
        QTRY_COMPARE(edit.text(), QStringLiteral("abc"));
    }

    // Codes scanned while the screen waits belong to it: a box raised at the end of the wait gets
    // none of them (the cashier closes it), then they are handled in their order as if typed after
    // it; one of them that raises a box of its own keeps the ones after it out of that box too. A code
    // scanned while a box shows, with no wait, goes to the box as before: its Enter closes it.
    void heldCodesSkipTheBoxRaisedAfterTheWait()
    {
        qpos::CallThread thread;
        TinyTill till(thread);
        QVERIFY(till.showForKeys());
        QWindow* window = till.windowHandle();
        QStringList seenDuring{QStringLiteral("unset")};
        QTimer::singleShot(qpos::ScreenWait::kBlockingPart + 100ms, &till, [&] {
            scanInto(window, QStringLiteral("a"));
            scanInto(window, QStringLiteral("bx"));
            scanInto(window, QStringLiteral("c"));
            seenDuring = till.handled;
        });
        {
            BoxCloser cashier(till);
            scanInto(window, QStringLiteral("wx"));
            QTRY_COMPARE(till.handled.size(), 4);
            QTRY_COMPARE(cashier.handledAtBox.size(), size_t(2));
            QCOMPARE(seenDuring, QStringList{QStringLiteral("wx")});
            QCOMPARE(cashier.handledAtBox.at(0), QStringList{QStringLiteral("wx")});
            QCOMPARE(cashier.handledAtBox.at(1), (QStringList{QStringLiteral("wx"), QStringLiteral("a"), QStringLiteral("bx")}));
        }
        QCOMPARE(till.handled, (QStringList{QStringLiteral("wx"), QStringLiteral("a"), QStringLiteral("bx"), QStringLiteral("c")}));
        QVERIFY(!qpos::ScreenWait::isWaiting());

        // No wait: a code scanned while the box shows does not close it either; the cashier does, and
        // the code is handled after it.
        till.handled.clear();
        bool boxStayed = false;
        QTimer::singleShot(300, &till, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            scanInto(box->windowHandle(), QStringLiteral("b"));
            boxStayed = QApplication::activeModalWidget() == box;
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        });
        scanInto(window, QStringLiteral("x"));
        QVERIFY(boxStayed);
        QTRY_COMPARE(till.handled, (QStringList{QStringLiteral("x"), QStringLiteral("b")}));
    }

    // A dialog's step waits; codes are scanned meanwhile. Once the step has closed the dialog they are
    // handled by the screen under it, in their order, behind what it held already; the closed dialog
    // (kept or deleted) gets none. A dialog that stays open gets them, as typed after the step.
    void heldInputOfADialogsWaitFollowsTheKeyboard_data()
    {
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("closed, kept") << true << false;
        QTest::newRow("closed, deleted") << true << true;
        QTest::newRow("stays open") << false << false;
    }
    void heldInputOfADialogsWaitFollowsTheKeyboard()
    {
        QFETCH(bool, closes);
        QFETCH(bool, deleted);
        qpos::CallThread thread;
        TinyTill till(thread);
        QVERIFY(till.showForKeys());
        auto* dialog = new CardDialog(thread, &till, closes);
        QPointer<CardDialog> alive(dialog);
        QStringList dialogHandled;
        QTimer::singleShot(100, dialog, [&] { scanInto(dialog->windowHandle(), QStringLiteral("88")); });
        QTimer::singleShot(100ms + qpos::ScreenWait::kBlockingPart + 150ms, dialog, [&] {
            scanInto(dialog->windowHandle(), QStringLiteral("a"));
            scanInto(dialog->windowHandle(), QStringLiteral("b"));
        });
        if (!closes)
            QTimer::singleShot(1500ms, dialog, [&] { dialog->reject(); });
        dialog->exec();
        dialogHandled = dialog->handled;
        if (deleted)
            delete dialog;
        if (closes) {
            QTRY_COMPARE(till.handled, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
            QCOMPARE(dialogHandled, QStringList{QStringLiteral("88")});
            if (!deleted)
                QCOMPARE(dialog->handled, QStringList{QStringLiteral("88")});
        } else {
            QCOMPARE(dialogHandled, (QStringList{QStringLiteral("88"), QStringLiteral("a"), QStringLiteral("b")}));
            QTest::qWait(200);
            QCOMPARE(till.handled, QStringList());
        }
        delete alive.data();
        QVERIFY(!qpos::ScreenWait::isWaiting());
    }

    // The login dialog (over no window) waits, codes are scanned meanwhile and the dialog closes before
    // the application's loop runs. The codes are the sales screen's, once that loop runs with it shown.
    void inputHeldAtTheLoginGoesToTheScreenShownAfterIt()
    {
        qpos::CallThread thread;
        auto* login = new CardDialog(thread, nullptr, true);
        QTimer::singleShot(100, login, [&] { scanInto(login->windowHandle(), QStringLiteral("88")); });
        QTimer::singleShot(100ms + qpos::ScreenWait::kBlockingPart + 150ms, login,
                           [&] { scanInto(login->windowHandle(), QStringLiteral("a")); });
        login->exec();
        delete login;

        TinyTill till(thread);
        QVERIFY(till.showForKeys());
        QEventLoop loop;   // the application's loop, as main() runs it after the login
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(till.handled, QStringList{QStringLiteral("a")});
    }

    // Over a scanning screen a box with its OK button is closed by the cashier, not by a scanned code:
    // the code is held and handled after the box, in its order behind the codes held during the wait
    // that raised the box. Enter on its own and Esc close it.
    void codeScannedAtABoxIsHandledAfterIt_data()
    {
        QTest::addColumn<QString>("closeKey");
        QTest::newRow("Enter") << QStringLiteral("Return");
        QTest::newRow("Esc") << QStringLiteral("Escape");
    }
    void codeScannedAtABoxIsHandledAfterIt()
    {
        QFETCH(QString, closeKey);
        qpos::CallThread thread;
        TinyTill till(thread);
        qpos::ScreenWait::markScanningScreen(&till);
        QVERIFY(till.showForKeys());
        QWindow* window = till.windowHandle();
        QTimer::singleShot(qpos::ScreenWait::kBlockingPart + 100ms, &till, [&] { scanInto(window, QStringLiteral("a")); });
        bool boxStayed = false;
        QStringList handledAtBox;
        QTimer::singleShot(qpos::ScreenWait::kBlockingPart + 400ms + 300ms, &till, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            scanInto(box->windowHandle(), QStringLiteral("b"));
            scanInto(box->windowHandle(), QStringLiteral("c d"));
            boxStayed = QApplication::activeModalWidget() == box;
            handledAtBox = till.handled;
            QTest::keyClick(box->windowHandle(), closeKey == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);
        });
        scanInto(window, QStringLiteral("wx"));
        QVERIFY(boxStayed);
        QCOMPARE(handledAtBox, QStringList{QStringLiteral("wx")});
        QTRY_COMPARE(till.handled, (QStringList{QStringLiteral("wx"), QStringLiteral("a"), QStringLiteral("b"),
                                                QStringLiteral("c d")}));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // A code longer than the field takes is refused as a whole: one box, closed by one Enter of the
    // cashier, and the next code is taken. The long code is scanned straight into the field, and held
    // during a wait alike.
    void aRefusedCodeTakesItsRestWithIt_data()
    {
        QTest::addColumn<bool>("duringAWait");
        QTest::newRow("scanned into the field") << false;
        QTest::newRow("held during a wait") << true;
    }
    void aRefusedCodeTakesItsRestWithIt()
    {
        QFETCH(bool, duringAWait);
        qpos::CallThread thread;
        TinyTill till(thread);
        QVERIFY(till.showForKeys());
        QWindow* window = till.windowHandle();
        Scanner scanner(window);
        const QString longCode = QStringLiteral("1234567890").repeated(4);
        if (duringAWait)
            QTimer::singleShot(qpos::ScreenWait::kBlockingPart + 50ms, &till, [&] { scanner.scan(longCode); });
        int boxesAtEnter = -1;
        QTimer::singleShot(1500ms, &till, [&] {
            boxesAtEnter = till.boxes;
            if (auto* box = QApplication::activeModalWidget())
                QTest::keyClick(box->windowHandle(), Qt::Key_Return);   // the cashier's one Enter
        });
        if (duringAWait)
            scanInto(window, QStringLiteral("w"));
        else
            scanner.scan(longCode);
        QTRY_COMPARE(boxesAtEnter, 1);
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(scanner.done());
        scanInto(window, QStringLiteral("a"));
        QTRY_VERIFY(till.handled.contains(QStringLiteral("a")));
        QTest::qWait(200);
        QCOMPARE(till.boxes, 1);
        QCOMPARE(till.handled, duringAWait ? (QStringList{QStringLiteral("w"), QStringLiteral("a")}) : QStringList{QStringLiteral("a")});
    }

    // A code held at a box never goes into a field that takes something else (a mode's number): it
    // waits, whole, until the screen takes codes again, while the cashier's own keys go on.
    void aHeldCodeWaitsUntilTheScreenTakesCodes()
    {
        qpos::CallThread thread;
        TinyTill till(thread);
        bool takesCodes = false;
        qpos::ScreenWait::markScanningScreen(&till, [&] { return takesCodes; });
        QVERIFY(till.showForKeys());
        QWindow* window = till.windowHandle();
        QTimer::singleShot(300, &till, [&] {
            auto* box = QApplication::activeModalWidget();
            if (!box)
                return;
            scanInto(box->windowHandle(), QStringLiteral("a"));
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        });
        scanInto(window, QStringLiteral("x"));
        QTest::qWait(200);
        scanInto(window, QStringLiteral("12"));   // the number the screen asks for, typed by the cashier
        QTest::qWait(200);
        QCOMPARE(till.handled, (QStringList{QStringLiteral("x"), QStringLiteral("12")}));
        takesCodes = true;
        QTRY_COMPARE(till.handled, (QStringList{QStringLiteral("x"), QStringLiteral("12"), QStringLiteral("a")}));
        qpos::ScreenWait::markScanningScreen(nullptr);
    }

    // Keys typed during the wait that opens a dialog are the dialog's once it shows; the code whose
    // digits were held during a wait keeps its Enter when that comes at the box the step raised.
    void heldKeysGoWhereTheyWereTypedFor()
    {
        qpos::CallThread thread;
        TinyTill till(thread);
        QVERIFY(till.showForKeys());
        QWindow* window = till.windowHandle();
        QTimer::singleShot(qpos::ScreenWait::kBlockingPart + 100ms, &till, [&] {
            scanInto(window, QStringLiteral("02"));
            scanInto(window, QStringLiteral("end"));
        });
        scanInto(window, QStringLiteral("d"));
        QTRY_COMPARE(till.handledByDialog, (QStringList{QStringLiteral("02"), QStringLiteral("end")}));
        QCOMPARE(till.handled, QStringList{QStringLiteral("d")});

        // Digits held during the wait, their Enter typed at the box: the box stays for the cashier.
        till.handled.clear();
        QTimer::singleShot(qpos::ScreenWait::kBlockingPart + 100ms, &till, [&] {
            for (const char c : {'a', 'b'})
                QTest::keyClick(window, c);
        });
        bool boxStayed = false;
        QTimer::singleShot(qpos::ScreenWait::kBlockingPart + 700ms, &till, [&] {
            auto* box = QApplication::activeModalWidget();
            if (!box)
                return;
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);   // the code's Enter
            boxStayed = QApplication::activeModalWidget() == box;
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);   // the cashier's
        });
        scanInto(window, QStringLiteral("wx"));
        QVERIFY(boxStayed);
        QTRY_COMPARE(till.handled, (QStringList{QStringLiteral("wx"), QStringLiteral("ab")}));
    }

    // Text from an input method held during a dialog's wait reaches the field with the focus once the
    // step has closed the dialog: the screen's.
    void inputMethodTextHeldDuringAWaitReachesTheField()
    {
        qpos::CallThread thread;
        TinyTill till(thread);
        QVERIFY(till.showForKeys());
        auto* dialog = new CardDialog(thread, &till, true);
        auto* dialogField = dialog->findChild<QLineEdit*>();
        QTimer::singleShot(100, dialog, [&] { scanInto(dialog->windowHandle(), QStringLiteral("88")); });
        QTimer::singleShot(100ms + qpos::ScreenWait::kBlockingPart + 150ms, dialog, [&] {
            QInputMethodEvent typed;
            typed.setCommitString(QStringLiteral("黄瓜"));
            QCoreApplication::sendEvent(dialogField, &typed);
        });
        dialog->exec();
        delete dialog;
        QTRY_COMPARE(till.field()->text(), QStringLiteral("黄瓜"));
    }

    // The job's exception, and its result, come back to the caller.
    void resultAndExceptionReachTheCaller()
    {
        qpos::CallThread thread;
        QCOMPARE(thread.call([] { return 42; }), 42);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, thread.run([] { throw std::runtime_error("gone"); }));
        // A job that calls on runs at once, on the same thread.
        std::thread::id outer;
        std::thread::id inner;
        thread.run([&] {
            outer = std::this_thread::get_id();
            thread.run([&] { inner = std::this_thread::get_id(); });
        });
        QCOMPARE(inner, outer);
        QVERIFY(outer != std::this_thread::get_id());
    }

    // A job's box is shown from the screen's thread while it waits (the job is still running then).
    void jobsScreenWorkRunsOnTheScreensThread()
    {
        qpos::CallThread thread;
        QThread* ranOn = nullptr;
        bool jobWaited = false;
        thread.run([&] {
            // Long enough for the screen's thread to be in its event loop.
            std::this_thread::sleep_for(qpos::ScreenWait::kBlockingPart + 50ms);
            qpos::onScreenThread([&] { ranOn = QThread::currentThread(); });
            jobWaited = true;
        });
        QVERIFY(jobWaited);
        QCOMPARE(ranOn, QCoreApplication::instance()->thread());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, thread.run([] {
            qpos::onScreenThread([] { throw std::runtime_error("from the box"); });
        }));
    }

    // Work put off while a step waits runs once the wait is over, not inside it; without a wait, at once.
    void workForLaterWaitsForTheStep()
    {
        qpos::CallThread thread;
        QObject context;
        int ran = 0;
        qpos::ScreenWait::whenIdle(&context, [&] { ++ran; });
        QCOMPARE(ran, 1);
        Gate gate;
        int ranDuring = -1;
        QTimer::singleShot(100, &context, [&] { qpos::ScreenWait::whenIdle(&context, [&] { ++ran; }); });
        QTimer::singleShot(300, &context, [&] {
            ranDuring = ran;
            gate.open();
        });
        thread.run([&] { gate.waitOpen(); });
        QCOMPARE(ranDuring, 1);
        QTRY_COMPARE(ran, 2);
    }

    // An exit asked for ends every event loop of the screen's thread, and keeps new ones from running
    // until main() has it; a step's wait still lasts until its work is over, for the step goes on with
    // what the work wrote (its captures live on the step's stack). A wait running at the request and
    // one started after it.
    void waitOutlastsAnExitRequest()
    {
        qpos::CallThread thread;
        const auto slowJob = [&](std::atomic<bool>& ended) {
            thread.run([&] {
                std::this_thread::sleep_for(qpos::ScreenWait::kBlockingPart + 300ms);
                ended = true;
            });
        };
        std::atomic<bool> endedDuring = false;
        QTimer::singleShot(qpos::ScreenWait::kBlockingPart + 100ms, [] { QCoreApplication::exit(0); });
        slowJob(endedDuring);
        QVERIFY(endedDuring);
        std::atomic<bool> endedAfter = false;
        slowJob(endedAfter);
        QVERIFY(endedAfter);
        QVERIFY(!qpos::ScreenWait::isWaiting());
        // QCoreApplication::exec() is what clears Qt's "quit now" state for the next test.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

QTEST_MAIN(TstScreenWait)
#include "tst_screenwait.moc"
