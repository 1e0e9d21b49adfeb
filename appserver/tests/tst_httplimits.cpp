// The HTTP layer against hostile and slow clients: body and header limits
// whatever the framing, malformed and ambiguous framing, pipelining, the
// connection caps, and slow clients that must not shut others out.
#include "serverfixture.h"
#include "wire.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pla::test;

namespace {

const QByteArray kCall = R"({"jsonrpc":"2.0","id":1,"method":"GetQtdeDias","params":[]})";

QByteArray post(const QByteArray &body, const QByteArray &extraHeaders = {}) {
    return "POST /Pla00121.rdmImpTP HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
           "application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

QByteArray importCall(int id) {
    return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) +
           R"(,"method":"ExportaCardapio","params":["0001","00001","2026-02-01","2026-02-28","0002","00001","2026-03-10","2026-03-31","001_","N","N","ADMIN",false]})";
}

int rpcErrorCode(const QByteArray &body) {
    return QJsonDocument::fromJson(body)
        .object()
        .value(u"error"_s)
        .toObject()
        .value(u"code"_s)
        .toInt();
}

} // namespace

class HttpLimitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QString reason;
        m_env = m_backends.prepare(u"sqlite"_s, &reason);
        QVERIFY2(m_env, qPrintable(reason));
    }
    void cleanupTestCase() { m_backends.clear(); }

    // The limit holds for a chunked body as it arrives: the server answers
    // 413 once it is passed, without reading the rest.
    void chunkedBodyOverTheLimitIsRefusedAsItArrives() {
        Wire wire(m_env->server->port());
        QVERIFY(wire.connected());
        QVERIFY(wire.send("POST /Pla00121.rdmImpTP HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n"));
        const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, ' ') + "\r\n";
        QByteArray body;
        // 64 MiB, never finished: far more than the socket buffers of both
        // ends hold, so only a server that reads on could take it all.
        for (int i = 0; i < 1024; ++i)
            body += chunk;
        Wire::Reply reply;
        const qsizetype sent = wire.sendWatching(body, &reply, 3000);
        QCOMPARE(reply.status, 413);
        QCOMPARE(rpcErrorCode(reply.body), -32600);
        QVERIFY2(sent < body.size(), "the server read the whole body");
        QVERIFY(wire.closedWithin(3000));
    }

    // Framing a server and a proxy in front of it could read differently,
    // or that breaks a limit, is refused at once and the connection closed.
    void badFramingIsRefusedAndClosed_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray start = "POST /Pla00121.rdmImpTP HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        QTest::newRow("two equal Content-Length")
            << start + "Content-Length: 5\r\nContent-Length: 5\r\n\r\n[1,2]" << 400;
        QTest::newRow("two different Content-Length")
            << start + "Content-Length: 5\r\nContent-Length: 2\r\n\r\n[1,2]" << 400;
        QTest::newRow("a list of lengths") << start + "Content-Length: 5, 5\r\n\r\n[1,2]" << 400;
        QTest::newRow("negative length") << start + "Content-Length: -1\r\n\r\n" << 400;
        QTest::newRow("length and chunked")
            << start + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
            << 400;
        QTest::newRow("declared length over the limit") << start + "Content-Length: 2000000\r\n\r\n"
                                                        << 413;
        QTest::newRow("request line over the limit")
            << "POST /" + QByteArray(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"
            << 431;
        QTest::newRow("header over the limit")
            << start + "X-Filler: " + QByteArray(20000, 'a') + "\r\n\r\n"
            << 431;
        QTest::newRow("not HTTP") << QByteArray("HELLO THERE\r\n\r\n") << 400;
        // A body framed by a coding this server does not read: taken as
        // empty, the bytes behind it would be served as a call of their own.
        const QByteArray smuggled = post(kCall);
        for (const char *coding :
             {"gzip", "xchunked", "chunked, identity", "chunked, chunked", "gzip, chunked"})
            QTest::addRow("Transfer-Encoding: %s", coding)
                << start + "Transfer-Encoding: " + coding + "\r\n\r\n" + smuggled << 400;
        QTest::newRow("chunked in two fields")
            << start + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
            << 400;
        QTest::newRow("no Host") << QByteArray("POST /Pla00121.rdmImpTP HTTP/1.1\r\n"
                                               "Content-Length: 0\r\n\r\n")
                                 << 400;
        QTest::newRow("two Host") << start + "Host: other\r\nContent-Length: 0\r\n\r\n" << 400;
        QTest::newRow("folded header line")
            << start + "X-Note: a\r\n b\r\nContent-Length: " + QByteArray::number(kCall.size()) +
                   "\r\n\r\n" + kCall
            << 400;
        QTest::newRow("folded length") << start + "Content-Length:\r\n\t" +
                                              QByteArray::number(kCall.size()) + "\r\n\r\n" + kCall
                                       << 400;
    }
    void badFramingIsRefusedAndClosed() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        Wire wire(m_env->server->port());
        QVERIFY(wire.send(request));
        const Wire::Reply reply = wire.read(2000);
        QCOMPARE(reply.status, status);
        QCOMPARE(rpcErrorCode(reply.body), -32600);
        QVERIFY(reply.head.toLower().contains("connection: close"));
        QVERIFY2(wire.closedWithin(2000), "the connection was held open");
    }

    // A client that asks before sending its body hears "too large" at
    // once instead of "go on"; one within the limit hears "go on".
    void expectContinueIsAnsweredFromTheDeclaredLength() {
        Wire over(m_env->server->port());
        QVERIFY(over.send("POST /Pla00121.rdmImpTP HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Length: 2000000\r\nExpect: 100-continue\r\n\r\n"));
        QCOMPARE(over.read(2000).status, 413);

        Wire within(m_env->server->port());
        QVERIFY(within.send("POST /Pla00121.rdmImpTP HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Length: " +
                            QByteArray::number(kCall.size()) + "\r\nExpect: 100-continue\r\n\r\n"));
        QCOMPARE(within.read(2000).status, 100);
        QVERIFY(within.send(kCall));
        const Wire::Reply reply = within.read(2000);
        QCOMPARE(reply.status, 200);
        QCOMPARE(QJsonDocument::fromJson(reply.body).object().value(u"result"_s), QJsonValue(300));
    }

    // HTTP/1.1 pipelining: requests sent back to back on one connection
    // are all answered, in the order they came.
    void pipelinedRequestsAreAnsweredInOrder() {
        Wire wire(m_env->server->port());
        QByteArray all;
        for (int id = 1; id <= 100; ++id) {
            const QByteArray method = id % 10 == 0 ? "Nope" : "GetQtdeDias";
            all += post(R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) + R"(,"method":")" +
                        method + R"(","params":[]})");
        }
        QVERIFY(wire.send(all));
        for (int id = 1; id <= 100; ++id) {
            const Wire::Reply reply = wire.read(3000);
            QCOMPARE(reply.status, 200);
            const QJsonObject object = QJsonDocument::fromJson(reply.body).object();
            QCOMPARE(object.value(u"id"_s).toInt(), id);
            QCOMPARE(object.contains(u"error"_s), id % 10 == 0);
        }
    }

    // 160 clients trickling their requests a byte at a time take no thread
    // and hold no more than one address's share of the connections:
    // ordinary calls are answered meanwhile, from the same address too.
    void slowClientsDoNotShutOthersOut() {
        const quint16 port = m_env->server->port();
        std::vector<std::unique_ptr<Wire>> slow;
        for (int i = 0; i < 160; ++i)
            slow.push_back(std::make_unique<Wire>(port));
        const QByteArray request = post(kCall);
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            for (qsizetype at = 0; !done && at < request.size(); ++at) {
                for (auto &wire : slow)
                    wire->send(request.mid(at, 1), 10);
                for (int i = 0; i < 5 && !done; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const auto stopTrickling = qScopeGuard([&] {
            done = true;
            trickle.join();
        });
        // Every trickler has been sending its request for over a second:
        // long enough to be closed when room is needed.
        QTest::qWait(1200);

        for (const char *from : {"127.0.0.1", "127.0.0.2"}) {
            Wire ordinary(port, from);
            for (int i = 0; i < 10; ++i) {
                QVERIFY(ordinary.send(request));
                const Wire::Reply reply = ordinary.read(2000);
                QVERIFY2(reply.status == 200, from);
            }
        }
        int open = 0;
        for (auto &wire : slow)
            open += wire->closedWithin(1) ? 0 : 1;
        QVERIFY2(open <= 64, qPrintable(QString::number(open))); // half of 128, per address
    }

    // A request that trickles in is cut off by the header deadline (5 s),
    // even though bytes keep coming.
    void tricklingHeadersAreCutOff() {
        Wire wire(m_env->server->port());
        const QByteArray request = post(kCall);
        QElapsedTimer clock;
        clock.start();
        bool closed = false;
        for (qsizetype at = 0; at < request.size() && !closed && clock.elapsed() < 9000; ++at) {
            wire.send(request.mid(at, 1), 100);
            closed = wire.closedWithin(200);
        }
        QVERIFY2(closed, "a trickling client was kept open");
        QVERIFY(clock.elapsed() < 8000);
    }

    // At the cap a kept connection idle for a while is closed to make
    // room for a new client.
    void idleConnectionsMakeRoom() {
        TestServer server(m_env->database->target(), ServerOptions{{}, 1024 * 1024, 2, 4});
        std::vector<std::unique_ptr<Wire>> idle;
        for (int i = 0; i < 2; ++i) { // the cap of one address: half of 4
            idle.push_back(std::make_unique<Wire>(server.port()));
            QVERIFY(idle.back()->send(post(kCall)));
            QCOMPARE(idle.back()->read().status, 200);
        }
        QTest::qWait(100);
        Wire newcomer(server.port());
        QVERIFY(newcomer.send(post(kCall)));
        QCOMPARE(newcomer.read().status, 200);
        QVERIFY(idle.front()->closedWithin(2000)); // the one idle the longest
    }

    // With every connection of an address busy on a call, another one
    // from there gets 503; another address still gets in.
    void busyConnectionsCapAnAddress() {
        TestServer server(m_env->database->target(), ServerOptions{{}, 1024 * 1024, 4, 4});
        // Imports wait on the write lock held here.
        m_env->database->connection().begin(pla::db::Connection::TransactionKind::Write);
        std::vector<std::unique_ptr<Wire>> busy;
        for (int i = 0; i < 2; ++i) {
            busy.push_back(std::make_unique<Wire>(server.port()));
            QVERIFY(busy.back()->send(post(importCall(i))));
        }
        QTest::qWait(300);
        Wire refused(server.port());
        QVERIFY(refused.send(post(kCall)));
        const Wire::Reply full = refused.read(2000);
        Wire other(server.port(), "127.0.0.2");
        QVERIFY(other.send(post(kCall)));
        const Wire::Reply otherReply = other.read(2000);
        m_env->database->connection().rollback();
        QCOMPARE(full.status, 503);
        QCOMPARE(otherReply.status, 200);
        for (auto &wire : busy) // the calls in flight were not cut short
            QCOMPARE(wire->read(5000).status, 200);
    }

private:
    Backends m_backends;
    Backend *m_env = nullptr;
};

QTEST_GUILESS_MAIN(HttpLimitsTest)
#include "tst_httplimits.moc"
