/*
 * Covers the station with a lock dialog that is accepted only when StationLock reports the
 * password as right. A wrong entry is selected for retyping, or starts a single-shot pause that
 * disables the controls until endPause restores them. While m_pause is active the wait cursor is
 * set, and both the click handler and the destructor go by that.
 */
#include "untLock.h"

#include "ui_untLock.h"

#include <QApplication>
#include <QKeyEvent>

TFrmLock::TFrmLock(QWidget* parent, int pauseMs) : TfrmBase(parent), m_ui(std::make_unique<Ui::TFrmLock>()), m_lock(this)
{
    m_ui->setupUi(this);
    lblLock = m_ui->lblLock;
    edtPassword = m_ui->edtPassword;
    Button1 = m_ui->Button1;
    setCloseBox(false);
    setEscCloses(false);
    m_pause.setSingleShot(true);
    m_pause.setInterval(pauseMs);
    connect(&m_pause, &QTimer::timeout, this, &TFrmLock::endPause);
    connect(Button1, &QPushButton::clicked, this, &TFrmLock::Button1Click);
    lblLock->setText(m_lock.activate());
}

TFrmLock::~TFrmLock()
{
    // If the dialog goes away during a pause, endPause no longer runs, and the application-wide
    // cursor would stay.
    if (m_pause.isActive())
        QApplication::restoreOverrideCursor();
}

void TFrmLock::FormFirstShow()
{
    focusEntry();
}

bool TFrmLock::FormKeyPress(QKeyEvent* event)
{
    // F4 ends here with or without modifiers, Alt+F4 included, and is not handed to the base
    // class.
    if (event->key() == Qt::Key_F4)
        return true;
    return TfrmBase::FormKeyPress(event);
}

void TFrmLock::Button1Click()
{
    if (m_pause.isActive())
        return;
    switch (m_lock.tryUnlock(edtPassword->text())) {
    case StationLock::Result::Unlocked:
        accept();
        return;
    case StationLock::Result::Wrong:
        focusEntry();
        return;
    case StationLock::Result::WrongAndPause:
        // The entry is blocked, the event loop is not: timers of the station keep running.
        edtPassword->setEnabled(false);
        Button1->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_pause.start();
        return;
    }
}

void TFrmLock::endPause()
{
    QApplication::restoreOverrideCursor();
    edtPassword->setEnabled(true);
    Button1->setEnabled(true);
    focusEntry();
}

void TFrmLock::focusEntry()
{
    edtPassword->setFocus();
    edtPassword->selectAll();
}

void RunLock(QWidget* owner)
{
    ExecAndFree(new TFrmLock(owner));
}
