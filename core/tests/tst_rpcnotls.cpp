// The RPC client on a machine where Qt has no TLS: an HTTPS endpoint fails
// at once with a message that says so, naming the server's address. The
// process runs on Qt's certificate-only backend, which cannot open a TLS
// connection, as a machine without the OpenSSL backend would.
#include <core/exceptions.h>
#include <core/rpcclient.h>

#include <QCoreApplication>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

class TestRpcWithoutTls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void httpsEndpointSaysTlsIsMissing() {
        if (QSslSocket::activeBackend() != u"cert-only"_s)
            QSKIP("Qt's certificate-only TLS backend is not installed here");
        QVERIFY(!QSslSocket::supportsSsl());
        // Something listens, so a failure cannot come from the connection.
        QTcpServer listening;
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        pla::RpcEndpoint endpoint;
        endpoint.port = listening.serverPort();
        endpoint.objectName = u"Pla00121.rdmImpTP"_s;
        endpoint.tls = true;
        endpoint.timeoutMs = 3000;
        pla::RpcClient client(endpoint);
        try {
            client.call(u"GetQtdeDias"_s);
            QFAIL("the call went through without TLS");
        } catch (const pla::ConnectionError &e) {
            QCOMPARE(e.message(),
                     u"Não foi possível conectar ao servidor de aplicação em "
                     "https://127.0.0.1:%1/Pla00121.rdmImpTP: este computador não tem suporte a "
                     "TLS (falta ao Qt o seu módulo de TLS ou a biblioteca OpenSSL); instale-os "
                     "para falar HTTPS com o servidor."_s.arg(endpoint.port));
        }
    }
};

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // Before anything touches TLS: the backend is chosen once per process.
    QSslSocket::setActiveBackend(u"cert-only"_s);
    TestRpcWithoutTls test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rpcnotls.moc"
