#include "PasswordHash.h"

#include "CallThread.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>
#include <stdexcept>

namespace qpos::password_hash {

namespace {

// The stored hash is a SHA-256 of the key (verifier), or, in values stored before, the key itself.
constexpr char VerifierScheme[] = "pbkdf2-sha256-verifier";
constexpr char KeyScheme[] = "pbkdf2-sha256";
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
constexpr int MinIterations = 1;
// A stored value decides the work done to check it: bounded so a planted value cannot stall the till.
constexpr int MaxIterations = 10'000'000;

struct Parsed {
    bool holdsKey = false;   // the old form: the stored hash is the key itself
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

std::optional<QByteArray> strictBase64(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Latin-1 conversion turns anything outside it into '?', which the decoder then refuses.
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<Parsed> parse(const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4)
        return std::nullopt;
    const bool holdsKey = parts[0] == QLatin1String(KeyScheme);
    if (!holdsKey && parts[0] != QLatin1String(VerifierScheme))
        return std::nullopt;

    const QString& iterationText = parts[1];
    if (iterationText.isEmpty() || iterationText.size() > 8)
        return std::nullopt;
    qint64 iterations = 0;
    for (QChar c : iterationText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        iterations = iterations * 10 + (c.unicode() - '0');
    }
    if (iterations < MinIterations || iterations > MaxIterations)
        return std::nullopt;

    const auto salt = strictBase64(parts[2]);
    const auto hash = strictBase64(parts[3]);
    if (!salt || salt->isEmpty() || !hash || hash->size() != HashBytes)
        return std::nullopt;
    return Parsed{holdsKey, static_cast<int>(iterations), *salt, *hash};
}

// A key takes half a second on a till: it is made on a thread of its own, and a caller on
// the screen's thread waits for it as for the back office, the screen painting meanwhile.
CallThread& hashThread()
{
    static CallThread thread("password hash");
    return thread;
}

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray secret = password.toUtf8();
    QByteArray out(HashBytes, '\0');
    const int ok = hashThread().call([&] {
        return PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()),
                                 reinterpret_cast<const unsigned char*>(salt.constData()),
                                 static_cast<int>(salt.size()), iterations, EVP_sha256(), HashBytes,
                                 reinterpret_cast<unsigned char*>(out.data()));
    });
    if (ok != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

QByteArray verifierOf(const QByteArray& key)
{
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256);
}

} // namespace

QString hash(const QString& password, int iterations)
{
    if (iterations < MinIterations || iterations > MaxIterations)
        throw std::invalid_argument("password hash iterations out of range");
    QByteArray salt(SaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), SaltBytes) != 1)
        throw std::runtime_error("no random bytes for a password salt");
    const QByteArray verifier = verifierOf(derive(password, salt, iterations));
    return QLatin1String(VerifierScheme) + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$')
           + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(verifier.toBase64());
}

bool verify(const QString& password, const QString& stored)
{
    return !proofKey(password, stored).isEmpty();
}

bool isHashForm(const QString& stored)
{
    return parse(stored).has_value();
}

QString normalise(const QString& stored, int iterations)
{
    return isHashForm(stored) ? stored : hash(stored, iterations);
}

QString proofKey(const QString& password, const QString& stored)
{
    const auto parsed = parse(stored);
    if (!parsed)
        return {};
    const QByteArray key = derive(password, parsed->salt, parsed->iterations);
    const QByteArray derived = parsed->holdsKey ? key : verifierOf(key);
    if (CRYPTO_memcmp(derived.constData(), parsed->hash.constData(), HashBytes) != 0)
        return {};
    return QString::fromLatin1(key.toBase64());
}

} // namespace qpos::password_hash
