#pragma once

#include <framework/export.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

namespace pla {
class RpcClient;
}

namespace pla::fw {

class TNetConnection;

// The late-bound face of the remote object: calls go by method name with
// positional arguments through the core's JSON-RPC client.
class PLA_FW_EXPORT TAppServer {
public:
    explicit TAppServer(TNetConnection &connection)
        : m_connection(connection) {}
    // Raises ConnectionError naming the server's address when the connection
    // cannot be made, ServerError with the server's own text. A call in
    // flight ends normally even if the connection is closed meanwhile.
    QVariant call(const QString &method, const QVariantList &params = {});
    // The same, under an idempotency key (see RpcClient::call).
    QVariant call(const QString &method, const QVariantList &params,
                  const QString &idempotencyKey);

private:
    TNetConnection &m_connection;
};

// The connection to a remote object on the menu server (ServerName, at
// Host:Port). Connecting runs BeforeConnect, then makes sure the server
// accepts connections. When it does not: with ThrowException a
// ConnectionError is raised; without it Connected() stays false silently,
// and the next call tries again and fails with a ConnectionError naming the
// server's address. Calls show nothing: the caller shows the busy animation.
class PLA_FW_EXPORT TNetConnection : public QObject {
    Q_OBJECT
public:
    explicit TNetConnection(QObject *parent = nullptr);
    ~TNetConnection() override;

    QString ServerName;
    QString Host;
    int Port = 0;
    bool ThrowException = true;
    int ConnectTimeoutMs = 5000;
    std::function<void(TNetConnection &)> BeforeConnect;

    void SetConnected(bool connected);
    bool Connected() const { return m_client != nullptr; }
    TAppServer &AppServer() { return m_appServer; }

    // "http://host:port/ServerName", "https://..." with the host's tls setting.
    QString address() const;
    // Why the last connection attempt failed; empty after a success.
    QString lastError() const { return m_lastError; }

private:
    friend class TAppServer;
    // Connects if needed; raises ConnectionError when that fails. Shared, so
    // that a disconnect (a dialog closed by a timer while a call waits) does
    // not delete the client under the call in flight.
    std::shared_ptr<pla::RpcClient> client();
    bool tryConnect();

    std::shared_ptr<pla::RpcClient> m_client;
    TAppServer m_appServer{*this};
    QString m_lastError;
};

} // namespace pla::fw
