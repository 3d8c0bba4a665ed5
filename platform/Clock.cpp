#include "Clock.h"

#include <QThread>

namespace qpos {

QDateTime LocalClock::now() const
{
    return QDateTime::currentDateTime();
}

void ThreadPause::pauseMs(int milliseconds)
{
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

} // namespace qpos
