#include <framework/hostservices.h>
#include <framework/netconnection.h>

#include <core/exceptions.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace pla::fw;
using namespace Qt::StringLiterals;

namespace {

// A stand-in menu server on 127.0.0.1, in its own thread: it answers every
// JSON-RPC request with {"result": 42}, after a delay if asked, and records
// what it was asked.
class ServerDouble : public QObject {
public:
    struct Request {
        QByteArray path, authorization, networkKey, method;
    };

    explicit ServerDouble(int replyDelayMs = 0)
        : m_replyDelayMs(replyDelayMs) {
        moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            this, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~ServerDouble() override {
        QMetaObject::invokeMethod(
            this, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }
    QList<Request> requests() {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    int connections() {
        QMutexLocker lock(&m_mutex);
        return m_connections;
    }

private:
    void listen() {
        m_server = std::make_unique<QTcpServer>();
        m_server->listen(QHostAddress::LocalHost);
        m_port = m_server->serverPort();
        connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                {
                    QMutexLocker lock(&m_mutex);
                    ++m_connections;
                }
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void serve(QTcpSocket *socket) {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            qsizetype length = 0;
            Request request;
            request.path = lines.value(0).split(' ').value(1);
            for (const QByteArray &line : lines) {
                const qsizetype colon = line.indexOf(':');
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1).trimmed();
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "authorization")
                    request.authorization = value;
                else if (name == "x-pla-network-key")
                    request.networkKey = value;
            }
            if (buffer.size() < headEnd + 4 + length)
                return;
            const QJsonObject call =
                QJsonDocument::fromJson(buffer.mid(headEnd + 4, length)).object();
            buffer.remove(0, headEnd + 4 + length);
            request.method = call.value(u"method"_s).toString().toUtf8();
            {
                QMutexLocker lock(&m_mutex);
                m_requests.append(request);
            }
            const QByteArray body = QJsonDocument(QJsonObject{{u"jsonrpc"_s, u"2.0"_s},
                                                              {u"id"_s, call.value(u"id"_s)},
                                                              {u"result"_s, 42}})
                                        .toJson(QJsonDocument::Compact);
            const QByteArray reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n" + body;
            QTimer::singleShot(m_replyDelayMs, socket, [socket, reply] { socket->write(reply); });
        }
    }

    int m_replyDelayMs;
    QThread m_thread;
    std::unique_ptr<QTcpServer> m_server;
    quint16 m_port = 0;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QMutex m_mutex;
    QList<Request> m_requests;
    int m_connections = 0;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class TestNetConnection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        HostContext::instance().serverToken = u"chave-da-rede"_s;
        HostContext::instance().sessionToken = u"segredo"_s;
        HostContext::instance().rpcTimeoutMs = 5000;
    }

    // BeforeConnect supplies host and port; calls go late-bound to the object.
    void connectsAndCallsByName() {
        ServerDouble server;
        TNetConnection net;
        net.ServerName = u"Pla00121.rdmImpTP"_s;
        net.ThrowException = false;
        int beforeConnect = 0;
        net.BeforeConnect = [&](TNetConnection &c) {
            ++beforeConnect;
            c.Host = u"127.0.0.1"_s;
            c.Port = server.port();
        };
        net.SetConnected(true);
        QVERIFY(net.Connected());
        QCOMPARE(beforeConnect, 1);
        net.SetConnected(true); // already connected: nothing runs again
        QCOMPARE(beforeConnect, 1);

        QCOMPARE(net.AppServer().call(u"GetQtdeDias"_s).toLongLong(), 42);
        const QList<ServerDouble::Request> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).path, QByteArray("/Pla00121.rdmImpTP"));
        QCOMPARE(requests.at(0).method, QByteArray("GetQtdeDias"));
        // The session names the operator; the network key only admits.
        QCOMPARE(requests.at(0).authorization, QByteArray("Bearer segredo"));
        QCOMPARE(requests.at(0).networkKey, QByteArray("chave-da-rede"));

        net.SetConnected(false);
        QVERIFY(!net.Connected());
        net.SetConnected(false); // harmless
    }

    // ThrowException false: no exception at connect, but the first call
    // fails naming the server's address; with it the connect raises.
    void refusedConnection_data() {
        QTest::addColumn<bool>("throwException");
        QTest::newRow("quiet") << false;
        QTest::newRow("raising") << true;
    }
    void refusedConnection() {
        QFETCH(bool, throwException);
        TNetConnection net;
        net.ServerName = u"Pla00121.rdmImpTP"_s;
        net.Host = u"127.0.0.1"_s;
        net.Port = closedPort();
        net.ThrowException = throwException;
        const QString address = u"http://127.0.0.1:%1/Pla00121.rdmImpTP"_s.arg(net.Port);
        const QString expected = u"Não foi possível conectar ao servidor de aplicação em "_s +
                                 address + u": conexão recusada."_s;

        bool raisedAtConnect = false;
        try {
            net.SetConnected(true);
        } catch (const pla::ConnectionError &e) {
            raisedAtConnect = true;
            QCOMPARE(e.message(), expected);
        }
        QCOMPARE(raisedAtConnect, throwException);
        QVERIFY(!net.Connected());

        try {
            net.AppServer().call(u"GetQtdeDias"_s);
            QFAIL("a call on a connection that was never made passed");
        } catch (const pla::ConnectionError &e) {
            QCOMPARE(e.message(), expected);
        }
    }

    // The dialog may close (and disconnect, or go) while a call waits for
    // its answer, from a timer run by the call's own event loop: the call
    // still ends with the server's answer.
    void callOutlivesDisconnect_data() {
        QTest::addColumn<bool>("deleteConnection");
        QTest::newRow("disconnected") << false;
        QTest::newRow("deleted") << true;
    }
    void callOutlivesDisconnect() {
        QFETCH(bool, deleteConnection);
        ServerDouble server(150);
        QPointer<TNetConnection> net = new TNetConnection;
        net->ServerName = u"Pla00121.rdmImpTP"_s;
        net->Host = u"127.0.0.1"_s;
        net->Port = server.port();
        net->SetConnected(true);
        QTimer::singleShot(30, this, [&] {
            if (deleteConnection)
                delete net.data();
            else
                net->SetConnected(false);
        });
        QCOMPARE(net->AppServer().call(u"GetQtdeDias"_s).toLongLong(), 42);
        QCOMPARE(net.isNull(), deleteConnection);
        if (net) {
            QVERIFY(!net->Connected());
            delete net.data();
        }
    }

    // A quiet failure at creation does not stick: once the server is up the
    // next call connects and goes through.
    void callRetriesAfterQuietFailure() {
        ServerDouble server;
        TNetConnection net;
        net.ServerName = u"Pla00121.rdmImpTP"_s;
        net.Host = u"127.0.0.1"_s;
        net.Port = closedPort();
        net.ThrowException = false;
        net.SetConnected(true);
        QVERIFY(!net.Connected());
        net.Port = server.port();
        QCOMPARE(net.AppServer().call(u"GetQtdeDias"_s).toLongLong(), 42);
        QVERIFY(net.Connected());
    }
};

QTEST_GUILESS_MAIN(TestNetConnection)
#include "tst_netconnection.moc"
