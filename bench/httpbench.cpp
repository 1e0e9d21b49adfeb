// pla-bench-http: the menu server's read calls over HTTP against a bare
// Boost.Beast endpoint that answers the very bytes the server gave, side by
// side in one run.
//
// It makes a SQLite database with the server's schema and two menus (200
// and 20 dish-type columns), starts the real server on it, captures its
// replies to GetCardOrigem (200 and 20 columns) and GetQtdeDias, and starts
// in this process a bare server on the same HTTP library that answers each
// of those requests with the captured reply and does nothing else. Then:
//   - one keep-alive connection, one call after the other: the median time
//     of a call, blocks of calls alternating between the two servers;
//   - many keep-alive connections at once, each sending its next request
//     when the last reply arrived: requests per second, p50 and p99.
// The load comes from several client threads with asynchronous Beast
// connections, so that the clients are not what limits the figures.

#include "benchdata.h"
#include "benchsupport.h"

#include <core/exceptions.h>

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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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

struct Options {
    QString server;
    int runs = 7;
    int connections = 64;
    int clientThreads = 4;
    int bareThreads = 4;
    double seconds = 2.0;
};

// One request and the reply the real server gave to it.
struct Call {
    QString label;
    std::string body;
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
Call capture(quint16 port, const QString &label, const std::string &body) {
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
    return {label, body, response.body(), std::string(response[http::field::content_type])};
}

// A server that answers each known request body with its reply, on
// keep-alive connections, and does nothing else.
class BareEndpoint {
public:
    BareEndpoint(const std::vector<Call> &calls, int threads)
        : m_acceptor(m_context, loopback(0)) {
        for (const Call &call : calls)
            m_replies.emplace(call.body, call);
        m_acceptor.set_option(net::socket_base::reuse_address(true));
        accept();
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { m_context.run(); });
    }
    ~BareEndpoint() {
        m_context.stop();
        for (std::thread &thread : m_threads)
            thread.join();
    }
    quint16 port() const { return m_acceptor.local_endpoint().port(); }

private:
    struct Session : std::enable_shared_from_this<Session> {
        Session(tcp::socket socket, const std::map<std::string, Call> &replies)
            : stream(std::move(socket))
            , replies(replies) {}
        void read() {
            request = {};
            http::async_read(stream, buffer, request,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (!ec)
                                     self->answer();
                             });
        }
        void answer() {
            const auto found = replies.find(request.body());
            response = {};
            response.version(11);
            response.keep_alive(request.keep_alive());
            if (found == replies.end()) {
                response.result(http::status::not_found);
            } else {
                response.result(http::status::ok);
                response.set(http::field::content_type, found->second.contentType);
                response.body() = found->second.reply;
            }
            response.prepare_payload();
            http::async_write(stream, response,
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (!ec && self->response.keep_alive())
                                      self->read();
                              });
        }
        beast::tcp_stream stream;
        const std::map<std::string, Call> &replies;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::response<http::string_body> response;
    };

    void accept() {
        m_acceptor.async_accept(
            net::make_strand(m_context), [this](beast::error_code ec, tcp::socket socket) {
                if (!ec) {
                    socket.set_option(tcp::no_delay(true));
                    std::make_shared<Session>(std::move(socket), m_replies)->read();
                }
                accept();
            });
    }

    net::io_context m_context;
    tcp::acceptor m_acceptor;
    std::map<std::string, Call> m_replies;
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
    const QCommandLineOption bareThreads(u"bare-threads"_s, u"Threads do servidor mínimo."_s,
                                         u"n"_s, u"4"_s);
    const QCommandLineOption seconds(u"seconds"_s, u"Duração de cada medida de carga."_s, u"s"_s,
                                     u"2"_s);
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
    const pla::bench::ServerProcess server(options.server, database, {},
                                           dir.filePath(u"server.log"_s));
    g_authorization = "Bearer " + pla::bench::benchSession(server.port()).toStdString();
    const std::vector<Call> calls{
        capture(server.port(), u"GetCardOrigem 200 cols"_s, cardRequest("00001")),
        capture(server.port(), u"GetCardOrigem 20 cols"_s, cardRequest("00002")),
        capture(server.port(), u"GetQtdeDias"_s,
                R"({"jsonrpc":"2.0","id":1,"method":"GetQtdeDias","params":[]})")};
    const BareEndpoint bare(calls, options.bareThreads);

    QTextStream out(stdout);
    for (const Call &call : {calls[0], calls[1]}) {
        constexpr int kBlock = 200;
        timeOneConnection(server.port(), call, kBlock); // warm-up
        timeOneConnection(bare.port(), call, kBlock);
        QList<double> measured, baseline;
        for (int run = 0; run < options.runs; ++run) {
            measured += timeOneConnection(server.port(), call, kBlock);
            baseline += timeOneConnection(bare.port(), call, kBlock);
        }
        const double m = pla::bench::median(measured), b = pla::bench::median(baseline);
        out << u"%1 (%2 B), 1 connection | server %3 µs | bare Beast %4 µs | %5\n"_s.arg(call.label)
                   .arg(call.reply.size())
                   .arg(m, 0, 'f', 1)
                   .arg(b, 0, 'f', 1)
                   .arg(m / b, 0, 'f', 2);
        out.flush();
    }
    for (const Call &call : {calls[1], calls[2]}) {
        const Load m = timeLoad(server.port(), call, options);
        const Load b = timeLoad(bare.port(), call, options);
        out << u"%1, %2 connections | server %3/s p50 %4 ms p99 %5 ms | bare Beast %6/s p50 %7 "
               "ms p99 %8 ms | %9\n"_s.arg(call.label)
                   .arg(options.connections)
                   .arg(m.perSecond, 0, 'f', 0)
                   .arg(m.p50, 0, 'f', 2)
                   .arg(m.p99, 0, 'f', 2)
                   .arg(b.perSecond, 0, 'f', 0)
                   .arg(b.p50, 0, 'f', 2)
                   .arg(b.p99, 0, 'f', 2)
                   .arg(m.perSecond / b.perSecond, 0, 'f', 2);
        out.flush();
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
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
