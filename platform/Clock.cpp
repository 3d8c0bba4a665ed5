/*
 * Gives the local time, and holds up a caller for a number of milliseconds by sleeping or by
 * running a nested event loop.
 */
#include "Clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace qpos {

QDateTime LocalClock::now() const
{
    return QDateTime::currentDateTime();
}

void ThreadPause::pauseMs(int milliseconds)
{
    // Cast to unsigned, a negative count would become an enormous sleep.
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void EventLoopPause::pauseMs(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace qpos
