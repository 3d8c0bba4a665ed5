// The pause the sales screen waits with between two slips: the main thread's timers and posted
// events go on while it waits.
#include "Clock.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

class TstEventLoopPause : public QObject {
    Q_OBJECT
private slots:
    void mainThreadKeepsItsEventsGoing();
};

void TstEventLoopPause::mainThreadKeepsItsEventsGoing()
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    bool posted = false;
    QMetaObject::invokeMethod(this, [&] { posted = true; }, Qt::QueuedConnection);

    QElapsedTimer elapsed;
    elapsed.start();
    qpos::EventLoopPause().pauseMs(60);
    QVERIFY(elapsed.elapsed() >= 59);   // it does wait
    QVERIFY(posted);
    QVERIFY(ticks >= 2);
}

QTEST_MAIN(TstEventLoopPause)
#include "tst_eventlooppause.moc"
