#include <framework/netconnection.h>

#include <framework/hostservices.h>

#include <core/exceptions.h>
#include <core/rpcclient.h>
#include <core/signin.h>

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace pla::fw {

namespace {

// The host part of Host, which may be given as a URL ("http://host:port").
QString hostName(const QString &host) {
    // A port written in the URL is dropped here; the Port member alone decides which one is used.
    if (host.contains(QStringLiteral("://")))
        return QUrl(host).host();
    return host.trimmed();
}

// Why a connection attempt failed, in the user's words.
QString describeSocketError(QAbstractSocket::SocketError error, const QString &qtText) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("conexão recusada");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("servidor não encontrado");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("tempo esgotado");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("falha de rede");
    default:
        return qtText;
    }
}

// Whether something accepts connections at host:port, waiting in a local
// event loop so that the busy animation keeps turning. Empty on success,
// else the reason.
QString probe(const QString &host, int port, int timeoutMs) {
    QTcpSocket socket;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QString failure;
    QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop,
                     [&](QAbstractSocket::SocketError error) {
                         failure = describeSocketError(error, socket.errorString());
                         loop.quit();
                     });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        failure = QStringLiteral("tempo esgotado após %1 ms").arg(timeoutMs);
        loop.quit();
    });
    timer.start(timeoutMs);
    socket.connectToHost(host, quint16(port));
    // A socket that settles during connectToHost has already emitted its signal, and quit() has no
    // effect on a loop not yet running; entering exec then would wait for the timer. User input is
    // held back, so no click or key is handled in the middle of the probe.
    if (socket.state() != QAbstractSocket::ConnectedState && failure.isEmpty())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Covers a loop that ended without any of the handlers above, for example because the
    // application is quitting.
    if (failure.isEmpty() && socket.state() != QAbstractSocket::ConnectedState)
        failure = describeSocketError(socket.error(), socket.errorString());
    socket.abort();
    return failure;
}

// The host's current session on the client (it changes on a new sign-in).
void useSession(pla::RpcClient &client, const QString &token) {
    if (client.endpoint().token == token)
        return;
    pla::RpcEndpoint endpoint = client.endpoint();
    endpoint.token = token;
    client.setEndpoint(endpoint);
}

} // namespace

QVariant TAppServer::call(const QString &method, const QVariantList &params) {
    return call(method, params, QString());
}

QVariant TAppServer::call(const QString &method, const QVariantList &params,
                          const QString &idempotencyKey) {
    // Nothing of the connection is touched after the call: it may be gone.
    const std::shared_ptr<pla::RpcClient> client = m_connection.client();
    const HostContext &context = HostContext::instance();
    useSession(*client, context.sessionToken);
    try {
        return client->call(method, params, idempotencyKey);
    } catch (const pla::ServerError &e) {
        // The session ended (expired, or signed out elsewhere): once the
        // host has signed in again, the same call goes again, an import
        // under the same idempotency key, so it never runs twice.
        if (e.code() != pla::servercode::kSessionRequired || !context.renewSession ||
            !context.renewSession(e.message()))
            throw;
        useSession(*client, HostContext::instance().sessionToken);
        return client->call(method, params, idempotencyKey);
    }
}

TNetConnection::TNetConnection(QObject *parent)
    : QObject(parent) {}

TNetConnection::~TNetConnection() = default;

QString TNetConnection::address() const {
    const QString scheme =
        HostContext::instance().serverTls ? QStringLiteral("https") : QStringLiteral("http");
    return QStringLiteral("%1://%2:%3/%4").arg(scheme, hostName(Host)).arg(Port).arg(ServerName);
}

void TNetConnection::SetConnected(bool connected) {
    if (!connected) {
        m_client.reset();
        return;
    }
    if (m_client)
        return;
    if (!tryConnect() && ThrowException)
        throw pla::ConnectionError(m_lastError, false); // only the probe was sent
}

bool TNetConnection::tryConnect() {
    if (BeforeConnect)
        BeforeConnect(*this);
    const QString host = hostName(Host);
    QString reason;
    if (host.isEmpty() || Port <= 0 || Port > 65535)
        reason = QStringLiteral("endereço do servidor não configurado");
    else
        reason = probe(host, Port, ConnectTimeoutMs);
    if (!reason.isEmpty()) {
        m_lastError =
            QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1: %2.")
                .arg(address(), reason);
        return false;
    }
    pla::RpcEndpoint endpoint = HostContext::instance().serverEndpoint();
    endpoint.host = host;
    endpoint.port = quint16(Port);
    endpoint.objectName = ServerName;
    m_client = std::make_shared<pla::RpcClient>(endpoint);
    m_lastError.clear();
    return true;
}

std::shared_ptr<pla::RpcClient> TNetConnection::client() {
    // A connection that failed quietly (ThrowException false) is tried again
    // here, and its failure is not quiet any more.
    if (!m_client && !tryConnect())
        throw pla::ConnectionError(m_lastError, false);
    return m_client;
}

} // namespace pla::fw
