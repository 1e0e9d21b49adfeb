#include "httpserver.h"

#include "calllog.h"
#include "jsonrpc.h"
#include "remoteobject.h"
#include "rpcerror.h"
#include "workerpool.h"

#include <db/database.h>

#include <QSqlQuery>

#include <httplib.h>

#include <chrono>
#include <sys/socket.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

// With a parameter, httplib compresses only exact "application/json":
// this keeps every reply uncompressed whatever the client accepts.
const char *const kJsonType = "application/json; charset=utf-8";

std::string toStd(const QByteArray &bytes) {
    return std::string(bytes.constData(), size_t(bytes.size()));
}

bool sameSecret(const std::string &given, const std::string &expected) {
    // Constant time for equal lengths: no early exit at the first difference.
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < given.size() && i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

} // namespace

struct HttpServer::Impl {
    Impl(HttpOptions o, const ObjectRegistry &objects, DatabaseWorkers &workers, CallLog &log)
        : options(std::move(o))
        , objects(objects)
        , workers(workers)
        , log(log)
        , dispatcher(log)
        , expectedAuthorization("Bearer " + options.token.toStdString()) {}

    void setUp();
    void serveRpc(const httplib::Request &request, httplib::Response &response);
    void serveHealth(httplib::Response &response);
    void fillError(const httplib::Request &request, httplib::Response &response);

    HttpOptions options;
    const ObjectRegistry &objects;
    DatabaseWorkers &workers;
    CallLog &log;
    JsonRpcDispatcher dispatcher;
    std::string expectedAuthorization;
    httplib::Server server;
    int listeningSocket = -1;
};

void HttpServer::Impl::setUp() {
    const size_t threads = size_t(options.connectionThreads);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(10000);
    server.set_keep_alive_timeout(options.keepAliveTimeoutSec);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_payload_max_length(size_t(options.bodyLimit));
    // Our own options in place of httplib's: SO_REUSEADDR only, so that a
    // second server on a port in use fails to start, and the socket is
    // remembered to raise its backlog once bound.
    server.set_socket_options([this](socket_t socket) {
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        listeningSocket = socket;
    });
    server.Post(R"(/([^/]+))",
                [this](const httplib::Request &request, httplib::Response &response) {
                    serveRpc(request, response);
                });
    server.Get("/health", [this](const httplib::Request &, httplib::Response &response) {
        serveHealth(response);
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request &request, httplib::Response &response) {
            fillError(request, response);
            return httplib::Server::HandlerResponse::Handled;
        }));
}

void HttpServer::Impl::serveRpc(const httplib::Request &request, httplib::Response &response) {
    const QString name = QString::fromStdString(request.matches[1].str());
    if (!options.token.isEmpty() &&
        !sameSecret(request.get_header_value("Authorization"), expectedAuthorization)) {
        log.call(name, 0, u"refused 401: missing or wrong bearer token"_s);
        response.status = 401;
        response.set_header("WWW-Authenticate", "Bearer");
        response.set_content(
            toStd(JsonRpcDispatcher::errorReply(
                rpc::kUnauthorized, u"Acesso não autorizado: token ausente ou inválido."_s)),
            kJsonType);
        return;
    }
    const RemoteObject *object = objects.find(name);
    if (!object) {
        response.status = 404;
        log.call(name, 0, u"refused 404: no such object"_s);
        response.set_content(
            toStd(JsonRpcDispatcher::errorReply(rpc::kMethodNotFound,
                                                u"Objeto remoto não encontrado: "_s + name + u'.')),
            kJsonType);
        return;
    }
    const QByteArray body = QByteArray::fromStdString(request.body);
    QByteArray reply;
    try {
        reply = workers.run(
            [&](CallContext &context) { return dispatcher.handle(*object, body, context); });
    } catch (const std::exception &e) {
        log.call(name, 0, u"error 503: "_s + QString::fromUtf8(e.what()));
        response.status = 503;
        response.set_content(
            toStd(JsonRpcDispatcher::errorReply(rpc::kInternalError, rpc::kInternalMessage)),
            kJsonType);
        return;
    }
    if (reply.isEmpty()) {
        response.status = 204; // notifications only: nothing to answer
        return;
    }
    response.set_content(toStd(reply), kJsonType);
}

void HttpServer::Impl::serveHealth(httplib::Response &response) {
    try {
        workers.run([](CallContext &context) {
            db::Connection &connection = context.database();
            QSqlQuery query(connection.database());
            if (!query.exec(u"SELECT 1"_s)) {
                context.databaseFailed();
                connection.fail(query);
            }
        });
        response.set_content(R"({"status":"ok"})", kJsonType);
    } catch (const std::exception &e) {
        log.call(u"health"_s, 0, u"error 503: "_s + QString::fromUtf8(e.what()));
        response.status = 503;
        response.set_content(R"({"status":"error","message":"banco de dados indisponível"})",
                             kJsonType);
    }
}

void HttpServer::Impl::fillError(const httplib::Request &request, httplib::Response &response) {
    if (!response.body.empty())
        return;
    QString message;
    int code = rpc::kInvalidRequest;
    switch (response.status) {
    case 413:
        message = u"Requisição maior que o limite de %1 bytes."_s.arg(options.bodyLimit);
        break;
    case 404:
        code = rpc::kMethodNotFound;
        message = u"Caminho não encontrado: "_s + QString::fromStdString(request.path) + u'.';
        break;
    default:
        message = u"Requisição HTTP inválida (status %1)."_s.arg(response.status);
        break;
    }
    log.call(QString::fromStdString(request.method + ' ' + request.path), 0,
             u"refused "_s + QString::number(response.status));
    response.set_content(toStd(JsonRpcDispatcher::errorReply(code, message)), kJsonType);
}

HttpServer::HttpServer(HttpOptions options, const ObjectRegistry &objects, DatabaseWorkers &workers,
                       CallLog &log)
    : d(std::make_unique<Impl>(std::move(options), objects, workers, log)) {
    d->setUp();
}

HttpServer::~HttpServer() {
    stop();
}

quint16 HttpServer::bind() {
    const std::string host = d->options.host.toStdString();
    int port = d->options.port;
    bool bound = false;
    if (port == 0) {
        port = d->server.bind_to_any_port(host);
        bound = port > 0;
    } else {
        bound = d->server.bind_to_port(host, port);
    }
    if (!bound)
        throw pla::Exception(u"Não foi possível escutar em %1:%2 (endereço inválido ou porta "
                             "em uso)."_s.arg(d->options.host)
                                 .arg(d->options.port));
    // httplib listens with a backlog of 5: a burst of clients connecting at
    // once would see their connections dropped. Listening again on the
    // bound socket raises it.
    if (d->listeningSocket >= 0)
        ::listen(d->listeningSocket, SOMAXCONN);
    return quint16(port);
}

void HttpServer::run() {
    m_running = true;
    if (!m_stopRequested)
        d->server.listen_after_bind();
    m_running = false;
}

void HttpServer::stop() {
    m_stopRequested = true;
    // A stop that comes between run() and the moment the server is really
    // listening would be lost: wait for that moment.
    for (int i = 0; i < 400 && m_running && !d->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    d->server.stop();
}

} // namespace pla::server
