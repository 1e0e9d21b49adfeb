#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <utility>

namespace pla::server {

class CallLog;
class DatabaseWorkers;
class ObjectRegistry;
class Session;
template <class Stream> class HttpConnection;

struct HttpOptions {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    QString token; // the network key every request carries in X-Pla-Network-Key; empty: none
    qint64 bodyLimit = 1024 * 1024;
    int maxConnections = 0;           // open connections; 0: from the machine's file limit
    int keepAliveTimeoutSec = 5;      // an idle connection is closed after this
    int maxConnectionsPerAddress = 0; // 0: half of maxConnections
    // Proxies in front of the server (networks, a single address as /32 or
    // /128): their connections are held to maxConnections only, and their
    // X-Forwarded-For names the client (see clientAddress()).
    QList<std::pair<QHostAddress, int>> trustedProxies;
    int ioThreads = 0;          // 0: from the number of cores, 2 to 4
    int headerTimeoutMs = 5000; // from the first byte to the end of the headers
    int bodyTimeoutMs = 10000;  // from the end of the headers to the end of the body
    int writeTimeoutMs = 10000;
    int stopGraceMs = 3000;      // after stop(), requests on their way get this long to come whole
    int headerLimit = 16 * 1024; // request line and header fields
    // Requests in flight hold at most about this much memory at once
    // (bodies, what is built from them, replies until sent); beyond it a
    // request waits before its body is read, up to bodyTimeoutMs, then 503.
    qint64 memoryBudget = 48 * 1024 * 1024;
    // HTTPS only when given (PEM text, checked by the settings); plain
    // HTTP otherwise.
    QByteArray tlsCertificatePem;
    QByteArray tlsKeyPem;
    int handshakeTimeoutMs = 5000; // from the connection to the end of the TLS handshake
};

// HTTP/1.1 front of the server: POST /<object> carries JSON-RPC 2.0 to the
// database workers, GET /health answers whether the database responds.
// With a certificate it speaks HTTPS only (TLS 1.2 or later): the handshake
// has its own deadline and counts against the caps like any connection,
// and a plain HTTP request on that port is answered 400 and closed.
//
// Connections are asynchronous on a few I/O threads: a slow or idle client
// costs a socket, not a thread. Each phase of a request has its deadline
// (headers, body, reply), the header and body limits hold whatever the
// framing (chunked bodies included), and requests pipelined on one
// connection are answered one after the other in their order. A call is
// handed to the database workers; the worker sends the reply when the
// socket takes it at once (plain TCP), the I/O thread otherwise, and the
// connection resumes reading. The number of open connections is capped,
// in all and per client address (trusted proxies exempt from the latter);
// at a cap the connection that has sent the least in the most time makes
// room, whatever its age, and with every one busy on a call the newcomer
// gets 503 (see ConnectionTable). Nagle is off and replies are never compressed: they
// are small, and compressing costs more than sending.
class HttpServer {
public:
    HttpServer(HttpOptions options, const ObjectRegistry &objects, DatabaseWorkers &workers,
               CallLog &log);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds the listening socket and returns its port; raises pla::Exception.
    quint16 bind();
    // Serves until stop(). Then idle connections close at once, the calls
    // being run finish and are answered, queued calls and requests that
    // come whole within stopGraceMs are answered 503 without being run;
    // after stopGraceMs the other connections are closed.
    void run();
    // From any thread, also before run() has started.
    void stop();
    // The caps in force: open connections in all, and from one address.
    std::pair<int, int> connectionCaps() const;

private:
    friend class Session; // one connection, in httpserver.cpp
    template <class Stream> friend class HttpConnection;
    struct Impl;
    std::unique_ptr<Impl> d;
    std::atomic<bool> m_stopRequested{false};
};

} // namespace pla::server
