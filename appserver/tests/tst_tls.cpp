// HTTPS end to end: the pla-appserver program with the test's throwaway
// certificates, called by the RPC client and by raw TLS and TCP
// connections: verified calls, refused certificates in the user's words,
// plain HTTP on the HTTPS port and the reverse, handshakes that never end,
// the caps, the limits and SIGTERM over TLS, and bad TLS files at start.
#include "serverfixture.h"
#include "serverprocess.h"
#include "testpki.h"
#include "wire.h"

#include <core/exceptions.h>
#include <core/rpcclient.h>
#include <core/signin.h>

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pla::test;

namespace {

const QString kObject = u"Pla00121.rdmImpTP"_s;
const QByteArray kCall = R"({"jsonrpc":"2.0","id":1,"method":"GetQtdeDias","params":[]})";

QString programPath() {
    return qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-appserver"_s;
}

// A session of ADMIN on the test's server, signed in by initTestCase().
QString g_session;

QByteArray post(const QByteArray &body) {
    return "POST /Pla00121.rdmImpTP HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
           "application/json\r\nAuthorization: Bearer " +
           g_session.toLatin1() + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

QJsonObject rpcError(const QByteArray &body) {
    return QJsonDocument::fromJson(body).object().value(u"error"_s).toObject();
}

// What a client offers: one suite (OpenSSL's name) of one protocol
// version, to see what the server accepts.
struct TlsOffer {
    QSsl::SslProtocol protocol = QSsl::SecureProtocols;
    QString suite; // empty: Qt's defaults
};

// One TLS connection, written and read byte for byte, that trusts the
// test's CA only.
class TlsWire {
public:
    TlsWire(quint16 port, const QString &caFile, const char *from = "127.0.0.1",
            const TlsOffer &offer = {}) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(QSslCertificate::fromPath(caFile));
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        configuration.setProtocol(offer.protocol);
        if (!offer.suite.isEmpty())
            configuration.setCiphers({QSslCipher(offer.suite)});
        m_socket.setSslConfiguration(configuration);
        m_socket.bind(QHostAddress(QString::fromLatin1(from)));
        m_socket.connectToHostEncrypted(u"127.0.0.1"_s, port);
        m_encrypted = m_socket.waitForEncrypted(5000);
    }
    bool encrypted() const { return m_encrypted; }
    QString error() const { return m_socket.errorString(); }
    QString suite() const { return m_socket.sessionCipher().name(); }

    bool send(const QByteArray &bytes) {
        m_socket.write(bytes);
        while (m_socket.bytesToWrite() > 0)
            if (!m_socket.waitForBytesWritten(3000))
                return false;
        return true;
    }
    // The next reply within timeoutMs; status 0 for none.
    Wire::Reply read(int timeoutMs = 3000) {
        QElapsedTimer clock;
        clock.start();
        Wire::Reply reply;
        while (!parse(&reply)) {
            m_pending += m_socket.readAll();
            if (parse(&reply))
                break;
            if (clock.elapsed() >= timeoutMs ||
                !m_socket.waitForReadyRead(int(timeoutMs - clock.elapsed())))
                return {};
        }
        return reply;
    }
    bool closedWithin(int timeoutMs) {
        return m_socket.state() == QAbstractSocket::UnconnectedState ||
               m_socket.waitForDisconnected(timeoutMs);
    }

private:
    bool parse(Wire::Reply *reply) { return Wire::takeReply(m_pending, reply); }

    QSslSocket m_socket;
    bool m_encrypted = false;
    QByteArray m_pending;
};

pla::RpcEndpoint endpoint(quint16 port, bool tls, const QString &caFile = {}) {
    pla::RpcEndpoint endpoint;
    endpoint.port = port;
    endpoint.objectName = kObject;
    endpoint.timeoutMs = 5000;
    endpoint.tls = tls;
    endpoint.caFile = caFile;
    endpoint.token = g_session;
    return endpoint;
}

} // namespace

class TlsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_pki.error().isEmpty(), qPrintable(m_pki.error()));
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend here");
        m_database = std::make_unique<TestDatabase>(u"sqlite"_s);
        m_database->loadFixture();
        QVERIFY(m_server.start(databasePath(), tlsArguments(m_pki.server())));
        try {
            g_session = pla::signIn(endpoint(m_server.port(), true, m_pki.caCertificate()),
                                    u"ADMIN"_s, fixturePassword(u"ADMIN"_s))
                            .token;
        } catch (const pla::Exception &e) {
            QFAIL(qPrintable(e.message()));
        }
    }

    // The RPC client verifies the server's certificate against the CA
    // file, by IP address and by name, and calls go through (twice: the
    // connection is kept); /health answers over HTTPS too.
    void callsOverHttpsVerifiedAgainstTheCa_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("by IP address") << u"127.0.0.1"_s;
        QTest::newRow("by name") << u"localhost"_s;
    }
    void callsOverHttpsVerifiedAgainstTheCa() {
        QFETCH(QString, host);
        pla::RpcEndpoint https = endpoint(m_server.port(), true, m_pki.caCertificate());
        https.host = host;
        pla::RpcClient client(https);
        QCOMPARE(client.endpoint().address(),
                 u"https://%1:%2/Pla00121.rdmImpTP"_s.arg(host).arg(m_server.port()));
        try {
            QCOMPARE(client.call(u"GetQtdeDias"_s), QVariant(qint64(300)));
            QCOMPARE(client.call(u"GetQtdeDias"_s), QVariant(qint64(300)));
        } catch (const pla::Exception &e) {
            QFAIL(qPrintable(e.message()));
        }

        TlsWire wire(m_server.port(), m_pki.caCertificate());
        QVERIFY2(wire.encrypted(), qPrintable(wire.error()));
        QVERIFY(wire.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const Wire::Reply health = wire.read();
        QCOMPARE(health.status, 200);
        QCOMPARE(health.body, QByteArray(R"({"status":"ok"})"));
    }

    // A certificate that fails verification stops the call before anything
    // is sent, with the reason and the fix, naming the server's address.
    void refusedCertificates_data() {
        QTest::addColumn<QString>("certificate"); // the server's: server, other-name, expired
        QTest::addColumn<QString>("caFile");      // the client's: ca, other-ca, none
        QTest::addColumn<QString>("reason");
        QTest::newRow("CA file of another CA")
            << u"server"_s << u"other-ca"_s
            << u"o certificado do servidor não foi emitido pela autoridade certificadora (CA) de "
               "@other-ca; indique o arquivo PEM da CA que o emitiu em ca_file na seção [server] "
               "das configurações do host."_s;
        QTest::newRow("the system's CAs only")
            << u"server"_s << u"none"_s
            << u"o certificado do servidor não é de uma autoridade certificadora (CA) em que este "
               "computador confia; indique o arquivo PEM da CA que o emitiu em ca_file"_s;
        QTest::newRow("certificate for another name")
            << u"other-name"_s << u"ca"_s
            << u"o certificado do servidor é de outro nome (other.example), não de 127.0.0.1"_s;
        QTest::newRow("expired certificate")
            << u"expired"_s << u"ca"_s << u"o certificado do servidor expirou em "_s;
    }
    void refusedCertificates() {
        QFETCH(QString, certificate);
        QFETCH(QString, caFile);
        QFETCH(QString, reason);
        ServerProcess other;
        quint16 port = m_server.port();
        if (certificate != u"server"_s) {
            const TestPki::Pair pair =
                certificate == u"expired"_s ? m_pki.expired() : m_pki.otherName();
            port = other.start(databasePath(), tlsArguments(pair));
            QVERIFY(port);
        }
        const QString ca = caFile == u"ca"_s         ? m_pki.caCertificate()
                           : caFile == u"other-ca"_s ? m_pki.otherCaCertificate()
                                                     : QString();
        pla::RpcClient client(endpoint(port, true, ca));
        try {
            client.call(u"GetQtdeDias"_s);
            QFAIL("the certificate was accepted");
        } catch (const pla::ConnectionError &e) {
            const QString start = u"Não foi possível conectar ao servidor de aplicação em "
                                  "https://127.0.0.1:%1/Pla00121.rdmImpTP: "_s.arg(port);
            QVERIFY2(e.message().startsWith(start), qPrintable(e.message()));
            QVERIFY2(e.message().contains(reason.replace(u"@other-ca"_s, ca)),
                     qPrintable(e.message()));
        }
        // What the operator reads of it, as the README shows: the client
        // closes without an alert.
        ServerProcess &server = certificate == u"server"_s ? m_server : other;
        QVERIFY2(server.logs(u"TLS 127.0.0.1 0.00 ms closed: TLS handshake failed: stream "
                             "truncated"_s),
                 qPrintable(server.log().right(400)));
    }

    // Under TLS 1.2 the server agrees only to ECDHE suites with an AEAD
    // cipher; a client that offers CBC (with SHA-1 or SHA-2) alone is
    // turned away in the handshake. TLS 1.3 is taken as it comes.
    void onlyAeadSuitesUnderTls12_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("suite");
        QTest::addColumn<bool>("accepted");
        const int v12 = QSsl::TlsV1_2;
        QTest::newRow("AES-GCM") << v12 << u"ECDHE-ECDSA-AES128-GCM-SHA256"_s << true;
        QTest::newRow("AES-256-GCM") << v12 << u"ECDHE-ECDSA-AES256-GCM-SHA384"_s << true;
        QTest::newRow("ChaCha20-Poly1305") << v12 << u"ECDHE-ECDSA-CHACHA20-POLY1305"_s << true;
        QTest::newRow("CBC with SHA-1") << v12 << u"ECDHE-ECDSA-AES128-SHA"_s << false;
        QTest::newRow("CBC with SHA-256") << v12 << u"ECDHE-ECDSA-AES128-SHA256"_s << false;
        QTest::newRow("CBC with SHA-1, 256-bit") << v12 << u"ECDHE-ECDSA-AES256-SHA"_s << false;
        QTest::newRow("TLS 1.3") << int(QSsl::TlsV1_3) << QString() << true;
    }
    void onlyAeadSuitesUnderTls12() {
        QFETCH(int, protocol);
        QFETCH(QString, suite);
        QFETCH(bool, accepted);
        if (!suite.isEmpty() && QSslCipher(suite).isNull())
            QSKIP("this OpenSSL does not know the suite");
        TlsWire wire(m_server.port(), m_pki.caCertificate(), "127.0.0.1",
                     {QSsl::SslProtocol(protocol), suite});
        QVERIFY2(wire.encrypted() == accepted, qPrintable(wire.suite() + u' ' + wire.error()));
        if (!accepted)
            return;
        if (!suite.isEmpty())
            QCOMPARE(wire.suite(), suite);
        QVERIFY(wire.send(post(kCall)));
        QCOMPARE(wire.read().status, 200);
    }

    // The client set for HTTPS against a server of plain HTTP hears that
    // the server does not speak TLS, at once.
    void httpsClientToAPlainServer() {
        ServerProcess plain;
        const quint16 port = plain.start(databasePath(), {});
        QVERIFY(port);
        pla::RpcClient client(endpoint(port, true, m_pki.caCertificate()));
        QElapsedTimer clock;
        clock.start();
        try {
            client.call(u"GetQtdeDias"_s);
            QFAIL("a plain server was taken for a TLS one");
        } catch (const pla::ConnectionError &e) {
            QVERIFY2(
                e.message().startsWith(
                    u"Não foi possível conectar ao servidor de aplicação em https://127.0.0.1:%1/"
                    "Pla00121.rdmImpTP: o servidor não respondeu em TLS; confira se ele atende "
                    "HTTPS nessa porta (se ele atende só HTTP, use tls=não em [server])"_s.arg(
                        port)),
                qPrintable(e.message()));
        }
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    // Plain HTTP on the HTTPS port is answered in plain HTTP, saying why,
    // and closed: neither a raw client nor the RPC client waits.
    void plainHttpToTheHttpsPort() {
        Wire wire(m_server.port());
        QVERIFY(wire.send(post(kCall)));
        const Wire::Reply reply = wire.read(2000);
        QCOMPARE(reply.status, 400);
        QCOMPARE(rpcError(reply.body).value(u"code"_s).toInt(), -32600);
        QVERIFY(wire.closedWithin(2000));

        pla::RpcClient client(endpoint(m_server.port(), false));
        QElapsedTimer clock;
        clock.start();
        try {
            client.call(u"GetQtdeDias"_s);
            QFAIL("a plain call went through the HTTPS port");
        } catch (const pla::ServerError &e) {
            QVERIFY2(e.message().startsWith(u"Este servidor de aplicação atende só HTTPS: use "
                                            "https:// no endereço"_s),
                     qPrintable(e.message()));
        }
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_server.logs(u"refused 400: plain HTTP on the HTTPS port"_s));
    }

    // A client that connects and never completes the handshake (silent, or
    // stopped halfway through its hello) is closed at the handshake
    // deadline, 5 s, not at some later one.
    void unfinishedHandshakesAreClosedInTime() {
        Wire silent(m_server.port());
        Wire halfway(m_server.port());
        QVERIFY(silent.connected() && halfway.connected());
        QVERIFY(halfway.send(QByteArray("\x16\x03\x01\x00\xc8\x01\x00\x00\xc4\x03\x03", 11)));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(silent.closedWithin(8000));
        QVERIFY(halfway.closedWithin(8000 - int(clock.elapsed())));
        QVERIFY2(clock.elapsed() > 3500 && clock.elapsed() < 7000,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_server.logs(u"closed: TLS handshake not completed in time"_s));
    }

    // A connection still in its handshake holds a place like any other, and
    // one that sends nothing is the first to make room: at an address's cap
    // a newcomer from there takes the place of the silent one that has
    // waited the longest, at once, and its call is answered.
    void handshakesCountAgainstTheCaps() {
        QTemporaryDir dir;
        QFile ini(dir.filePath(u"server.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[server]\nconnections=4\n"); // two per address
        ini.close();
        ServerProcess server;
        QVERIFY(server.start(databasePath(), tlsArguments(m_pki.server()) +
                                                 QStringList{u"--config"_s, ini.fileName()}));
        std::vector<std::unique_ptr<Wire>> silent;
        for (int i = 0; i < 2; ++i) {
            silent.push_back(std::make_unique<Wire>(server.port()));
            QTest::qWait(50); // admitted one after the other
        }
        TlsWire newcomer(server.port(), m_pki.caCertificate());
        QVERIFY2(newcomer.encrypted(), qPrintable(newcomer.error()));
        QVERIFY(newcomer.send(post(kCall)));
        QCOMPARE(newcomer.read().status, 200);
        QVERIFY(silent.front()->closedWithin(2000)); // the one silent the longest
        QVERIFY(!silent.back()->closedWithin(100));
    }

    // The HTTP limits hold over TLS as over plain TCP.
    void limitsHoldOverTls_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("closes");
        QByteArray pipelined;
        QList<int> twenties;
        for (int id = 1; id <= 20; ++id) {
            pipelined += post(R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) +
                              R"(,"method":"GetQtdeDias","params":[]})");
            twenties << 200;
        }
        QTest::newRow("pipelined calls answered in their order") << pipelined << twenties << false;
        QTest::newRow("declared body over the limit")
            << QByteArray("POST /Pla00121.rdmImpTP HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Length: 2000000\r\n\r\n")
            << QList<int>{413} << true;
        QByteArray chunked = "POST /Pla00121.rdmImpTP HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n";
        for (int i = 0; i < 24; ++i) // 1.5 MiB, never finished
            chunked += "10000\r\n" + QByteArray(0x10000, ' ') + "\r\n";
        QTest::newRow("chunked body over the limit") << chunked << QList<int>{413} << true;
    }
    void limitsHoldOverTls() {
        QFETCH(QByteArray, request);
        QFETCH(QList<int>, statuses);
        QFETCH(bool, closes);
        TlsWire wire(m_server.port(), m_pki.caCertificate());
        QVERIFY2(wire.encrypted(), qPrintable(wire.error()));
        QVERIFY(wire.send(request));
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            const Wire::Reply reply = wire.read();
            QCOMPARE(reply.status, statuses.at(i));
            if (reply.status == 200)
                QCOMPARE(QJsonDocument::fromJson(reply.body).object().value(u"id"_s).toInt(),
                         int(i + 1));
            else
                QCOMPARE(rpcError(reply.body).value(u"code"_s).toInt(), -32600);
        }
        QCOMPARE(wire.closedWithin(closes ? 3000 : 200), closes);
    }

    // SIGTERM closes connections in their handshake and idle TLS ones at
    // once: the program ends well before the handshake deadline.
    void sigtermIsNotHeldByHandshakes() {
        ServerProcess server;
        QVERIFY(server.start(databasePath(), tlsArguments(m_pki.server())));
        std::vector<std::unique_ptr<Wire>> silent;
        for (int i = 0; i < 5; ++i)
            silent.push_back(std::make_unique<Wire>(server.port()));
        TlsWire idle(server.port(), m_pki.caCertificate());
        QVERIFY(idle.send(post(kCall)));
        QCOMPARE(idle.read().status, 200);
        QTest::qWait(100);

        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(server.process().processId()), SIGTERM);
        QVERIFY2(server.process().waitForFinished(5000), qPrintable(server.log()));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(server.process().exitCode(), 0);
        QVERIFY(idle.closedWithin(1000));
    }

    // Bad TLS files are bad settings: exit code 2 and the file named.
    void badTlsFilesStopTheStart_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("key readable by others") << u"@readable"_s << u"chmod 600 @readable"_s;
        QTest::newRow("key of another certificate")
            << m_pki.otherName().key << u"não corresponde ao certificado"_s;
    }
    void badTlsFilesStopTheStart() {
        QFETCH(QString, key);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString readable = dir.filePath(u"readable.key"_s);
        QVERIFY(QFile::copy(m_pki.server().key, readable));
        QFile::setPermissions(readable, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadOther);
        key.replace(u"@readable"_s, readable);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(programPath(),
                      {u"--listen"_s, u"127.0.0.1:0"_s, u"--database"_s, databasePath(),
                       u"--tls-certificate"_s, m_pki.server().certificate, u"--tls-key"_s, key});
        QVERIFY(process.waitForFinished(10000));
        const QString output = QString::fromUtf8(process.readAll());
        QCOMPARE(process.exitCode(), 2);
        QVERIFY2(output.contains(message.replace(u"@readable"_s, readable)), qPrintable(output));
    }

    void cleanupTestCase() { m_database.reset(); }

private:
    QString databasePath() const { return m_database->target().sqlitePath; }
    static QStringList tlsArguments(const TestPki::Pair &pair) {
        return {u"--tls-certificate"_s, pair.certificate, u"--tls-key"_s, pair.key};
    }

    TestPki m_pki;
    std::unique_ptr<TestDatabase> m_database;
    ServerProcess m_server;
};

QTEST_GUILESS_MAIN(TlsTest)
#include "tst_tls.moc"
