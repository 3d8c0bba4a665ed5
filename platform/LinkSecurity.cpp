#include "LinkSecurity.h"

#include <QRegularExpression>

namespace qpos::link_security {

const QStringList& sslModes()
{
    static const QStringList modes{QStringLiteral("require"), QStringLiteral("verify-ca"),
                                   QStringLiteral("verify-full")};
    return modes;
}

bool isSslMode(const QString& mode)
{
    return sslModes().contains(mode);
}

bool isPlainTextMode(const QString& mode)
{
    static const QStringList modes{QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer")};
    return modes.contains(mode);
}

bool checksCertificate(const QString& mode)
{
    return mode == QLatin1String("verify-ca") || mode == QLatin1String("verify-full");
}

bool isCaFilePath(const QString& path)
{
    // The options text is not quoted: nothing in it may end a value or start another.
    static const QRegularExpression plain(QRegularExpression::anchoredPattern(QStringLiteral("/[A-Za-z0-9/._+@-]+")));
    return plain.match(path).hasMatch();
}

bool isSocketFolder(const QString& host)
{
    // libpq reads a comma as a list of hosts: such a list goes over the network rules as a whole.
    return host.startsWith(QLatin1Char('/')) && !host.contains(QLatin1Char(','));
}

QString connectOptions(const QString& host, const QString& sslMode, const QString& caFile)
{
    if (!isSslMode(sslMode) || (!caFile.isEmpty() && !isCaFilePath(caFile)))
        return {};
    if (isSocketFolder(host))
        return QStringLiteral("hostaddr='';channel_binding=prefer");
    QString options = QStringLiteral("sslmode=%1;channel_binding=require").arg(sslMode);
    if (!caFile.isEmpty())
        options += QStringLiteral(";sslrootcert=") + caFile;
    return options;
}

} // namespace qpos::link_security
