#pragma once
// What the benchmark programs share: the back-office cluster that scripts/bench started, psql runs,
// a prompter that writes to stderr instead of opening boxes, timing and the figure lines.
#include "Prompter.h"
#include "ServerConnection.h"
#include "Services.h"
#include "TimeZone.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

// Before main: the programs measure what the station does, and the station pins its zone first thing.
inline const bool timeZonePinned = (qpos::pinLocalTimeZone(), true);

class BenchError : public std::runtime_error {
public:
    explicit BenchError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// A box during a benchmark means something failed: say it on stderr and answer the safe way.
class StderrPrompter final : public qpos::Prompter {
public:
    qpos::PromptAnswer message(QWidget*, const QString& caption, const QString& text, qpos::PromptIcon,
                               qpos::PromptButtons buttons, std::optional<qpos::PromptAnswer>) override
    {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(QString(text).replace(u'\r', u' ')));
        ++shown;
        switch (buttons) {
        case qpos::PromptButtons::Ok: return qpos::PromptAnswer::Ok;
        case qpos::PromptButtons::OkCancel: return qpos::PromptAnswer::Cancel;
        default: return qpos::PromptAnswer::No;
        }
    }
    std::optional<QString> input(QWidget*, const QString&, const QString&, const QString&, bool) override
    {
        ++shown;
        return std::nullopt;
    }
    int shown = 0;
};

inline double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

template <class F>
double timeSeconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return seconds(std::chrono::steady_clock::now() - start);
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Rounds of a timed figure: QPOS_BENCH_ROUNDS, default `fallback`.
inline int rounds(int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QPOS_BENCH_ROUNDS", &ok);
    return ok && n > 0 ? n : fallback;
}

// The figure lines: "name value unit  floor value unit  ratio r". A floor bounds the work from
// below, so a ratio under 1 shows a floor that does not measure the same work: it is printed as
// invalid, with its value in brackets.
inline void printFigure(const char* name, double value, const char* unit, int decimals)
{
    std::printf("%s  %.*f %s\n", name, decimals, value, unit);
    std::fflush(stdout);
}
inline void printFigure(const char* name, double value, double floor, const char* unit, int decimals)
{
    const double ratio = floor > 0 ? value / floor : 0.0;
    if (ratio >= 1)
        std::printf("%s  %.*f %s  floor %.*f %s  ratio %.2f\n", name, decimals, value, unit, decimals, floor, unit, ratio);
    else
        std::printf("%s  %.*f %s  floor %.*f %s  ratio invalid (%.2f)\n", name, decimals, value, unit, decimals, floor,
                    unit, ratio);
    std::fflush(stdout);
}

// The rounds of one figure: min, median and max, each on a line of its own ("login.online.median").
// With floors, each statistic of the figure is set against the same statistic of its floor.
inline void printRounds(const std::string& name, const std::vector<double>& values, const char* unit, int decimals,
                        const std::vector<double>& floors = {})
{
    auto sorted = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const std::vector<double> v = sorted(values);
    const std::vector<double> f = sorted(floors);
    if (v.empty())
        return;
    const std::pair<const char*, double> stats[] = {{"min", v.front()}, {"median", median(v)}, {"max", v.back()}};
    const double floorStats[] = {f.empty() ? 0 : f.front(), median(f), f.empty() ? 0 : f.back()};
    for (int i = 0; i < 3; ++i) {
        const std::string line = name + '.' + stats[i].first;
        if (f.empty())
            printFigure(line.c_str(), stats[i].second, unit, decimals);
        else
            printFigure(line.c_str(), stats[i].second, floorStats[i], unit, decimals);
    }
}

// The throwaway cluster of scripts/backoffice in $QPOS_PGDIR: socket folder and port.
struct Cluster {
    QString dir;
    QString socketDir;
    int port = 0;

    static Cluster fromEnvironment()
    {
        Cluster c;
        c.dir = qEnvironmentVariable("QPOS_PGDIR");
        if (c.dir.isEmpty())
            throw BenchError(QStringLiteral("QPOS_PGDIR is not set: run scripts/bench, or start a back office with "
                                            "scripts/backoffice start DIR and export QPOS_PGDIR=DIR"));
        c.socketDir = c.dir + QStringLiteral("/socket");
        QFile portFile(c.dir + QStringLiteral("/port"));
        if (!portFile.open(QIODevice::ReadOnly))
            throw BenchError(QStringLiteral("no running back office in %1 (no port file)").arg(c.dir));
        bool ok = false;
        c.port = QString::fromLatin1(portFile.readAll()).trimmed().toInt(&ok);
        if (!ok)
            throw BenchError(QStringLiteral("bad port file in %1").arg(c.dir));
        return c;
    }

    // The superuser over the private socket (trusted there; the cluster is disposable).
    qpos::ServerSettings settings(const QString& database) const
    {
        qpos::ServerSettings s;
        s.host = socketDir;
        s.port = port;
        s.database = database;
        s.user = QStringLiteral("postgres");
        s.statementTimeoutMs = 0;   // generating and copying the big tables takes longer than a till's 15 s
        return s;
    }

    static QString psqlProgram()
    {
        const QString bin = qEnvironmentVariable("QPOS_PG_BIN", QStringLiteral("/usr/lib/postgresql/15/bin"));
        const QString path = bin + QStringLiteral("/psql");
        return QFileInfo(path).isExecutable() ? path : QStringLiteral("psql");
    }

    struct PsqlRun {
        double seconds = 0;
        QString out;
    };

    // psql with argv only (no shell); throws when it fails.
    PsqlRun psql(const QString& database, const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGHOST"), socketDir);
        env.insert(QStringLiteral("PGPORT"), QString::number(port));
        env.insert(QStringLiteral("PGUSER"), QStringLiteral("postgres"));
        env.insert(QStringLiteral("PGDATABASE"), database);
        env.insert(QStringLiteral("PGOPTIONS"), QStringLiteral("--client-min-messages=warning"));
        p.setProcessEnvironment(env);
        QStringList argv{QStringLiteral("-X"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")};
        argv += args;
        PsqlRun run;
        const auto start = std::chrono::steady_clock::now();
        p.start(psqlProgram(), argv);
        if (!p.waitForStarted(30000) || !p.waitForFinished(-1))
            throw BenchError(QStringLiteral("psql did not run: %1").arg(p.errorString()));
        run.seconds = bench::seconds(std::chrono::steady_clock::now() - start);
        run.out = QString::fromUtf8(p.readAllStandardOutput());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw BenchError(QStringLiteral("psql failed: %1").arg(QString::fromUtf8(p.readAllStandardError()).trimmed()));
        return run;
    }
};

// "?,?,...": the parameter marks of a function call with `count` arguments.
inline QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(u',');
}

inline QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return raw.toHex();
}

// Database names are ours (letters, digits, '_'): checked before they go into a statement.
inline QString checkedName(const QString& name)
{
    for (QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            throw BenchError(QStringLiteral("bad database name %1").arg(name));
    return name;
}

inline void dropDatabase(qpos::ServerConnection& admin, const QString& name)
{
    const qpos::MemTable found =
        admin.queryTable(QStringLiteral("select 1 from pg_database where datname = ?"), {name});
    if (!found.isEmpty())
        admin.exec(QStringLiteral("drop database %1 with (force)").arg(checkedName(name)));
}

// A fresh database made from the back-office template (dropped first when left by an earlier run).
inline void recreateDatabase(qpos::ServerConnection& admin, const QString& name)
{
    dropDatabase(admin, name);
    admin.exec(QStringLiteral("create database %1 template qpos_template").arg(checkedName(name)));
}

// The station role both benchmarks log in with.
inline const QString kBenchStationRole = QStringLiteral("qpos_bench_station");

// A login role in the stations' group with a fresh random password, as a shop gives each station one
// of its own; an existing role gets the new password. Returns the password.
inline QString createStationRole(qpos::ServerConnection& admin, const QString& role)
{
    const QString password = QString::fromLatin1(randomHex(16));
    const bool exists = !admin.queryTable(QStringLiteral("select 1 from pg_roles where rolname = ?"), {role}).isEmpty();
    // The name is checked and the password is hex digits: neither can change the statement.
    admin.exec(QStringLiteral("%1 role %2 %3 password '%4'")
                   .arg(exists ? QStringLiteral("alter") : QStringLiteral("create"), checkedName(role),
                        exists ? QStringLiteral("login") : QStringLiteral("login in role qpos_station"), password));
    return password;
}

// Resident set and its peak, in bytes (Linux).
inline qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

inline qint64 peakResidentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Lets the peak resident set start again from the current one; false where the kernel refuses.
inline bool resetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

constexpr double MiB = 1024.0 * 1024.0;

// Scratch folders live beside the build, on the disk the station would use (not a tmpfs /tmp,
// where an fsync costs nothing).
inline QString scratchRoot()
{
    const QString root = QStringLiteral(QPOS_BINARY_DIR) + QStringLiteral("/benchtmp");
    QDir().mkpath(root);
    return root;
}

// The generator of the large back office, and what identifies the data it makes: a changed
// generator (or other `options` passed to it) makes a new back office.
inline QString generatorPath()
{
    return QStringLiteral(QPOS_SOURCE_DIR) + QStringLiteral("/bench/generate_backoffice.sql");
}

inline QString generatorVersion(const QByteArray& options = {})
{
    QFile f(generatorPath());
    if (!f.open(QIODevice::ReadOnly))
        throw BenchError(QStringLiteral("cannot read %1").arg(generatorPath()));
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(f.readAll());
    hash.addData(options);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace bench
