#pragma once
#include "MemTable.h"
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <stdexcept>

namespace qpos {

// A failed server call. sqlState() is PostgreSQL's SQLSTATE (empty when the link itself failed).
class ServerError : public std::runtime_error {
public:
    ServerError(const QString& message, QString sqlState = {});
    const QString& sqlState() const { return m_sqlState; }
    // The sale functions' answers (backoffice/functions.sql): the same row again, or a known key
    // with different content.
    bool isAlreadyStored() const { return m_sqlState == QLatin1String("QP001"); }
    bool isConflict() const { return m_sqlState == QLatin1String("QP002"); }
private:
    QString m_sqlState;
};

// What a connection is made from: separate values handed to the driver, never a connection string.
struct ServerSettings {
    QString host;               // a name, an address, or a unix-socket folder (starts with '/')
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString sslMode = QStringLiteral("prefer");
    int connectTimeoutSeconds = 10;
    int statementTimeoutMs = 15000;
};

// One QPSQL connection (it belongs to the thread that opened it). Every failure is thrown as a
// ServerError; nothing is reported by return value. Statements take '?' placeholders with bound
// values. A stored procedure "Sp_Jvd_Name;1" is the function sp_jvd_name: refreshProcedure()
// reads its parameter list from information_schema once per connection, callProcedure() calls
// it in named notation with every parameter set by name.
class ServerConnection {
public:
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
    // The whole result of a select, with the server's column types.
    MemTable queryTable(const QString& sql, const QVariantList& params = {});

    void begin();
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
    // the function gives that parameter a default, and so is a key that names no parameter.
    QSqlQuery callProcedure(const QString& procedureName, const QVariantHash& params);

    QSqlDatabase& database() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
    QHash<QString, QStringList> m_procedures;
    QHash<QString, QSet<QString>> m_optionalParameters;   // parameters with a default: may be left unset
    bool m_inTransaction = false;
    // Statements that failed inside a transaction: the driver frees a statement on the server when
    // its query goes, which an aborted transaction refuses; they go once the transaction has ended.
    QList<QSqlQuery> m_failedInTransaction;
};

} // namespace qpos
