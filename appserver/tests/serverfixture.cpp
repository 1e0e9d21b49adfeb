#include "serverfixture.h"

#include <appserver.h>
#include <calllog.h>
#include <settings.h>

#include <db/direct/connection.h>
#include <db/schema.h>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDate>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>

using namespace Qt::StringLiterals;

namespace pla::test {

namespace {

std::atomic<int> serial{0};

// Before Qt's SQLite driver (the same libsqlite3) starts SQLite, as the
// server program does first thing.
const bool sqliteConfigured = (db::direct::configureSqliteProcess(), true);

QString pgAdminConninfo() {
    return qEnvironmentVariable("PLA_TEST_PG");
}

void runAdmin(const QString &sql) {
    const QString name = u"pla-test-admin-"_s + QString::number(++serial);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        db.setConnectOptions(pgAdminConninfo());
        if (!db.open())
            qFatal("PostgreSQL from PLA_TEST_PG: %s", qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        query.exec(u"SET client_min_messages = warning"_s);
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}

const QStringList kAllTables{u"IMPORTLOG"_s, u"COMENSDIA"_s, u"DIACNFMES"_s, u"COLCNFMES"_s,
                             u"CNFMES"_s,    u"PRATO"_s,     u"TIPOPRAT"_s,  u"OPERFILI"_s,
                             u"OPERADOR"_s,  u"SERVICO"_s,   u"FILIAL"_s,    u"PARAMETRO"_s};

} // namespace

void addBackendRows() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << u"sqlite"_s;
    QTest::newRow("postgres") << u"postgres"_s;
}

QString unavailableReason(const QString &backend) {
    if (backend == u"postgres"_s && pgAdminConninfo().isEmpty())
        return u"PLA_TEST_PG is not set: no PostgreSQL server to test against "
               "(scripts/test starts one)"_s;
    return {};
}

TestDatabase::TestDatabase(const QString &backend, Schema schema) {
    if (backend == u"postgres"_s) {
        m_pgName = u"pla_srv_test_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(++serial);
        runAdmin(u"DROP DATABASE IF EXISTS "_s + m_pgName + u" WITH (FORCE)"_s);
        runAdmin(u"CREATE DATABASE "_s + m_pgName);
        m_target = db::DatabaseTarget::parse(u"postgres:"_s + pgAdminConninfo() + u" dbname="_s +
                                             m_pgName);
    } else {
        m_target = db::DatabaseTarget::parse(m_dir.filePath(u"menus.sqlite"_s));
    }
    m_connection =
        std::make_unique<db::Connection>(m_target, u"pla-test-"_s + QString::number(++serial));
    if (schema == Schema::Create)
        db::ensureSchema(*m_connection);
}

TestDatabase::~TestDatabase() {
    m_connection.reset();
    if (!m_pgName.isEmpty())
        runAdmin(u"DROP DATABASE IF EXISTS "_s + m_pgName + u" WITH (FORCE)"_s);
}

void TestDatabase::exec(const QString &sql) {
    m_connection->exec(sql);
}

QList<QVariantList> TestDatabase::rows(const QString &sql) {
    QSqlQuery query(m_connection->database());
    query.setForwardOnly(true);
    if (!query.exec(sql))
        m_connection->fail(query);
    QList<QVariantList> result;
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i) {
            QVariant v = query.value(i);
            // One form for both engines: dates as ISO text, numbers as qint64.
            if (v.metaType().id() == QMetaType::QDate)
                v = v.toDate().toString(Qt::ISODate);
            else if (v.metaType().id() == QMetaType::Int ||
                     v.metaType().id() == QMetaType::LongLong)
                v = v.toLongLong();
            row << v;
        }
        result << row;
    }
    return result;
}

QVariant TestDatabase::value(const QString &sql) {
    const QList<QVariantList> result = rows(sql);
    return result.isEmpty() ? QVariant() : result.first().value(0);
}

QStringList TestDatabase::snapshot(const QStringList &tables) {
    QStringList lines;
    for (const QString &name : tables) {
        QStringList columns;
        for (const db::Table &table : db::schemaTables())
            if (table.name == name)
                for (const db::Column &column : table.columns)
                    columns << column.name;
        const QString list = columns.join(u", "_s);
        for (const QVariantList &row :
             rows(u"SELECT "_s + list + u" FROM "_s + name + u" ORDER BY "_s + list)) {
            QStringList values;
            for (const QVariant &v : row)
                values << (v.isNull() ? u"<null>"_s : v.toString());
            lines << name + u": "_s + values.join(u" | "_s);
        }
    }
    return lines;
}

// The data set of the server tests (dates fixed, so results are exact):
//   branches 0001 "Filial Um", 0002 "Filial Dois", both processed on
//     2025-05-01 (with the lead time, days up to 2026-02-25 are closed),
//     and 0003, rescinded;
//   dishes: 0002 lacks P2 and calls F1 "Feijão carioca" (0001: "Feijão preto");
//   menu 0001/00001 of February 2026, columns in display order
//     seq 1 Arroz (A1), seq 2 Feijão (F1), seq 5 Prato principal option
//     (P2 on even days, P1 on odd), seq 3 Prato principal (P1), seq 4
//     Sobremesa (S1); diners 100 + day;
//   menus of March 2026: 0001/00001 (seq 1) and 0002/00001 (seq 1 Arroz,
//     seq 7 Sobremesa, orders 1 and 2; diners 50 every day);
//   operators ADMIN (all branches), MARIA (0001 only); QTDIASANTEC 300.
void TestDatabase::loadFixture() {
    if (isPostgres())
        exec(u"DROP TRIGGER IF EXISTS FAIL_DINERS ON COMENSDIA"_s);
    else
        exec(u"DROP TRIGGER IF EXISTS FAIL_DINERS"_s);
    db::Transaction transaction(*m_connection, db::Connection::TransactionKind::Write);
    for (const QString &table : kAllTables)
        exec(u"DELETE FROM "_s + table);

    const QStringList statements{
        u"INSERT INTO PARAMETRO (NRPARAMETRO, QTDIASANTEC) VALUES (1, 300)"_s,
        u"INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROCFILI, IDRESCFILI) VALUES "
        "('0001', 'Filial Um', '2025-05-01', 'N'), ('0002', 'Filial Dois', '2025-05-01', 'N'), "
        "('0003', 'Filial Três', '2026-01-31', 'S')"_s,
        u"INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDTIPOSERV) VALUES "
        "('0001', '00001', 'Almoço', 'N'), ('0001', '00002', 'Jantar', 'N'), "
        "('0002', '00001', 'Almoço', 'N'), ('0002', '00009', 'Eventos', 'E')"_s,
        u"INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('ADMIN', 'Administrador'), "
        "('MARIA', 'Maria')"_s,
        u"INSERT INTO OPERFILI (CDOPERADOR, CDFILIAL) VALUES ('ADMIN', '0001'), "
        "('ADMIN', '0002'), ('ADMIN', '0003'), ('MARIA', '0001')"_s,
        u"INSERT INTO TIPOPRAT (CDTIPOPRAT, NMTIPOPRAT) VALUES ('01', 'Arroz'), "
        "('02', 'Feijão'), ('03', 'Prato principal'), ('04', 'Sobremesa')"_s,
        u"INSERT INTO PRATO (CDFILIAL, CDPRATO, NMPRATO) VALUES "
        "('0001', 'A1', 'Arroz branco'), ('0001', 'F1', 'Feijão preto'), "
        "('0001', 'P1', 'Frango grelhado'), ('0001', 'P2', 'Bife acebolado'), "
        "('0001', 'S1', 'Pudim de leite'), "
        "('0002', 'A1', 'Arroz branco'), ('0002', 'F1', 'Feijão carioca'), "
        "('0002', 'P1', 'Frango grelhado'), ('0002', 'S1', 'Pudim de leite')"_s,
        u"INSERT INTO CNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES) VALUES "
        "('0001', '00001', '2026-02-01'), ('0001', '00001', '2026-03-01'), "
        "('0002', '00001', '2026-03-01')"_s,
        u"INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, "
        "CDTIPOPRAT, IDOPCCNFMES) VALUES "
        "('0001', '00001', '2026-02-01', 1, 1, '01', 'N'), "
        "('0001', '00001', '2026-02-01', 2, 2, '02', 'N'), "
        "('0001', '00001', '2026-02-01', 5, 3, '03', 'S'), "
        "('0001', '00001', '2026-02-01', 3, 4, '03', 'N'), "
        "('0001', '00001', '2026-02-01', 4, 5, '04', 'N'), "
        "('0001', '00001', '2026-03-01', 1, 1, '01', 'N'), "
        "('0002', '00001', '2026-03-01', 1, 1, '01', 'N'), "
        "('0002', '00001', '2026-03-01', 7, 2, '04', 'N')"_s,
    };
    for (const QString &statement : statements)
        exec(statement);

    QSqlQuery &day = m_connection->prepared(
        u"INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, CDPRATO) "
        "VALUES (:CDFILIAL, :CDSERVFILI, :DTREFECNFMES, :NRSEQCNFMES, :DTDIA, :CDPRATO)"_s);
    auto addDay = [&](const QString &branch, QDate month, int sequence, QDate date,
                      const QString &dish) {
        day.bindValue(u":CDFILIAL"_s, branch);
        day.bindValue(u":CDSERVFILI"_s, u"00001"_s);
        day.bindValue(u":DTREFECNFMES"_s, db::dateValue(month));
        day.bindValue(u":NRSEQCNFMES"_s, sequence);
        day.bindValue(u":DTDIA"_s, db::dateValue(date));
        day.bindValue(u":CDPRATO"_s, dish);
        m_connection->execute(day);
    };
    QSqlQuery &diners =
        m_connection->prepared(u"INSERT INTO COMENSDIA (CDFILIAL, CDSERVFILI, DTDIA, QTCOMENS) "
                               "VALUES (:CDFILIAL, :CDSERVFILI, :DTDIA, :QTCOMENS)"_s);
    auto addDiners = [&](const QString &branch, QDate date, int count) {
        diners.bindValue(u":CDFILIAL"_s, branch);
        diners.bindValue(u":CDSERVFILI"_s, u"00001"_s);
        diners.bindValue(u":DTDIA"_s, db::dateValue(date));
        diners.bindValue(u":QTCOMENS"_s, count);
        m_connection->execute(diners);
    };

    const QDate february(2026, 2, 1);
    for (int d = 1; d <= 28; ++d) {
        const QDate date(2026, 2, d);
        addDay(u"0001"_s, february, 1, date, u"A1"_s);
        addDay(u"0001"_s, february, 2, date, u"F1"_s);
        addDay(u"0001"_s, february, 5, date, d % 2 == 0 ? u"P2"_s : u"P1"_s);
        addDay(u"0001"_s, february, 3, date, u"P1"_s);
        addDay(u"0001"_s, february, 4, date, u"S1"_s);
        addDiners(u"0001"_s, date, 100 + d);
    }
    const QDate march(2026, 3, 1);
    for (int d = 1; d <= 31; ++d) {
        const QDate date(2026, 3, d);
        addDay(u"0001"_s, march, 1, date, u"A1"_s);
        addDay(u"0002"_s, march, 1, date, u"A1"_s);
        addDay(u"0002"_s, march, 7, date, u"S1"_s);
        addDiners(u"0002"_s, date, 50);
    }
    transaction.commit();
}

TestServer::TestServer(const db::DatabaseTarget &target, const ServerOptions &options) {
    m_log = std::make_unique<server::CallLog>([this](const QString &line) {
        std::lock_guard lock(m_logMutex);
        m_lines << line;
    });
    server::ServerSettings settings;
    settings.host = u"127.0.0.1"_s;
    settings.port = 0;
    settings.database = target;
    settings.token = options.token;
    settings.bodyLimit = options.bodyLimit;
    settings.threads = options.threads;
    settings.connections = options.connections;
    m_server = std::make_unique<server::AppServer>(settings, *m_log);
    m_port = m_server->port();
    m_thread = std::thread([this] { m_server->run(); });
}

TestServer::~TestServer() {
    m_server->stop();
    m_thread.join();
    m_server.reset();
    m_log.reset(); // its writer still uses m_lines
}

QStringList TestServer::logLines() const {
    m_log->flush();
    std::lock_guard lock(m_logMutex);
    return m_lines;
}

void TestServer::clearLog() {
    m_log->flush();
    std::lock_guard lock(m_logMutex);
    m_lines.clear();
}

QJsonObject HttpReply::object() const {
    return QJsonDocument::fromJson(body).object();
}

QJsonArray HttpReply::array() const {
    return QJsonDocument::fromJson(body).array();
}

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

// A blocking client made of asynchronous steps run to their end, so that
// every step has its deadline.
struct RawClient::Impl {
    Impl(quint16 port, QString token)
        : port(port)
        , token(std::move(token)) {}

    // Runs one asynchronous step on the client's own context.
    template <typename Start> beast::error_code step(Start start) {
        beast::error_code result = net::error::timed_out;
        start([&result](beast::error_code ec, auto &&...) { result = ec; });
        ioc.restart();
        ioc.run();
        return result;
    }

    HttpReply exchange(http::request<http::string_body> &request) {
        HttpReply reply;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool reused = connected;
            if (!connected) {
                stream.expires_after(std::chrono::seconds(5));
                const beast::error_code ec = step([&](auto handler) {
                    stream.async_connect(
                        net::ip::tcp::endpoint(net::ip::address_v4::loopback(), port), handler);
                });
                if (ec) {
                    reply.error = QString::fromStdString(ec.message());
                    return reply;
                }
                beast::error_code ignored;
                stream.socket().set_option(net::ip::tcp::no_delay(true), ignored);
                buffer.clear();
                connected = true;
            }
            stream.expires_after(std::chrono::seconds(readTimeout));
            beast::error_code ec =
                step([&](auto handler) { http::async_write(stream, request, handler); });
            http::response_parser<http::string_body> parser;
            parser.body_limit(boost::none);
            if (!ec)
                ec = step([&](auto handler) { http::async_read(stream, buffer, parser, handler); });
            if (ec) {
                beast::error_code ignored;
                stream.socket().close(ignored);
                connected = false;
                // The server may have closed a kept connection meanwhile.
                if (reused && !parser.got_some())
                    continue;
                reply.error = QString::fromStdString(ec.message());
                return reply;
            }
            const auto &response = parser.get();
            reply.status = int(response.result_int());
            reply.body = QByteArray::fromStdString(response.body());
            for (const auto &field : response)
                reply.headers.emplace(std::string(field.name_string()), std::string(field.value()));
            if (!response.keep_alive()) {
                beast::error_code ignored;
                stream.socket().close(ignored);
                connected = false;
            }
            return reply;
        }
        return reply;
    }

    quint16 port;
    QString token;
    int readTimeout = 15;
    net::io_context ioc;
    beast::tcp_stream stream{ioc};
    beast::flat_buffer buffer;
    bool connected = false;
};

RawClient::RawClient(quint16 port, QString token)
    : d(std::make_unique<Impl>(port, std::move(token))) {}

RawClient::~RawClient() = default;

HttpReply RawClient::post(const QString &path, const QByteArray &body,
                          const std::multimap<std::string, std::string> &headers) {
    http::request<http::string_body> request(http::verb::post, path.toStdString(), 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/json");
    for (const auto &[name, value] : headers)
        request.insert(name, value);
    if (!d->token.isEmpty())
        request.set(http::field::authorization, "Bearer " + d->token.toStdString());
    request.body() = body.toStdString();
    request.prepare_payload();
    return d->exchange(request);
}

void RawClient::setReadTimeout(int seconds) {
    d->readTimeout = seconds;
}

HttpReply RawClient::get(const QString &path) {
    http::request<http::string_body> request(http::verb::get, path.toStdString(), 11);
    request.set(http::field::host, "127.0.0.1");
    return d->exchange(request);
}

QJsonObject RawClient::call(const QString &method, const QJsonArray &params) {
    const QJsonObject request{
        {u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, 1}, {u"method"_s, method}, {u"params"_s, params}};
    const HttpReply reply =
        post(u"/Pla00121.rdmImpTP"_s, QJsonDocument(request).toJson(QJsonDocument::Compact));
    return reply.object();
}

namespace {

std::atomic<int> g_sqliteSleeps{0};
sqlite3_vfs *g_baseVfs = nullptr;
sqlite3_vfs g_countingVfs;

int countingSleep(sqlite3_vfs *, int microseconds) {
    ++g_sqliteSleeps;
    return g_baseVfs->xSleep(g_baseVfs, microseconds);
}

} // namespace

void SqliteLockWaits::install() {
    if (g_baseVfs != nullptr)
        return;
    g_baseVfs = sqlite3_vfs_find(nullptr);
    g_countingVfs = *g_baseVfs; // the same files and locks, pAppData included
    g_countingVfs.zName = "pla-test-lock-waits";
    g_countingVfs.xSleep = countingSleep;
    sqlite3_vfs_register(&g_countingVfs, 1);
}

int SqliteLockWaits::count() {
    return g_sqliteSleeps.load();
}

void BackendServerTest::initTestCase_data() {
    addBackendRows();
}

void BackendServerTest::init() {
    QFETCH_GLOBAL(QString, backend);
    QString reason;
    m_env = m_backends.prepare(backend, &reason);
    if (!m_env)
        QSKIP(qPrintable(reason));
    m_client = std::make_unique<RawClient>(m_env->server->port());
}

void BackendServerTest::cleanup() {
    m_client.reset();
}

void BackendServerTest::cleanupTestCase() {
    m_backends.clear();
}

Backend *Backends::prepare(const QString &backend, QString *skipReason) {
    *skipReason = unavailableReason(backend);
    if (!skipReason->isEmpty())
        return nullptr;
    Backend &entry = m_backends[backend];
    if (!entry.database) {
        entry.database = std::make_unique<TestDatabase>(backend);
        entry.server = std::make_unique<TestServer>(entry.database->target(), m_options);
    }
    entry.database->loadFixture();
    entry.server->clearLog();
    return &entry;
}

int errorCode(const QJsonObject &reply) {
    return reply.value(u"error"_s).toObject().value(u"code"_s).toInt();
}

QString errorMessage(const QJsonObject &reply) {
    return reply.value(u"error"_s).toObject().value(u"message"_s).toString();
}

} // namespace pla::test
