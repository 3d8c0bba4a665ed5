#pragma once
// A database of its own on the throwaway back office that ctest starts for the tst_pg_* programs
// (scripts/backoffice start $QPOS_PGDIR). Made from a template when constructed, dropped when
// destroyed, so tests running side by side never see each other's rows.
//
//     qpos::test::PgTestServer db;                       // schema and functions, no rows
//     qpos::ServerConnection server;
//     server.open(db.station());                         // or db.superuser()
//
// The constructor throws std::runtime_error when the server is not there (run the test through
// ctest, or start the server by hand with scripts/backoffice start "$QPOS_PGDIR").

#include "ServerConnection.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace qpos::test {

class PgTestServer {
public:
    enum class Content {
        Schema,   // backoffice/schema.sql and functions.sql (template qpos_template)
        Demo      // the same with the demo shop of backoffice/demo.sql (template qpos_template_demo)
    };

    explicit PgTestServer(Content content = Content::Schema);
    ~PgTestServer();
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    const QString& databaseName() const { return m_database; }

    // The superuser postgres over the private socket (trusted, no password).
    ServerSettings superuser() const;
    // The shared login of the test server: `station`, password $QPOS_PG_STATION_PASSWORD or
    // "station-demo"; it may send the sales of any station.
    ServerSettings station() const;
    // A login role of this test's own with the station's rights and the given password (any text),
    // registered in this database as station `posNo`; it is dropped with the database.
    ServerSettings createRole(const QString& password, const QString& posNo = QStringLiteral("01"));

    // Runs SQL (several statements allowed) in this database as the superuser; throws ServerError.
    void exec(const QString& sql) const;
    // The same with the text of a file, e.g. QPOS_SOURCE_DIR "/backoffice/demo.sql".
    void execFile(const QString& path) const;
    // The first column of the first row of a query run as the superuser (the sale tables, which the
    // stations may not read), -1 when there is no row.
    qlonglong scalar(const QString& sql, const QVariantList& params = {}) const;

    // Where the test server lives: $QPOS_PGDIR, its socket folder and its port.
    static QString serverDir();
    static QString socketDir();
    static int port();

private:
    ServerSettings settingsFor(const QString& database) const;

    QString m_database;
    QStringList m_roles;
};

// The SQLSTATE a server call fails with, "failed" when it fails without one, or "ok".
QString outcome(const std::function<void()>& call);
// The first column of the first row as an integer, -1 when there is no row.
qlonglong scalar(ServerConnection& server, const QString& sql, const QVariantList& params = {});

} // namespace qpos::test
