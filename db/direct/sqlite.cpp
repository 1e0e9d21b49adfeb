#include "sqlite.h"

#include <QByteArray>

#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace pla::db::direct {

namespace {

// The statements are written with PostgreSQL's $N; SQLite's ?N binds the
// same parameter by number wherever it repeats ($N would be a name there,
// numbered by first appearance).
std::string sqliteText(std::string_view sql) {
    std::string text(sql);
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '$' && text[i + 1] >= '0' && text[i + 1] <= '9')
            text[i] = '?';
    return text;
}

// Reads a live statement; resets it when done so it can be run again.
class StatementCursor final : public Cursor {
public:
    StatementCursor(const SqliteConnection &connection, sqlite3_stmt *stmt, bool owned,
                    std::string_view sql)
        : m_connection(connection)
        , m_stmt(stmt)
        , m_owned(owned)
        , m_sql(sql) {}
    ~StatementCursor() override {
        if (m_owned) {
            sqlite3_finalize(m_stmt);
        } else {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }

    // Runs the statement up to its first row; raises its failure.
    void start() {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            m_connection.fail(rc, m_sql);
        m_pending = rc == SQLITE_ROW;
        m_done = !m_pending;
    }

    bool next() override {
        if (m_pending) {
            m_pending = false;
            return true;
        }
        if (m_done)
            return false;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        m_done = true;
        if (rc != SQLITE_DONE)
            m_connection.fail(rc, m_sql);
        return false;
    }
    int columnCount() const override { return sqlite3_column_count(m_stmt); }
    bool isNull(int column) const override {
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    }
    std::string_view text(int column) const override {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        if (!data)
            return {};
        return {data, size_t(sqlite3_column_bytes(m_stmt, column))};
    }
    qint64 integer(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    double number(int column) const override { return sqlite3_column_double(m_stmt, column); }

private:
    const SqliteConnection &m_connection;
    sqlite3_stmt *m_stmt;
    bool m_owned;
    bool m_pending = false;
    bool m_done = true;
    std::string m_sql;
};

// Rows copied out of a statement, for batches (whose statements may
// repeat).
class CopiedCursor final : public Cursor {
public:
    explicit CopiedCursor(Rows &rows) {
        m_width = rows.columnCount();
        while (rows.next())
            for (int i = 0; i < m_width; ++i)
                m_cells.push_back(rows.isNull(i) ? std::nullopt
                                                 : std::optional<std::string>(rows.text(i)));
    }
    bool next() override {
        if (m_width == 0 || size_t((m_row + 1) * m_width) >= m_cells.size())
            return false;
        ++m_row;
        return true;
    }
    int columnCount() const override { return m_width; }
    bool isNull(int column) const override { return !cell(column); }
    std::string_view text(int column) const override {
        const auto &value = cell(column);
        return value ? std::string_view(*value) : std::string_view();
    }

private:
    const std::optional<std::string> &cell(int column) const {
        return m_cells[size_t(m_row * m_width + column)];
    }
    int m_width = 0;
    qsizetype m_row = -1;
    std::vector<std::optional<std::string>> m_cells;
};

} // namespace

void configureSqliteProcess() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

SqliteConnection::SqliteConnection(const DatabaseTarget &target, OpenMode mode)
    : Connection(Dialect::SQLite, target.describe()) {
    checkSqliteFile(target, mode);
    configureSqliteProcess();
    const QByteArray path = target.sqlitePath.toUtf8();
    // One thread at a time uses a connection: no per-connection mutex.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::CreateIfMissing)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : u"out of memory"_s;
        sqlite3_close_v2(db);
        throw openFailure(target, rc, text + u" ["_s + QString::number(rc) + u']');
    }
    m_db = db;
    // SQLite opens a file it may not write read-only without a word; the
    // server writes, so that is a failure to open, not a later surprise.
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw openFailure(target, SQLITE_READONLY, u"opened read-only"_s);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, target.lockTimeoutMs);
    // SQLite reads the file only here: a file that is no database fails on
    // the first statement, which is still part of opening it.
    for (const char *pragma :
         {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"}) {
        const int code = sqlite3_exec(m_db, pragma, nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) {
            const QString text = QString::fromUtf8(sqlite3_errmsg(m_db)) + u" ["_s +
                                 QString::number(code) + u"] -- "_s + QString::fromUtf8(pragma);
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            throw openFailure(target, code, text);
        }
    }
}

SqliteConnection::~SqliteConnection() {
    if (m_inTransaction)
        rollback();
    for (auto &[sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    sqlite3_close_v2(m_db);
}

void SqliteConnection::fail(int code, std::string_view sql) const {
    const QString detail = QString::fromUtf8(sqlite3_errmsg(m_db)) + u" ["_s +
                           QString::number(code) + u"] -- "_s +
                           QString::fromUtf8(sql.data(), qsizetype(sql.size())).simplified();
    raiseSqliteFailure(code, detail);
}

sqlite3_stmt *SqliteConnection::statement(std::string_view sql, bool *owned) {
    *owned = false;
    auto found = m_statements.find(sql);
    if (found != m_statements.end() && !sqlite3_stmt_busy(found->second))
        return found->second;
    const std::string text = sqliteText(sql);
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, text.c_str(), int(text.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, sql);
    if (found == m_statements.end())
        m_statements.emplace(std::string(sql), stmt);
    else
        *owned = true;
    return stmt;
}

void SqliteConnection::bind(sqlite3_stmt *stmt, Params params, std::string_view sql) {
    for (size_t i = 0; i < params.size(); ++i) {
        const Param &param = params[i];
        const int index = int(i) + 1;
        int rc = SQLITE_OK;
        switch (param.kind()) {
        case Param::Kind::Null:
            rc = sqlite3_bind_null(stmt, index);
            break;
        case Param::Kind::Integer:
            rc = sqlite3_bind_int64(stmt, index, param.integer());
            break;
        case Param::Kind::Text: {
            const QByteArray text = param.text();
            rc = sqlite3_bind_text(stmt, index, text.constData(), int(text.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            fail(rc, sql);
    }
}

Rows SqliteConnection::query(std::string_view sql, Params params) {
    bool owned = false;
    sqlite3_stmt *stmt = statement(sql, &owned);
    // The cursor resets (or finalises) the statement however this ends.
    auto cursor = std::make_unique<StatementCursor>(*this, stmt, owned, sql);
    bind(stmt, params, sql);
    cursor->start();
    return Rows(std::move(cursor));
}

void SqliteConnection::execute(std::string_view sql, Params params) {
    Rows rows = query(sql, params);
    while (rows.next()) {
    }
}

std::vector<Rows> SqliteConnection::batch(std::span<const Step> steps, Finish finish) {
    std::vector<Rows> results;
    results.reserve(steps.size());
    for (const Step &step : steps) {
        Rows rows = query(step.sql, step.params);
        results.emplace_back(std::make_unique<CopiedCursor>(rows));
    }
    if (finish == Finish::Commit)
        commit();
    return results;
}

void SqliteConnection::exec(std::string_view sql) {
    const std::string text(sql);
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, sql);
}

std::optional<Connection::DataStamp> SqliteConnection::dataStamp() {
    Rows rows = query("PRAGMA data_version");
    if (!rows.next())
        return std::nullopt;
    return DataStamp{rows.integer(0), qint64(sqlite3_total_changes64(m_db))};
}

bool SqliteConnection::ping() noexcept {
    try {
        Rows rows = query("SELECT 1");
        return rows.next();
    } catch (...) {
        return false;
    }
}

// BEGIN and COMMIT as statements prepared once, as every other: a read
// of a few rows otherwise parsed both again on every call.
void SqliteConnection::begin(TransactionKind kind) {
    execute(kind == TransactionKind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    m_inTransaction = true;
}

void SqliteConnection::commit() {
    execute("COMMIT");
    m_inTransaction = false;
}

void SqliteConnection::rollback() noexcept {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_inTransaction = false;
}

} // namespace pla::db::direct
