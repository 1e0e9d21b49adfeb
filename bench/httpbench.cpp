// pla-bench-http: the menu server's read calls over HTTP against a bare
// Boost.Beast endpoint that reads the same rows itself, side by side in one
// run.
//
// It makes a SQLite database with the server's schema and two menus (200
// and 20 dish-type columns), starts the real server on it and captures its
// replies to GetCardOrigem (200 and 20 columns) and GetQtdeDias. The
// baseline is a bare server on the same HTTP library and on as many threads
// as the server has (its I/O threads and its database workers) that answers
// each request on the I/O thread that read it: on that thread's own SQLite
// connection, in one read transaction, the fastest sound read of the rows
// (no join per call: the dish-type names from a cache kept per connection
// and checked with PRAGMA data_version; branch, service and month from the
// request), written by the server's own packet writer. Its bytes are
// checked against the captured ones before anything is timed. Then:
//   - one keep-alive connection, one call after the other: the median time
//     of a call, blocks of calls alternating between the servers (the
//     captured bytes answered from memory shown as the floor of a round
//     trip);
//   - many keep-alive connections at once, each sending its next request
//     when the last reply arrived: requests per second, p50 and p99, in
//     samples alternating between the two servers, their median and range.
// The load comes from several client threads with asynchronous Beast
// connections, so that the clients are not what limits the figures.

#include "benchdata.h"
#include "benchsupport.h"

#include <menureader.h>
#include <packetwriter.h>

#include <core/exceptions.h>
#include <db/direct/connection.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

using pla::bench::die;
using pla::bench::Failure;

const QDate kMonth(2025, 1, 1);
const std::string kTarget = "/Pla00121.rdmImpTP";

// The server's database workers; its I/O threads are worked out as it
// does (half the cores, 2 to 4).
constexpr int kServerWorkers = 16;

int serverThreads() {
    return std::clamp(int(std::thread::hardware_concurrency()) / 2, 2, 4) + kServerWorkers;
}

struct Options {
    QString server;
    int runs = 7;
    int connections = 64;
    int clientThreads = 4;
    int bareThreads = serverThreads();
    double seconds = 1.0;
};

// One request, what it asks for and the reply the real server gave to it.
struct Call {
    enum class Kind { Columns, LeadTime };
    QString label;
    std::string body;
    Kind kind = Kind::Columns;
    std::string service; // of branch 0001, month kMonth (Columns)
    std::string reply;
    std::string contentType;
};

std::string cardRequest(const char *service) {
    return R"({"jsonrpc":"2.0","id":1,"method":"GetCardOrigem","params":["0001",")" +
           std::string(service) + R"(","2025-01-01"]})";
}

// The Authorization of the benchmark's session, once signed in.
std::string g_authorization;

http::request<http::string_body> makeRequest(const std::string &body) {
    http::request<http::string_body> request{http::verb::post, kTarget, 11};
    request.set(http::field::host, "127.0.0.1");
    if (!g_authorization.empty())
        request.set(http::field::authorization, g_authorization);
    request.set(http::field::content_type, "application/json");
    request.keep_alive(true);
    request.body() = body;
    request.prepare_payload();
    return request;
}

tcp::endpoint loopback(quint16 port) {
    return {net::ip::address_v4::loopback(), port};
}

// The reply body and its content type, through one plain request.
Call capture(quint16 port, Call call) {
    const QString &label = call.label;
    const std::string &body = call.body;
    net::io_context context;
    beast::tcp_stream stream(context);
    stream.connect(loopback(port));
    http::write(stream, makeRequest(body));
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    if (response.result() != http::status::ok ||
        response.body().find("\"result\":") == std::string::npos)
        die(label + u": the server answered "_s + QString::fromStdString(response.body()));
    call.reply = response.body();
    call.contentType = std::string(response[http::field::content_type]);
    return call;
}

// How a bare endpoint answers a request body: the reply's body, false for
// a request it does not know. One per thread of the endpoint.
class Responder {
public:
    virtual ~Responder() = default;
    virtual bool answer(const std::string &body, std::string &reply) = 0;
};
using ResponderFactory = std::function<std::unique_ptr<Responder>()>;

// The responder of the thread running a bare endpoint's handlers.
thread_local Responder *t_responder = nullptr;

// The captured bytes, from memory: the floor of a round trip.
class CapturedReplies final : public Responder {
public:
    explicit CapturedReplies(const std::vector<Call> &calls) {
        for (const Call &call : calls)
            m_replies.emplace(call.body, call.reply);
    }
    bool answer(const std::string &body, std::string &reply) override {
        const auto found = m_replies.find(body);
        if (found == m_replies.end())
            return false;
        reply = found->second;
        return true;
    }

private:
    std::map<std::string, std::string> m_replies;
};

// The read done by the endpoint itself, on a connection of its own thread.
class InlineReads final : public Responder {
public:
    InlineReads(const QString &path, const std::vector<Call> &calls)
        : m_fields(pla::server::MenuReader::originColumnFields())
        , m_month(kMonth.toString(Qt::ISODate).toStdString()) {
        for (const Call &call : calls)
            m_calls.emplace(call.body, &call);
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_busy_timeout(m_db, 5000);
        m_begin = prepare("BEGIN");
        m_commit = prepare("COMMIT");
        m_version = prepare("PRAGMA data_version");
        m_types = prepare("SELECT CDTIPOPRAT, NMTIPOPRAT FROM TIPOPRAT");
        m_columns = prepare("SELECT CDTIPOPRAT, IDOPCCNFMES, NRSEQCNFMES, NRORDCNFMES "
                            "FROM COLCNFMES WHERE CDFILIAL = ?1 AND CDSERVFILI = ?2 "
                            "AND DTREFECNFMES = ?3 ORDER BY NRORDCNFMES, NRSEQCNFMES");
        m_leadTime = prepare("SELECT QTDIASANTEC FROM PARAMETRO WHERE NRPARAMETRO = 1");
    }
    ~InlineReads() override {
        for (sqlite3_stmt *statement :
             {m_begin, m_commit, m_version, m_types, m_columns, m_leadTime})
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    InlineReads(const InlineReads &) = delete;
    InlineReads &operator=(const InlineReads &) = delete;

    bool answer(const std::string &body, std::string &reply) override {
        const auto found = m_calls.find(body);
        if (found == m_calls.end())
            return false;
        reply.assign(R"({"id":1,"jsonrpc":"2.0","result":)");
        if (found->second->kind == Call::Kind::LeadTime) {
            if (sqlite3_step(m_leadTime) != SQLITE_ROW)
                die(u"no lead time"_s);
            reply += std::to_string(sqlite3_column_int64(m_leadTime, 0));
            sqlite3_reset(m_leadTime);
        } else {
            const QByteArray packet = columns(found->second->service);
            reply.append(packet.constData(), size_t(packet.size()));
        }
        reply += '}';
        return true;
    }

private:
    sqlite3_stmt *prepare(const char *sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
            SQLITE_OK)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
        return statement;
    }
    void run(sqlite3_stmt *statement) {
        if (sqlite3_step(statement) != SQLITE_DONE)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_reset(statement);
    }
    static std::string_view text(sqlite3_stmt *statement, int column) {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return {bytes ? bytes : "", size_t(sqlite3_column_bytes(statement, column))};
    }

    // The dish-type names as of this read transaction: read again when
    // another connection committed since (data_version) or this one wrote.
    void refreshTypes() {
        if (sqlite3_step(m_version) != SQLITE_ROW)
            die(u"PRAGMA data_version gave nothing"_s);
        const sqlite3_int64 version = sqlite3_column_int64(m_version, 0);
        sqlite3_reset(m_version);
        const sqlite3_int64 changes = sqlite3_total_changes64(m_db);
        if (version == m_typesVersion && changes == m_typesChanges)
            return;
        m_names.clear();
        while (sqlite3_step(m_types) == SQLITE_ROW)
            m_names.emplace(text(m_types, 0), text(m_types, 1));
        sqlite3_reset(m_types);
        m_typesVersion = version;
        m_typesChanges = changes;
    }

    QByteArray columns(const std::string &service) {
        run(m_begin);
        refreshTypes();
        sqlite3_bind_text(m_columns, 1, "0001", 4, SQLITE_STATIC);
        sqlite3_bind_text(m_columns, 2, service.data(), int(service.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_columns, 3, m_month.data(), int(m_month.size()), SQLITE_STATIC);
        pla::server::PacketWriter packet(m_fields);
        const QDate month = kMonth;
        int step;
        while ((step = sqlite3_step(m_columns)) == SQLITE_ROW) {
            const auto name = m_names.find(text(m_columns, 0));
            if (name == m_names.end())
                continue; // as the join would drop it
            packet.beginRow();
            packet.addString("N");
            packet.addString(text(m_columns, 0));
            packet.addString(name->second);
            packet.addString(text(m_columns, 1));
            packet.addString("0001");
            packet.addString(service);
            packet.addDate(month);
            packet.addNumber(sqlite3_column_double(m_columns, 2));
            packet.addNumber(sqlite3_column_double(m_columns, 3));
            packet.endRow();
        }
        sqlite3_reset(m_columns);
        if (step != SQLITE_DONE)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
        run(m_commit);
        if (packet.rowCount() == 0)
            die(u"no columns read"_s);
        return packet.finish();
    }

    QList<pla::PacketField> m_fields;
    std::string m_month;
    std::map<std::string, const Call *> m_calls;
    std::map<std::string, std::string, std::less<>> m_names;
    sqlite3_int64 m_typesVersion = -1;
    sqlite3_int64 m_typesChanges = -1;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_begin = nullptr;
    sqlite3_stmt *m_commit = nullptr;
    sqlite3_stmt *m_version = nullptr;
    sqlite3_stmt *m_types = nullptr;
    sqlite3_stmt *m_columns = nullptr;
    sqlite3_stmt *m_leadTime = nullptr;
};

// A server that answers each known request body through the responder
// of the thread that read it, on keep-alive connections, and does nothing
// else. Each thread runs an I/O context of its own and keeps the
// connections given to it (in turn, as they come), so a connection's
// calls stay on one thread with warm caches.
class BareEndpoint {
public:
    BareEndpoint(const ResponderFactory &makeResponder, std::string contentType, int threads)
        : m_contexts(makeContexts(threads))
        , m_acceptor(*m_contexts.front(), loopback(0))
        , m_contentType(std::move(contentType)) {
        m_acceptor.set_option(net::socket_base::reuse_address(true));
        accept();
        for (auto &context : m_contexts)
            m_threads.emplace_back([context = context.get(), responder = makeResponder()] {
                t_responder = responder.get();
                auto work = net::make_work_guard(*context);
                context->run();
            });
    }
    ~BareEndpoint() {
        for (auto &context : m_contexts)
            context->stop();
        for (std::thread &thread : m_threads)
            thread.join();
    }
    quint16 port() const { return m_acceptor.local_endpoint().port(); }

private:
    struct Session : std::enable_shared_from_this<Session> {
        Session(tcp::socket socket, const std::string &contentType)
            : stream(std::move(socket))
            , contentType(contentType) {}
        void read() {
            request = {};
            http::async_read(stream, buffer, request,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (!ec)
                                     self->answer();
                             });
        }
        void answer() {
            response = {};
            response.version(11);
            response.keep_alive(request.keep_alive());
            if (!t_responder->answer(request.body(), response.body())) {
                response.result(http::status::not_found);
                response.body().clear();
            } else {
                response.result(http::status::ok);
                response.set(http::field::content_type, contentType);
            }
            response.prepare_payload();
            http::async_write(stream, response,
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (!ec && self->response.keep_alive())
                                      self->read();
                              });
        }
        beast::tcp_stream stream;
        const std::string &contentType;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::response<http::string_body> response;
    };

    static std::vector<std::unique_ptr<net::io_context>> makeContexts(int count) {
        std::vector<std::unique_ptr<net::io_context>> contexts;
        for (int i = 0; i < count; ++i)
            contexts.push_back(std::make_unique<net::io_context>(1));
        return contexts;
    }
    void accept() {
        net::io_context &next = *m_contexts[m_accepted++ % m_contexts.size()];
        m_acceptor.async_accept(
            next, [this](beast::error_code ec, tcp::socket socket) {
                if (!ec) {
                    socket.set_option(tcp::no_delay(true));
                    std::make_shared<Session>(std::move(socket), m_contentType)->read();
                }
                accept();
            });
    }

    std::vector<std::unique_ptr<net::io_context>> m_contexts;
    tcp::acceptor m_acceptor;
    std::string m_contentType;
    size_t m_accepted = 0;
    std::vector<std::thread> m_threads;
};

// Microseconds of each of `count` calls, one after the other on one
// keep-alive connection; every reply is checked against the captured one.
QList<double> timeOneConnection(quint16 port, const Call &call, int count) {
    net::io_context context;
    beast::tcp_stream stream(context);
    stream.connect(loopback(port));
    stream.socket().set_option(tcp::no_delay(true));
    const auto request = makeRequest(call.body);
    beast::flat_buffer buffer;
    QList<double> times;
    times.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto started = Clock::now();
        http::write(stream, request);
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        times << std::chrono::duration<double, std::micro>(Clock::now() - started).count();
        if (response.body() != call.reply)
            die(call.label + u": a reply differs from the captured one"_s);
    }
    return times;
}

struct Load {
    double perSecond = 0;
    double p50 = 0; // milliseconds
    double p99 = 0;
};

// Closed-loop load: `connections` keep-alive connections spread over
// `threads` client threads, each connection sending its next request as
// soon as the last reply is in. Counts the replies that arrive within the
// measured window (after a short warm-up) and their latencies.
Load timeLoad(quint16 port, const Call &call, const Options &options) {
    struct Client {
        Client(net::io_context &context, const Call &call)
            : stream(context)
            , call(call)
            , request(makeRequest(call.body)) {}
        beast::tcp_stream stream;
        const Call &call;
        http::request<http::string_body> request;
        http::response<http::string_body> response;
        beast::flat_buffer buffer;
        Clock::time_point sent;
        Clock::time_point start, end;
        std::vector<double> latencies; // ms
        long wrong = 0;

        void send() {
            sent = Clock::now();
            http::async_write(stream, request, [this](beast::error_code ec, std::size_t) {
                if (ec)
                    return;
                response = {};
                http::async_read(stream, buffer, response,
                                 [this](beast::error_code ec, std::size_t) { received(ec); });
            });
        }
        void received(beast::error_code ec) {
            if (ec)
                return;
            const auto now = Clock::now();
            if (response.body().size() != call.reply.size())
                ++wrong;
            if (sent >= start && now < end)
                latencies.push_back(std::chrono::duration<double, std::milli>(now - sent).count());
            if (now >= end) {
                beast::error_code ignored;
                stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                return;
            }
            send();
        }
    };

    std::vector<std::unique_ptr<net::io_context>> contexts;
    for (int t = 0; t < options.clientThreads; ++t)
        contexts.push_back(std::make_unique<net::io_context>(1));
    std::vector<std::unique_ptr<Client>> clients;
    for (int c = 0; c < options.connections; ++c) {
        auto client = std::make_unique<Client>(*contexts[c % contexts.size()], call);
        client->stream.connect(loopback(port));
        client->stream.socket().set_option(tcp::no_delay(true));
        clients.push_back(std::move(client));
    }
    const auto start = Clock::now() + std::chrono::milliseconds(300);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(options.seconds));
    for (auto &client : clients) {
        client->start = start;
        client->end = end;
        client->send();
    }
    std::vector<std::thread> threads;
    for (auto &context : contexts)
        threads.emplace_back([&context] { context->run(); });
    for (std::thread &thread : threads)
        thread.join();

    std::vector<double> all;
    long wrong = 0;
    for (const auto &client : clients) {
        all.insert(all.end(), client->latencies.begin(), client->latencies.end());
        wrong += client->wrong;
    }
    if (wrong > 0)
        die(call.label + u": %1 replies differ in size from the captured one"_s.arg(wrong));
    if (all.empty())
        die(call.label + u": no reply within the measured time"_s);
    std::sort(all.begin(), all.end());
    const auto at = [&](double q) { return all[std::min(all.size() - 1, size_t(q * all.size()))]; };
    return {double(all.size()) / options.seconds, at(0.50), at(0.99)};
}

Options parse(const QCoreApplication &app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Mede as leituras do servidor de cardápios por HTTP contra um servidor mínimo que "
        "responde os mesmos bytes."_s);
    parser.addHelpOption();
    const QCommandLineOption server(u"server"_s, u"O programa pla-appserver."_s, u"programa"_s);
    const QCommandLineOption runs(u"runs"_s, u"Blocos de chamadas de cada lado."_s, u"n"_s, u"7"_s);
    const QCommandLineOption connections(u"connections"_s, u"Conexões simultâneas."_s, u"n"_s,
                                         u"64"_s);
    const QCommandLineOption clientThreads(u"client-threads"_s, u"Threads dos clientes."_s, u"n"_s,
                                           u"4"_s);
    const QCommandLineOption bareThreads(
        u"bare-threads"_s, u"Threads do servidor mínimo (padrão: as do servidor)."_s, u"n"_s,
        QString::number(serverThreads()));
    const QCommandLineOption seconds(u"seconds"_s, u"Duração de cada amostra de carga."_s, u"s"_s,
                                     u"1"_s);
    parser.addOptions({server, runs, connections, clientThreads, bareThreads, seconds});
    parser.process(app);
    Options options;
    options.server = parser.value(server);
    options.runs = parser.value(runs).toInt();
    options.connections = parser.value(connections).toInt();
    options.clientThreads = parser.value(clientThreads).toInt();
    options.bareThreads = parser.value(bareThreads).toInt();
    options.seconds = parser.value(seconds).toDouble();
    if (options.server.isEmpty() || options.runs < 1 || options.connections < 1 ||
        options.clientThreads < 1 || options.bareThreads < 1 || options.seconds <= 0)
        parser.showHelp(2);
    return options;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};
Spread spread(const QList<double> &values) {
    return {pla::bench::median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}
QString text(const Spread &s, int decimals) {
    return u"%1 (%2–%3)"_s.arg(s.median, 0, 'f', decimals)
        .arg(s.low, 0, 'f', decimals)
        .arg(s.high, 0, 'f', decimals);
}

// Samples of the load on both servers, alternating.
struct LoadSamples {
    QList<double> perSecond, p50, p99;
    void add(const Load &load) {
        perSecond << load.perSecond;
        p50 << load.p50;
        p99 << load.p99;
    }
    QString describe() const {
        return u"%1/s p50 %2 ms p99 %3 ms"_s.arg(text(spread(perSecond), 0),
                                                 text(spread(p50), 2), text(spread(p99), 2));
    }
};

int run(const Options &options) {
    QTemporaryDir dir;
    const QString database = dir.filePath(u"bench.sqlite"_s);
    {
        pla::db::Connection connection(pla::db::DatabaseTarget::parse(database), u"bench"_s);
        pla::bench::seedMenus(connection, kMonth,
                              {{u"00001"_s, 200, false}, {u"00002"_s, 20, false}});
        pla::bench::seedBenchOperator(connection);
    }
    // The call log (a line per call) goes to a file, not the terminal.
    const pla::bench::ServerProcess server(
        options.server, database, {u"--threads"_s, QString::number(kServerWorkers)},
        dir.filePath(u"server.log"_s));
    g_authorization = "Bearer " + pla::bench::benchSession(server.port()).toStdString();
    const std::vector<Call> calls{
        capture(server.port(), {u"GetCardOrigem 200 cols"_s, cardRequest("00001"),
                                Call::Kind::Columns, "00001", {}, {}}),
        capture(server.port(), {u"GetCardOrigem 20 cols"_s, cardRequest("00002"),
                                Call::Kind::Columns, "00002", {}, {}}),
        capture(server.port(), {u"GetQtdeDias"_s,
                                R"({"jsonrpc":"2.0","id":1,"method":"GetQtdeDias","params":[]})",
                                Call::Kind::LeadTime, {}, {}, {}})};
    for (const Call &call : calls) {
        InlineReads reads(database, calls);
        std::string reply;
        if (!reads.answer(call.body, reply) || reply != call.reply)
            die(call.label + u": the inline read gives other bytes than the server:\n"_s +
                QString::fromStdString(reply) + u"\n"_s + QString::fromStdString(call.reply));
    }
    const BareEndpoint captured([&calls] { return std::make_unique<CapturedReplies>(calls); },
                                calls[0].contentType, options.bareThreads);
    const BareEndpoint inlined(
        [&calls, &database] { return std::make_unique<InlineReads>(database, calls); },
        calls[0].contentType, options.bareThreads);

    QTextStream out(stdout);
    for (const Call &call : {calls[0], calls[1]}) {
        constexpr int kBlock = 200;
        for (const quint16 port : {server.port(), inlined.port(), captured.port()})
            timeOneConnection(port, call, kBlock); // warm-up
        QList<double> measured, baseline, floor;
        for (int run = 0; run < options.runs; ++run) {
            measured += timeOneConnection(server.port(), call, kBlock);
            baseline += timeOneConnection(inlined.port(), call, kBlock);
            floor += timeOneConnection(captured.port(), call, kBlock);
        }
        const double m = pla::bench::median(measured), b = pla::bench::median(baseline);
        out << u"%1 (%2 B), 1 connection | server %3 µs | Beast + the read inline %4 µs | %5 | "
               "(captured bytes from memory %6 µs)\n"_s.arg(call.label)
                   .arg(call.reply.size())
                   .arg(m, 0, 'f', 1)
                   .arg(b, 0, 'f', 1)
                   .arg(m / b, 0, 'f', 2)
                   .arg(pla::bench::median(floor), 0, 'f', 1);
        out.flush();
    }
    for (const Call &call : {calls[1], calls[2]}) {
        LoadSamples measured, baseline;
        for (int run = 0; run < options.runs; ++run) {
            if (run % 2) {
                baseline.add(timeLoad(inlined.port(), call, options));
                measured.add(timeLoad(server.port(), call, options));
            } else {
                measured.add(timeLoad(server.port(), call, options));
                baseline.add(timeLoad(inlined.port(), call, options));
            }
        }
        out << u"%1, %2 connections, %3 samples of %4 s, median (range) | server %5 | Beast + "
               "the read inline on %6 threads %7 | %8\n"_s.arg(call.label)
                   .arg(options.connections)
                   .arg(options.runs)
                   .arg(options.seconds)
                   .arg(measured.describe())
                   .arg(options.bareThreads)
                   .arg(baseline.describe())
                   .arg(pla::bench::median(measured.perSecond) /
                            pla::bench::median(baseline.perSecond),
                        0, 'f', 2);
        out.flush();
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    // Before anything opens SQLite, as the server does.
    pla::db::direct::configureSqliteProcess();
    QCoreApplication app(argc, argv);
    const Options options = parse(app);
    try {
        return run(options);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "pla-bench-http: %s\n", qPrintable(failure.why));
    } catch (const pla::Exception &e) {
        std::fprintf(stderr, "pla-bench-http: %s\n", qPrintable(e.message()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pla-bench-http: %s\n", e.what());
    }
    return 1;
}
