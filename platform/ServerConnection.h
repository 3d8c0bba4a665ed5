#pragma once
#include "CallDeadline.h"
#include "MemTable.h"
#include "ServerError.h"
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace qpos {

class CallThread;

// What a connection is made from: separate values handed to the driver, never a connection string.
struct ServerSettings {
    QString host;               // a name, an address, or a unix-socket folder (starts with '/')
    int port = 5432;
    QString database;
    QString user;
    QString password;
    // Over a network the link is encrypted and the password exchange bound to it (LinkSecurity.h).
    QString sslMode = QStringLiteral("require");   // require, verify-ca or verify-full
    QString sslRootCert;        // the shop's CA file for verify-ca/verify-full; empty: libpq's default
    int connectTimeoutSeconds = 10;
    int statementTimeoutMs = 15000;
    // Every call ends within the statement time-out and this margin, whatever the link does: the
    // server's own time-out cannot reach a client behind a stalled link.
    int clientMarginMs = 5000;
};

// One QPSQL connection (it belongs to the thread that opened it). Every failure is thrown as a
// ServerError; nothing is reported by return value. Statements take '?' placeholders with bound
// values. A stored procedure "Sp_Jvd_Name;1" is the function sp_jvd_name: refreshProcedure()
// reads its parameter list from the server's catalogue (the first call of a procedure on a
// connection does so by itself), callProcedure() calls it in named notation with every parameter
// set by name.
//
// exec() prepares, runs and frees a statement: three round trips. run() and the procedure calls keep
// the prepared statement under its text for the next call (one round trip); a procedure's rows are
// the connection's and must be read before the next call on it.
//
// Every call has a client-side deadline (statement time-out + margin, see ServerSettings): a call
// that the server does not answer in time fails as a dropped link does, and the connection is
// closed. A table transfer (Transfer::WhileRowsFlow) is not cut while its rows still arrive.
// A ShorterDeadline lowers it for the calls made while a customer waits.
//
// The connection belongs to the thread that first opened it (Qt SQL's rule): a call from another
// thread throws. A connection given a CallThread is opened, used and closed there; callers hand
// their calls to it with onServerThread() (ServerCalls.h).
class ServerConnection {
public:
    enum class Transfer {
        Bounded,        // ends within the statement time-out, as every call does
        WhileRowsFlow   // a big result over a slow link: runs as long as rows keep arriving
    };

    ServerConnection();
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    void open(const ServerSettings& settings);   // throws ServerError
    void close();
    bool isOpen() const;

    // One statement. (Several in one text without values run, but only the first one's failure shows:
    // use execScript for those.)
    QSqlQuery exec(const QString& sql, const QVariantList& params = {});
    // Several statements in one text, without values (a setup or migration script); any failing
    // statement throws, and then none of them has taken effect unless the text commits on its own.
    void execScript(const QString& sql);
    // One statement whose rows nobody reads, prepared once per connection and kept under its text.
    void run(const QString& sql, const QVariantList& params = {});
    // The whole result of a select, with the server's column types. Outside a transaction it first
    // asks for the result's columns (one more round trip) so that timestamp and date columns come as
    // text: they are read as wall clock, the way the table files hold them.
    MemTable queryTable(const QString& sql, const QVariantList& params = {}, Transfer transfer = Transfer::Bounded);

    void begin();
    bool inTransaction() const { return m_inTransaction; }
    void commit();
    void rollback();   // never throws
    void savepoint(const QString& name);
    void rollbackToSavepoint(const QString& name);

    // "Sp_Jvd_xxx_Flow;1" -> "sp_jvd_xxx_flow".
    static QString functionName(const QString& procedureName);
    // Reads the parameter names (without '@', lower case) of the procedure; throws when it is missing.
    QStringList refreshProcedure(const QString& procedureName);
    // Calls the procedure with every parameter of its refreshed list taken from `params` by name
    // (keys with or without '@', matched without regard to case); a missing value is an error unless
    // the function gives that parameter a default, and so is a key that names no parameter. The
    // result is the connection's kept statement: read it before the next call on the connection.
    QSqlQuery& callProcedure(const QString& procedureName, const QVariantHash& params);
    // refreshProcedure() and callProcedure() in one round trip, for a procedure that only answers:
    // the call goes with the list as last read, beside the read of the list, and goes again when the
    // list turns out changed. In a transaction, or before the first read, the two go one after the
    // other. The result is read as callProcedure()'s.
    QSqlQuery& refreshAndCallProcedure(const QString& procedureName, const QVariantHash& params);
    // The parameter list as last read (empty before the first read).
    QStringList procedureParameters(const QString& procedureName) const
    {
        return m_procedures.value(functionName(procedureName));
    }
    // The same for a procedure whose rows nobody reads, through run().
    void runProcedure(const QString& procedureName, const QVariantHash& params);
    // Calls the procedures of `calls` in their order, each as runProcedure() would, but up to
    // kCallsPerStatement of them in one statement (a select over a VALUES list per run of calls of one
    // procedure). A failing call fails its statement with the procedure's own error; the calls of
    // earlier statements stay until the caller rolls back.
    struct ProcedureCall {
        QString procedureName;
        QVariantHash params;
    };
    void runProcedureCalls(const QList<ProcedureCall>& calls);
    // All the calls in one statement, which outside a transaction is a transaction of its own: all
    // of them take effect or none. False, with nothing sent, when they do not fit one statement.
    bool runProcedureCallsAtOnce(const QList<ProcedureCall>& calls);
    // The same procedure once for each entry of `calls`.
    void runProcedureRows(const QString& procedureName, const QList<QVariantHash>& calls);
    static constexpr int kCallsPerStatement = 16;

    QSqlDatabase& database() { return m_db; }

    // The thread every call on this connection runs on (null: the thread of whoever calls). Set
    // before the first open; it must outlive the connection.
    void setCallThread(CallThread* thread) { m_callThread = thread; }
    CallThread* callThread() const { return m_callThread; }

    // While it lives, every call on `connection` ends within `limit` (or the connection's own
    // deadline, when that is shorter), a table transfer included. Made on the connection's thread.
    class ShorterDeadline {
    public:
        ShorterDeadline(ServerConnection& connection, std::chrono::milliseconds limit);
        ~ShorterDeadline();
        ShorterDeadline(const ShorterDeadline&) = delete;
        ShorterDeadline& operator=(const ShorterDeadline&) = delete;
    private:
        ServerConnection& m_connection;
        std::optional<std::chrono::milliseconds> m_before;
    };

private:
    // Arms the deadline for the outermost call on this connection, for as long as it lives.
    class Watched {
    public:
        // Throws when called away from the connection's thread, unless `anyThread` (the close).
        explicit Watched(ServerConnection& connection, bool countProgress = false, bool anyThread = false);
        ~Watched();
    private:
        ServerConnection& m_connection;
    };
    // Throws the failure of a call; one that ran out of time closes the connection first.
    [[noreturn]] void failCall(const QString& what, const QSqlError& error);
    void rememberSocket();
    // The deadline of the next call: the connection's own, or a shorter one in force.
    std::chrono::milliseconds callLimit() const;
    void requireOwnThread() const;
    void closeHere();
    void restoreStatementTimeout();
    MemTable readTable(const QString& sql, const QVariantList& params, bool countProgress);
    // The rows of `select` through COPY on the driver's own libpq connection, which must be idle.
    MemTable copyRows(const QString& select, const QSqlRecord& shape);

    // A call's parameters in the function's order, each with its value.
    struct BoundCall {
        QString function;
        QStringList names;
        QVariantList values;
        QString given;   // which parameters are given: one '1' or '0' per parameter of the list
    };
    BoundCall bindCall(const QString& procedureName, const QVariantHash& params);
    // Calls [first, first + count) of a runProcedureCalls() list: one procedure, the same parameters.
    struct CallRun {
        size_t first;
        size_t count;
    };
    QString callsText(const std::vector<BoundCall>& calls, const std::vector<CallRun>& runs) const;
    // Runs the calls, a statement at a time; with `atOnce` only when they fit one statement.
    bool runCalls(const QList<ProcedureCall>& calls, bool atOnce);
    // The call in named notation: '?' placeholders, or $1, $2, ... when `numbered`.
    static QString callText(const QString& function, const QStringList& names, bool numbered = false);
    // A procedure's input parameters as the catalogue gives them.
    struct ProcedureList {
        QStringList inputs;      // lower case
        QStringList types;       // per input: its type, quoted
        QSet<QString> optional;  // inputs with a default
    };
    static QString checkedFunctionName(const QString& procedureName);
    static ProcedureList readProcedureList(QSqlQuery& query, const QString& procedureName);
    // Keeps the list; false when it differs from the one kept before.
    bool storeProcedureList(const QString& function, const ProcedureList& list);
    // A value as the driver writes it into a statement's text.
    QString literal(const QVariant& value) const;
    // The name of a statement of our own prepared on the server under `text` ($n placeholders).
    QString ownStatement(const QString& text);
    void dropOwnStatements();
    std::optional<QSqlRecord> resultColumns(const QString& sql, const QVariantList& params);
    // A query that may not be freed now: the driver frees a statement on the server when its query
    // goes, which an aborted transaction refuses.
    void freeLater(QSqlQuery&& query);
    void dropPrepared();
    // Runs a statement prepared once per connection and kept under its text; the query stays the
    // connection's: read its rows before the next call on the connection.
    QSqlQuery& runKept(const QString& sql, const QVariantList& params);

    struct Prepared {
        QSqlQuery query;
        int values = -1;   // the number of values it takes, once a call has run
    };
    static constexpr int kMaxPrepared = 64;

    QString m_name;
    QSqlDatabase m_db;
    QHash<QString, QStringList> m_procedures;
    QHash<QString, QStringList> m_parameterTypes;          // per input parameter: its type, quoted
    QHash<QString, QSet<QString>> m_optionalParameters;   // parameters with a default: may be left unset
    std::unordered_map<QString, Prepared> m_prepared;       // run(): by statement text
    QHash<QString, QString> m_callTexts;                    // runProcedureCalls(): statement by its shape
    QHash<QString, QString> m_ownStatements;                // refreshAndCallProcedure(): name by text
    int m_ownStatementCount = 0;
    QSqlQuery m_sentTogether;                               // refreshAndCallProcedure()'s last result
    bool m_inTransaction = false;
    CallDeadline m_deadline;
    int m_socket = -1;
    int m_watchDepth = 0;
    int m_statementTimeoutMs = 0;
    std::chrono::milliseconds m_callLimit{20000};
    std::optional<std::chrono::milliseconds> m_shorterLimit;
    CallThread* m_callThread = nullptr;
    // Queries kept until the transaction has ended (see freeLater).
    std::vector<QSqlQuery> m_freeAfterTransaction;
};

} // namespace qpos
