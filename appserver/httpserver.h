#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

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
    // Proxies whose X-Forwarded-For names the client (see clientAddress()).
    QStringList trustedProxies;
    qint64 bodyLimit = 1024 * 1024;
    int maxConnections = 128;         // open connections; beyond them 503
    int keepAliveTimeoutSec = 5;      // an idle connection is closed after this
    int maxConnectionsPerAddress = 0; // 0: half of maxConnections
    int ioThreads = 0;                // 0: from the number of cores, 2 to 4
    int headerTimeoutMs = 5000;       // from the first byte to the end of the headers
    int bodyTimeoutMs = 10000;        // from the end of the headers to the end of the body
    int writeTimeoutMs = 10000;
    int stopGraceMs = 3000; // after stop(), calls in flight get this long, then everything closes
    int headerLimit = 16 * 1024; // request line and header fields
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
// handed to the database workers and the connection resumes when it is
// done. The number of open connections is capped, in all and per client
// address; at the cap a connection idle for a second or more, or else the
// one that has been sending its request the longest (a second or more),
// makes room, and with none of those the newcomer gets 503. Nagle is off and replies are never
// compressed: they are small, and compressing costs more than sending.
class HttpServer {
public:
    HttpServer(HttpOptions options, const ObjectRegistry &objects, DatabaseWorkers &workers,
               CallLog &log);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds the listening socket and returns its port; raises pla::Exception.
    quint16 bind();
    // Serves until stop(); the calls in flight finish first (within
    // stopGraceMs for their replies to go out), the other connections are
    // closed at once.
    void run();
    // From any thread, also before run() has started.
    void stop();

private:
    friend class Session; // one connection, in httpserver.cpp
    template <class Stream> friend class HttpConnection;
    struct Impl;
    std::unique_ptr<Impl> d;
    std::atomic<bool> m_stopRequested{false};
};

} // namespace pla::server
