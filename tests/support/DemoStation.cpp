/*
 * Builds a complete station folder next to a running demo cluster and X server, starts the real
 * program in it, and then works it through key presses while reading results from the database,
 * the local database file and the printer file. prepare() has to come first, since it sets the
 * folder and printer paths and creates the password file that later methods depend on; launch()
 * follows, and the key methods after that. Setup steps throw on failure, whereas the steps that
 * wait for windows return false. Database queries open their own superuser connection, so they do
 * not depend on the port the station was given.
 */
#include "DemoStation.h"

#include "GbkText.h"
#include "IniFile.h"
#include "LocalTables.h"
#include "StationConfig.h"
#include "StrictSlipDecoder.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include <csignal>
#include <sys/types.h>

namespace qpos::test {

namespace {

const QString BinaryDir = QStringLiteral(QPOS_BINARY_DIR);
const QString SourceDir = QStringLiteral(QPOS_SOURCE_DIR);

void require(bool ok, const QString& what)
{
    if (!ok)
        throw std::runtime_error(what.toStdString());
}

// Takes the result of runTool(), where empty text means success; anything else becomes the message
// of the exception.
void requireTool(const QString& failed)
{
    require(failed.isEmpty(), failed);
}

} // namespace

// Held server processes are continued first: a stopped process does not act on an ordinary
// termination signal, so the cluster, destroyed after this body, could not shut them down in
// order.
DemoStation::~DemoStation()
{
    letServerGo();
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished(10000);
    }
}

// Finds the server processes by the role name station01. The query itself runs as postgres, so its
// own process is not in the list. With no station connection string_agg gives null, the text is
// empty and nothing is stopped.
bool DemoStation::holdServer()
{
    const QString pids = textOnServer(
        QStringLiteral("select string_agg(pid::text, ',') from pg_stat_activity where usename = 'station01'"));
    for (const QString& pid : pids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        m_heldServer << pid.toLongLong();
        ::kill(pid_t(m_heldServer.last()), SIGSTOP);
    }
    return !m_heldServer.isEmpty();
}

void DemoStation::letServerGo()
{
    for (qlonglong pid : std::as_const(m_heldServer))
        ::kill(pid_t(pid), SIGCONT);
    // Emptying the list makes a second call do nothing, so a test may let go itself and the
    // destructor can still call this.
    m_heldServer.clear();
}

// Merged channels put the tool's error output into the returned text. The wait ends after 300000
// ms, five minutes. That text also repeats the arguments, so secrets should go in through `input`,
// as useServerPort() and setUnlockCode() do.
QString DemoStation::runTool(const QString& program, const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!input.isEmpty()) {
        p.write(input);
        // Closing the channel gives the tool its end of input; one that reads to the end would
        // otherwise keep waiting.
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(p.readAll()) + QStringLiteral(" (failed)");
    return {};
}

// The order matters: the cluster must be running before the station role is made on it, and the
// role's password file must exist before useServerPort() reads it.
void DemoStation::prepare(const QString& stationFolder)
{
    require(m_dir.isValid(), QStringLiteral("no temporary folder"));
    m_cluster.start({QStringLiteral("--demo")});
    m_x.start();

    // Both branches end in '/', because later paths are made by plain concatenation. A relative
    // folder is made absolute, as the program is later started with another working directory.
    m_station = stationFolder.isEmpty() ? m_dir.path() + QStringLiteral("/station/")
                                        : QDir(stationFolder).absolutePath() + QLatin1Char('/');
    m_printerFile = m_dir.path() + QStringLiteral("/receipt-printer.bin");
    require(QDir().mkpath(m_station + QStringLiteral("ZelkDLL")) && QDir().mkpath(m_station + QStringLiteral("ZelkReport")),
            QStringLiteral("cannot make the station folder"));
    const QString program = m_station + QStringLiteral("QuorvelPOS");
    // QFile::copy does not overwrite, so a folder that already holds these files makes prepare()
    // throw. The chain stops at the first failure.
    require(QFile::copy(BinaryDir + QStringLiteral("/QuorvelPOS"), program)
                && QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
                && QFile::copy(BinaryDir + QStringLiteral("/ZelkDLL/api_com.dll"), m_station + QStringLiteral("ZelkDLL/api_com.dll"))
                && QFile::copy(SourceDir + QStringLiteral("/station/ZelkReport/pos.frf"),
                               m_station + QStringLiteral("ZelkReport/pos.frf")),
            QStringLiteral("cannot copy the program and its files into the station folder"));

    const QString init = BinaryDir + QStringLiteral("/station-init");
    requireTool(runTool(init, {m_station, QStringLiteral("--pos-no"), QStringLiteral("01")}));
    requireTool(runTool(init, {m_station, QStringLiteral("--receipt-printer"), QStringLiteral("通用"), m_printerFile}));
    const QString passwordFile = m_dir.path() + QStringLiteral("/station01.password");
    requireTool(runTool(SourceDir + QStringLiteral("/scripts/backoffice"),
                        {QStringLiteral("station-role"), m_cluster.dir(), QStringLiteral("station01"), QStringLiteral("01"),
                         QStringLiteral("--password-file"), passwordFile}));
    useServerPort(m_cluster.port());
}

void DemoStation::useServerPort(int port)
{
    // Read again on each call, so prepare() must have written the file. A missing and an empty
    // file both give an empty password, which is refused here before DB.ini is touched.
    const QByteArray password = stationRolePassword();
    require(!password.isEmpty(), QStringLiteral("no password file of the station role"));
    requireTool(runTool(BinaryDir + QStringLiteral("/station-init"),
                        {m_station, QStringLiteral("--write-dbini"), QStringLiteral("127.0.0.1,%1").arg(port),
                         QStringLiteral("qpos_demo"), QStringLiteral("station01"), QStringLiteral("-")},
                        password + '\n'));
}

// Trimming drops the line end of the file; useServerPort() adds exactly one back for the tool.
QByteArray DemoStation::stationRolePassword() const
{
    QFile file(m_dir.path() + QStringLiteral("/station01.password"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

void DemoStation::setUnlockCode(const QString& code)
{
    requireTool(runTool(BinaryDir + QStringLiteral("/station-init"), {m_station, QStringLiteral("--unlock-code")},
                        code.toUtf8() + '\n'));
}

void DemoStation::setSaleCallTimeout(std::chrono::milliseconds timeout)
{
    qpos::IniFile ini = qpos::IniFile::load(m_station + QLatin1String(StationConfig::FileName));
    ini.writeString(QStringLiteral("Server"), QStringLiteral("SaleCallTimeoutMs"), QString::number(timeout.count()));
    ini.save(0600);
}

// The xcb setting overrides whatever platform the test itself runs under, so that the program
// opens real X windows. True means only that the process started; callers still wait for its first
// window.
bool DemoStation::launch()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_program.setProcessEnvironment(env);
    m_program.setWorkingDirectory(m_station);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.start(m_station + QStringLiteral("QuorvelPOS"), {});
    return m_program.waitForStarted(10000);
}

// A host that is a folder path makes PostgreSQL connect through the Unix socket in it. The port is
// the cluster's own, so checks reach the demo database even while the station is pointed at a
// proxy or a fake server.
qpos::ServerSettings DemoStation::superuser() const
{
    qpos::ServerSettings s;
    s.host = m_cluster.dir() + QStringLiteral("/socket");
    s.port = m_cluster.port();
    s.database = QStringLiteral("qpos_demo");
    s.user = QStringLiteral("postgres");
    return s;
}

// Connects anew for each call. A null value and a missing row look the same to callers: empty text
// or 0.
QVariant DemoStation::firstValue(const QString& sql, const QVariantList& params) const
{
    qpos::ServerConnection admin;
    admin.open(superuser());
    const qpos::MemTable t = admin.queryTable(sql, params);
    return t.isEmpty() ? QVariant() : t.value(0, 0);
}

QString DemoStation::textOnServer(const QString& sql, const QVariantList& params) const
{
    return firstValue(sql, params).toString();
}

qlonglong DemoStation::onServer(const QString& sql, const QVariantList& params) const
{
    return firstValue(sql, params).toLongLong();
}

qlonglong DemoStation::salesOnServer() const
{
    return onServer(QStringLiteral("select count(distinct JvdFlow_no) from JvdPosFlowMaster"));
}

QString DemoStation::lastSaleOnServer() const
{
    return textOnServer(QStringLiteral("select JvdFlow_no from JvdPosFlowMaster order by JvdMasterID desc limit 1"));
}

// The format keeps two decimals without padding, so 5 reads "5.00" and 0.5 reads "0.50". A row
// with a null in one of these columns is left out of the list.
QString DemoStation::paymentsOnServer(const QString& flowNo) const
{
    return textOnServer(QStringLiteral("select string_agg(JvdPayWay || ' ' || to_char(JvdPayAmount, 'FM9990.00') || '/'"
                                       " || to_char(JvdCustomerAmount, 'FM9990.00'), ', ' order by JvdPayWay)"
                                       " from JvdPosFlowMaster where JvdFlow_no = ?"),
                        {flowNo});
}

QString DemoStation::linesOnServer(const QString& flowNo) const
{
    return textOnServer(QStringLiteral("select string_agg(JvdMercherdiseNo || ' ' || to_char(JvdSaleQty, 'FM990.##')"
                                       " || ' x ' || to_char(JvdSalePrice, 'FM9990.00') || ' = '"
                                       " || to_char(JvdSaleMoney, 'FM9990.00') || ' ' || JvdSellWay, '; '"
                                       " order by JvdLineID) from JvdPosFlowLine where JvdFlow_no = ?"),
                        {flowNo});
}

// Despite its name, ZelkPos.Dll is the database file. The settings are loaded on each call, so the
// key is the one Station.ini holds now; the caller owns the connection.
std::unique_ptr<qpos::LocalDatabase> DemoStation::local() const
{
    const StationConfig config = StationConfig::load(m_station);
    return std::make_unique<qpos::LocalDatabase>(m_station + QStringLiteral("ZelkDLL/ZelkPos.Dll"), config.localDbKey);
}

// The temporary connection lives until the end of the whole expression, long enough for count(),
// and is closed before returning.
int DemoStation::linesOnScreen() const
{
    return RetailTempTable(*local()).count();
}

QByteArray DemoStation::printed() const
{
    QFile f(m_printerFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString DemoStation::paper() const
{
    return qpos::gbk::decode(printed());
}

// `mark` is a byte count, normally printed().size() taken before the step: with a mark of 120 and
// 300 bytes printed, the last 180 are decoded. It must not fall inside a control sequence. The
// prefix keeps a decoder error from passing as slip text.
QString DemoStation::paperSince(qsizetype mark) const
{
    const DecodedSlip slip = decodeSlip(printed().mid(mark), PrinterModel::Generic);
    return slip.error.isEmpty() ? slip.text : QStringLiteral("UNREADABLE: ") + slip.error;
}

// The settle time comes on top of the timeout and is spent only once the focus has arrived. qWait
// keeps the test's event loop running meanwhile.
bool DemoStation::waitForDialog(const QString& title, std::chrono::milliseconds timeout, std::chrono::milliseconds settle)
{
    if (!m_x.waitForFocus(title, timeout))
        return false;
    QTest::qWait(static_cast<int>(settle.count()));
    return true;
}

// True says the keys were sent, not that the login was accepted; logInToSalesScreen() checks that
// by waiting for the next window.
bool DemoStation::logIn(const QString& id, const QString& password, std::chrono::milliseconds settle)
{
    if (!waitForDialog(QStringLiteral("登陆"), std::chrono::seconds(60), settle))
        return false;
    m_x.type(id);
    m_x.key(QStringLiteral("Tab"));
    m_x.type(password);
    m_x.keys({QStringLiteral("Return"), QStringLiteral("Return")});
    return true;
}

bool DemoStation::confirmMessage(std::chrono::milliseconds settle)
{
    if (!waitForDialog(QStringLiteral("提示"), StepTimeout, settle))
        return false;
    m_x.key(QStringLiteral("Return"));
    // Goes by the title alone, so a second box titled the same that follows at once looks like the
    // first one staying. Where two come in a row, compare window ids instead.
    return waitUntil([&] { return !m_x.focusedWindowName().contains(QStringLiteral("提示")); }, StepTimeout);
}

void DemoStation::scan(const QString& code)
{
    m_x.type(code);
    m_x.key(QStringLiteral("Return"));
}

void DemoStation::scan(const QString& code, std::chrono::milliseconds perKey)
{
    // Enter is part of the typed text so that it keeps the same pace as the code's own keys.
    m_x.type(code + QLatin1Char('\r'), perKey);
}

// Sends the keys without waiting for a window or a result; the caller has to check that the sale
// went through.
void DemoStation::payInCash(const QString& amount)
{
    m_x.key(QStringLiteral("KP_Add"));
    m_x.type(amount);
    m_x.key(QStringLiteral("Return"));
}

bool DemoStation::logInToSalesScreen(std::chrono::milliseconds settle)
{
    return logIn(QStringLiteral("01"), QStringLiteral("1234"), settle)
        && m_x.waitForFocus(QStringLiteral("前台POS"), std::chrono::seconds(120));
}

bool DemoStation::startExit()
{
    // Cancel and No are the questions' defaults: Tab to the other button.
    m_x.key(QStringLiteral("Escape"));
    // Each window is awaited before its keys are sent, or Tab and space would go to the one
    // before. The last question is left open for the caller to answer.
    if (!m_x.waitForWindow(QStringLiteral("提示"), StepTimeout))
        return false;
    m_x.keys({QStringLiteral("Tab"), QStringLiteral("space")});
    if (!m_x.waitForWindow(QStringLiteral("退出选项"), StepTimeout))
        return false;
    m_x.keys({QStringLiteral("Tab"), QStringLiteral("space")});
    return m_x.waitForWindow(QStringLiteral("提示"), std::chrono::seconds(60));
}

// Call it before the program is killed, while its windows are still there to be seen. Reading the
// output also uses it up, so a second call shows only what came since.
void DemoStation::reportFailure(const QString& name)
{
    const QString dump = QDir::currentPath() + QLatin1Char('/') + name + QStringLiteral(".xwd");
    if (m_x.screenshot(dump))
        qWarning("screen at the failure: %s", qPrintable(dump));
    qWarning("windows: %s", qPrintable(m_x.windowNames().join(QStringLiteral(" | "))));
    qWarning("station output: %s", m_program.readAll().constData());
}

} // namespace qpos::test
