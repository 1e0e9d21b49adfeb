#pragma once

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <functional>

namespace pla00121::test {

// A recording proxy between the dialog and the menu server, so that a test
// sees the arguments the dialog really sent (the server's log names only
// the method). It listens on a free loopback port, passes each HTTP request
// on to the server's port unchanged and the server's reply back, and keeps
// the JSON-RPC request of each (method and params) in the order they came.
//
//     RpcRecorder recorder(DemoEnvironment::instance().port());
//     ServerPortRedirect redirect(recorder.port());
//     auto opened = openDialog(...);
//     ... recorder.calls(u"GetCardOrigem"_s) ...
//
// Each connection to the recorder gets its own connection to the server;
// when either side closes, so does the other. A server that is down shows
// as a connection closed without a reply (not as a refused one).
class RpcRecorder : public QObject {
public:
    struct Call {
        QString method;
        QJsonArray params;
        QString idempotencyKey; // the header, empty without one
    };

    explicit RpcRecorder(quint16 targetPort, QObject *parent = nullptr);
    ~RpcRecorder() override;

    quint16 port() const { return m_port; }

    // Every request passed on so far, in order.
    const QList<Call> &calls() const { return m_calls; }
    // The params of every call of method, in order.
    QList<QJsonArray> calls(const QString &method) const;
    void clear() { m_calls.clear(); }

    // Connections accepted from now on go to another server port.
    void setTargetPort(quint16 port) { m_targetPort = port; }
    // Refuses connections for a moment, as a server restarting does, or
    // until told otherwise.
    void refuseConnectionsFor(int ms);
    void refuseConnections() { m_listener.close(); }
    void acceptConnections();
    bool acceptsConnections() const { return m_listener.isListening(); }
    // Closes every client connection from the server's side, as a server
    // that goes away does. openConnections() falls to 0 as each client
    // sees it and closes its own end: from then on a call opens a new one.
    void closeClientConnections();
    int openConnections() const { return int(m_relays.size()); }
    // The server's next answer to a call of method is lost: when its first
    // bytes come, beforeLosing runs (it may kill that server), then the
    // client's connection is cut without them. Once.
    void loseNextAnswerTo(const QString &method, std::function<void()> beforeLosing) {
        m_loseAnswerTo = method;
        m_beforeLosing = std::move(beforeLosing);
    }
    // The body of the server's next answer to a call of method reaches the
    // client as rewrite makes it (its Content-Length set to fit). Once.
    void rewriteNextAnswerTo(const QString &method,
                             std::function<QByteArray(const QByteArray &)> rewrite) {
        m_rewriteAnswerTo = method;
        m_rewrite = std::move(rewrite);
    }

private:
    class Relay;
    friend class Relay;
    void accept();
    enum class Fate { Passed, Lost, Rewritten };
    // What becomes of this request's answer.
    Fate record(const QByteArray &head, const QByteArray &body);

    quint16 m_targetPort;
    quint16 m_port = 0; // the recorder's own, also while it refuses
    QString m_loseAnswerTo;
    std::function<void()> m_beforeLosing;
    QString m_rewriteAnswerTo;
    std::function<QByteArray(const QByteArray &)> m_rewrite;
    QTcpServer m_listener;
    QList<Call> m_calls;
    QSet<Relay *> m_relays;
};

// Points the host context's server port at another port (a recorder's)
// while it lives; the dialogs opened meanwhile talk to that port.
class ServerPortRedirect {
public:
    explicit ServerPortRedirect(quint16 port);
    ~ServerPortRedirect();
    ServerPortRedirect(const ServerPortRedirect &) = delete;
    ServerPortRedirect &operator=(const ServerPortRedirect &) = delete;

private:
    quint16 m_previous;
};

} // namespace pla00121::test
