/*
 * Builds the station's settings by laying the values of an INI file over built-in defaults, and
 * keeps the copy the process uses. Loading checks values as it goes and throws at the first bad
 * one, so a caller never gets a half-read configuration. Loading does not install anything: until
 * the result is passed to setStation, Station() and SaleCallDeadline() go on answering from the
 * defaults. writeNew goes the other way, writing the defaults with fresh keys under the same
 * section and key names that loadFile reads.
 */
#include "StationConfig.h"

#include "IniFile.h"
#include "LinkSecurity.h"
#include "PasswordHash.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

const QString kSecurity = QStringLiteral("Security");
const QString kServer = QStringLiteral("Server");
const QString kPorts = QStringLiteral("Ports");
const QString kPrinters = QStringLiteral("Printers");

const QString kSslRootCert = QStringLiteral("SslRootCert");

constexpr int kMaxHashIterations = 10'000'000;
const QString kSaleCallTimeout = QStringLiteral("SaleCallTimeoutMs");
constexpr int kMinSaleCallTimeoutMs = 500;
constexpr int kMaxSaleCallTimeoutMs = 60000;

[[noreturn]] void malformed(const QString& path, const QString& section, const QString& key, const QString& why)
{
    // Names the setting, never its value: several of them are secrets.
    throw qpos::IniError(QStringLiteral("配置文件 %1 中 [%2] %3 不正确：%4").arg(path, section, key, why).toStdString());
}

// An absent key gives the default, but a key whose text is not a whole number within min and max
// throws instead of falling back. DefaultPort=70000 against 1 to 65535 stops the load.
int readInt(const qpos::IniFile& ini, const QString& section, const QString& key, int defaultValue, int min, int max)
{
    if (!ini.contains(section, key))
        return defaultValue;
    bool ok = false;
    const int value = ini.readString(section, key).toInt(&ok);
    if (!ok || value < min || value > max)
        malformed(ini.path(), section, key, QStringLiteral("应为 %1 到 %2 之间的整数").arg(min).arg(max));
    return value;
}

// The one spelling used for keys of the ports map, for storing and for lookup alike: " lpt1 "
// becomes "LPT1".
QString portKey(const QString& name)
{
    return name.trimmed().toUpper();
}

bool isPortName(const QString& upperName)
{
    // Numbers run from 1 to 99 without a leading zero: COM10 passes, while COM0, COM01 and LPT100
    // do not. Lower case fails, so the name must go through portKey first.
    static const QRegularExpression pattern(QStringLiteral("^(LPT|COM)[1-9][0-9]?$"));
    return pattern.match(upperName).hasMatch();
}

StationConfig& current()
{
    // Built on the first call, so code that asks early still finds complete defaults.
    static StationConfig config = StationConfig::defaults();
    return config;
}

} // namespace

StationConfig StationConfig::defaults()
{
    // Fields not assigned here keep their member initialisers, such as the 15000 ms call timeout,
    // or stay empty, such as the unlock code hash. The iteration count comes from the hashing
    // module and replaces the header's number.
    StationConfig c;
    c.dbIniKey = QStringLiteral("QuorvelPosDbIniScramKeyX");
    c.localDbKey = QByteArrayLiteral("QvPosLocal9");
    c.passwordHashIterations = qpos::password_hash::DefaultIterations;
    c.defaultServer = QStringLiteral("192.168.1.100");
    c.defaultPort = 5432;
    c.sslMode = QStringLiteral("require");
    c.ports = {
        {QStringLiteral("LPT1"), QStringLiteral("/dev/usb/lp0")},
        {QStringLiteral("LPT2"), QStringLiteral("/dev/usb/lp1")},
        {QStringLiteral("COM1"), QStringLiteral("/dev/ttyS0")},
        {QStringLiteral("COM2"), QStringLiteral("/dev/ttyS1")},
        {QStringLiteral("COM3"), QStringLiteral("/dev/ttyS2")},
        {QStringLiteral("COM4"), QStringLiteral("/dev/ttyS3")},
    };
    return c;
}

StationConfig StationConfig::load(const QString& appPath)
{
    QString folder = appPath;
    // An empty path gets no slash: the file is then looked for in the working directory, not in
    // the root of the file system.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return loadFile(folder + QLatin1String(FileName));
}

StationConfig StationConfig::loadFile(const QString& path)
{
    const qpos::IniFile ini = qpos::IniFile::load(path);
    StationConfig c = defaults();
    if (!ini.existed())
        return c;
    // A line of this file that cannot be read may be a key: the station does not start on a guess.
    if (!ini.skippedLines().empty())
        throw qpos::IniError(QStringLiteral("配置文件 %1 第 %2 行格式不正确")
                                 .arg(path)
                                 .arg(ini.skippedLines().front())
                                 .toStdString());

    // The default stands in only for an absent key, which is why required settings are still
    // tested for emptiness after the read.
    auto text = [&](const QString& section, const QString& key, const QString& defaultValue) {
        return ini.contains(section, key) ? ini.readString(section, key) : defaultValue;
    };

    c.dbIniKey = text(kSecurity, QStringLiteral("DbIniKey"), c.dbIniKey);
    if (c.dbIniKey.isEmpty())
        malformed(path, kSecurity, QStringLiteral("DbIniKey"), QStringLiteral("不能为空"));

    const QString localKey = text(kSecurity, QStringLiteral("LocalDbKey"), QString::fromUtf8(c.localDbKey));
    if (localKey.isEmpty()) // an empty key would leave the database unencrypted
        malformed(path, kSecurity, QStringLiteral("LocalDbKey"), QStringLiteral("不能为空"));
    c.localDbKey = localKey.toUtf8();

    // No hash is a valid state, but a code written in plain form is refused rather than kept as a
    // hash that could not match.
    c.unlockCodeHash = text(kSecurity, QStringLiteral("UnlockCodeHash"), QString());
    if (!c.unlockCodeHash.isEmpty() && !qpos::password_hash::isHashForm(c.unlockCodeHash))
        malformed(path, kSecurity, QStringLiteral("UnlockCodeHash"), QStringLiteral("应为口令散列值"));

    c.passwordHashIterations = readInt(ini, kSecurity, QStringLiteral("PasswordHashIterations"),
                                       c.passwordHashIterations, 1, kMaxHashIterations);

    c.defaultServer = text(kServer, QStringLiteral("DefaultServer"), c.defaultServer);
    c.defaultPort = readInt(ini, kServer, QStringLiteral("DefaultPort"), c.defaultPort, 1, 65535);
    c.saleCallTimeoutMs = readInt(ini, kServer, kSaleCallTimeout, c.saleCallTimeoutMs, kMinSaleCallTimeoutMs,
                                  kMaxSaleCallTimeoutMs);
    // Lower-cased before the tests below, whose order matters: the plain-text modes are replaced
    // first, so the mode check and the certificate rule see the final mode. "Prefer" becomes
    // "prefer" and ends as "require".
    c.sslMode = text(kServer, QStringLiteral("SslMode"), c.sslMode).toLower();
    // A station set up before the link had to be encrypted may still say prefer (the old default),
    // allow or disable: it starts, and its link is encrypted all the same.
    if (qpos::link_security::isPlainTextMode(c.sslMode))
        c.sslMode = QStringLiteral("require");
    if (!qpos::link_security::isSslMode(c.sslMode))
        malformed(path, kServer, QStringLiteral("SslMode"), qpos::link_security::sslModes().join(QLatin1Char('/')));
    c.sslRootCert = text(kServer, kSslRootCert, QString());
    if (!c.sslRootCert.isEmpty() && !qpos::link_security::isCaFilePath(c.sslRootCert))
        malformed(path, kServer, kSslRootCert, QStringLiteral("应为证书文件的绝对路径（字母、数字及 / . _ + @ -）"));
    if (c.sslRootCert.isEmpty() && qpos::link_security::checksCertificate(c.sslMode))
        malformed(path, kServer, kSslRootCert, QStringLiteral("SslMode=%1 须有本店的 CA 证书文件").arg(c.sslMode));

    // Changes the default map entry by entry, so ports the file does not name keep their default
    // device. An empty value unmaps a port: "com2=" removes COM2, while "COM5=/dev/ttyS4" adds
    // one. If two keys normalise to the same name, the later one in the list decides.
    for (const QString& key : ini.keys(kPorts)) {
        const QString name = portKey(key);
        if (!isPortName(name))
            malformed(path, kPorts, key, QStringLiteral("不是端口名（LPT1、COM1 等）"));
        // Read by the key as the file spells it; only the map uses the normalised name.
        const QString device = ini.readString(kPorts, key);
        if (device.isEmpty())
            c.ports.remove(name);
        else if (!device.startsWith(QLatin1Char('/')))
            malformed(path, kPorts, key, QStringLiteral("应为设备的绝对路径"));
        else
            c.ports.insert(name, device);
    }

    c.sharedPrinterQueue = text(kPrinters, QStringLiteral("SharedPrinterQueue"), QString());
    c.reportPrinter = text(kPrinters, QStringLiteral("ReportPrinter"), QString());
    return c;
}

namespace {

// `bytes` random bytes from the system's secure source, as hexadecimal text (safe in an INI value
// and in the scrambler, which uses the low bits of each character).
QString randomKey(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    // Fills whole 32-bit words, so `bytes` must be a multiple of 4: 16 gives 4 words and 32
    // characters of text, whereas 18 would leave the last two bytes uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / int(sizeof(quint32)));
    return QString::fromLatin1(raw.toHex());
}

} // namespace

bool StationConfig::writeNew(const QString& path)
{
    // exists() follows links and reports false for one whose target is gone, so the link itself is
    // tested too; otherwise a dangling link would count as a free path.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return false;
    StationConfig c = defaults();
    c.dbIniKey = randomKey(16);
    // The key is the 64-character hexadecimal text itself, not the 32 bytes behind it; loadFile
    // takes the text back unchanged.
    c.localDbKey = randomKey(32).toLatin1();
    qpos::IniFile ini(path);
    ini.writeString(kSecurity, QStringLiteral("DbIniKey"), c.dbIniKey);
    ini.writeString(kSecurity, QStringLiteral("LocalDbKey"), QString::fromUtf8(c.localDbKey));
    ini.writeString(kSecurity, QStringLiteral("UnlockCodeHash"), c.unlockCodeHash);
    ini.writeString(kSecurity, QStringLiteral("PasswordHashIterations"), QString::number(c.passwordHashIterations));
    ini.writeString(kServer, QStringLiteral("DefaultServer"), c.defaultServer);
    ini.writeString(kServer, QStringLiteral("DefaultPort"), QString::number(c.defaultPort));
    ini.writeString(kServer, QStringLiteral("SslMode"), c.sslMode);
    ini.writeString(kServer, kSslRootCert, c.sslRootCert);
    ini.writeString(kServer, kSaleCallTimeout, QString::number(c.saleCallTimeoutMs));
    // Names the ports that defaults() maps. A port added there but not here would be left out of
    // new files, though loadFile would still supply it.
    for (const QString& port : {QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("COM1"),
                                QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")})
        ini.writeString(kPorts, port, c.ports.value(port));
    ini.writeString(kPrinters, QStringLiteral("SharedPrinterQueue"), c.sharedPrinterQueue);
    ini.writeString(kPrinters, QStringLiteral("ReportPrinter"), c.reportPrinter);
    ini.save(0600);
    return true;
}

QString StationConfig::devicePath(const QString& portName) const
{
    return ports.value(portKey(portName));
}

const StationConfig& Station()
{
    return current();
}

std::chrono::milliseconds SaleCallDeadline()
{
    return std::chrono::milliseconds(current().saleCallTimeoutMs);
}

void setStation(const StationConfig& config)
{
    // Assigns into the existing object, so references obtained from Station() earlier show the new
    // values, while a deadline already taken keeps its old number.
    current() = config;
}
