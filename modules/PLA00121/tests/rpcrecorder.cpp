#include "rpcrecorder.h"

#include <framework/hostservices.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>
#include <utility>

namespace pla00121::test {

namespace {

const QByteArray kHeaderEnd = QByteArrayLiteral("\r\n\r\n");

// A header of a request head, empty when it has none.
QByteArray headerValue(const QByteArray &head, const QByteArray &lowerCaseName) {
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon >= 0 && line.left(colon).trimmed().toLower() == lowerCaseName) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

qsizetype contentLength(const QByteArray &head) {
    return headerValue(head, "content-length").toLongLong();
}

} // namespace

// One client connection and its own connection to the server. Requests are
// cut from the client's bytes by their Content-Length, recorded and passed
// on whole; the server's bytes go back as they come.
class RpcRecorder::Relay : public QObject {
public:
    Relay(QTcpSocket *client, RpcRecorder *recorder)
        : QObject(recorder)
        , m_recorder(recorder)
        , m_client(client) {
        m_client->setParent(this);
        connect(m_client, &QTcpSocket::readyRead, this, &Relay::clientReadable);
        connect(m_client, &QTcpSocket::disconnected, this, &Relay::closeBoth);
        connect(&m_server, &QTcpSocket::connected, this, &Relay::serverConnected);
        connect(&m_server, &QTcpSocket::readyRead, this, &Relay::serverReadable);
        connect(&m_server, &QTcpSocket::disconnected, this, &Relay::closeBoth);
        connect(&m_server, &QTcpSocket::errorOccurred, this, &Relay::closeBoth);
        m_server.connectToHost(QHostAddress::LocalHost, recorder->m_targetPort);
        m_recorder->m_relays.insert(this);
        clientReadable();
    }
    ~Relay() override { m_recorder->m_relays.remove(this); }

    // Sends the client the end of the stream and waits for its own: the
    // relay ends when the client has closed the connection.
    void closeFromServerSide() {
        m_draining = true;
        connect(m_client, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        m_server.abort();
        m_client->flush();
        ::shutdown(int(m_client->socketDescriptor()), SHUT_WR);
    }

private:
    void clientReadable() {
        m_pending += m_client->readAll();
        for (;;) {
            const qsizetype headEnd = m_pending.indexOf(kHeaderEnd);
            if (headEnd < 0) {
                return;
            }
            const qsizetype bodyStart = headEnd + kHeaderEnd.size();
            const qsizetype length = contentLength(m_pending.left(headEnd));
            if (m_pending.size() < bodyStart + length) {
                return;
            }
            switch (m_recorder->record(m_pending.left(headEnd), m_pending.mid(bodyStart, length))) {
            case Fate::Lost:
                m_loseAnswer = true;
                break;
            case Fate::Rewritten:
                m_rewriteAnswer = true;
                break;
            case Fate::Passed:
                break;
            }
            toServer(m_pending.left(bodyStart + length));
            m_pending.remove(0, bodyStart + length);
        }
    }

    void toServer(const QByteArray &bytes) {
        if (m_server.state() == QAbstractSocket::ConnectedState) {
            m_server.write(bytes);
        } else {
            m_unsent += bytes;
        }
    }

    void serverConnected() {
        m_server.write(m_unsent);
        m_unsent.clear();
    }

    void serverReadable() {
        if (m_loseAnswer) {
            m_loseAnswer = false;
            m_server.readAll();
            if (auto beforeLosing = std::exchange(m_recorder->m_beforeLosing, {})) {
                beforeLosing();
            }
            m_closing = true;
            m_client->abort();
            m_server.abort();
            deleteLater();
            return;
        }
        if (m_rewriteAnswer) {
            rewriteAnswer();
            return;
        }
        m_client->write(m_server.readAll());
    }

    // Holds the answer until it is whole, then sends it rewritten.
    void rewriteAnswer() {
        m_answer += m_server.readAll();
        const qsizetype headEnd = m_answer.indexOf(kHeaderEnd);
        if (headEnd < 0) {
            return;
        }
        const QByteArray head = m_answer.left(headEnd);
        const qsizetype bodyStart = headEnd + kHeaderEnd.size();
        const qsizetype length = contentLength(head);
        if (m_answer.size() < bodyStart + length) {
            return;
        }
        const QByteArray body =
            std::exchange(m_recorder->m_rewrite, {})(m_answer.mid(bodyStart, length));
        QByteArray rewritten;
        for (const QByteArray &line : head.split('\n')) {
            if (!line.toLower().startsWith("content-length:")) {
                rewritten += line + '\n';
            }
        }
        rewritten += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        m_client->write(rewritten + m_answer.mid(bodyStart + length));
        m_answer.clear();
        m_rewriteAnswer = false;
    }

    void closeBoth() {
        if (m_closing || m_draining) {
            return;
        }
        m_closing = true;
        if (m_server.bytesAvailable() > 0) {
            serverReadable();
        }
        m_client->disconnectFromHost(); // after what is still to be written
        m_server.abort();
        deleteLater();
    }

    RpcRecorder *m_recorder;
    QTcpSocket *m_client;
    QTcpSocket m_server;
    QByteArray m_pending; // client bytes not yet a whole request
    QByteArray m_unsent;  // requests waiting for the server connection
    bool m_closing = false;
    bool m_loseAnswer = false;
    bool m_rewriteAnswer = false;
    QByteArray m_answer;     // the server's answer to rewrite, until it is whole
    bool m_draining = false; // closed from the server's side, the client's end awaited
};

RpcRecorder::RpcRecorder(quint16 targetPort, QObject *parent)
    : QObject(parent)
    , m_targetPort(targetPort) {
    if (!m_listener.listen(QHostAddress::LocalHost, 0)) {
        qFatal("the recorder found no free loopback port");
    }
    m_port = m_listener.serverPort();
    connect(&m_listener, &QTcpServer::newConnection, this, &RpcRecorder::accept);
}

RpcRecorder::~RpcRecorder() {
    // Before m_relays goes: each relay takes itself out of it.
    const QSet<Relay *> relays = m_relays;
    qDeleteAll(relays);
}

void RpcRecorder::refuseConnectionsFor(int ms) {
    refuseConnections();
    QTimer::singleShot(ms, this, &RpcRecorder::acceptConnections);
}

void RpcRecorder::acceptConnections() {
    if (!m_listener.isListening() && !m_listener.listen(QHostAddress::LocalHost, m_port)) {
        qFatal("the recorder could not listen again on its port");
    }
}

void RpcRecorder::closeClientConnections() {
    for (Relay *relay : std::as_const(m_relays)) {
        relay->closeFromServerSide();
    }
}

QList<QJsonArray> RpcRecorder::calls(const QString &method) const {
    QList<QJsonArray> params;
    for (const Call &call : m_calls) {
        if (call.method == method) {
            params << call.params;
        }
    }
    return params;
}

void RpcRecorder::accept() {
    while (QTcpSocket *client = m_listener.nextPendingConnection()) {
        new Relay(client, this);
    }
}

RpcRecorder::Fate RpcRecorder::record(const QByteArray &head, const QByteArray &body) {
    // A body that is no JSON-RPC request is kept as a call without a method.
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    m_calls << Call{request.value(QLatin1String("method")).toString(),
                    request.value(QLatin1String("params")).toArray(),
                    QString::fromLatin1(headerValue(head, "idempotency-key"))};
    const QString &method = m_calls.last().method;
    if (!m_loseAnswerTo.isEmpty() && method == m_loseAnswerTo) {
        m_loseAnswerTo.clear();
        return Fate::Lost;
    }
    if (!m_rewriteAnswerTo.isEmpty() && method == m_rewriteAnswerTo) {
        m_rewriteAnswerTo.clear();
        return Fate::Rewritten;
    }
    return Fate::Passed;
}

ServerPortRedirect::ServerPortRedirect(quint16 port)
    : m_previous(pla::fw::HostContext::instance().serverPort) {
    pla::fw::HostContext::instance().serverPort = port;
}

ServerPortRedirect::~ServerPortRedirect() {
    pla::fw::HostContext::instance().serverPort = m_previous;
}

} // namespace pla00121::test
