#pragma once

#include <core/exceptions.h>

#include <QDate>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace pla::db {

enum class Dialect { SQLite, PostgreSQL };

// Where the menu database lives, as written in settings and on command lines:
//   sqlite:PATH  or a bare PATH      a SQLite file
//   postgres:CONNINFO                libpq keyword=value settings, e.g.
//                                    "service=pla" or "host=db port=5432 dbname=pla"
// Any other "word:" prefix is refused rather than taken as a file name.
// Passwords stay in libpq's own files (~/.pgpass, PGPASSFILE,
// pg_service.conf): a conninfo with password=, sslpassword= or a URI with
// a password is refused, and describe() never shows one.
struct DatabaseTarget {
    Dialect dialect = Dialect::SQLite;
    QString sqlitePath; // absolute
    QString pgConninfo;
    int lockTimeoutMs = 10000; // how long a writer waits for another one

    // Relative SQLite paths are taken from baseDir (the current folder when
    // empty). Raises DataError naming what is wrong.
    static DatabaseTarget parse(const QString &text, const QString &baseDir = {});
    QString describe() const; // for logs and messages
};

// text (a conninfo, a URI, a message that repeats one) with the values of
// password-like libpq keywords and a URI's password replaced by "***": for
// every log line and message.
QString withoutSecrets(const QString &text);

// A database failure worth retrying: a writer waited longer than the lock
// timeout for another one.
class DatabaseBusy : public pla::DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A failure the operator can mend rather than a fault: the disk of the
// database is full, the database takes no writes (a read-only file, a
// server in read-only mode), or the role lacks a right on a table.
// message() is the engine's text and the statement, for the log;
// userMessage() says in Portuguese what happened and what to do.
class DatabaseRefusal : public pla::DatabaseError {
public:
    enum class Reason { DiskFull, ReadOnly, NoPermission };
    // object: what the engine named (for NoPermission, "IMPORTLOG").
    DatabaseRefusal(Reason reason, const QString &detail, QString object = {});
    Reason reason() const { return m_reason; }
    const QString &object() const { return m_object; }
    QString userMessage() const;

private:
    Reason m_reason;
    QString m_object;
};

// A row a unique index refused (the engine's text in message()).
class UniqueViolation : public pla::DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The error that fits a failed statement, from SQLite's extended result
// code or PostgreSQL's SQLSTATE and message; detail is what the log keeps.
[[noreturn]] void raiseSqliteFailure(int code, const QString &detail);
[[noreturn]] void raisePostgresFailure(const char *sqlState, const QString &engineText,
                                       const QString &detail);

// One open connection with its prepared statements. Qt ties a connection to
// the thread that opened it: create, use and destroy it on one thread.
class Connection {
public:
    // Whether a missing SQLite file may be created (empty) by opening it.
    enum class OpenMode { CreateIfMissing, ExistingOnly };

    // Opens at once; raises DatabaseError. The name must be unique in the
    // process (QSqlDatabase registers connections by name). A failure to
    // open says in Portuguese which database and the likely cause; the
    // driver's own text goes to the log (qWarning) only.
    Connection(const DatabaseTarget &target, const QString &name,
               OpenMode mode = OpenMode::CreateIfMissing);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Dialect dialect() const { return m_dialect; }
    // The target's describe(), for messages.
    const QString &describe() const { return m_description; }
    bool isPostgres() const { return m_dialect == Dialect::PostgreSQL; }
    QSqlDatabase database() const;
    // False once the server has gone away; the owner then opens a new one.
    bool isUsable() const { return m_usable; }

    // The statement prepared once for this connection and reused; bound
    // values are replaced by the caller before each execute().
    QSqlQuery &prepared(const QString &sql);
    // Runs a prepared statement; raises DatabaseError (DatabaseBusy for a
    // lock time-out) with the driver's text and the statement.
    void execute(QSqlQuery &query);
    // Runs a statement without parameters.
    void exec(const QString &sql);

    // SQLite: BEGIN IMMEDIATE takes the write lock up front, so two writers
    // queue on the busy timeout instead of failing on upgrade.
    enum class TransactionKind { Read, Write };
    void begin(TransactionKind kind);
    void commit();
    void rollback() noexcept;

    [[noreturn]] void fail(const QSqlQuery &query);

    // Runs setUp the first time key is asked for on this connection (and
    // again next time if it raised): for per-connection set-up such as
    // temporary tables.
    void setUpOnce(const QString &key, const std::function<void()> &setUp);

private:
    void configure(const DatabaseTarget &target);

    QString m_name;
    QString m_description;
    Dialect m_dialect;
    bool m_usable = true;
    bool m_inTransaction = false;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
    QSet<QString> m_setUp;
};

// What the user reads when a database cannot be opened: the database and
// the likely cause, from SQLite's result code or libpq's text (which goes
// to the log only).
DatabaseError openFailure(const DatabaseTarget &target, int nativeCode, const QString &driverText);
// Refuses a SQLite path whose folder is missing, that is a folder, or (with
// ExistingOnly) that does not exist yet.
void checkSqliteFile(const DatabaseTarget &target, Connection::OpenMode mode);

// An open transaction that rolls back unless committed.
class Transaction {
public:
    Transaction(Connection &connection, Connection::TransactionKind kind);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();
    void rollback();

private:
    Connection &m_connection;
    bool m_open = true;
};

// Dates: ISO text in SQLite, DATE in PostgreSQL. Both bind as ISO text.
QVariant dateValue(QDate date);
QDate dateFrom(const QVariant &value);

} // namespace pla::db
