#pragma once

#include <framework/export.h>

#include <core/hostsettings.h>
#include <core/tdatetime.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>

namespace pla::fw {

// The host's shared database connection, which every module's queries use.
// The host opens it once from its settings; modules only read it.
class PLA_FW_EXPORT DatabaseConnection {
public:
    explicit DatabaseConnection(QString connectionName);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    // QSQLITE opens an existing file (a missing one is refused rather than
    // created empty); QPSQL connects by service name or by host, port,
    // database and user, the password coming from libpq's own files.
    // Raises DatabaseError naming the database and the likely cause in
    // Portuguese (the driver's text goes to the log). A SQLite file is read
    // once here, so a file that is no database is refused at once.
    // Reopening closes first.
    void open(const pla::DatabaseSettings &settings);
    void close();
    bool isOpen() const;

    const QString &name() const { return m_name; }
    QString driverName() const; // empty while closed
    // The open connection; DatabaseError while closed.
    QSqlDatabase database() const;

private:
    QString m_name;
};

// The host's shared connection ("dtmDBGeral").
PLA_FW_EXPORT DatabaseConnection &dtmDBGeral();

// A date as a database driver hands it back (QDate, QDateTime, or ISO text
// as SQLite keeps it); the null date for a null or blank value. *ok is false
// for a text that is no date.
PLA_FW_EXPORT pla::TDateTime sqlDate(const QVariant &value, bool *ok);

// A QSqlError as one line for the user.
PLA_FW_EXPORT QString describeSqlError(const QSqlError &error);

} // namespace pla::fw
