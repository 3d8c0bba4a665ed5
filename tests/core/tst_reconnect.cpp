// The reconnect timer and its attempts, with the probe and the upload stood in for; and the real
// probe against an address that accepts and never answers.
#include "LinkServerTrd.h"
#include "ServerConnection.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

constexpr int kInterval = 20;

// A probe the test lets go when it wants.
class HeldProbe {
public:
    bool operator()()
    {
        ++calls;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_released; });
        return answer;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
    }
    std::atomic<int> calls{0};
    std::atomic<bool> answer{true};

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
};

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT

private slots:
    void onlineStationNeverTries()
    {
        std::atomic<int> probes{0};
        ServerReconnect reconnect([&] { ++probes; return true; }, [] { return true; }, kInterval);
        reconnect.SetConnected(true);
        QTest::qWait(kInterval * 5);
        QVERIFY(!reconnect.Timer2().isActive());
        QCOMPARE(probes.load(), 0);
        QVERIFY(!reconnect.IsLinking());
    }

    void failedAttemptsRepeatEveryTick()
    {
        std::atomic<int> probes{0};
        int uploads = 0;
        ServerReconnect reconnect([&] { ++probes; return false; }, [&] { ++uploads; return true; }, kInterval);
        QSignalSpy online(&reconnect, &ServerReconnect::Reconnected);
        reconnect.SetConnected(false);
        QVERIFY(reconnect.Timer2().isActive());
        QCOMPARE(reconnect.Timer2().interval(), kInterval);
        QTRY_VERIFY(probes.load() >= 3);
        QCOMPARE(uploads, 0);
        QCOMPARE(online.count(), 0);
        QVERIFY(reconnect.Timer2().isActive());
    }

    // Another failing server call while offline does not push the next attempt back.
    void offlineAgainKeepsTheRhythm()
    {
        ServerReconnect reconnect([] { return false; }, [] { return true; }, 200);
        reconnect.SetConnected(false);
        QTest::qWait(120);
        const int before = reconnect.Timer2().remainingTime();
        reconnect.SetConnected(false);
        QVERIFY2(reconnect.Timer2().remainingTime() <= before, "the timer was started afresh");
    }

    void reachedServerUploadsOnTheMainThreadAndGoesOnline()
    {
        QThread* uploadThread = nullptr;
        QThread* probeThread = nullptr;
        ServerReconnect reconnect(
            [&] {
                probeThread = QThread::currentThread();
                return true;
            },
            [&] {
                uploadThread = QThread::currentThread();
                return true;
            },
            kInterval);
        QSignalSpy online(&reconnect, &ServerReconnect::Reconnected);
        reconnect.SetConnected(false);
        QTRY_COMPARE(online.count(), 1);
        QCOMPARE(uploadThread, QThread::currentThread());
        QVERIFY(probeThread && probeThread != QThread::currentThread());
        QVERIFY(!reconnect.Timer2().isActive());
        QVERIFY(!reconnect.IsLinking());
        QTest::qWait(kInterval * 5);
        QCOMPARE(online.count(), 1);

        // The next outage starts over.
        reconnect.SetConnected(false);
        QTRY_COMPARE(online.count(), 2);
    }

    void failedUploadStaysOffline_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("procedures missing") << false;
        QTest::newRow("error") << true;
    }

    void failedUploadStaysOffline()
    {
        QFETCH(bool, throws);
        int uploads = 0;
        ServerReconnect reconnect(
            [] { return true; },
            [&]() -> bool {
                ++uploads;
                if (throws)
                    throw qpos::ServerError(QStringLiteral("link dropped"));
                return false;
            },
            kInterval);
        QSignalSpy online(&reconnect, &ServerReconnect::Reconnected);
        reconnect.SetConnected(false);
        QTRY_VERIFY(uploads >= 2);
        QCOMPARE(online.count(), 0);
        QVERIFY(reconnect.Timer2().isActive());
    }

    void oneAttemptAtATime()
    {
        HeldProbe probe;
        int uploads = 0;
        ServerReconnect reconnect([&] { return probe(); }, [&] { ++uploads; return true; }, kInterval);
        reconnect.SetConnected(false);
        QTRY_COMPARE(probe.calls.load(), 1);
        QVERIFY(reconnect.IsLinking());
        QTest::qWait(kInterval * 6);   // several ticks while the probe hangs
        QCOMPARE(probe.calls.load(), 1);
        probe.release();
        QTRY_COMPARE(uploads, 1);
        QVERIFY(!reconnect.IsLinking());
    }

    // Once the way out has begun, a probe that answers late changes nothing, and no tick starts another.
    void stoppedIgnoresTheRunningProbe()
    {
        HeldProbe probe;
        int uploads = 0;
        ServerReconnect reconnect([&] { return probe(); }, [&] { ++uploads; return true; }, kInterval);
        QSignalSpy online(&reconnect, &ServerReconnect::Reconnected);
        reconnect.SetConnected(false);
        QTRY_COMPARE(probe.calls.load(), 1);
        reconnect.Stop();
        probe.release();
        QTest::qWait(kInterval * 6);
        QCOMPARE(uploads, 0);
        QCOMPARE(online.count(), 0);
        QVERIFY(!reconnect.Timer2().isActive());
        reconnect.SetConnected(false);
        QVERIFY(!reconnect.Timer2().isActive());
        QCOMPARE(probe.calls.load(), 1);
    }

    // A server that takes the connection and never answers: the main thread goes on, the attempt
    // fails after the connection time-out, and a controller destroyed mid-probe waits a bounded time.
    void hangingProbeDoesNotFreezeTheMainThread()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));   // never answers what it accepts
        qpos::ServerSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = silent.serverPort();
        settings.database = QStringLiteral("qpos");
        settings.user = QStringLiteral("station");
        settings.password = QStringLiteral("x");
        settings.connectTimeoutSeconds = 2;

        std::atomic<int> probes{0};
        std::atomic<int> probesDone{0};
        int uploads = 0;
        auto reconnect = std::make_unique<ServerReconnect>(
            [&] {
                ++probes;
                const bool reached = ProbeServer(settings);
                ++probesDone;
                return reached;
            },
            [&] { ++uploads; return true; }, 50, 6000);
        reconnect->SetConnected(false);
        QTRY_COMPARE(probes.load(), 1);

        // The main thread keeps serving its events while the probe hangs.
        int beats = 0;
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, [&] { ++beats; });
        heartbeat.start(10);
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(500);
        QVERIFY2(beats >= 20, qPrintable(QString::number(beats)));
        QCOMPARE(probesDone.load(), 0);
        QVERIFY(reconnect->IsLinking());

        // The connection time-out ends the attempt as failed; the next tick tries again.
        QTRY_VERIFY_WITH_TIMEOUT(probesDone.load() >= 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(probes.load() >= 2, 5000);
        QCOMPARE(uploads, 0);

        // Destroyed while the second probe hangs: it waits at most its bound and does not abort.
        clock.restart();
        reconnect.reset();
        QVERIFY2(clock.elapsed() < 7000, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(probesDone.load() >= 2, 10000);
    }
};

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
