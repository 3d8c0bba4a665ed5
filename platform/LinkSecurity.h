#pragma once
// How the link to the back office is protected: which TLS settings a station accepts and what they
// become in the driver's options. A station's password never crosses a network unencrypted, and its
// exchange is bound to the encrypted link (SCRAM-SHA-256-PLUS): a server, or a man in the middle,
// that asks for the password in clear or as MD5 gets nothing.
#include <QString>
#include <QStringList>

namespace qpos::link_security {

// The sslmodes a station accepts, each of which encrypts the link: "require" (the default),
// "verify-ca" and "verify-full" (these two check the server's certificate against the shop's CA).
const QStringList& sslModes();
bool isSslMode(const QString& mode);
// The libpq modes that may leave the link unencrypted (disable, allow, prefer).
bool isPlainTextMode(const QString& mode);
// The modes that check the server's certificate, and so need the shop's CA file.
bool checksCertificate(const QString& mode);
// A CA file that may stand in the driver's options as it is: an absolute path of letters, digits
// and / . _ + @ - only.
bool isCaFilePath(const QString& path);
// A unix-socket folder (an absolute path, one host): the link never leaves this machine.
bool isSocketFolder(const QString& host);

// The driver's options for the link to `host` (';'-separated, as QPSQL takes them). Over a network:
// the sslmode, channel binding required and the CA file when one is given. A socket folder carries
// no network traffic and cannot have TLS (the server offers none there), so neither is asked for;
// the host address is pinned empty so that no environment setting turns it into a TCP link.
// Empty when `sslMode` or `caFile` is not acceptable.
QString connectOptions(const QString& host, const QString& sslMode, const QString& caFile);

} // namespace qpos::link_security
