#pragma once

#include "connection.h"

#include <string>
#include <unordered_map>

struct pg_conn;
struct pg_result;

namespace pla::db::direct {

// How long a PostgreSQL session of the server may stay idle inside a
// transaction, how often PostgreSQL checks during a long statement (a lock
// wait) that the server is still there, and the TCP keep-alives both ends
// use: a server that dies or vanishes mid-import must not leave its locks
// behind for long.
struct SessionSafety {
    static constexpr int kIdleInTransactionMs = 15000;
    static constexpr int kClientCheckIntervalMs = 1000;
    static constexpr int kKeepAliveIdleSec = 10;
    static constexpr int kKeepAliveIntervalSec = 3;
    static constexpr int kKeepAliveCount = 3;
};

// A PostgreSQL session through libpq: statements prepared once per session
// (PQprepare), text results read as UTF-8 bytes, server notices kept off
// stderr, the session settings of SessionSafety plus lock_timeout from the
// target. Statements run through pipeline mode, so a batch, and a
// transaction's BEGIN with its first statement, cost one round trip.
class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(const DatabaseTarget &target);
    ~PostgresConnection() override;

    bool isUsable() const override;
    Rows query(std::string_view sql, Params params = {}) override;
    void execute(std::string_view sql, Params params = {}) override;
    std::vector<Rows> batch(std::span<const Step> steps, Finish finish) override;
    void exec(std::string_view sql) override;
    bool ping() noexcept override;
    void begin(TransactionKind kind) override;
    void commit() override;
    void rollback() noexcept override;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    [[noreturn]] void fail(pg_result *result, std::string_view sql);
    [[noreturn]] void lost(std::string_view sql);
    // Runs a command string outside pipeline mode (set-up, ROLLBACK).
    void simple(std::string_view sql);

    pg_conn *m_conn = nullptr;
    bool m_beginPending = false;
    quint64 m_statementSerial = 0;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> m_prepared;
};

} // namespace pla::db::direct
