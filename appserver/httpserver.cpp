#include "httpserver.h"

#include "calllog.h"
#include "jsonrpc.h"
#include "remoteobject.h"
#include "rpcerror.h"
#include "workerpool.h"

#include <db/direct/connection.h>
#include <db/schema.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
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
using TlsStream = net::ssl::stream<beast::tcp_stream>;

const char *const kJsonType = "application/json; charset=utf-8";
constexpr std::size_t kReadBufferLimit = 64 * 1024;
// After a refusal the rest of what the client sends is read and dropped
// for a moment, so that closing does not reset the connection before the
// client has read the answer.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;
constexpr int kMaxEchoedPath = 100;
// A connection is closed to make room only after this long idle or
// sending its request: a client between two calls, or whose request is on
// its way, keeps its connection; one that trickles does not.
constexpr auto kMinAgeToEvict = std::chrono::seconds(1);

// A client's name for one import, so that a retry after a lost answer gets
// the first run's answer instead of a second import.
constexpr std::string_view kIdempotencyKeyField = "Idempotency-Key";
constexpr int kMaxIdempotencyKey = db::kIdempotencyKeyLength;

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
    for (size_t i = 0; i < given.size() && i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

std::string toStd(const QByteArray &bytes) {
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QString fromStd(std::string_view text, int limit) {
    const QString all = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return all.size() > limit ? all.left(limit) + u"..."_s : all;
}

std::int64_t nowTicks() {
    return Clock::now().time_since_epoch().count();
}

// What a connection is doing, for picking one to close when the server is
// full: an idle or closing one first, then the one that has been sending
// its request the longest; never one whose call runs or whose reply goes.
enum class Phase { Handshake, Idle, ReadingHeader, ReadingBody, Working, Writing, Closing };

struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<http::field, std::string>> headers;
};

Answer jsonAnswer(int status, int code, const QString &message) {
    return {status, toStd(JsonRpcDispatcher::errorReply(code, message)), {}};
}

// TLS 1.2 or later with OpenSSL's default ciphers, from PEM text that the
// settings have checked already.
std::unique_ptr<net::ssl::context> makeTlsContext(const HttpOptions &options) {
    if (options.tlsCertificatePem.isEmpty())
        return nullptr;
    auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    try {
        context->set_options(net::ssl::context::default_workarounds |
                             net::ssl::context::no_compression | net::ssl::context::single_dh_use);
        SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
        // An idle connection gives its read and write buffers back.
        SSL_CTX_set_mode(context->native_handle(), SSL_MODE_RELEASE_BUFFERS);
        context->set_password_callback(
            [](std::size_t, net::ssl::context::password_purpose) { return std::string(); });
        context->use_certificate_chain(net::buffer(options.tlsCertificatePem.constData(),
                                                   size_t(options.tlsCertificatePem.size())));
        context->use_private_key(
            net::buffer(options.tlsKeyPem.constData(), size_t(options.tlsKeyPem.size())),
            net::ssl::context::pem);
    } catch (const boost::system::system_error &e) {
        throw pla::Exception(u"Certificado ou chave TLS recusados pelo OpenSSL: "_s +
                             QString::fromStdString(e.code().message()) + u'.');
    }
    return context;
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
        , expectedAuthorization("Bearer " + options.token.toStdString())
        , tls(makeTlsContext(options))
        , contexts(makeContexts(options.ioThreads))
        , control(net::make_strand(*contexts.front()))
        , acceptor(control)
        , acceptPause(control)
        , graceTimer(control) {
        for (auto &context : contexts)
            keepRunning.push_back(net::make_work_guard(*context));
    }

    static HttpOptions resolved(HttpOptions options) {
        if (options.maxConnectionsPerAddress <= 0)
            options.maxConnectionsPerAddress = std::max(1, options.maxConnections / 2);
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
    void closeSessions(bool evenBusy);
    void forget(Session *session);
    // Under m_mutex: a connection to close to make room, or null.
    std::shared_ptr<Session> pickVictim(const std::string *address);
    void release(Session &session);

    HttpOptions options;
    const ObjectRegistry &objects;
    DatabaseWorkers &workers;
    CallLog &log;
    JsonRpcDispatcher dispatcher;
    std::string expectedAuthorization;
    std::unique_ptr<net::ssl::context> tls; // null: plain HTTP
    std::atomic<bool> stopping{false};

    // Open connections. Declared before the I/O contexts: handlers still
    // queued there when they go hold sessions, which unregister here.
    std::mutex mutex;
    std::unordered_set<Session *> sessions;
    std::map<std::string, int> perAddress;
    int counted = 0;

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
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer::Impl &server, net::io_context &context, std::string address)
        : m_server(server)
        , m_context(context)
        , m_address(std::move(address)) {}
    virtual ~Session() { m_server.forget(this); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const std::string &address() const { return m_address; }
    Phase phase() const { return m_phase; }
    std::int64_t since() const { return m_since; }
    bool counted = false; // guarded by the server's mutex

    virtual void start() = 0;
    // Answers 503 and closes: the server is full.
    virtual void refuseFull() = 0;
    // On the session's executor.
    virtual void closeUnlessBusy(bool evenBusy) = 0;
    auto executor() { return m_context.get_executor(); }

protected:
    void setPhase(Phase phase) {
        m_phase = phase;
        m_since = nowTicks();
    }

    HttpServer::Impl &m_server;
    net::io_context &m_context;
    std::string m_address;
    std::atomic<Phase> m_phase{Phase::Idle};
    std::atomic<std::int64_t> m_since{nowTicks()};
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
        , m_stream(std::move(socket))
        , m_buffer(kReadBufferLimit) {}
    HttpConnection(HttpServer::Impl &server, net::io_context &context, tcp::socket socket,
                   std::string address, net::ssl::context &tls) requires(kTls)
        : Session(server, context, std::move(address))
        , m_stream(std::move(socket), tls)
        , m_buffer(kReadBufferLimit) {}

    void start() override {
        if constexpr (kTls)
            handshake([](HttpConnection &self) { self.readNext(); });
        else
            readNext();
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
    void closeUnlessBusy(bool evenBusy) override {
        const Phase phase = m_phase;
        if (evenBusy || (phase != Phase::Working && phase != Phase::Writing))
            closeNow();
    }

private:
    std::shared_ptr<HttpConnection> self() {
        return std::static_pointer_cast<HttpConnection>(shared_from_this());
    }
    beast::tcp_stream &tcp() { return beast::get_lowest_layer(m_stream); }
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
    void readBody();
    void onRequest();
    void failRead(beast::error_code ec);
    void serveRpc(const RemoteObject &object, QString idempotencyKey);
    void serveHealth();
    void send(Answer answer, bool thenClose);
    void lingerClose();
    void drain();
    void refuse(int status, int code, const QString &message, bool thenClose, const QString &what);
    QString requestName() const;

    Stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::response<http::string_body> m_response;
    bool m_keepAlive = true;
    bool m_tlsUp = false; // the handshake is done: closing says so in TLS
    std::unique_ptr<std::array<char, 16 * 1024>> m_drain;
    std::size_t m_drained = 0;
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
                self->m_server.log.call(u"TLS "_s + QString::fromStdString(self->m_address), 0,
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
                            u"TLS "_s + QString::fromStdString(self->m_address), 0,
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
    m_server.log.call(u"HTTP "_s + QString::fromStdString(m_address), 0,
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
    if (m_server.stopping) {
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

template <class Stream> void HttpConnection<Stream>::readHeader() {
    setPhase(Phase::ReadingHeader);
    tcp().expires_after(std::chrono::milliseconds(m_server.options.headerTimeoutMs));
    http::async_read_header(
        m_stream, m_buffer, *m_parser,
        [self = self()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
}

template <class Stream> void HttpConnection<Stream>::onHeader(beast::error_code ec) {
    if (ec)
        return failRead(ec);
    const auto &request = m_parser->get();
    // Two lengths, even equal ones, or a list of them: a proxy in front may
    // have taken another one than this server (request smuggling).
    if (request.count(http::field::content_length) > 1 ||
        request[http::field::content_length].find(',') != std::string_view::npos)
        return refuse(400, rpc::kInvalidRequest,
                      u"Requisição HTTP inválida: mais de um Content-Length."_s, true,
                      u"two Content-Length fields"_s);
    if (!m_parser->is_done() && beast::iequals(request[http::field::expect], "100-continue")) {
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
        return u"HTTP "_s + QString::fromStdString(m_address);
    const auto &request = m_parser->get();
    return fromStd(request.method_string(), 20) + u' ' + fromStd(request.target(), kMaxEchoedPath);
}

template <class Stream> void HttpConnection<Stream>::failRead(beast::error_code ec) {
    if (ec == beast::error::timeout) {
        // The stream has closed the socket already: nothing can be answered.
        m_server.log.call(requestName(), 0,
                          m_phase == Phase::ReadingBody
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
    m_server.log.call(requestName(), 0, u"refused "_s + QString::number(status) + u": "_s + what);
    send(jsonAnswer(status, code, message), thenClose);
}

template <class Stream> void HttpConnection<Stream>::onRequest() {
    tcp().expires_never();
    const auto &request = m_parser->get();
    m_keepAlive = request.keep_alive();
    std::string_view target = request.target();
    target = target.substr(0, target.find('?'));
    const bool isPost = request.method() == http::verb::post;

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
            !sameSecret(request[http::field::authorization], m_server.expectedAuthorization)) {
            m_server.log.call(name, 0, u"refused 401: missing or wrong bearer token"_s);
            Answer answer = jsonAnswer(401, rpc::kUnauthorized,
                                       u"Acesso não autorizado: token ausente ou inválido. O "
                                       "token_file da seção [server] do cliente deve "
                                       "guardar o mesmo token que o token_file do "
                                       "servidor."_s);
            answer.headers.emplace_back(http::field::www_authenticate, "Bearer");
            return send(std::move(answer), false);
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
            return serveRpc(*object, QString::fromLatin1(key.data(), qsizetype(key.size())));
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
void HttpConnection<Stream>::serveRpc(const RemoteObject &object, QString idempotencyKey) {
    setPhase(Phase::Working);
    // The connection's I/O context keeps running (through a stop) until
    // the call is answered.
    auto work = net::make_work_guard(m_context);
    const DatabaseWorkers::Work weight = object.mayCallHeavyMethod(m_parser->get().body())
                                             ? DatabaseWorkers::Work::Heavy
                                             : DatabaseWorkers::Work::Ordinary;
    try {
        m_server.workers.post(
            [self = self(), &object, work, key = std::move(idempotencyKey),
             body = std::move(m_parser->get().body())](CallContext &worker) {
                Answer answer;
                try {
                    RequestContext context(worker, key);
                    const QByteArray reply =
                        self->m_server.dispatcher.handle(object, body, context);
                    if (reply.isEmpty())
                        answer.status = 204; // notifications only: nothing to answer
                    else
                        answer.body = toStd(reply);
                } catch (const std::exception &e) {
                    self->m_server.log.call(object.name(), 0,
                                            u"error 503: "_s + QString::fromUtf8(e.what()));
                    answer = jsonAnswer(503, rpc::kInternalError, rpc::kInternalMessage);
                }
                net::post(self->executor(), [self, answer = std::move(answer)]() mutable {
                    self->send(std::move(answer), false);
                });
            },
            weight);
    } catch (const std::exception &e) {
        m_server.log.call(object.name(), 0, u"error 503: "_s + QString::fromUtf8(e.what()));
        send(jsonAnswer(503, rpc::kInternalError, rpc::kInternalMessage), false);
    }
}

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
    setPhase(Phase::Writing);
    tcp().expires_after(std::chrono::milliseconds(m_server.options.writeTimeoutMs));
    http::async_write(m_stream, m_response,
                      [self = self(), close](beast::error_code ec, std::size_t) {
                          self->m_response = {};
                          if (ec)
                              return self->closeNow();
                          if (close)
                              return self->lingerClose();
                          self->readNext();
                      });
}

template <class Stream> void HttpConnection<Stream>::lingerClose() {
    setPhase(Phase::Closing);
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_drain = std::make_unique<std::array<char, 16 * 1024>>();
    tcp().expires_after(kLingerTime);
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
                              if (ec || self->m_drained > kLingerBytes)
                                  return self->closeNow();
                              self->drain();
                          });
}

void HttpServer::Impl::accept() {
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
        accept();
    });
}

std::shared_ptr<Session> HttpServer::Impl::pickVictim(const std::string *address) {
    Session *best = nullptr;
    auto rank = [](Phase phase) {
        switch (phase) {
        case Phase::Closing:
            return 0;
        case Phase::Idle:
            return 1;
        case Phase::Handshake:
        case Phase::ReadingHeader:
        case Phase::ReadingBody:
            return 2;
        default:
            return 9;
        }
    };
    const std::int64_t youngest = (Clock::now() - kMinAgeToEvict).time_since_epoch().count();
    for (Session *session : sessions) {
        if (!session->counted || (address && session->address() != *address))
            continue;
        const int r = rank(session->phase());
        if (r == 9 || (r > 0 && session->since() > youngest))
            continue;
        if (!best || r < rank(best->phase()) ||
            (r == rank(best->phase()) && session->since() < best->since()))
            best = session;
    }
    return best ? best->weak_from_this().lock() : nullptr;
}

void HttpServer::Impl::release(Session &session) {
    if (!session.counted)
        return;
    session.counted = false;
    --counted;
    if (--perAddress[session.address()] <= 0)
        perAddress.erase(session.address());
}

void HttpServer::Impl::admit(net::io_context &context, tcp::socket socket) {
    beast::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec)
        return; // gone already
    std::string address = peer.address().to_string();
    std::shared_ptr<Session> session;
    if (tls)
        session = std::make_shared<HttpConnection<TlsStream>>(*this, context, std::move(socket),
                                                              address, *tls);
    else
        session = std::make_shared<HttpConnection<beast::tcp_stream>>(*this, context,
                                                                      std::move(socket), address);
    std::vector<std::shared_ptr<Session>> victims;
    bool admitted = true;
    {
        std::lock_guard lock(mutex);
        auto makeRoom = [&](const std::string *from) {
            std::shared_ptr<Session> victim = pickVictim(from);
            if (!victim)
                return false;
            release(*victim);
            victims.push_back(std::move(victim));
            return true;
        };
        if (counted >= options.maxConnections)
            admitted = makeRoom(&address) || makeRoom(nullptr);
        if (admitted && perAddress[address] >= options.maxConnectionsPerAddress)
            admitted = makeRoom(&address);
        sessions.insert(session.get());
        if (admitted) {
            session->counted = true;
            ++counted;
            ++perAddress[address];
        } else if (perAddress[address] == 0) {
            perAddress.erase(address);
        }
    }
    for (const std::shared_ptr<Session> &victim : victims)
        net::post(victim->executor(), [victim] { victim->closeUnlessBusy(false); });
    if (!admitted) {
        log.call(u"HTTP "_s + QString::fromStdString(address), 0,
                 u"refused 503: connection limit reached"_s);
        net::post(session->executor(), [session] { session->refuseFull(); });
        return;
    }
    net::post(session->executor(), [session] { session->start(); });
}

void HttpServer::Impl::forget(Session *session) {
    bool last = false;
    {
        std::lock_guard lock(mutex);
        release(*session);
        sessions.erase(session);
        last = sessions.empty();
    }
    if (last && stopping)
        net::post(control, [this] { graceTimer.cancel(); });
}

void HttpServer::Impl::closeSessions(bool evenBusy) {
    std::vector<std::shared_ptr<Session>> open;
    {
        std::lock_guard lock(mutex);
        for (Session *session : sessions)
            if (auto alive = session->weak_from_this().lock())
                open.push_back(std::move(alive));
    }
    for (const std::shared_ptr<Session> &session : open)
        net::post(session->executor(), [session, evenBusy] { session->closeUnlessBusy(evenBusy); });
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
                closeSessions(true);
        });
        closeSessions(false);
        std::lock_guard lock(mutex);
        if (sessions.empty())
            graceTimer.cancel();
    });
}

HttpServer::HttpServer(HttpOptions options, const ObjectRegistry &objects, DatabaseWorkers &workers,
                       CallLog &log)
    : d(std::make_unique<Impl>(std::move(options), objects, workers, log)) {}

HttpServer::~HttpServer() {
    stop();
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
    if (m_stopRequested)
        return;
    net::post(d->control, [this] {
        if (!d->stopping)
            d->accept();
    });
    std::vector<std::thread> threads;
    for (size_t i = 1; i < d->contexts.size(); ++i)
        threads.emplace_back([this, i] { d->contexts[i]->run(); });
    d->contexts.front()->run();
    for (std::thread &thread : threads)
        thread.join();
}

void HttpServer::stop() {
    m_stopRequested = true;
    d->beginStop();
}

} // namespace pla::server
