#include "postgres.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace pla::db::direct {

namespace {

struct ResultFree {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// lock_not_available, deadlock_detected, serialization_failure.
QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

class ResultCursor final : public Cursor {
public:
    explicit ResultCursor(Result result)
        : m_result(std::move(result))
        , m_rows(m_result ? PQntuples(m_result.get()) : 0) {}

    bool next() override { return ++m_row < m_rows; }
    int columnCount() const override { return m_result ? PQnfields(m_result.get()) : 0; }
    bool isNull(int column) const override { return PQgetisnull(m_result.get(), m_row, column); }
    std::string_view text(int column) const override {
        return {PQgetvalue(m_result.get(), m_row, column),
                size_t(PQgetlength(m_result.get(), m_row, column))};
    }

private:
    Result m_result;
    int m_rows;
    int m_row = -1;
};

void ignoreNotice(void *, const char *) {}

// Our settings come first: libpq lets a later keyword win, so the
// operator's conninfo can still change them.
QByteArray conninfo(const DatabaseTarget &target) {
    return u"connect_timeout=10 application_name=pla keepalives=1 keepalives_idle=%1 "
           "keepalives_interval=%2 keepalives_count=%3 "_s
               .arg(SessionSafety::kKeepAliveIdleSec)
               .arg(SessionSafety::kKeepAliveIntervalSec)
               .arg(SessionSafety::kKeepAliveCount)
               .toUtf8() +
           target.pgConninfo.toUtf8();
}

QByteArray sessionSettings(const DatabaseTarget &target) {
    return u"SET lock_timeout = %1; SET idle_in_transaction_session_timeout = %2; "
           "SET client_connection_check_interval = %3; SET tcp_keepalives_idle = %4; "
           "SET tcp_keepalives_interval = %5; SET tcp_keepalives_count = %6; "
           "SET client_min_messages = warning; SET DateStyle = ISO"_s
        .arg(target.lockTimeoutMs)
        .arg(SessionSafety::kIdleInTransactionMs)
        .arg(SessionSafety::kClientCheckIntervalMs)
        .arg(SessionSafety::kKeepAliveIdleSec)
        .arg(SessionSafety::kKeepAliveIntervalSec)
        .arg(SessionSafety::kKeepAliveCount)
        .toUtf8();
}

} // namespace

PostgresConnection::PostgresConnection(const DatabaseTarget &target)
    : Connection(Dialect::PostgreSQL, target.describe()) {
    m_conn = PQconnectdb(conninfo(target).constData());
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const QString text =
            m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).simplified() : u"out of memory"_s;
        PQfinish(m_conn);
        m_conn = nullptr;
        throw openFailure(target, 0, text);
    }
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    try {
        simple(sessionSettings(target).toStdString());
    } catch (const pla::Exception &e) {
        PQfinish(m_conn);
        m_conn = nullptr;
        throw openFailure(target, 0, e.message());
    }
}

PostgresConnection::~PostgresConnection() {
    if (m_inTransaction)
        rollback();
    PQfinish(m_conn);
}

bool PostgresConnection::isUsable() const {
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

void PostgresConnection::lost(std::string_view sql) {
    const QString text = QString::fromUtf8(PQerrorMessage(m_conn)).simplified();
    throw DatabaseError(u"connection lost: "_s + text + u" -- "_s + fromView(sql).simplified());
}

void PostgresConnection::fail(PGresult *result, std::string_view sql) {
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString engineText =
        QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn))
            .simplified();
    QString text = engineText;
    if (state)
        text += u" ["_s + QString::fromLatin1(state) + u']';
    raisePostgresFailure(state, engineText, text + u" -- "_s + fromView(sql).simplified());
}

void PostgresConnection::simple(std::string_view sql) {
    const std::string text(sql);
    Result result(PQexec(m_conn, text.c_str()));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        if (!isUsable())
            lost(sql);
        fail(result.get(), sql);
    }
}

std::vector<Rows> PostgresConnection::batch(std::span<const Step> steps, Finish finish) {
    if (!isUsable())
        lost(steps.empty() ? std::string_view("COMMIT") : steps.front().sql);
    if (!PQenterPipelineMode(m_conn))
        lost("pipeline mode");

    // What was sent, in order, so the results can be matched to it.
    enum class Sent { Begin, Prepare, Query, Commit };
    struct Entry {
        Sent kind;
        size_t step;
    };
    std::vector<Entry> sent;
    std::vector<std::string> newNames(steps.size());
    bool sendFailed = false;
    if (m_beginPending) {
        sendFailed |= !PQsendQueryParams(m_conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
        sent.push_back({Sent::Begin, 0});
        m_beginPending = false;
    }
    std::vector<QByteArray> texts;
    std::vector<const char *> values;
    for (size_t i = 0; i < steps.size() && !sendFailed; ++i) {
        const Step &step = steps[i];
        std::string name;
        if (auto found = m_prepared.find(step.sql); found != m_prepared.end()) {
            name = found->second;
        } else {
            // The same new statement twice in one batch is prepared once.
            for (size_t j = 0; j < i && name.empty(); ++j)
                if (!newNames[j].empty() && steps[j].sql == step.sql)
                    name = newNames[j];
            if (name.empty()) {
                name = "pla" + std::to_string(++m_statementSerial);
                const std::string text(step.sql);
                sendFailed |= !PQsendPrepare(m_conn, name.c_str(), text.c_str(), 0, nullptr);
                sent.push_back({Sent::Prepare, i});
                newNames[i] = name;
            }
        }
        texts.clear();
        values.clear();
        texts.reserve(step.params.size());
        for (const Param &param : step.params) {
            if (param.kind() == Param::Kind::Null) {
                texts.emplace_back();
                values.push_back(nullptr);
            } else {
                texts.push_back(param.text());
                values.push_back(texts.back().constData());
            }
        }
        sendFailed |= !PQsendQueryPrepared(m_conn, name.c_str(), int(values.size()), values.data(),
                                           nullptr, nullptr, 0);
        sent.push_back({Sent::Query, i});
    }
    if (finish == Finish::Commit && !sendFailed) {
        sendFailed |=
            !PQsendQueryParams(m_conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
        sent.push_back({Sent::Commit, 0});
    }
    if (sendFailed || !PQpipelineSync(m_conn)) {
        PQexitPipelineMode(m_conn);
        lost(steps.empty() ? std::string_view("COMMIT") : steps.front().sql);
    }

    std::vector<Rows> rows(steps.size());
    Result failure;
    std::string_view failedSql;
    bool committed = false;
    for (const Entry &entry : sent) {
        Result result(PQgetResult(m_conn));
        // Each command's results end with a null one.
        while (PGresult *extra = PQgetResult(m_conn))
            PQclear(extra);
        if (!result) {
            PQexitPipelineMode(m_conn);
            lost(entry.kind == Sent::Commit || entry.kind == Sent::Begin
                     ? std::string_view(entry.kind == Sent::Begin ? "BEGIN" : "COMMIT")
                     : steps[entry.step].sql);
        }
        const ExecStatusType status = PQresultStatus(result.get());
        const std::string_view sql = entry.kind == Sent::Begin    ? std::string_view("BEGIN")
                                     : entry.kind == Sent::Commit ? std::string_view("COMMIT")
                                                                  : steps[entry.step].sql;
        if (status == PGRES_FATAL_ERROR) {
            if (!failure) {
                failure = std::move(result);
                failedSql = sql;
            }
            continue;
        }
        if (status == PGRES_PIPELINE_ABORTED)
            continue;
        switch (entry.kind) {
        case Sent::Begin:
            m_inTransaction = true;
            break;
        case Sent::Prepare:
            m_prepared.emplace(std::string(steps[entry.step].sql), newNames[entry.step]);
            break;
        case Sent::Query:
            rows[entry.step] = Rows(std::make_unique<ResultCursor>(std::move(result)));
            break;
        case Sent::Commit:
            // COMMIT of a failed transaction answers ROLLBACK.
            committed = std::strcmp(PQcmdStatus(result.get()), "COMMIT") == 0;
            m_inTransaction = false;
            break;
        }
    }
    Result sync(PQgetResult(m_conn));
    const bool synced = sync && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
    PQexitPipelineMode(m_conn);
    if (!synced || !isUsable())
        lost(failedSql.empty() ? std::string_view("pipeline") : failedSql);
    if (failure)
        fail(failure.get(), failedSql);
    if (finish == Finish::Commit && !committed)
        throw DatabaseError(u"the transaction was rolled back instead of committed"_s);
    return rows;
}

Rows PostgresConnection::query(std::string_view sql, Params params) {
    const Step step{sql, std::vector<Param>(params.begin(), params.end())};
    std::vector<Rows> rows = batch(std::span<const Step>(&step, 1), Finish::Nothing);
    return std::move(rows.front());
}

void PostgresConnection::execute(std::string_view sql, Params params) {
    const Step step{sql, std::vector<Param>(params.begin(), params.end())};
    batch(std::span<const Step>(&step, 1), Finish::Nothing);
}

void PostgresConnection::exec(std::string_view sql) {
    if (m_beginPending) {
        m_beginPending = false;
        simple("BEGIN");
        m_inTransaction = true;
    }
    simple(sql);
}

bool PostgresConnection::ping() noexcept {
    if (!isUsable())
        return false;
    Result result(PQexec(m_conn, "SELECT 1"));
    return result && PQresultStatus(result.get()) == PGRES_TUPLES_OK;
}

void PostgresConnection::begin(TransactionKind) {
    // Sent with the transaction's first statement.
    m_beginPending = true;
    m_inTransaction = true;
}

void PostgresConnection::commit() {
    if (m_beginPending) { // nothing was run in it
        m_beginPending = false;
        m_inTransaction = false;
        return;
    }
    batch({}, Finish::Commit);
}

void PostgresConnection::rollback() noexcept {
    m_inTransaction = false;
    if (m_beginPending) {
        m_beginPending = false;
        return;
    }
    if (!isUsable())
        return;
    Result result(PQexec(m_conn, "ROLLBACK"));
}

} // namespace pla::db::direct
