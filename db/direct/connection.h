#pragma once

#include <db/database.h>

#include <QByteArray>
#include <QDate>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pla::db::direct {

// A bound parameter: null, a whole number or UTF-8 text (dates as ISO
// text). Statements write them as $1, $2 ... in both engines.
class Param {
public:
    enum class Kind { Null, Integer, Text };

    Param() = default;
    Param(qint64 value)
        : m_kind(Kind::Integer)
        , m_integer(value) {}
    Param(int value)
        : Param(qint64(value)) {}
    Param(QByteArray utf8)
        : m_kind(Kind::Text)
        , m_text(std::move(utf8)) {}
    Param(const QString &text)
        : Param(text.toUtf8()) {}
    // Invalid dates bind as null.
    Param(QDate date);

    Kind kind() const { return m_kind; }
    qint64 integer() const { return m_integer; }
    // Text for every kind but null (a number written in decimal).
    QByteArray text() const;

private:
    Kind m_kind = Kind::Null;
    qint64 m_integer = 0;
    QByteArray m_text;
};

using Params = std::span<const Param>;

// One row source of a statement, read forward once. A cell's text stays
// valid until the next call to next().
class Cursor {
public:
    virtual ~Cursor() = default;
    virtual bool next() = 0;
    virtual int columnCount() const = 0;
    virtual bool isNull(int column) const = 0;
    // The cell as UTF-8 bytes, as stored (empty for null).
    virtual std::string_view text(int column) const = 0;
    virtual qint64 integer(int column) const;
    virtual double number(int column) const;
};

// The rows a statement gave; owns its cursor.
class Rows {
public:
    Rows() = default;
    explicit Rows(std::unique_ptr<Cursor> cursor)
        : m_cursor(std::move(cursor)) {}

    bool next() { return m_cursor && m_cursor->next(); }
    int columnCount() const { return m_cursor ? m_cursor->columnCount() : 0; }
    bool isNull(int column) const { return m_cursor->isNull(column); }
    std::string_view text(int column) const { return m_cursor->text(column); }
    QString string(int column) const; // for messages and the rare QString need
    qint64 integer(int column) const { return m_cursor->integer(column); }
    double number(int column) const { return m_cursor->number(column); }
    // An ISO date (DATE in PostgreSQL, text in SQLite); invalid for null.
    QDate date(int column) const;

private:
    std::unique_ptr<Cursor> m_cursor;
};

// A statement of a batch, with its parameters.
struct Step {
    std::string_view sql;
    std::vector<Param> params;
};

// One open connection of the menu server with its prepared statements,
// straight on the engine's C library (no QtSql): statements are prepared
// once per connection, text goes in and out as UTF-8. Use it on one thread
// at a time. Failures raise pla::DatabaseError (db::DatabaseBusy for a
// lock time-out) carrying the engine's text and the statement, for the log.
class Connection {
public:
    using OpenMode = db::Connection::OpenMode;
    using TransactionKind = db::Connection::TransactionKind;

    virtual ~Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Dialect dialect() const { return m_dialect; }
    bool isPostgres() const { return m_dialect == Dialect::PostgreSQL; }
    const QString &describe() const { return m_description; }
    // False once the server has gone away; the owner then opens a new one.
    virtual bool isUsable() const = 0;

    // Runs a statement and returns its rows.
    virtual Rows query(std::string_view sql, Params params = {}) = 0;
    Rows query(std::string_view sql, std::initializer_list<Param> params) {
        return query(sql, Params(params.begin(), params.size()));
    }
    // Runs a statement that gives no rows.
    virtual void execute(std::string_view sql, Params params = {}) = 0;
    void execute(std::string_view sql, std::initializer_list<Param> params) {
        execute(sql, Params(params.begin(), params.size()));
    }
    // Runs the steps in order and returns their rows, one entry per step.
    // PostgreSQL sends them together (one round trip); the first failure
    // raises after the others were skipped. With commit, the open
    // transaction is committed in the same trip.
    enum class Finish { Nothing, Commit };
    virtual std::vector<Rows> batch(std::span<const Step> steps, Finish finish = Finish::Nothing) = 0;
    // A statement without parameters, not kept prepared.
    virtual void exec(std::string_view sql) = 0;
    // A cheap round trip that proves the connection still works.
    virtual bool ping() noexcept = 0;

    // SQLite: a write transaction takes the write lock up front, so two
    // writers queue on the busy timeout instead of failing on upgrade.
    virtual void begin(TransactionKind kind) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    bool inTransaction() const { return m_inTransaction; }

    // Runs setUp the first time key is asked for on this connection (and
    // again next time if it raised).
    void setUpOnce(const QString &key, const std::function<void()> &setUp);

    // Two numbers that together change whenever the data this connection
    // sees may have changed: a commit by another connection (SQLite's
    // PRAGMA data_version) or a change made by this one. Read inside the
    // transaction whose reads it vouches for, so that a cache checked
    // against it holds what that transaction reads. Null where the engine
    // has no such cheap check (PostgreSQL).
    struct DataStamp {
        qint64 version = -1;
        qint64 ownChanges = -1;
        bool operator==(const DataStamp &) const = default;
    };
    virtual std::optional<DataStamp> dataStamp() { return std::nullopt; }

    // A T kept with this connection under key (a read cache), made on first
    // use and dropped with the connection.
    template <typename T> T &attachment(const std::string &key) {
        std::shared_ptr<void> &slot = m_attachments[key];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T *>(slot.get());
    }

protected:
    Connection(Dialect dialect, QString description)
        : m_dialect(dialect)
        , m_description(std::move(description)) {}
    bool m_inTransaction = false;

private:
    Dialect m_dialect;
    QString m_description;
    QSet<QString> m_setUp;
    std::map<std::string, std::shared_ptr<void>> m_attachments;
};

// Opens a connection to target; raises pla::DatabaseError with a message
// in Portuguese naming the database (the engine's own text goes to the
// log).
std::unique_ptr<Connection> open(const DatabaseTarget &target,
                                 Connection::OpenMode mode = Connection::OpenMode::ExistingOnly);

// Must run before anything in the process uses SQLite (Qt's SQLite driver
// included): turns off SQLite's memory statistics, whose process-wide
// mutex serialises every allocation of every connection. Later calls do
// nothing.
void configureSqliteProcess();

// An open transaction that rolls back unless committed.
class Transaction {
public:
    Transaction(Connection &connection, Connection::TransactionKind kind)
        : m_connection(connection) {
        m_connection.begin(kind);
    }
    ~Transaction() {
        if (m_connection.inTransaction())
            m_connection.rollback();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit() { m_connection.commit(); }
    void rollback() noexcept {
        if (m_connection.inTransaction())
            m_connection.rollback();
    }

private:
    Connection &m_connection;
};

} // namespace pla::db::direct
