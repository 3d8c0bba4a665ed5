#pragma once
#include <QString>

namespace qpos {

// Cashier passwords. The PBKDF2-HMAC-SHA256 key of a password is its proof; what is stored is a
// SHA-256 hash of that key, so that a stored value (which every station may read) proves nothing:
//     pbkdf2-sha256-verifier$<iterations>$<salt b64>$<SHA-256 of the key, b64>
// Values stored before hold the key itself and still verify:
//     pbkdf2-sha256$<iterations>$<salt b64>$<key b64>
// Making a key is the slow part (600,000 rounds: half a second on a till). It runs on a thread of
// its own; called on the screen's thread, each function below waits there as a call to the back office
// does (ScreenWait): the screen paints, keys typed meanwhile are held for the step that checks.
namespace password_hash {

// The work factor recommended today for PBKDF2-HMAC-SHA256; a stored hash keeps the count it was made
// with. The back office refuses a new cashier password made with less.
constexpr int DefaultIterations = 600000;

// A new stored value, in the verifier form.
QString hash(const QString& password, int iterations = DefaultIterations);
// True when `stored` is in either hash form and `password` matches it (constant-time compare).
bool verify(const QString& password, const QString& stored);
bool isHashForm(const QString& stored);
// A stored value as the station keeps it: hashes stay, anything else (an old plain password) is hashed.
QString normalise(const QString& stored, int iterations = DefaultIterations);
// The key of `password` under the salt and work factor of `stored` (base64) when `password` matches
// it: the proof of the old password that the back office's password change checks against the stored
// value. Empty when it does not match or `stored` is in no hash form.
QString proofKey(const QString& password, const QString& stored);

} // namespace password_hash
} // namespace qpos
