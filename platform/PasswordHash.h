#pragma once
#include <QString>

namespace qpos {

// Cashier passwords: PBKDF2-HMAC-SHA256, stored as pbkdf2-sha256$<iterations>$<salt b64>$<hash b64>.
namespace password_hash {

// The work factor recommended today for PBKDF2-HMAC-SHA256; a stored hash keeps the count it was made with.
constexpr int DefaultIterations = 600000;

QString hash(const QString& password, int iterations = DefaultIterations);
// True when `stored` is in the hash form and `password` matches it (constant-time compare).
bool verify(const QString& password, const QString& stored);
bool isHashForm(const QString& stored);
// A stored value as the station keeps it: hashes stay, anything else (an old plain password) is hashed.
QString normalise(const QString& stored, int iterations = DefaultIterations);

} // namespace password_hash
} // namespace qpos
