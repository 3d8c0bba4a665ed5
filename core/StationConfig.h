#pragma once
// Station.ini beside the program (mode 0600): the station's secrets and its device map. Every
// value has the default the station must work with; a missing file means all defaults, a
// malformed one is a qpos::IniError. Nothing here is ever logged or shown.
#include <QByteArray>
#include <QMap>
#include <QString>

#include <chrono>

struct StationConfig {
    static constexpr const char* FileName = "Station.ini";

    QString dbIniKey;            // key of the DB.ini password scrambler (EncryptStr)
    QByteArray localDbKey;       // key of ZelkDLL/ZelkPos.Dll
    QString unlockCodeHash;      // station unlock code, password_hash form; empty: none set
    int passwordHashIterations = 600000;
    QString defaultServer;       // the connection dialog's default server address
    int defaultPort = 5432;      // when DB.ini's Server carries no port
    QString sslRootCert;         // the shop's CA file (absolute path); needed by verify-ca/verify-full
    QString sslMode;             // PostgreSQL sslmode
    int saleCallTimeoutMs = 15000; // the sales screen's server calls (lookup, cards, the checkout's send)
                                   // give up after this, a customer waiting, and the station goes offline
    QMap<QString, QString> ports; // upper-case port name (LPT1, COM1, ...) -> device path
    QString sharedPrinterQueue;  // CUPS queue for a shared receipt printer
    QString reportPrinter;       // printer of the report template; empty: the default one; an
                                 // absolute path ending in ".pdf": a PDF file

    static StationConfig defaults();
    // Reads <appPath>Station.ini (appPath ends in '/'); a missing file gives defaults(). Throws
    // qpos::IniError when the file or one of its values is malformed.
    static StationConfig load(const QString& appPath);
    static StationConfig loadFile(const QString& path);
    // Writes a new station's file, mode 0600, when none exists at `path`: the defaults, with a
    // local-database key and a DB.ini scrambling key of its own from the system's secure random
    // source (the built-in keys are only what a file without them reads). Returns false and leaves
    // the file alone when one exists. Throws qpos::IniError when it cannot be written.
    static bool writeNew(const QString& path);

    // The device path of a port name (any case: "lpt1", "COM2"); empty when it is not mapped.
    QString devicePath(const QString& portName) const;
};

// The configuration of this process: defaults until set (start-up loads it from AppPath).
const StationConfig& Station();
// The deadline of a server call made while a customer waits (Station().saleCallTimeoutMs).
std::chrono::milliseconds SaleCallDeadline();
void setStation(const StationConfig& config);
