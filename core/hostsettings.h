#pragma once

#include <core/export.h>

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>

namespace pla {

// The menu server's default port; the example settings of host and server use it.
inline constexpr quint16 kDefaultServerPort = 8121;

// How to reach a database. Passwords never live here: PostgreSQL takes them
// from libpq's own password file or service file.
struct PLA_CORE_EXPORT DatabaseSettings {
    QString driver = QStringLiteral("QSQLITE"); // QSQLITE or QPSQL
    QString sqlitePath;                         // QSQLITE: the database file
    QString pgService;                          // QPSQL: a pg_service.conf entry, or
    QString pgHost;                             //        host, port, database and user
    int pgPort = 5432;
    QString pgDatabase;
    QString pgUser;

    bool isPostgres() const { return driver == QStringLiteral("QPSQL"); }
};

// The host application's configuration, read from an INI file.
//
// Search order: the path given on the command line; otherwise
// $PLA_HOST_CONFIG; otherwise the user's file
// ($XDG_CONFIG_HOME or ~/.config)/pla/host.ini; otherwise built-in defaults.
// A path that was named but cannot be read is an error, not a fallback.
//
//   [host]      operator=, single_branch=false, locale=pt_BR, modules_dir=
//   [server]    host=127.0.0.1, port=8121, token_file=, timeout_ms=30000,
//               max_reply_mib=64, tls=false, ca_file=
//   [database]  driver=QSQLITE, sqlite_path=, pg_service=, pg_host=, pg_port=,
//               pg_database=, pg_user=
//
// Relative paths are taken from the folder of the INI file.
struct PLA_CORE_EXPORT HostSettings {
    QString operatorCode;
    bool singleBranch = false; // ModuFili
    QString localeName;        // empty: the system's locale
    QString modulesDir;        // empty: the host's own modules folder
    QString serverHost = QStringLiteral("127.0.0.1");
    quint16 serverPort = kDefaultServerPort;
    QString serverToken; // read from token_file, never from the INI itself
    int rpcTimeoutMs = 30000;
    int rpcMaxReplyMib = 64; // a larger reply is refused
    bool serverTls = false; // HTTPS, the server's certificate verified
    QString serverCaFile;   // with TLS: trust only the CAs of this PEM file
    DatabaseSettings database;
    QString sourcePath; // the file read; empty for defaults

    QLocale locale() const;

    // Raises DataError when an explicitly named file cannot be read or holds
    // a bad value (the message names the file and the key).
    static HostSettings load(const QString &explicitPath = {});
    static QStringList searchOrder(const QString &explicitPath = {});
};

// The sections of an INI file and the keys each may hold.
struct PLA_CORE_EXPORT IniSection {
    QString name;
    QStringList keys;
};

// Says why a known-looking key is refused (a secret put in the file); empty
// for none.
using IniKeyHint = std::function<QString(const QString &section, const QString &key)>;

// Reads the file as text and raises DataError at the first section or key
// not listed in known (keys outside any section included), naming the
// file, the line and the valid names. A misspelt name would otherwise be
// ignored and its default used without a word.
PLA_CORE_EXPORT void checkIniNames(const QString &path, const QList<IniSection> &known,
                                   const IniKeyHint &hint = {});

} // namespace pla
