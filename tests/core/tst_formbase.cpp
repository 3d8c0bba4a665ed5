// The base form: key preview, Enter moving the focus on while the control still gets it, Esc and
// the close box per form, and a form that closes is destroyed.
#include "untBase.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// A form laid out as the station's dialogs are: controls added after the base constructor ran.
class TestForm : public TfrmBase {
public:
    TestForm()
    {
        auto* layout = new QVBoxLayout(this);
        first = new QLineEdit(this);
        second = new QSpinBox(this);
        layout->addWidget(first);
        layout->addWidget(second);
        third = new QLineEdit;  // parented through the layout, as setupUi does with containers
        layout->addWidget(third);
        button = new QPushButton(QStringLiteral("确定"), this);
        layout->addWidget(button);
    }

    // Key preview: records what the form saw, and in which order relative to the controls.
    bool FormKeyPress(QKeyEvent* event) override
    {
        log << QStringLiteral("form:%1").arg(event->key());
        if (consumeKey && event->key() == consumeKey)
            return true;
        return TfrmBase::FormKeyPress(event);
    }

    QLineEdit* first;
    QSpinBox* second;
    QLineEdit* third;
    QPushButton* button;
    QStringList log;
    int consumeKey = 0;
};

void showActive(QWidget* w)
{
    w->show();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
}

} // namespace

class TestFormBase : public QObject {
    Q_OBJECT
private slots:
    void enterMovesFocusAndControlStillGetsIt();
    void enterDoesNotClickAButtonWithoutFocus();
    void enterOnAFocusedButtonClicksIt_data();
    void enterOnAFocusedButtonClicksIt();
    void formSeesKeysBeforeTheControl();
    void closingDeletesTheForm_data();
    void closingDeletesTheForm();
    void execedFormIsDeletedAfterItCloses();
    void escClosesOnlyWhenTheFormAllowsIt();
    void withoutCloseBoxTheWindowSystemCannotCloseIt();
    void background();
};

void TestFormBase::enterMovesFocusAndControlStillGetsIt()
{
    QPointer<TestForm> form = new TestForm;
    showActive(form);
    QSignalSpy returnPressed(form->first, &QLineEdit::returnPressed);
    form->first->setFocus();
    QCOMPARE(QApplication::focusWidget(), form->first);

    QTest::keyClick(form->first, Qt::Key_Return);
    QCOMPARE(returnPressed.count(), 1);  // the control had its Enter
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->second));

    // Keypad Enter too, and on through the tab order to a control added through the layout.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->third));
    delete form;
}

void TestFormBase::enterDoesNotClickAButtonWithoutFocus()
{
    // A plain dialog would click its first button on Enter in a field; the station's forms move on.
    QPointer<TestForm> form = new TestForm;
    showActive(form);
    QSignalSpy clicked(form->button, &QPushButton::clicked);
    form->third->setFocus();
    QTest::keyClick(form->third, Qt::Key_Return);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->button));
    QCOMPARE(clicked.count(), 0);
    QVERIFY(form->isVisible());
    delete form;
}

void TestFormBase::enterOnAFocusedButtonClicksIt_data()
{
    // The forms' buttons are not Qt auto-default buttons, which Qt alone would not click on Enter.
    QTest::addColumn<bool>("autoDefault");
    QTest::newRow("auto-default") << true;
    QTest::newRow("not auto-default") << false;
}

void TestFormBase::enterOnAFocusedButtonClicksIt()
{
    QFETCH(bool, autoDefault);
    QPointer<TestForm> form = new TestForm;
    form->button->setAutoDefault(autoDefault);
    showActive(form);
    QSignalSpy clicked(form->button, &QPushButton::clicked);
    form->button->setFocus();
    QTest::keyClick(form->button, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QTest::qWait(20);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->button));
    delete form;
}

void TestFormBase::formSeesKeysBeforeTheControl()
{
    QPointer<TestForm> form = new TestForm;
    showActive(form);
    form->first->setFocus();
    QTest::keyClicks(form->first, QStringLiteral("ab"));
    QCOMPARE(form->first->text(), QStringLiteral("ab"));
    QCOMPARE(form->log, (QStringList{QStringLiteral("form:%1").arg(Qt::Key_A), QStringLiteral("form:%1").arg(Qt::Key_B)}));

    // A key the form consumes never reaches the control; each key is previewed once, although a
    // key the control ignores travels on through its watched parents.
    form->log.clear();
    form->consumeKey = Qt::Key_C;
    QTest::keyClicks(form->first, QStringLiteral("cd"));
    QCOMPARE(form->first->text(), QStringLiteral("abd"));
    QCOMPARE(form->log.size(), 2);
    form->log.clear();
    QTest::keyClick(form->first, Qt::Key_F5);  // ignored by the line edit, so it reaches the form too
    QCOMPARE(form->log.size(), 1);
    delete form;
}

void TestFormBase::closingDeletesTheForm_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("close") << 0;
    QTest::newRow("accept") << 1;
    QTest::newRow("reject") << 2;
}

void TestFormBase::closingDeletesTheForm()
{
    QFETCH(int, how);
    QPointer<TestForm> form = new TestForm;
    showActive(form);
    if (how == 0)
        form->close();
    else if (how == 1)
        form->accept();
    else
        form->reject();
    QTRY_VERIFY(form.isNull());
}

void TestFormBase::execedFormIsDeletedAfterItCloses()
{
    QPointer<TestForm> form = new TestForm;
    bool reached = false;
    QTimer::singleShot(0, [&] {
        reached = QApplication::activeModalWidget() == form;
        if (form)
            form->close();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (form)
            form->done(QDialog::Rejected);
        QFAIL("the form did not close");
    });
    watchdog.start(10000);
    form->exec();
    watchdog.stop();
    QVERIFY(reached);
    QVERIFY(form.isNull());
}

void TestFormBase::escClosesOnlyWhenTheFormAllowsIt()
{
    QPointer<TestForm> form = new TestForm;
    showActive(form);
    form->first->setFocus();
    QTest::keyClick(form->first, Qt::Key_Escape);
    QTest::qWait(20);
    QVERIFY(form && form->isVisible());

    form->setEscCloses(true);
    QTest::keyClick(form->first, Qt::Key_Escape);
    QTRY_VERIFY(form.isNull());
}

void TestFormBase::withoutCloseBoxTheWindowSystemCannotCloseIt()
{
    QPointer<TestForm> form = new TestForm;
    form->setCloseBox(false);
    QVERIFY(!(form->windowFlags() & Qt::WindowCloseButtonHint));
    showActive(form);
    form->windowHandle()->close();  // what the window manager's close asks for
    QTest::qWait(20);
    QVERIFY(form && form->isVisible());
    form->close();
    QTest::qWait(20);
    QVERIFY(form && form->isVisible());

    form->accept();  // the form's own buttons still end it
    QTRY_VERIFY(form.isNull());
}

void TestFormBase::background()
{
    TfrmBase form;
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(form.palette().color(QPalette::Window), QColor(228, 228, 228));
    QVERIFY(form.autoFillBackground());
}

QTEST_MAIN(TestFormBase)
#include "tst_formbase.moc"
