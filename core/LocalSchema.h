#pragma once
// The station's local database (ZelkDLL/ZelkPos.Dll): eight tables, their columns under the names
// the station has always used. Codes are text (a sale number "01..." keeps its leading zero) and
// compare without regard to case; dates are text "yyyy-MM-dd HH:mm:ss.zzz"; decimal(16,4) money and
// quantity columns are REAL rounded to four places when written (Money.h); flags are 0/1.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace qpos { class LocalDatabase; }

constexpr int LocalSchemaVersion = 1;

// The local database file below the station folder.
QString LocalDatabasePath(const QString& appPath);   // appPath + "ZelkDLL/ZelkPos.Dll"

// The eight table names, in schema order.
const QStringList& LocalTableNames();

// The schema script (tables and indexes).
QString LocalSchemaSql();

// Creates the tables and indexes in an empty database and stamps the schema version.
void createLocalSchema(qpos::LocalDatabase& db);

// Brings a database made by an earlier version of the station up to this one's indexes.
void upgradeLocalSchema(qpos::LocalDatabase& db);

class LocalDatabaseExists : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes a new keyed database file at `path` with the schema, then runs `fill` on it (e.g. to write a
// Setting row). The file appears complete or not at all: it is built under a temporary name and
// linked into place, so an existing file is never replaced (LocalDatabaseExists) and a failure
// leaves nothing behind. Other failures throw qpos::LocalDbError or std::runtime_error.
void createLocalDatabase(const QString& path, const QByteArray& key,
                         const std::function<void(qpos::LocalDatabase&)>& fill = {});
