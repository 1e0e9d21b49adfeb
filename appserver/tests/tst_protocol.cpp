// JSON-RPC 2.0 and HTTP behaviour of the server, with raw requests: errors
// of every kind, batches, notifications, the body limit, paths, the bearer
// token, compression, keep-alive, and more clients than threads.
#include "serverfixture.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pla::test;

namespace {

const QString kPath = u"/Pla00121.rdmImpTP"_s;

QByteArray request(const QJsonValue &id, const QString &method, const QJsonArray &params) {
    QJsonObject object{{u"jsonrpc"_s, u"2.0"_s}, {u"method"_s, method}, {u"params"_s, params}};
    if (!id.isUndefined())
        object.insert(u"id"_s, id);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray notification(const QString &method, const QJsonArray &params) {
    return request(QJsonValue::Undefined, method, params);
}

} // namespace

class ProtocolTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QString reason;
        m_env = m_backends.prepare(u"sqlite"_s, &reason);
        QVERIFY2(m_env, qPrintable(reason));
        m_client = std::make_unique<RawClient>(m_env->server->port());
    }
    void cleanup() { m_client.reset(); }
    void cleanupTestCase() { m_backends.clear(); }

    void badRequestsGetTheirError_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<QString>("message");
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("not JSON") << QByteArray(R"({"jsonrpc": "2.0", "method")") << -32700 << null
                                  << u"Requisição não é um JSON válido."_s;
        QTest::newRow("empty body")
            << QByteArray() << -32700 << null << u"Requisição não é um JSON válido."_s;
        QTest::newRow("bare number") << QByteArray("1") << -32600 << null
                                     << u"Requisição inválida: esperado um objeto JSON-RPC."_s;
        QTest::newRow("empty batch")
            << QByteArray("[]") << -32600 << null << u"Requisição inválida: lote vazio."_s;
        QTest::newRow("wrong version")
            << QByteArray(R"({"jsonrpc":"1.0","method":"GetQtdeDias","id":5})") << -32600
            << QJsonValue(5) << u"Requisição inválida: \"jsonrpc\" deve ser \"2.0\"."_s;
        QTest::newRow("no version")
            << QByteArray(R"({"method":"GetQtdeDias","id":6})") << -32600 << QJsonValue(6)
            << u"Requisição inválida: \"jsonrpc\" deve ser \"2.0\"."_s;
        QTest::newRow("method not text")
            << QByteArray(R"({"jsonrpc":"2.0","method":1,"id":7})") << -32600 << QJsonValue(7)
            << u"Requisição inválida: \"method\" ausente ou não é "
               "texto."_s;
        QTest::newRow("params not a list")
            << QByteArray(R"({"jsonrpc":"2.0","method":"GetQtdeDias","params":"x","id":8})")
            << -32600 << QJsonValue(8) << u"Requisição inválida: \"params\" deve ser uma lista."_s;
        QTest::newRow("id an object")
            << QByteArray(R"({"jsonrpc":"2.0","method":"GetQtdeDias","id":{}})") << -32600 << null
            << u"Requisição inválida: \"id\" deve ser texto, número ou nulo."_s;
        QTest::newRow("unknown method")
            << QByteArray(R"({"jsonrpc":"2.0","method":"Nope","id":"abc"})") << -32601
            << QJsonValue(u"abc"_s) << u"Método não encontrado: Nope."_s;
        QTest::newRow("named params")
            << QByteArray(R"({"jsonrpc":"2.0","method":"GetTemCard","params":{"a":"0001"},"id":9})")
            << -32602 << QJsonValue(9)
            << u"GetTemCard aceita apenas parâmetros posicionais (lista)."_s;
        QTest::newRow("too few params")
            << QByteArray(R"({"jsonrpc":"2.0","method":"GetTemCard","params":["0001"],"id":10})")
            << -32602 << QJsonValue(10) << u"GetTemCard espera 2 parâmetro(s); recebido(s) 1."_s;
        QTest::newRow("params for a method that takes none")
            << QByteArray(R"({"jsonrpc":"2.0","method":"GetQtdeDias","params":[1],"id":11})")
            << -32602 << QJsonValue(11) << u"GetQtdeDias espera 0 parâmetro(s); recebido(s) 1."_s;
    }
    void badRequestsGetTheirError() {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QJsonValue, id);
        QFETCH(QString, message);
        const HttpReply reply = m_client->post(kPath, body);
        QCOMPARE(reply.status, 200);
        const QJsonObject object = reply.object();
        QCOMPARE(object.value(u"jsonrpc"_s), QJsonValue(u"2.0"_s));
        QCOMPARE(object.value(u"id"_s), id);
        QVERIFY(!object.contains(u"result"_s));
        QCOMPARE(errorCode(object), code);
        QCOMPARE(errorMessage(object), message);
    }

    void malformedIdempotencyKeysAreRefused_data() {
        QTest::addColumn<QList<QByteArray>>("keys");
        QTest::newRow("empty") << QList<QByteArray>{""};
        QTest::newRow("65 characters") << QList<QByteArray>{QByteArray(65, 'a')};
        QTest::newRow("a space") << QList<QByteArray>{"a b"};
        QTest::newRow("a quote") << QList<QByteArray>{"a'b"};
        QTest::newRow("not ASCII") << QList<QByteArray>{"chav\xc3\xa9"};
        QTest::newRow("two of them") << QList<QByteArray>{"k-1", "k-2"};
    }
    void malformedIdempotencyKeysAreRefused() {
        QFETCH(QList<QByteArray>, keys);
        std::multimap<std::string, std::string> headers;
        for (const QByteArray &key : keys)
            headers.emplace("Idempotency-Key", key.toStdString());
        const HttpReply reply = m_client->post(
            kPath, R"({"jsonrpc":"2.0","id":1,"method":"GetQtdeDias","params":[]})", headers);
        QCOMPARE(reply.status, 400);
        QCOMPARE(errorCode(reply.object()), -32600);
        QVERIFY2(errorMessage(reply.object()).contains(u"Idempotency-Key"_s),
                 qPrintable(errorMessage(reply.object())));
        // The connection goes on serving.
        QCOMPARE(errorCode(m_client->call(u"GetQtdeDias"_s, {})), 0);
        // 64 letters, digits and - _ . : are a key.
        headers = {{"Idempotency-Key", QByteArray(60, 'a').toStdString() + "-_.:"}};
        QCOMPARE(m_client
                     ->post(kPath, R"({"jsonrpc":"2.0","id":1,"method":"GetQtdeDias","params":[]})",
                            headers)
                     .status,
                 200);
    }

    void batchAnswersEachRequestInOrder() {
        const QByteArray body =
            '[' + request(1, u"GetQtdeDias"_s, {}) + ',' + notification(u"GetQtdeDias"_s, {}) +
            "," + R"({"jsonrpc":"2.0","id":2})" + ",7," + request(u"b"_s, u"Nope"_s, {}) + ',' +
            request(QJsonValue::Null, u"GetQtdeDias"_s, {}) + ']';
        const HttpReply reply = m_client->post(kPath, body);
        QCOMPARE(reply.status, 200);
        const QJsonArray replies = reply.array();
        QCOMPARE(replies.size(), 5);
        QCOMPARE(replies.at(0).toObject().value(u"id"_s), QJsonValue(1));
        QCOMPARE(replies.at(0).toObject().value(u"result"_s), QJsonValue(300));
        QCOMPARE(replies.at(1).toObject().value(u"id"_s), QJsonValue(2));
        QCOMPARE(errorCode(replies.at(1).toObject()), -32600);
        QCOMPARE(replies.at(2).toObject().value(u"id"_s), QJsonValue(QJsonValue::Null));
        QCOMPARE(errorCode(replies.at(2).toObject()), -32600);
        QCOMPARE(replies.at(3).toObject().value(u"id"_s), QJsonValue(u"b"_s));
        QCOMPARE(errorCode(replies.at(3).toObject()), -32601);
        // A null id is a request, not a notification.
        QCOMPARE(replies.at(4).toObject().value(u"id"_s), QJsonValue(QJsonValue::Null));
        QCOMPARE(replies.at(4).toObject().value(u"result"_s), QJsonValue(300));
    }

    void notificationsRunWithoutReply_data() {
        QTest::addColumn<bool>("batch");
        QTest::newRow("single") << false;
        QTest::newRow("batch of notifications only") << true;
    }
    void notificationsRunWithoutReply() {
        QFETCH(bool, batch);
        const QByteArray import = notification(
            u"ExportaCardapio"_s,
            {u"0001"_s, u"00001"_s, u"2026-02-01"_s, u"2026-02-28"_s, u"0002"_s, u"00001"_s,
             u"2026-03-10"_s, u"2026-03-31"_s, u"001_"_s, u"N"_s, u"N"_s, u"ADMIN"_s, false});
        const QByteArray body =
            batch ? '[' + import + ',' + notification(u"Nope"_s, {}) + ']' : import;
        const HttpReply reply = m_client->post(kPath, body);
        QCOMPARE(reply.status, 204);
        QVERIFY(reply.body.isEmpty());
        QCOMPARE(m_env->database
                     ->value(u"SELECT COUNT(*) FROM COLCNFMES WHERE CDFILIAL = '0002' "
                             "AND DTREFECNFMES = '2026-03-01'"_s)
                     .toInt(),
                 3);
    }

    void clientTextCannotForgeLogLines() {
        const HttpReply reply =
            m_client->post(kPath, request(1, u"Nope\n2026-01-01 00:00:00.000 forged ok"_s, {}));
        QCOMPARE(errorCode(reply.object()), -32601);
        const QStringList log = m_env->server->logLines();
        QVERIFY(!log.isEmpty());
        for (const QString &line : log)
            QVERIFY2(!line.contains(u'\n'), qPrintable(line));
    }

    void bodyOverTheLimitIsRefused() {
        const QByteArray call = request(1, u"GetQtdeDias"_s, {});
        const qsizetype limit = 1024 * 1024;
        const HttpReply atLimit =
            m_client->post(kPath, call + QByteArray(limit - call.size(), ' '));
        QCOMPARE(atLimit.status, 200);
        QCOMPARE(atLimit.object().value(u"result"_s), QJsonValue(300));

        const HttpReply over =
            m_client->post(kPath, call + QByteArray(limit - call.size() + 1, ' '));
        QCOMPARE(over.status, 413);
        QCOMPARE(errorCode(over.object()), -32600);
        QCOMPARE(errorMessage(over.object()), u"Requisição maior que o limite de 1048576 bytes."_s);
    }

    void unknownPathsAreNotFound_data() {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("path");
        QTest::newRow("another object") << u"POST"_s << u"/Pla99999.rdmOutro"_s;
        QTest::newRow("nothing there") << u"GET"_s << u"/index.html"_s;
        QTest::newRow("below the object") << u"POST"_s << kPath + u"/GetQtdeDias"_s;
    }
    void unknownPathsAreNotFound() {
        QFETCH(QString, verb);
        QFETCH(QString, path);
        const HttpReply reply = verb == u"GET"_s
                                    ? m_client->get(path)
                                    : m_client->post(path, request(1, u"GetQtdeDias"_s, {}));
        QCOMPARE(reply.status, 404);
        QCOMPARE(errorCode(reply.object()), -32601);
    }

    // The object's path exists, only not for GET: the answer says how to
    // call it.
    void objectByGetIsNotAllowed() {
        const HttpReply reply = m_client->get(kPath);
        QCOMPARE(reply.status, 405);
        QVERIFY(reply.headers.count("Allow") == 1);
        QCOMPARE(reply.headers.find("Allow")->second, std::string("POST"));
        QCOMPARE(errorCode(reply.object()), -32600);
        const QString message = errorMessage(reply.object());
        QVERIFY2(message.contains(u"POST"_s) && message.contains(u"JSON-RPC 2.0"_s),
                 qPrintable(message));
    }

    // What JSON forbids is a parse error, not a call: control characters
    // unescaped in a string and surrogates without their pair.
    void invalidJsonTextIsAParseError_data() {
        QTest::addColumn<QByteArray>("body");
        // "@" stands for the byte or escape under test.
        const QByteArray call = R"({"jsonrpc":"2.0","id":1,"method":"GetTemCard","params":["00@01","00001"]})";
        QTest::newRow("raw line feed in a string") << QByteArray(call).replace('@', '\n');
        QTest::newRow("raw NUL in a string") << QByteArray(call).replace("@", QByteArray(1, '\0'));
        QTest::newRow("lone high surrogate") << QByteArray(call).replace("@", R"(\ud800)");
        QTest::newRow("lone low surrogate") << QByteArray(call).replace("@", R"(\udc00)");
        QTest::newRow("invalid UTF-8") << QByteArray(call).replace("@", "\xc3\x28");
    }
    void invalidJsonTextIsAParseError() {
        QFETCH(QByteArray, body);
        const HttpReply reply = m_client->post(kPath, body);
        QCOMPARE(reply.status, 200);
        QCOMPARE(errorCode(reply.object()), -32700);
        QCOMPARE(reply.object().value(u"id"_s), QJsonValue(QJsonValue::Null));
    }

    // The reply carries the request's id exactly as written, numbers of
    // any size included.
    void idComesBackExactly_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("above 2^64") << QByteArray("18446744073709551617");
        QTest::newRow("2^53 + 1") << QByteArray("9007199254740993");
        QTest::newRow("lowest 64-bit") << QByteArray("-9223372036854775808");
        QTest::newRow("fraction") << QByteArray("0.1");
        QTest::newRow("exponent") << QByteArray("1E+400");
        QTest::newRow("text") << QByteArray(R"("pedido-7")");
        QTest::newRow("text with \\u escape") << QByteArray("\"\\u00e9\"");
        QTest::newRow("text with \\/") << QByteArray("\"a\\/b\"");
        QTest::newRow("text with quote and tab") << QByteArray("\"\\\"x\\\"\\t\"");
        QTest::newRow("text with a surrogate pair") << QByteArray("\"\\ud83d\\ude00\"");
        QTest::newRow("raw UTF-8 text") << QByteArray("\"\xc3\xa9\"");
        QTest::newRow("empty text") << QByteArray("\"\"");
    }
    void idComesBackExactly() {
        QFETCH(QByteArray, id);
        for (const QByteArray &method : {QByteArray("GetQtdeDias"), QByteArray("Nope")}) {
            const HttpReply reply = m_client->post(
                kPath, R"({"jsonrpc":"2.0","method":")" + method + R"(","id":)" + id + '}');
            QCOMPARE(reply.status, 200);
            QVERIFY2(reply.body.contains(QByteArray(R"("id":)" + id + ',')), reply.body.constData());
        }
    }

    // In a batch each reply carries its own request's id as written, among
    // other texts with escapes, quotes and colons, spaced keys, and an id
    // given twice (the last counts).
    void stringIdsOfABatchComeBackExactly() {
        const HttpReply reply = m_client->post(
            kPath, "[{\"jsonrpc\" : \"2.0\", \"method\":\"GetTemCard\","
                   "\"params\":[\"0001\",\"x\\\":\\u0041\"], \"id\" :\"\\u0031\"},"
                   "{\"id\":\"\\/2\",\"jsonrpc\":\"2.0\",\"method\":\"Nope\",\"x\":{\"id\":\"\\n\"}},"
                   "{\"id\":\"old\",\"jsonrpc\":\"2.0\",\"method\":\"GetQtdeDias\","
                   "\"id\":\"n\\u00e9w\"}]");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.array().size(), 3);
        for (const char *id : {"\"\\u0031\"", "\"\\/2\"", "\"n\\u00e9w\""})
            QVERIFY2(reply.body.contains(QByteArray("\"id\":").append(id)), reply.body.constData());
        QVERIFY2(!reply.body.contains("\"id\":\"old\""), reply.body.constData());
    }

    // A client's method name is repeated in the error only in part.
    void longMethodNameIsCutInTheError() {
        const QString name = QString(200 * 1024, u'x');
        const HttpReply reply = m_client->post(kPath, request(1, name, {}));
        QCOMPARE(errorCode(reply.object()), -32601);
        QVERIFY2(reply.body.size() < 1024, QByteArray::number(reply.body.size()).constData());
        QVERIFY(errorMessage(reply.object()).startsWith(u"Método não encontrado: xxxx"_s));
        for (const QString &line : m_env->server->logLines())
            QVERIFY(line.size() < 1024);
    }

    // A batch is answered in one piece and run by one worker: its size is
    // capped, and so are the imports in it (each one is a whole import).
    void batchSizeIsCapped_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("imports"); // of size, the first ones
        QTest::addColumn<int>("replies"); // 0: refused as a whole
        QTest::addColumn<QString>("message");
        const QString tooMany = u"Requisição inválida: lote com mais de 256 requisições."_s;
        const QString tooManyImports =
            u"Requisição inválida: lote com mais de 8 chamadas de ExportaCardapio"_s;
        QTest::newRow("at the cap") << 256 << 0 << 256 << QString();
        QTest::newRow("over the cap") << 257 << 0 << 0 << tooMany;
        QTest::newRow("ten thousand") << 10000 << 0 << 0 << tooMany;
        QTest::newRow("eight imports") << 20 << 8 << 20 << QString();
        QTest::newRow("nine imports") << 20 << 9 << 0 << tooManyImports;
        QTest::newRow("nine imports alone") << 9 << 9 << 0 << tooManyImports;
    }

    // A document of many small values costs far more as a tree than as
    // text: their number is capped too.
    void documentOfTooManyValuesIsRefused() {
        QByteArray params;
        for (int i = 0; i < 30000; ++i)
            params += i ? ",0" : "0";
        const HttpReply reply = m_client->post(
            kPath, R"({"jsonrpc":"2.0","id":1,"method":"GetTemCard","params":[)" + params + "]}");
        QCOMPARE(errorCode(reply.object()), -32600);
        QCOMPARE(errorMessage(reply.object()), u"Requisição inválida: mais de 20000 valores JSON."_s);
    }
    void batchSizeIsCapped() {
        QFETCH(int, size);
        QFETCH(int, imports);
        QFETCH(int, replies);
        QFETCH(QString, message);
        const QJsonArray import{u"0001"_s, u"00001"_s, u"2026-02-01"_s, u"2026-02-28"_s,
                                u"0002"_s, u"00001"_s, u"2026-03-10"_s, u"2026-03-31"_s,
                                u"003_"_s, u"N"_s,     u"N"_s,          u"ADMIN"_s,
                                false};
        QByteArray body = "[";
        for (int i = 0; i < size; ++i)
            body += (i ? "," : "") + (i < imports ? request(i, u"ExportaCardapio"_s, import)
                                                  : request(i, u"GetQtdeDias"_s, {}));
        body += ']';
        const HttpReply reply = m_client->post(kPath, body);
        QCOMPARE(reply.status, 200);
        if (replies > 0) {
            QCOMPARE(reply.array().size(), replies);
            for (const QJsonValue &answer : reply.array())
                QCOMPARE(errorCode(answer.toObject()), 0);
        } else {
            QCOMPARE(errorCode(reply.object()), -32600);
            QVERIFY2(errorMessage(reply.object()).startsWith(message),
                     qPrintable(errorMessage(reply.object())));
        }
        // A refused batch runs none of its imports.
        QCOMPARE(m_env->database->value(u"SELECT COUNT(*) FROM IMPORTLOG"_s).toInt(),
                 replies > 0 ? imports : 0);
    }

    void healthAnswersOk() {
        const HttpReply reply = m_client->get(u"/health"_s);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.object(), (QJsonObject{{u"status"_s, u"ok"_s}}));
    }

    void tokenIsRequiredWhenConfigured_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::newRow("none") << QString() << 401;
        QTest::newRow("wrong") << u"0123456789abcdefX"_s << 401;
        QTest::newRow("a prefix of the right one") << u"0123456789abcdef"_s << 401;
        QTest::newRow("right") << u"0123456789abcdefG"_s << 200;
    }
    void tokenIsRequiredWhenConfigured() {
        QFETCH(QString, token);
        QFETCH(int, status);
        if (!m_guarded)
            m_guarded = std::make_unique<TestServer>(m_env->database->target(),
                                                     ServerOptions{u"0123456789abcdefG"_s});
        RawClient client(m_guarded->port(), token);
        const HttpReply reply = client.post(kPath, request(1, u"GetQtdeDias"_s, {}));
        QCOMPARE(reply.status, status);
        if (status == 401) {
            QCOMPARE(errorCode(reply.object()), -32003);
            // The user is told which setting holds the token.
            QVERIFY2(errorMessage(reply.object()).contains(u"token_file"_s),
                     qPrintable(errorMessage(reply.object())));
            QVERIFY(reply.hasHeader("WWW-Authenticate"));
        } else {
            QCOMPARE(reply.object().value(u"result"_s), QJsonValue(300));
        }
        // Monitoring needs no token.
        QCOMPARE(client.get(u"/health"_s).status, 200);
    }

    void repliesAreNeverCompressed() {
        const HttpReply reply = m_client->post(
            kPath, request(1, u"GetCardOrigem"_s, {u"0001"_s, u"00001"_s, u"2026-02-01"_s}),
            {{"Accept-Encoding", "br, gzip, deflate"}});
        QCOMPARE(reply.status, 200);
        QVERIFY(!reply.hasHeader("Content-Encoding"));
        QVERIFY(reply.object().contains(u"result"_s));
    }

    // One TCP connection carries many calls: the server neither closes it
    // after a few requests nor asks the client to.
    void oneConnectionCarriesManyCalls() {
        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_s, m_env->server->port());
        QVERIFY(socket.waitForConnected(3000));
        const QByteArray body = request(1, u"GetQtdeDias"_s, {});
        const QByteArray http = "POST " + kPath.toLatin1() +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "application/json\r\nContent-Length: " +
                                QByteArray::number(body.size()) + "\r\n\r\n" + body;
        for (int i = 0; i < 50; ++i) {
            socket.write(http);
            QByteArray head;
            while (!head.contains("\r\n\r\n")) {
                QVERIFY2(socket.waitForReadyRead(3000), "no reply on the kept connection");
                head += socket.readAll();
            }
            QVERIFY(head.startsWith("HTTP/1.1 200"));
            QVERIFY(!head.toLower().contains("connection: close"));
            const qsizetype at = head.toLower().indexOf("content-length: ") + 16;
            const qsizetype length = head.mid(at, head.indexOf("\r\n", at) - at).toLongLong();
            QByteArray content = head.mid(head.indexOf("\r\n\r\n") + 4);
            while (content.size() < length) {
                QVERIFY(socket.waitForReadyRead(3000));
                content += socket.readAll();
            }
            QCOMPARE(QJsonDocument::fromJson(content).object().value(u"result"_s), QJsonValue(300));
        }
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }

    // 64 clients, each on its own kept connection, against 4 database
    // workers: every client is served while all 64 connections stay open.
    void manyKeepAliveClientsAreAllServed() {
        constexpr int kClients = 64;
        constexpr int kCalls = 20;
        std::atomic<int> answered{0};
        std::atomic<int> failed{0};
        std::barrier allConnected(kClients);
        std::barrier allDone(kClients);
        std::vector<std::thread> threads;
        const quint16 port = m_env->server->port();
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back([&, port] {
                RawClient client(port);
                // A client stuck behind others' idle connections would wait
                // for their keep-alive time-out (5 s): fail well before.
                client.setReadTimeout(3);
                auto once = [&] {
                    const HttpReply reply = client.post(kPath, request(1, u"GetQtdeDias"_s, {}));
                    (reply.object().value(u"result"_s) == QJsonValue(300) ? answered : failed)++;
                };
                once();
                allConnected.arrive_and_wait();
                for (int c = 0; c < kCalls; ++c)
                    once();
                allDone.arrive_and_wait();
            });
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(failed.load(), 0);
        QCOMPARE(answered.load(), kClients * (kCalls + 1));
    }

private:
    Backends m_backends;
    Backend *m_env = nullptr;
    std::unique_ptr<RawClient> m_client;
    std::unique_ptr<TestServer> m_guarded;
};

QTEST_GUILESS_MAIN(ProtocolTest)
#include "tst_protocol.moc"
