#pragma once

#include <core/export.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

class QNetworkRequest;

namespace pla {

// Where the menu server lives and how to talk to it.
struct PLA_CORE_EXPORT RpcEndpoint {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    QString objectName;    // the remote object: POST /<objectName>
    QString token;         // bearer token; empty: none sent
    int timeoutMs = 30000; // per call
    // A reply beyond this is refused as soon as it passes it; the largest
    // real packets are far below.
    qint64 maxReplyBytes = qint64(64) * 1024 * 1024;
    // The pause before a call whose answer was lost goes once more: a
    // server restarting, or another one behind the same address, takes it.
    int retryPauseMs = 1000;
    // HTTPS: the server's certificate and name (or IP address) are always
    // verified, against the system's CAs or, when caFile names a PEM file,
    // against the CAs in it only.
    bool tls = false;
    QString caFile;

    QString address() const; // "http://host:port/objectName", "https://..." with tls
};

// Synchronous JSON-RPC 2.0 client over HTTP/1.1 with keep-alive.
//
// call() blocks its caller but runs a local event loop, so the UI thread
// keeps painting (a busy animation stays animated). callStarted and
// callFinished bracket every call for whoever shows that animation, also a
// call that fails. User input waits in the queue until the call ends.
//
// Reentrancy: a call made while another call's loop runs (a timer firing)
// is safe: each call keeps its id, reply, loop and time-out on its own stack
// frame, and the inner call ends first. Not thread-safe: one thread only.
//
// Parameters: QString, TDateTime (sent as ISO text; the null date as null),
// integers, doubles, bool, DataPacket (as its JSON form), null; any other
// type raises ProgrammingError naming the method and the position (from 1).
// Results: qint64 for whole numbers, double for others, QString, bool,
// DataPacket for an object shaped like a packet (DataError when malformed),
// a null QVariant for null, QJsonValue otherwise.
//
// Failures: ServerError with the server's own message for a JSON-RPC error
// object; ConnectionError naming the server's address for a refused
// connection, a time-out, an HTTP failure, a non-JSON answer, a reply
// beyond RpcEndpoint::maxReplyBytes or a reply whose id does not match
// (its requestMayHaveArrived() says whether the server can have run it); over TLS also for a
// certificate refused (with the reason: not from a trusted CA, for another name, expired), a server
// that does not speak TLS, or a machine without Qt's TLS support. A
// certificate that fails verification is never accepted.
class PLA_CORE_EXPORT RpcClient : public QObject {
    Q_OBJECT
public:
    explicit RpcClient(QObject *parent = nullptr);
    explicit RpcClient(RpcEndpoint endpoint, QObject *parent = nullptr);
    ~RpcClient() override;

    const RpcEndpoint &endpoint() const { return m_endpoint; }
    void setEndpoint(const RpcEndpoint &endpoint);

    QVariant call(const QString &method, const QVariantList &params = {});
    // With an idempotency key (sent as the Idempotency-Key header), a call
    // whose answer was lost (the connection failed, or a proxy in front of
    // the server answered 502, 503 or 504) is sent once more, a second
    // later: the server answers a repeated key with the first run's result
    // instead of running it twice. Without a key a request is sent once:
    // Qt's own resending of a request is off.
    QVariant call(const QString &method, const QVariantList &params, const QString &idempotencyKey);

Q_SIGNALS:
    void callStarted(const QString &method);
    void callFinished(const QString &method);

private:
    struct Impl;
    struct Attempt;
    // The headers every call carries; the body and its length are the call's.
    QNetworkRequest buildRequest(const RpcEndpoint &endpoint, const QString &address,
                                 const QString &idempotencyKey);
    Attempt send(const QNetworkRequest &request, const QByteArray &body,
                 const RpcEndpoint &endpoint);
    RpcEndpoint m_endpoint;
    std::unique_ptr<Impl> d;
    qint64 m_nextId = 1;
};

} // namespace pla
