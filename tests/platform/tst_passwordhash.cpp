#include "PasswordHash.h"
#include "ScreenWait.h"

#include <QCryptographicHash>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

using namespace qpos;

namespace {

// A window that counts the paints it gets while a call runs; a timer of the screen's thread asks it
// to repaint all along, and notes whether the call was waiting as the station's waits do.
class WatchedScreen : public QWidget {
public:
    WatchedScreen()
    {
        resize(80, 60);
        m_ticks.setInterval(10);
        connect(&m_ticks, &QTimer::timeout, this, [this] {
            update();
            if (m_inCall && ScreenWait::isWaiting())
                waitedDuringCall = true;
        });
    }

    void during(const std::function<void()>& call)
    {
        m_ticks.start();
        m_inCall = true;
        call();
        m_inCall = false;
        m_ticks.stop();
    }

    int paintsDuringCall = 0;
    bool waitedDuringCall = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_inCall)
            ++paintsDuringCall;
    }

private:
    QTimer m_ticks;
    bool m_inCall = false;
};

} // namespace

class TstPasswordHash : public QObject {
    Q_OBJECT
private slots:
    void hashVerifies();
    void knownAnswers_data();
    void knownAnswers();
    void malformedNeverVerifies_data();
    void malformedNeverVerifies();
    void iterationBoundsOnHash();
    void normalise();
    void proofKeyOnlyForTheRightPassword();
    void screenPaintsWhileAKeyIsMade_data();
    void screenPaintsWhileAKeyIsMade();
};

void TstPasswordHash::hashVerifies()
{
    const QString stored = password_hash::hash(QStringLiteral("p;a=s\"s 码"), 1000);
    const QStringList parts = stored.split(QLatin1Char('$'));
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts[0], QStringLiteral("pbkdf2-sha256-verifier"));
    QCOMPARE(parts[1], QStringLiteral("1000"));
    QCOMPARE(QByteArray::fromBase64(parts[2].toLatin1()).size(), 16);
    QCOMPARE(QByteArray::fromBase64(parts[3].toLatin1()).size(), 32);

    QVERIFY(password_hash::isHashForm(stored));
    QVERIFY(password_hash::verify(QStringLiteral("p;a=s\"s 码"), stored));
    QVERIFY(!password_hash::verify(QStringLiteral("p;a=s\"s 码 "), stored));
    QVERIFY(!password_hash::verify(QString(), stored));
    // A fresh salt each time.
    QVERIFY(password_hash::hash(QStringLiteral("1234"), 1000) != password_hash::hash(QStringLiteral("1234"), 1000));
    // New hashes take the work factor recommended today.
    QCOMPARE(password_hash::hash(QStringLiteral("x")).split(QLatin1Char('$'))[1], QStringLiteral("600000"));
}

void TstPasswordHash::knownAnswers_data()
{
    // Hashes made elsewhere (RFC 7914's PBKDF2-HMAC-SHA256 vector, and one with a UTF-8 password)
    // must verify here: the back office may write them. The older form holds the key itself, the
    // verifier form its SHA-256; values of both are stored.
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("stored");
    QTest::newRow("rfc 7914") << QStringLiteral("passwd")
                              << QStringLiteral("pbkdf2-sha256$1$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=");
    QTest::newRow("chinese password") << QStringLiteral("收银123")
                                      << QStringLiteral("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$"
                                                        "x6QnYEDnyuivwHPjTz0hM3eyXqMVnMYYTU4/e2278e4=");
    QTest::newRow("rfc 7914, verifier")
        << QStringLiteral("passwd")
        << QStringLiteral("pbkdf2-sha256-verifier$1$c2FsdA==$oDs3TevYnbYFCigmwDxBiPj+LGom7clbvmFoUkaPgyw=");
    QTest::newRow("chinese password, verifier") << QStringLiteral("收银123")
                                                << QStringLiteral("pbkdf2-sha256-verifier$1000$AAECAwQFBgcICQoLDA0ODw==$"
                                                                  "9p0X63Jx6M4irVDsdzwWdWMgPNUF40+9vBdcq1mMl+w=");
}

void TstPasswordHash::knownAnswers()
{
    QFETCH(QString, password);
    QFETCH(QString, stored);
    QVERIFY(password_hash::verify(password, stored));
    QVERIFY(!password_hash::verify(password + QLatin1Char('x'), stored));
}

void TstPasswordHash::malformedNeverVerifies_data()
{
    QTest::addColumn<QString>("stored");
    const QString salt = QStringLiteral("c2FsdA==");
    const QString hash = QStringLiteral("VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=");
    QTest::newRow("plain password") << QStringLiteral("passwd");
    QTest::newRow("empty") << QString();
    QTest::newRow("other scheme") << QStringLiteral("pbkdf2-sha1$1$%1$%2").arg(salt, hash);
    QTest::newRow("verifier scheme misspelt") << QStringLiteral("pbkdf2-sha256-verify$1$%1$%2").arg(salt, hash);
    QTest::newRow("scheme in upper case") << QStringLiteral("PBKDF2-SHA256$1$%1$%2").arg(salt, hash);
    QTest::newRow("zero iterations") << QStringLiteral("pbkdf2-sha256$0$%1$%2").arg(salt, hash);
    QTest::newRow("too many iterations") << QStringLiteral("pbkdf2-sha256$10000001$%1$%2").arg(salt, hash);
    QTest::newRow("huge iterations") << QStringLiteral("pbkdf2-sha256$99999999999999999999$%1$%2").arg(salt, hash);
    QTest::newRow("signed iterations") << QStringLiteral("pbkdf2-sha256$+1$%1$%2").arg(salt, hash);
    QTest::newRow("blank in iterations") << QStringLiteral("pbkdf2-sha256$ 1$%1$%2").arg(salt, hash);
    QTest::newRow("empty salt") << QStringLiteral("pbkdf2-sha256$1$$%1").arg(hash);
    QTest::newRow("salt not base64") << QStringLiteral("pbkdf2-sha256$1$c2F*dA==$%1").arg(hash);
    QTest::newRow("short hash") << QStringLiteral("pbkdf2-sha256$1$%1$VawEblbjCJ/sFpHCJUS2").arg(salt);
    QTest::newRow("hash not base64") << QStringLiteral("pbkdf2-sha256$1$%1$%2").arg(salt, hash.left(43) + "!");
    QTest::newRow("extra field") << QStringLiteral("pbkdf2-sha256$1$%1$%2$").arg(salt, hash);
    QTest::newRow("missing field") << QStringLiteral("pbkdf2-sha256$1$%1").arg(hash);
}

void TstPasswordHash::malformedNeverVerifies()
{
    QFETCH(QString, stored);
    QVERIFY(!password_hash::isHashForm(stored));
    QVERIFY(!password_hash::verify(QStringLiteral("passwd"), stored));
    QVERIFY(!password_hash::verify(stored, stored)); // the stored text is not a password either
}

void TstPasswordHash::iterationBoundsOnHash()
{
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, password_hash::hash(QStringLiteral("x"), 0));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, password_hash::hash(QStringLiteral("x"), 10'000'001));
}

void TstPasswordHash::normalise()
{
    const QString stored = password_hash::hash(QStringLiteral("abc"), 1000);
    QCOMPARE(password_hash::normalise(stored), stored);

    const QString fromPlain = password_hash::normalise(QStringLiteral("abc"), 1000);
    QVERIFY(password_hash::isHashForm(fromPlain));
    QVERIFY(password_hash::verify(QStringLiteral("abc"), fromPlain));

    // A value that only looks like a hash is an old plain password, and is kept as what it says.
    const QString lookalike = QStringLiteral("pbkdf2-sha256$0$x$y");
    const QString fromLookalike = password_hash::normalise(lookalike, 1000);
    QVERIFY(fromLookalike != lookalike);
    QVERIFY(password_hash::verify(lookalike, fromLookalike));
}

// The key proves the password to the back office: it comes only from the right password, and is the
// key the stored value was made from (the older form holds it; the verifier form its SHA-256).
void TstPasswordHash::proofKeyOnlyForTheRightPassword()
{
    const QString rfcKey = QStringLiteral("VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=");
    QCOMPARE(password_hash::proofKey(QStringLiteral("passwd"),
                                     QStringLiteral("pbkdf2-sha256-verifier$1$c2FsdA==$oDs3TevYnbYFCigmwDxBiPj+LGom7clbvmFoUkaPgyw=")),
             rfcKey);
    QCOMPARE(password_hash::proofKey(QStringLiteral("passwd"), QStringLiteral("pbkdf2-sha256$1$c2FsdA==$") + rfcKey),
             rfcKey);

    const QString stored = password_hash::hash(QStringLiteral("收银123"), 1000);
    const QString key = password_hash::proofKey(QStringLiteral("收银123"), stored);
    QCOMPARE(QByteArray::fromBase64(key.toLatin1()).size(), 32);
    QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromBase64(key.toLatin1()), QCryptographicHash::Sha256)
                                     .toBase64()),
             stored.section(QLatin1Char('$'), 3));
    // Nothing in the stored value is the key.
    QVERIFY(!stored.contains(key));
    QVERIFY(password_hash::proofKey(QStringLiteral("收银124"), stored).isEmpty());
    QVERIFY(password_hash::proofKey(QString(), stored).isEmpty());
    QVERIFY(password_hash::proofKey(QStringLiteral("收银123"), QStringLiteral("收银123")).isEmpty());   // plain
}

void TstPasswordHash::screenPaintsWhileAKeyIsMade_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("hash") << QStringLiteral("hash");
    QTest::newRow("verify") << QStringLiteral("verify");
    QTest::newRow("proofKey") << QStringLiteral("proofKey");
    QTest::newRow("normalise a plain value") << QStringLiteral("normalise");
}

// Every function that makes a key, called on the screen's thread at the station's real work factor
// (far longer than the blocking part of a wait): the screen's events run meanwhile, in a wait of the
// station's kind, and the result is what it would have been.
void TstPasswordHash::screenPaintsWhileAKeyIsMade()
{
    QFETCH(QString, call);
    const QString password = QStringLiteral("收银1234");
    const QString stored = call == QLatin1String("verify") || call == QLatin1String("proofKey")
                               ? password_hash::hash(password)
                               : QString();
    WatchedScreen screen;
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));

    QString result;
    screen.during([&] {
        if (call == QLatin1String("hash"))
            result = password_hash::hash(password);
        else if (call == QLatin1String("verify"))
            result = password_hash::verify(password, stored) ? QStringLiteral("yes") : QString();
        else if (call == QLatin1String("proofKey"))
            result = password_hash::proofKey(password, stored);
        else
            result = password_hash::normalise(password);
    });

    QVERIFY(!result.isEmpty());
    if (call == QLatin1String("hash") || call == QLatin1String("normalise"))
        QVERIFY(password_hash::verify(password, result));
    QVERIFY2(screen.paintsDuringCall > 0, "the screen never painted while the key was made");
    QVERIFY(screen.waitedDuringCall);
    QVERIFY(!ScreenWait::isWaiting());
}

QTEST_MAIN(TstPasswordHash)
#include "tst_passwordhash.moc"
