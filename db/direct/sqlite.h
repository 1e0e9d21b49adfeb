#pragma once

#include "connection.h"

#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace pla::db::direct {

// A SQLite file through SQLite's C API: the busy timeout is the target's
// lock timeout; foreign keys on, WAL journal, synchronous NORMAL, as
// every writer of the menu database sets them.
class SqliteConnection final : public Connection {
public:
    SqliteConnection(const DatabaseTarget &target, OpenMode mode);
    ~SqliteConnection() override;

    bool isUsable() const override { return m_db != nullptr; }
    Rows query(std::string_view sql, Params params = {}) override;
    void execute(std::string_view sql, Params params = {}) override;
    std::vector<Rows> batch(std::span<const Step> steps, Finish finish) override;
    void exec(std::string_view sql) override;
    bool ping() noexcept override;
    void begin(TransactionKind kind) override;
    void commit() override;
    void rollback() noexcept override;
    std::optional<DataStamp> dataStamp() override;

    // Raises the error SQLite reports for code on this connection.
    [[noreturn]] void fail(int code, std::string_view sql) const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    // The cached statement for sql, or a fresh one (owned by the caller,
    // *owned set) when the cached one is still being read.
    sqlite3_stmt *statement(std::string_view sql, bool *owned);
    void bind(sqlite3_stmt *stmt, Params params, std::string_view sql);

    sqlite3 *m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt *, Hash, std::equal_to<>> m_statements;
};

} // namespace pla::db::direct
