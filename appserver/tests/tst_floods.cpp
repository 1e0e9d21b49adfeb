// The pla-appserver program under floods of connections that never finish
// a request, and that reconnect at once when closed: header tricklers from
// the ordinary client's own address and from many others, TLS clients that
// never finish their handshake, and many clients behind one proxy address.
// Ordinary calls made meanwhile, each on a new connection, must be
// answered: 99 % of them at least.
#include "serverfixture.h"
#include "serverprocess.h"
#include "testpki.h"
#include "wire.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pla::test;

namespace {

const QByteArray kCall = R"({"jsonrpc":"2.0","id":1,"method":"GetQtdeDias","params":[]})";

// A call, with the session of `session` (a token) when given.
QByteArray post(const QByteArray &body, const QString &session = {}) {
    const QByteArray authorization =
        session.isEmpty() ? QByteArray() : "Authorization: Bearer " + session.toLatin1() + "\r\n";
    return "POST /Pla00121.rdmImpTP HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorization +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Connections that send their request a byte at a time (or nothing at
// all), each replaced by a new one from its address as soon as the server
// closes it, on a thread of their own until the flood ends.
class Flood {
public:
    Flood(quint16 port, int count, bool fromManyAddresses, bool silent)
        : m_thread([=, this] { run(port, count, fromManyAddresses, silent); }) {}
    ~Flood() {
        m_done = true;
        m_thread.join();
    }
    int reconnections() const { return m_reconnections; }

private:
    void run(quint16 port, int count, bool fromManyAddresses, bool silent) {
        std::vector<QByteArray> from;
        std::vector<std::unique_ptr<Wire>> wires;
        std::vector<qsizetype> at(size_t(count), 0);
        for (int i = 0; i < count; ++i) {
            from.push_back(fromManyAddresses ? "127.0.1." + QByteArray::number(i % 250 + 2)
                                             : QByteArray("127.0.0.1"));
            wires.push_back(std::make_unique<Wire>(port, from.back().constData()));
        }
        const QByteArray request = post(kCall);
        while (!m_done) {
            for (size_t i = 0; i < wires.size() && !m_done; ++i) {
                if (wires[i]->closedNow()) {
                    wires[i] = std::make_unique<Wire>(port, from[i].constData());
                    at[i] = 0;
                    ++m_reconnections;
                } else if (!silent && at[i] < request.size() - 1) {
                    wires[i]->send(request.mid(at[i]++, 1), 5);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::atomic<bool> m_done{false};
    std::atomic<int> m_reconnections{0};
    std::thread m_thread;
};

// One ordinary call on a new connection, over TLS when caFile is given;
// whether it was answered 200.
bool ordinaryCall(quint16 port, const char *from, const QString &caFile) {
    if (caFile.isEmpty()) {
        Wire wire(port, from);
        return wire.send(post(kCall)) && wire.read(3000).status == 200;
    }
    QSslSocket socket;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(caFile));
    socket.setSslConfiguration(configuration);
    socket.bind(QHostAddress(QString::fromLatin1(from)));
    socket.connectToHostEncrypted(u"127.0.0.1"_s, port);
    if (!socket.waitForEncrypted(3000))
        return false;
    socket.write(post(kCall));
    QByteArray pending;
    Wire::Reply reply;
    while (!Wire::takeReply(pending, &reply)) {
        if (!socket.waitForReadyRead(3000))
            return false;
        pending += socket.readAll();
    }
    return reply.status == 200;
}

} // namespace

class FloodsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_pki.error().isEmpty(), qPrintable(m_pki.error()));
        m_database = std::make_unique<TestDatabase>(u"sqlite"_s);
        m_database->loadFixture();
    }
    void cleanupTestCase() { m_database.reset(); }

    void ordinaryCallsAreAnsweredUnderAFlood_data() {
        QTest::addColumn<int>("flooders");
        QTest::addColumn<bool>("fromManyAddresses");
        QTest::addColumn<bool>("tls");
        QTest::newRow("250 header tricklers from the client's own address")
            << 250 << false << false;
        QTest::newRow("250 header tricklers from 250 other addresses") << 250 << true << false;
        QTest::newRow("300 TLS clients that never finish the handshake") << 300 << false << true;
    }
    void ordinaryCallsAreAnsweredUnderAFlood() {
        QFETCH(int, flooders);
        QFETCH(bool, fromManyAddresses);
        QFETCH(bool, tls);
#ifdef __SANITIZE_ADDRESS__
        QSKIP("hundreds of reconnecting clients against a sanitised server: its slowed "
              "handshakes and calls are not what this test measures");
#endif
        // The caps the floods met: 128 in all, 64 from one address; the
        // flood alone holds more than that.
        QTemporaryDir dir;
        QFile ini(dir.filePath(u"server.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[server]\nconnections=128\n");
        ini.close();
        ServerProcess server;
        QStringList arguments{u"--config"_s, ini.fileName()};
        if (tls)
            arguments << u"--tls-certificate"_s << m_pki.server().certificate << u"--tls-key"_s
                      << m_pki.server().key;
        const quint16 port = server.start(m_database->target().sqlitePath, arguments);
        QVERIFY(port);
        Flood flood(port, flooders, fromManyAddresses, tls);
        QTest::qWait(1500); // the flood holds its places

        constexpr int kCalls = 200;
        int answered = 0;
        for (int i = 0; i < kCalls; ++i)
            answered +=
                ordinaryCall(port, "127.0.0.1", tls ? m_pki.caCertificate() : QString()) ? 1 : 0;
        qInfo("%d of %d ordinary calls answered; the flood reconnected %d times", answered, kCalls,
              flood.reconnections());
        QVERIFY2(flood.reconnections() > 0, "the flood never met the cap");
        QVERIFY2(answered * 100 >= kCalls * 99, qPrintable(QString::number(answered)));
    }

    // Behind a load balancer every client comes from one address: with it
    // named in trusted_proxies, 256 clients at once are held to the total
    // cap only, and all are answered; without it the address's cap (half
    // the total) refuses those beyond it while the calls are busy.
    void clientsBehindATrustedProxyAreAllAnswered_data() {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("proxy trusted") << true;
        QTest::newRow("proxy not trusted") << false;
    }
    void clientsBehindATrustedProxyAreAllAnswered() {
        QFETCH(bool, trusted);
        QTemporaryDir dir;
        QFile ini(dir.filePath(u"server.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[server]\nconnections=256\nthreads=4\n"); // 128 per address
        if (trusted)
            ini.write("trusted_proxies=10.9.9.9, 127.0.0.1\n");
        ini.close();
        ServerProcess server;
        const quint16 port =
            server.start(m_database->target().sqlitePath, {u"--config"_s, ini.fileName()});
        QVERIFY(port);
        // Imports of a signed-in operator wait on the write lock held here:
        // every call stays busy until it is let go, as under a real load.
        const QString session = m_database->openSession(u"ADMIN"_s);
        m_database->connection().begin(pla::db::Connection::TransactionKind::Write);
        const QByteArray import =
            post(R"({"jsonrpc":"2.0","id":1,"method":"ExportaCardapio","params":["0001",)"
                 R"("00001","2026-02-01","2026-02-28","0002","00001","2026-03-10","2026-03-31",)"
                 R"("001_","N","N","ADMIN",false]})",
                 session);
        std::vector<std::unique_ptr<Wire>> clients;
        for (int i = 0; i < 256; ++i) {
            clients.push_back(std::make_unique<Wire>(port));
            QVERIFY(clients.back()->send(import));
        }
        QTest::qWait(500);
        m_database->connection().rollback();
        int answered = 0;
        int refused = 0;
        for (auto &client : clients) {
            const int status = client->read(10000).status;
            answered += status == 200 ? 1 : 0;
            refused += status == 503 ? 1 : 0;
        }
        if (trusted)
            QCOMPARE(answered, 256);
        else // the address's share is busy: no room to make
            QVERIFY2(refused > 0, qPrintable(QString::number(answered)));
    }

private:
    TestPki m_pki;
    std::unique_ptr<TestDatabase> m_database;
};

QTEST_GUILESS_MAIN(FloodsTest)
#include "tst_floods.moc"
