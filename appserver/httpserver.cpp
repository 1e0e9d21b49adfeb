#include "httpserver.h"

#include "calllog.h"
#include "connectiontable.h"
#include "jsonrpc.h"
#include "memorybudget.h"
#include "remoteobject.h"
#include "replytext.h"
#include "rpcerror.h"
#include "tlscontext.h"
#include "session/clientaddress.h"
#include "session/sessions.h"
#include "workerpool.h"

#include <db/direct/connection.h>
#include <db/schema.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffer_ref.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
// TCP with the bytes received counted for the connection table.
using TcpStream = beast::basic_stream<tcp, net::any_io_executor, ReceivedBytes>;
using TlsStream = net::ssl::stream<TcpStream>;

const char *const kJsonType = "application/json; charset=utf-8";
constexpr std::size_t kReadBufferLimit = 64 * 1024;
// After a refusal the rest of what the client sends is read and dropped
// for a moment, so that closing does not reset the connection before the
// client has read the answer.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;
constexpr int kMaxEchoedPath = 100;
// What serving a request costs for each byte of its body: the body, its
// parsed tree and the arguments converted for the method (a text argument
// as UTF-16) — measured at about five times the body for a 1 MiB text.
constexpr std::int64_t kBytesHeldPerBodyByte = 6;
constexpr std::int64_t kBytesHeldPerRequest = 16 * 1024;
// How often a request waiting for its share of the memory budget looks again.
constexpr auto kBudgetRetry = std::chrono::milliseconds(5);
// How long in all a batch waits for room in the memory budget for its
// further calls (holding its worker) before it answers them as not run.
constexpr auto kReplyRoomWait = std::chrono::seconds(2);

// A client's name for one import, so that a retry after a lost answer gets
// the first run's answer instead of a second import.
constexpr std::string_view kIdempotencyKeyField = "Idempotency-Key";
// The optional shared key of the network: it admits a request, it names no
// operator (the session in Authorization does).
constexpr std::string_view kNetworkKeyField = "X-Pla-Network-Key";
constexpr int kMaxIdempotencyKey = db::kIdempotencyKeyLength;

// An empty key passes here, so the caller has to test for it. The ranges are spelled out in ASCII,
// which keeps the locale out of it and makes the later conversion from Latin-1 exact.
bool validIdempotencyKey(std::string_view key) {
    if (key.size() > std::size_t(kMaxIdempotencyKey))
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.' || c == ':';
    });
}

bool sameSecret(std::string_view given, std::string_view expected) {
    // Constant time for equal lengths: no early exit at the first difference.
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    // diff only gains bits, so a difference in length or in one byte cannot be undone by later
    // bytes. The loop stops at the shorter length to stay inside both texts.
    for (size_t i = 0; i < given.size() && i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

std::string toStd(const QByteArray &bytes) {
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The limit counts UTF-16 units and the dots come on top: with a limit of 100, a longer text
// yields 103 units.
QString fromStd(std::string_view text, int limit) {
    const QString all = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return all.size() > limit ? all.left(limit) + u"..."_s : all;
}

// A header line that goes on in the next one (obs-fold, RFC 9112 §5.2):
// a line break followed by a space or a tab, before the blank line.
bool hasFoldedLine(std::string_view head) {
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size();
         at = head.find("\r\n", at + 2))
        if (head[at + 2] == ' ' || head[at + 2] == '\t')
            return true;
    return false;
}

struct FramingFault {
    QString message; // for the client; empty when the framing is sound
    QString logged;
};

// For reading the header section whole: it ends at the blank line, or at
// the first byte no header holds (a TLS hello, say), which the parser then
// names as the fault without waiting for a blank line that never comes.
struct HeaderSectionEnd {
    using result_type = void; // makes it a match condition for asio's read_until
    template <class Iterator>
    std::pair<Iterator, bool> operator()(Iterator begin, Iterator end) const {
        for (Iterator at = begin; at != end; ++at) {
            const auto c = static_cast<unsigned char>(*at);
            if (c < 0x20 && c != '\r' && c != '\n' && c != '\t')
                return {at, true};
            if (c == '\n' && at - begin >= 3 && at[-1] == '\r' && at[-2] == '\n' && at[-3] == '\r')
                return {at + 1, true};
        }
        // The next search starts here: a blank line may straddle the reads.
        return {end - std::min<std::ptrdiff_t>(3, end - begin), false};
    }
};

// Framing that this server and a proxy in front of it could read
// differently (RFC 9112 §3.2, §6.3). A transfer coding other than chunked
// alone is not read here, and without chunked last the body's end would
// be unknown.
template <class Request> FramingFault framingFault(const Request &request) {
    if (request.count(http::field::host) > 1)
        return {u"mais de um Host"_s, u"more than one Host"_s};
    if (request.count(http::field::host) == 0 && request.version() >= 11)
        return {u"falta o Host"_s, u"no Host"_s};
    if (request.count(http::field::transfer_encoding) == 0)
        return {};
    std::vector<std::string_view> codings;
    const auto [first, last] = request.equal_range(http::field::transfer_encoding);
    for (auto field = first; field != last; ++field)
        for (const auto coding : http::token_list(field->value()))
            codings.push_back(coding);
    if (codings.size() != 1 || !beast::iequals(codings.front(), "chunked"))
        return {u"Transfer-Encoding aceito é só chunked"_s,
                u"Transfer-Encoding other than chunked"_s};
    return {};
}

// Why connections are closed from outside: to make room for a newcomer
// (not one whose call runs or whose reply goes), at the start of a stop
// (those with no request on its way), or once the stop's grace time is
// over (all but those whose call runs).
enum class CloseReason { MakeRoom, StopBegins, StopGraceOver };

struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<http::field, std::string>> headers;
    // Of the memory budget, charged already for the body as it was built.
    std::int64_t charged = 0;
};

// status is the HTTP status of the reply, code the JSON-RPC error code inside its body.
Answer jsonAnswer(int status, int code, const QString &message) {
    return {status, toStd(JsonRpcDispatcher::errorReply(code, message)), {}};
}

} // namespace

class Session;

struct HttpServer::Impl {
    Impl(HttpOptions o, const ObjectRegistry &objects, DatabaseWorkers &workers, CallLog &log)
        : options(resolved(std::move(o)))
        , objects(objects)
        , workers(workers)
        , log(log)
        , dispatcher(log)
        , expectedNetworkKey(options.token.toStdString())
        , tls(makeTlsContext(options.tlsCertificatePem, options.tlsKeyPem))
        , table(ConnectionCaps{options.maxConnections, options.maxConnectionsPerAddress,
                               options.trustedProxies})
        , contexts(makeContexts(options.ioThreads))
        , control(net::make_strand(*contexts.front()))
        , acceptor(control)
        , acceptPause(control)
        , graceTimer(control) {
        for (auto &context : contexts)
            keepRunning.push_back(net::make_work_guard(*context));
    }

    static HttpOptions resolved(HttpOptions options) {
        if (options.ioThreads <= 0)
            options.ioThreads = std::clamp(int(std::thread::hardware_concurrency()) / 2, 2, 4);
        return options;
    }
    // One I/O context per thread: a connection lives on one of them, so
    // its handlers need no strand and the threads share no queue.
    static std::vector<std::unique_ptr<net::io_context>> makeContexts(int count) {
        std::vector<std::unique_ptr<net::io_context>> made;
        for (int i = 0; i < count; ++i)
            made.push_back(std::make_unique<net::io_context>(1));
        return made;
    }
    net::io_context &nextContext() { return *contexts[nextContextIndex++ % contexts.size()]; }

    void accept();
    void admit(net::io_context &context, tcp::socket socket);
    void beginStop();
    void closeSessions(CloseReason reason);
    void forget(Session &session);

    HttpOptions options;
    const ObjectRegistry &objects;
    DatabaseWorkers &workers;
    CallLog &log;
    JsonRpcDispatcher dispatcher;
    std::string expectedNetworkKey;
    std::unique_ptr<net::ssl::context> tls; // null: plain HTTP
    MemoryBudget budget{options.memoryBudget};
    std::atomic<bool> stopping{false};

    // Open connections. Declared before the I/O contexts: handlers still
    // queued there when they go hold sessions, which unregister here.
    ConnectionTable table;

    std::vector<std::unique_ptr<net::io_context>> contexts;
    // Keeps the contexts running while there are no connections, until stop.
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    std::size_t nextContextIndex = 0; // on the control strand
    // The acceptor, the stop and its grace time, on the first context.
    net::strand<net::io_context::executor_type> control;
    tcp::acceptor acceptor;
    net::steady_timer acceptPause;
    net::steady_timer graceTimer;
};

// One client connection, as the server's bookkeeping sees it: its address,
// what it is doing, and the few things done to it from outside.
class Session : public TrackedConnection {
public:
    Session(HttpServer::Impl &server, net::io_context &context, std::string address)
        : TrackedConnection(std::move(address))
        , m_server(server)
        , m_context(context) {}
    ~Session() override { m_server.forget(*this); }

    virtual void start() = 0;
    // Answers 503 and closes: the server is full.
    virtual void refuseFull() = 0;
    // On the session's executor.
    virtual void closeFor(CloseReason reason) = 0;
    auto executor() { return m_context.get_executor(); }

protected:
    HttpServer::Impl &m_server;
    net::io_context &m_context;
};

// Reads a request, has it answered, writes the reply, and again while the
// client keeps the connection; one request at a time, so pipelined
// requests are answered in their order. Stream is a TCP stream, or TLS over
// one: over TLS the handshake comes first, within its own deadline.
template <class Stream> class HttpConnection final : public Session {
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

public:
    HttpConnection(HttpServer::Impl &server, net::io_context &context, tcp::socket socket,
                   std::string address) requires(!kTls)
        : Session(server, context, std::move(address))
        , m_stream(receivedCounter(), std::move(socket))
        , m_buffer(kReadBufferLimit)
        , m_pause(context) {}
    HttpConnection(HttpServer::Impl &server, net::io_context &context, tcp::socket socket,
                   std::string address, net::ssl::context &tls) requires(kTls)
        : Session(server, context, std::move(address))
        , m_stream(TcpStream(receivedCounter(), std::move(socket)), tls)
        , m_buffer(kReadBufferLimit)
        , m_pause(context) {}

    ~HttpConnection() override { charge(0); }

    void start() override {
        if constexpr (kTls) {
            handshake([](HttpConnection &self) { self.readNext(); });
        } else {
            // A worker writes a reply with one non-blocking send (see
            // answerFromWorker); the I/O thread's own operations are
            // asynchronous whatever this mode.
            beast::error_code ignored;
            tcp().socket().non_blocking(true, ignored);
            readNext();
        }
    }
    void refuseFull() override {
        auto refuse = [](HttpConnection &self) {
            self.send(jsonAnswer(503, rpc::kInternalError,
                                 u"Servidor ocupado: conexões demais abertas; tente novamente."_s),
                      true);
        };
        if constexpr (kTls)
            handshake(refuse);
        else
            refuse(*this);
    }
    void closeFor(CloseReason reason) override {
        const Phase phase = this->phase();
        switch (reason) {
        case CloseReason::MakeRoom:
            if (phase != Phase::Working && phase != Phase::Writing)
                closeNow();
            return;
        case CloseReason::StopBegins: // a request on its way is read and refused
            if (phase == Phase::Idle || phase == Phase::Handshake || phase == Phase::Closing)
                closeNow();
            return;
        case CloseReason::StopGraceOver: // a call being run still gets its answer
            if (phase != Phase::Working)
                closeNow();
            return;
        }
    }

private:
    std::shared_ptr<HttpConnection> self() {
        return std::static_pointer_cast<HttpConnection>(shared_from_this());
    }
    TcpStream &tcp() { return beast::get_lowest_layer(m_stream); }
    void closeNow() {
        setPhase(Phase::Closing);
        beast::error_code ignored;
        tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
        tcp().close();
    }

    template <class Then> void handshake(Then then);
    void refusePlainHttp();
    void readNext();
    void readHeader();
    void onHeader(beast::error_code ec);
    void awaitBudget();
    void startBody();
    void charge(std::int64_t bytes);
    void readBody();
    void onRequest();
    void failRead(beast::error_code ec);
    void serveRpc(const RemoteObject &object, RequestFacts facts);
    void serveHealth();
    void send(Answer answer, bool thenClose);
    bool prepareResponse(Answer answer, bool thenClose);
    void writeResponse(bool close);
    void afterWrite(beast::error_code ec, bool close);
    void answerFromWorker(Answer answer);
    void lingerClose();
    void drain();
    void refuse(int status, int code, const QString &message, bool thenClose, const QString &what);
    void refuseStopping();
    QString requestName() const;

    Stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    // Frees the reply sent: assigning an empty response would keep the
    // body's buffer (a moved-from short string is copied into it), and a
    // batch's reply of megabytes would stay with the connection, uncharged.
    void releaseResponse() {
        m_response = {};
        std::string().swap(m_response.body());
    }

    http::response<http::string_body> m_response;
    bool m_keepAlive = true;
    bool m_tlsUp = false; // the handshake is done: closing says so in TLS
    std::string m_head;   // the reply's status line and header fields, written by a worker
    std::unique_ptr<std::array<char, 16 * 1024>> m_drain;
    std::size_t m_drained = 0;
    net::steady_timer m_pause; // waiting for the memory budget
    Clock::time_point m_budgetDeadline;
    std::int64_t m_charged = 0; // of the memory budget, until the reply is sent
};

// The first bytes tell a TLS client from a plain HTTP one; the handshake
// then goes on from them. Both steps share one deadline from the
// connection's start, so a client that connects and never completes the
// handshake holds its connection no longer than that.
template <class Stream> template <class Then> void HttpConnection<Stream>::handshake(Then then) {
    setPhase(Phase::Handshake);
    tcp().expires_after(std::chrono::milliseconds(m_server.options.handshakeTimeoutMs));
    beast::async_detect_ssl(
        tcp(), m_buffer, [self = self(), then](beast::error_code ec, bool isTls) {
            if (ec == beast::error::timeout)
                self->m_server.log.call(u"TLS "_s + QString::fromStdString(self->address()), 0,
                                        u"closed: TLS handshake not completed in time"_s);
            if (ec)
                return self->closeNow();
            if (!isTls)
                return self->refusePlainHttp();
            self->m_stream.async_handshake(
                net::ssl::stream_base::server, self->m_buffer.data(),
                [self, then](beast::error_code ec, std::size_t used) {
                    if (ec) {
                        // A client that refuses the certificate says so here
                        // (an alert such as "unknown ca"): worth the operator's eye.
                        self->m_server.log.call(
                            u"TLS "_s + QString::fromStdString(self->address()), 0,
                            ec == beast::error::timeout
                                ? u"closed: TLS handshake not completed in time"_s
                                : u"closed: TLS handshake failed: "_s +
                                      QString::fromStdString(ec.message()));
                        return self->closeNow();
                    }
                    self->m_tlsUp = true;
                    self->m_buffer.consume(used);
                    then(*self);
                });
        });
}

// Plain HTTP on the HTTPS port: answered in plain HTTP, so that the client
// reads why, and closed.
template <class Stream> void HttpConnection<Stream>::refusePlainHttp() {
    m_server.log.call(u"HTTP "_s + QString::fromStdString(address()), 0,
                      u"refused 400: plain HTTP on the HTTPS port"_s);
    const Answer answer = jsonAnswer(
        400, rpc::kInvalidRequest,
        u"Este servidor de aplicação atende só HTTPS: use https:// no endereço (no host, "
        "tls=sim em [server])."_s);
    m_response = {};
    m_response.version(11);
    m_response.result(unsigned(answer.status));
    m_response.set(http::field::content_type, kJsonType);
    m_response.body() = answer.body;
    m_response.keep_alive(false);
    m_response.prepare_payload();
    setPhase(Phase::Writing);
    tcp().expires_after(std::chrono::milliseconds(m_server.options.writeTimeoutMs));
    http::async_write(tcp(), m_response, [self = self()](beast::error_code ec, std::size_t) {
        self->m_response = {};
        if (ec)
            return self->closeNow();
        self->lingerClose();
    });
}

template <class Stream> void HttpConnection<Stream>::readNext() {
    if (m_server.stopping && m_buffer.size() == 0) {
        closeNow();
        return;
    }
    m_parser.emplace();
    m_parser->header_limit(std::uint32_t(m_server.options.headerLimit));
    m_parser->body_limit(std::uint64_t(m_server.options.bodyLimit));
    if (m_buffer.size() > 0) { // the next request was pipelined behind the last one
        readHeader();
        return;
    }
    m_buffer.shrink_to_fit();
    setPhase(Phase::Idle);
    startRequestWindow();
    tcp().expires_after(std::chrono::seconds(m_server.options.keepAliveTimeoutSec));
    m_stream.async_read_some(
        m_buffer.prepare(4096), [self = self()](beast::error_code ec, std::size_t n) {
            if (ec) { // closed by the client, idle too long, or closed to make room
                self->closeNow();
                return;
            }
            self->m_buffer.commit(n);
            self->readHeader();
        });
}

// The header section is first read whole as bytes and looked at before
// the parser takes it: the parser joins a folded line into its field
// without a trace, and a folded line is what a proxy in front may read
// otherwise.
template <class Stream> void HttpConnection<Stream>::readHeader() {
    setPhase(Phase::ReadingHeader);
    tcp().expires_after(std::chrono::milliseconds(m_server.options.headerTimeoutMs));
    // beast::ref: given the buffer itself, asio's read_until would read
    // into a copy of it, and a header that straddles two reads would lose
    // its second part.
    net::async_read_until(
        m_stream, beast::ref(m_buffer), HeaderSectionEnd(),
        [self = self()](beast::error_code ec, std::size_t headerSize) {
            if (ec == net::error::not_found ||
                (!ec && headerSize > std::size_t(self->m_server.options.headerLimit)))
                return self->failRead(http::error::header_limit);
            if (ec)
                return self->failRead(ec);
            const std::string_view head(static_cast<const char *>(self->m_buffer.data().data()),
                                        headerSize);
            if (hasFoldedLine(head))
                return self->refuse(400, rpc::kInvalidRequest,
                                    u"Requisição HTTP inválida: cabeçalho dobrado em mais de uma "
                                    "linha (obs-fold)."_s,
                                    true, u"obsolete line folding"_s);
            http::async_read_header(
                self->m_stream, self->m_buffer, *self->m_parser,
                [self](beast::error_code ec, std::size_t) { self->onHeader(ec); });
        });
}

template <class Stream> void HttpConnection<Stream>::onHeader(beast::error_code ec) {
    if (ec)
        return failRead(ec);
    const auto &request = m_parser->get();
    if (const FramingFault fault = framingFault(request); !fault.message.isEmpty())
        return refuse(400, rpc::kInvalidRequest,
                      u"Requisição HTTP inválida: "_s + fault.message + u'.', true, fault.logged);
    // Two lengths, even equal ones, or a list of them: a proxy in front may
    // have taken another one than this server (request smuggling).
    if (request.count(http::field::content_length) > 1 ||
        request[http::field::content_length].find(',') != std::string_view::npos)
        return refuse(400, rpc::kInvalidRequest,
                      u"Requisição HTTP inválida: mais de um Content-Length."_s, true,
                      u"two Content-Length fields"_s);
    if (m_parser->is_done()) // no body
        return onRequest();
    m_budgetDeadline = Clock::now() + std::chrono::milliseconds(m_server.options.bodyTimeoutMs);
    awaitBudget();
}

// The request's share of the memory budget is taken before its body is
// read; while the budget is spent the body stays in the socket and the
// request waits, up to the body's deadline, then it is refused.
template <class Stream> void HttpConnection<Stream>::awaitBudget() {
    const auto length = m_parser->content_length();
    const std::int64_t body = length ? std::int64_t(*length) : m_server.options.bodyLimit;
    const std::int64_t cost =
        std::min(body * kBytesHeldPerBodyByte + kBytesHeldPerRequest, m_server.budget.limit());
    if (m_server.budget.tryTake(cost)) {
        m_charged = cost;
        return startBody();
    }
    if (Clock::now() >= m_budgetDeadline)
        return refuse(503, rpc::kInternalError,
                      u"Servidor ocupado: a memória para requisições em andamento está "
                      "esgotada; tente novamente em instantes."_s,
                      true, u"memory budget spent"_s);
    setPhase(Phase::ReadingBody);
    tcp().expires_never();
    m_pause.expires_after(kBudgetRetry);
    m_pause.async_wait([self = self()](beast::error_code ec) {
        if (ec)
            return self->closeNow();
        self->awaitBudget();
    });
}

template <class Stream> void HttpConnection<Stream>::charge(std::int64_t bytes) {
    if (bytes > m_charged)
        m_server.budget.force(bytes - m_charged);
    else
        m_server.budget.give(m_charged - bytes);
    m_charged = bytes;
}

template <class Stream> void HttpConnection<Stream>::startBody() {
    const auto &request = m_parser->get();
    if (beast::iequals(request[http::field::expect], "100-continue")) {
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        tcp().expires_after(std::chrono::milliseconds(m_server.options.writeTimeoutMs));
        net::async_write(m_stream, net::buffer(kContinue),
                         [self = self()](beast::error_code ec, std::size_t) {
                             if (ec)
                                 return self->closeNow();
                             self->readBody();
                         });
        return;
    }
    readBody();
}

template <class Stream> void HttpConnection<Stream>::readBody() {
    // A request without a body is complete after its header, so there is nothing to read and no
    // body deadline to set.
    if (m_parser->is_done())
        return onRequest();
    setPhase(Phase::ReadingBody);
    tcp().expires_after(std::chrono::milliseconds(m_server.options.bodyTimeoutMs));
    http::async_read(m_stream, m_buffer, *m_parser,
                     [self = self()](beast::error_code ec, std::size_t) {
                         if (ec)
                             return self->failRead(ec);
                         self->onRequest();
                     });
}

template <class Stream> QString HttpConnection<Stream>::requestName() const {
    if (!m_parser || !m_parser->is_header_done())
        return u"HTTP "_s + QString::fromStdString(address());
    const auto &request = m_parser->get();
    return fromStd(request.method_string(), 20) + u' ' + fromStd(request.target(), kMaxEchoedPath);
}

template <class Stream> void HttpConnection<Stream>::failRead(beast::error_code ec) {
    if (ec == beast::error::timeout) {
        // The stream has closed the socket already: nothing can be answered.
        m_server.log.call(requestName(), 0,
                          phase() == Phase::ReadingBody
                              ? u"closed 408: body not received in time"_s
                              : u"closed 408: headers not received in time"_s);
        return closeNow();
    }
    if (ec == http::error::end_of_stream || ec == net::error::eof ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset ||
        ec == net::error::bad_descriptor || ec == http::error::partial_message ||
        ec == net::ssl::error::stream_truncated)
        return closeNow();
    if (ec == http::error::body_limit)
        return refuse(
            413, rpc::kInvalidRequest,
            u"Requisição maior que o limite de %1 bytes."_s.arg(m_server.options.bodyLimit), true,
            u"body over the limit"_s);
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        return refuse(431, rpc::kInvalidRequest,
                      u"Linha de requisição ou cabeçalhos maiores que o limite de %1 bytes."_s.arg(
                          m_server.options.headerLimit),
                      true, u"headers over the limit"_s);
    refuse(400, rpc::kInvalidRequest, u"Requisição HTTP inválida (status 400)."_s, true,
           QString::fromStdString(ec.message()));
}

template <class Stream>
void HttpConnection<Stream>::refuse(int status, int code, const QString &message, bool thenClose,
                                    const QString &what) {
    // The log line has to come before send(), which drops the parser that requestName() reads.
    // what goes to the log alone, message to the client alone.
    m_server.log.call(requestName(), 0, u"refused "_s + QString::number(status) + u": "_s + what);
    send(jsonAnswer(status, code, message), thenClose);
}

// A request that comes whole while the server stops, or whose call had
// not begun when the stop came: nothing of it was done, so the client may
// send it again, to this server once restarted or to another one.
template <class Stream> void HttpConnection<Stream>::refuseStopping() {
    refuse(503, rpc::kInternalError,
           u"O servidor de aplicação está encerrando; a requisição não foi executada. "
           "Tente novamente em instantes."_s,
           true, u"server stopping"_s);
}

template <class Stream> void HttpConnection<Stream>::onRequest() {
    tcp().expires_never();
    const auto &request = m_parser->get();
    m_keepAlive = request.keep_alive();
    std::string_view target = request.target();
    target = target.substr(0, target.find('?'));
    const bool isPost = request.method() == http::verb::post;
    if (m_server.stopping)
        return refuseStopping();

    if (target == "/health") {
        if (request.method() != http::verb::get) {
            Answer answer =
                jsonAnswer(405, rpc::kInvalidRequest, u"Use GET para consultar /health."_s);
            answer.headers.emplace_back(http::field::allow, "GET");
            return send(std::move(answer), false);
        }
        return serveHealth();
    }
    const bool objectPath =
        target.size() > 1 && target.front() == '/' && target.find('/', 1) == std::string_view::npos;
    const QString name =
        objectPath ? QString::fromUtf8(target.data() + 1, qsizetype(target.size() - 1)) : QString();
    if (objectPath && isPost) {
        if (!m_server.options.token.isEmpty() &&
            !sameSecret(request[kNetworkKeyField], m_server.expectedNetworkKey)) {
            m_server.log.call(name, 0, u"refused 401: missing or wrong network key"_s);
            return send(jsonAnswer(401, rpc::kUnauthorized,
                                   u"Acesso não autorizado: chave de rede (X-Pla-Network-Key) "
                                   "ausente ou inválida. O token_file da seção [server] do "
                                   "cliente deve guardar a mesma chave que o token_file do "
                                   "servidor."_s),
                        false);
        }
        if (const RemoteObject *object = m_server.objects.find(name)) {
            if (request.count(kIdempotencyKeyField) > 1)
                return refuse(400, rpc::kInvalidRequest,
                              u"Requisição HTTP inválida: mais de um Idempotency-Key."_s, false,
                              u"two Idempotency-Key fields"_s);
            const std::string_view key = request[kIdempotencyKeyField];
            const bool given = request.count(kIdempotencyKeyField) == 1;
            if (given && (key.empty() || !validIdempotencyKey(key)))
                return refuse(400, rpc::kInvalidRequest,
                              u"Requisição HTTP inválida: Idempotency-Key deve ter de 1 a %1 "
                              "letras, dígitos ou os sinais - _ . :"_s.arg(kMaxIdempotencyKey),
                              false, u"malformed Idempotency-Key"_s);
            RequestFacts facts;
            facts.idempotencyKey = QString::fromLatin1(key.data(), qsizetype(key.size()));
            facts.sessionToken = std::string(bearerToken(request[http::field::authorization]));
            facts.clientAddress = clientAddress(address(), request["X-Forwarded-For"],
                                                m_server.options.trustedProxies);
            return serveRpc(*object, std::move(facts));
        }
        m_server.log.call(fromStd(target, kMaxEchoedPath), 0, u"refused 404: no such object"_s);
        return send(jsonAnswer(404, rpc::kMethodNotFound,
                               u"Objeto remoto não encontrado: "_s +
                                   fromStd(target.substr(1), kMaxEchoedPath) + u'.'),
                    false);
    }
    if (objectPath && m_server.objects.find(name)) {
        Answer answer = jsonAnswer(
            405, rpc::kInvalidRequest,
            u"Método HTTP não permitido em /%1: use POST com um corpo JSON-RPC 2.0, por exemplo "
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetQtdeDias\",\"params\":[]}."_s.arg(name));
        answer.headers.emplace_back(http::field::allow, "POST");
        m_server.log.call(requestName(), 0, u"refused 405"_s);
        return send(std::move(answer), false);
    }
    m_server.log.call(requestName(), 0, u"refused 404"_s);
    send(jsonAnswer(404, rpc::kMethodNotFound,
                    u"Caminho não encontrado: "_s + fromStd(target, kMaxEchoedPath) + u'.'),
         false);
}

template <class Stream>
void HttpConnection<Stream>::serveRpc(const RemoteObject &object, RequestFacts facts) {
    setPhase(Phase::Working);
    // The connection's I/O context keeps running (through a stop) until
    // the call is answered.
    auto work = net::make_work_guard(m_context);
    const DatabaseWorkers::Work weight = object.mayCallHeavyMethod(m_parser->get().body())
                                             ? DatabaseWorkers::Work::Heavy
                                             : DatabaseWorkers::Work::Ordinary;
    try {
        m_server.workers.post(
            [self = self(), &object, work, facts = std::move(facts),
             body = std::move(m_parser->get().body())](CallContext &worker) {
                if (self->m_server.stopping) // not begun: refused, not run
                    return net::post(self->executor(), [self] { self->refuseStopping(); });
                Answer answer;
                try {
                    RequestContext context(worker, facts);
                    ReplyText reply(self->m_server.budget, kReplyRoomWait,
                                    JsonRpcDispatcher::kMaxBatchReplyBytes);
                    self->m_server.dispatcher.handle(object, body, context, reply);
                    if (reply.text().empty()) {
                        answer.status = 204; // notifications only: nothing to answer
                    } else {
                        answer.charged = reply.handOverCharge();
                        answer.body = std::move(reply.text());
                    }
                } catch (const std::exception &e) {
                    self->m_server.log.call(object.name(), 0,
                                            u"error 503: "_s + QString::fromUtf8(e.what()));
                    answer = jsonAnswer(503, rpc::kInternalError, rpc::kInternalMessage);
                }
                self->answerFromWorker(std::move(answer));
            },
            weight);
    } catch (const std::exception &e) {
        m_server.log.call(object.name(), 0, u"error 503: "_s + QString::fromUtf8(e.what()));
        send(jsonAnswer(503, rpc::kInternalError, rpc::kInternalMessage), false);
    }
}

// The check goes through the same workers as the calls, so an "ok" shows that a worker was free to
// take it and that its database connection answered. Failures are logged and successes are not,
// which keeps regular probes out of the log.
template <class Stream> void HttpConnection<Stream>::serveHealth() {
    setPhase(Phase::Working);
    auto work = net::make_work_guard(m_context);
    auto answerWith = [self = self()](Answer answer) {
        net::post(self->executor(), [self, answer = std::move(answer)]() mutable {
            self->send(std::move(answer), false);
        });
    };
    const Answer unavailable{
        503, R"({"status":"error","message":"banco de dados indisponível"})", {}};
    try {
        m_server.workers.post(
            [answerWith, unavailable, work, &log = m_server.log](CallContext &context) {
                try {
                    db::direct::Connection &connection = context.database();
                    if (!connection.ping()) {
                        // The failure is reported to the worker's context first; the exception
                        // then takes the same path to the 503 as an error raised by database()
                        // itself.
                        context.databaseFailed();
                        throw pla::DatabaseError(u"SELECT 1 failed on "_s + connection.describe());
                    }
                    answerWith({200, R"({"status":"ok"})", {}});
                } catch (const std::exception &e) {
                    log.call(u"health"_s, 0, u"error 503: "_s + QString::fromUtf8(e.what()));
                    answerWith(unavailable);
                }
            });
    } catch (const std::exception &e) {
        m_server.log.call(u"health"_s, 0, u"error 503: "_s + QString::fromUtf8(e.what()));
        send(unavailable, false);
    }
}

template <class Stream> void HttpConnection<Stream>::send(Answer answer, bool thenClose) {
    writeResponse(prepareResponse(std::move(answer), thenClose));
}

// Makes m_response of answer; true when the connection closes after it.
template <class Stream>
bool HttpConnection<Stream>::prepareResponse(Answer answer, bool thenClose) {
    // The request's share goes back; the reply holds its own until sent.
    m_charged += answer.charged;
    charge(std::int64_t(answer.body.size()));
    m_response = {};
    m_response.version(m_parser && m_parser->is_header_done() ? m_parser->get().version() : 11);
    m_response.result(unsigned(answer.status));
    if (answer.status != 204) {
        m_response.set(http::field::content_type, kJsonType);
        m_response.body() = std::move(answer.body);
    }
    for (auto &[field, value] : answer.headers)
        m_response.set(field, value);
    const bool close = thenClose || !m_keepAlive || m_server.stopping;
    m_response.keep_alive(!close);
    m_response.prepare_payload();
    m_parser.reset(); // the request's body is no longer needed
    return close;
}

template <class Stream> void HttpConnection<Stream>::writeResponse(bool close) {
    setPhase(Phase::Writing);
    tcp().expires_after(std::chrono::milliseconds(m_server.options.writeTimeoutMs));
    http::async_write(
        m_stream, m_response,
        [self = self(), close](beast::error_code ec, std::size_t) { self->afterWrite(ec, close); });
}

template <class Stream> void HttpConnection<Stream>::afterWrite(beast::error_code ec, bool close) {
    releaseResponse();
    m_head.clear();
    charge(0);
    if (ec)
        return closeNow();
    if (close)
        return lingerClose();
    readNext();
}

// On the worker that ran the call. While the phase is Working the I/O
// thread leaves the connection alone (nothing is read, no deadline runs,
// and no close from outside touches a connection whose call runs), so the
// worker may build the reply and, on plain TCP, send it itself: a reply the
// socket takes whole (replies are small, the socket's buffer much larger)
// reaches the client without waiting for the I/O thread, which only reads
// the next request then. Whatever the socket does not take at once, a
// reply that closes the connection, and TLS, are written by the I/O thread
// as always, under the write deadline: a worker never waits on a client.
template <class Stream> void HttpConnection<Stream>::answerFromWorker(Answer answer) {
    const bool close = prepareResponse(std::move(answer), false);
    if constexpr (!kTls) {
        if (!close) {
            http::response_serializer<http::string_body> head(m_response);
            head.split(true);
            beast::error_code ec;
            while (!ec && !head.is_header_done())
                head.next(ec, [this, &head](beast::error_code &, const auto &buffers) {
                    for (const net::const_buffer part : beast::buffers_range_ref(buffers))
                        m_head.append(static_cast<const char *>(part.data()), part.size());
                    head.consume(beast::buffer_bytes(buffers));
                });
            const std::array<net::const_buffer, 2> reply{net::buffer(m_head),
                                                         net::buffer(m_response.body())};
            const std::size_t total = beast::buffer_bytes(reply);
            std::size_t sent = 0;
            if (!ec)
                sent = tcp().socket().write_some(reply, ec);
            if (ec && ec != net::error::would_block && ec != net::error::try_again)
                return net::post(executor(), [self = self(), ec] { self->afterWrite(ec, false); });
            if (sent == total)
                return net::post(executor(), [self = self()] { self->afterWrite({}, false); });
            beast::buffers_suffix<std::array<net::const_buffer, 2>> rest(reply);
            rest.consume(sent);
            return net::post(executor(), [self = self(), rest] {
                self->setPhase(Phase::Writing);
                self->tcp().expires_after(
                    std::chrono::milliseconds(self->m_server.options.writeTimeoutMs));
                net::async_write(self->m_stream, rest, [self](beast::error_code ec, std::size_t) {
                    self->afterWrite(ec, false);
                });
            });
        }
    }
    net::post(executor(), [self = self(), close] { self->writeResponse(close); });
}

template <class Stream> void HttpConnection<Stream>::lingerClose() {
    setPhase(Phase::Closing);
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_drain = std::make_unique<std::array<char, 16 * 1024>>();
    // This single deadline covers the TLS shutdown and all the draining; drain() does not renew
    // it.
    tcp().expires_after(kLingerTime);
    // Closes the sending side only: the client sees the end of the answer, while this side can go
    // on reading what is still on its way.
    auto halfClose = [](HttpConnection &self) {
        beast::error_code ignored;
        self.tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
        self.drain();
    };
    if constexpr (kTls) {
        if (m_tlsUp) {
            // Only our close_notify goes out: the client's is not waited
            // for, as what it still sends is read below as raw bytes.
            SSL_set_shutdown(m_stream.native_handle(), SSL_RECEIVED_SHUTDOWN);
            m_stream.async_shutdown([self = self(), halfClose](beast::error_code ec) {
                // A truncated stream means that the client closed without its own TLS goodbye; the
                // answer has been written, so the close goes on as usual.
                if (ec && ec != net::ssl::error::stream_truncated)
                    return self->closeNow();
                halfClose(*self);
            });
            return;
        }
    }
    halfClose(*this);
}

// What the client still sends after a refusal, read from the socket and
// dropped, whatever the stream above it.
template <class Stream> void HttpConnection<Stream>::drain() {
    tcp().async_read_some(net::buffer(*m_drain),
                          [self = self()](beast::error_code ec, std::size_t n) {
                              self->m_drained += n;
                              // The client's own close arrives as an error as well, so this is
                              // also the normal end of the loop.
                              if (ec || self->m_drained > kLingerBytes)
                                  return self->closeNow();
                              self->drain();
                          });
}

void HttpServer::Impl::accept() {
    // The new socket is created on this context, so its handlers will run on that thread, while
    // the accept handler itself runs on the control strand.
    net::io_context &context = nextContext();
    acceptor.async_accept(context, [this, &context](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || stopping || !acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors or the like: try again in a moment rather
            // than spin.
            acceptPause.expires_after(std::chrono::milliseconds(50));
            acceptPause.async_wait([this](beast::error_code waitError) {
                if (!waitError && !stopping)
                    accept();
            });
            return;
        }
        admit(context, std::move(socket));
        // The next accept starts only after admit() has returned, so connections are admitted one
        // at a time.
        accept();
    });
}

void HttpServer::Impl::admit(net::io_context &context, tcp::socket socket) {
    beast::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec)
        return; // gone already
    std::string address = peer.address().to_string();
    const std::size_t waiting = socket.available(ec);
    std::shared_ptr<Session> session;
    if (tls)
        session = std::make_shared<HttpConnection<TlsStream>>(*this, context, std::move(socket),
                                                              address, *tls);
    else
        session =
            std::make_shared<HttpConnection<TcpStream>>(*this, context, std::move(socket), address);
    session->creditWaitingBytes(ec ? 0 : waiting);
    std::vector<std::shared_ptr<TrackedConnection>> victims;
    const bool admitted = table.admit(*session, &victims);
    for (const std::shared_ptr<TrackedConnection> &victim : victims) {
        auto closing = std::static_pointer_cast<Session>(victim);
        net::post(closing->executor(), [closing] { closing->closeFor(CloseReason::MakeRoom); });
    }
    if (!admitted) {
        log.call(u"HTTP "_s + QString::fromStdString(address), 0,
                 u"refused 503: connection limit reached"_s);
        net::post(session->executor(), [session] { session->refuseFull(); });
        return;
    }
    net::post(session->executor(), [session] { session->start(); });
}

void HttpServer::Impl::forget(Session &session) {
    if (table.forget(session) && stopping)
        net::post(control, [this] { graceTimer.cancel(); });
}

void HttpServer::Impl::closeSessions(CloseReason reason) {
    for (const std::shared_ptr<TrackedConnection> &open : table.open()) {
        auto session = std::static_pointer_cast<Session>(open);
        net::post(session->executor(), [session, reason] { session->closeFor(reason); });
    }
}

void HttpServer::Impl::beginStop() {
    if (stopping.exchange(true))
        return;
    net::post(control, [this] {
        beast::error_code ignored;
        acceptor.close(ignored);
        acceptPause.cancel();
        keepRunning.clear(); // each context ends once its connections have
        graceTimer.expires_after(std::chrono::milliseconds(options.stopGraceMs));
        graceTimer.async_wait([this](beast::error_code ec) {
            if (!ec)
                closeSessions(CloseReason::StopGraceOver);
        });
        closeSessions(CloseReason::StopBegins);
        if (table.open().empty())
            graceTimer.cancel();
    });
}

HttpServer::HttpServer(HttpOptions options, const ObjectRegistry &objects, DatabaseWorkers &workers,
                       CallLog &log)
    : d(std::make_unique<Impl>(std::move(options), objects, workers, log)) {}

HttpServer::~HttpServer() {
    stop();
}

std::pair<int, int> HttpServer::connectionCaps() const {
    return {d->table.caps().total, d->table.caps().perAddress};
}

namespace {

// Why the listen address could not be taken, in the operator's words.
QString bindFailure(const beast::error_code &ec, quint16 port) {
    if (ec == net::error::address_in_use)
        return u"a porta %1 já está em uso por outro programa; escolha outra porta em listen= "
               "ou encerre o programa que a ocupa"_s.arg(port);
    if (ec == boost::system::errc::address_not_available)
        return u"o endereço não pertence a esta máquina; use um endereço dela (ou 0.0.0.0 para "
               "todos)"_s;
    if (ec == net::error::access_denied)
        return u"sem permissão para a porta %1 (portas abaixo de 1024 exigem privilégio); use "
               "uma porta a partir de 1024"_s.arg(port);
    if (ec == boost::system::errc::address_family_not_supported)
        return u"esta máquina não tem IPv6 para esse endereço"_s;
    return u"endereço de escuta inválido ("_s + QString::fromStdString(ec.message()) + u')';
}

} // namespace

quint16 HttpServer::bind() {
    const QString host = d->options.host;
    beast::error_code ec;
    net::ip::address address;
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        address = net::ip::address_v4::loopback();
    else
        address = net::ip::make_address(host.toStdString(), ec);
    const tcp::endpoint endpoint(address, d->options.port);
    if (!ec)
        d->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        d->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        d->acceptor.bind(endpoint, ec);
    // A large backlog: a burst of clients connecting at once must not see
    // connections dropped.
    if (!ec)
        d->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        beast::error_code ignored;
        d->acceptor.close(ignored);
        throw pla::Exception(u"Não foi possível escutar em %1:%2: %3."_s.arg(d->options.host)
                                 .arg(d->options.port)
                                 .arg(bindFailure(ec, d->options.port)));
    }
    return d->acceptor.local_endpoint().port();
}

void HttpServer::run() {
    // A stop that came before run() has to win, otherwise the server would start after being told
    // to end.
    if (m_stopRequested)
        return;
    net::post(d->control, [this] {
        if (!d->stopping)
            d->accept();
    });
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread runs the first context: four contexts need three
    // extra threads. run() returns when the work guards are gone and the last handler of each
    // context is done.
    for (size_t i = 1; i < d->contexts.size(); ++i)
        threads.emplace_back([this, i] { d->contexts[i]->run(); });
    d->contexts.front()->run();
    for (std::thread &thread : threads)
        thread.join();
}

// Only begins the stop and returns at once; the thread inside run() is the one that waits for the
// calls in flight.
void HttpServer::stop() {
    m_stopRequested = true;
    d->beginStop();
}

} // namespace pla::server
