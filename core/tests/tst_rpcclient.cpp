#include <core/datapacket.h>
#include <core/exceptions.h>
#include <core/rpcclient.h>
#include <core/tdatetime.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;
using namespace pla;

namespace {

const QString objectName = u"Pla00121.rdmImpTP"_s;

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QByteArray version;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QByteArray rpcId() const { return QByteArray::number(json().value("id"_L1).toInteger()); }
    QString rpcMethod() const { return json().value("method"_L1).toString(); }
};

// What the test server does with one request.
struct Answer {
    QByteArray bytes; // raw HTTP response; empty: send nothing
    int delayMs = 0;
    bool closeAfter = false;
    int stopListeningMs = 0; // then refuses connections that long, as a restarting server
};

QByteArray httpResponse(int status, const QByteArray &reason, const QByteArray &contentType,
                        const QByteArray &body) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray jsonReply(const QByteArray &body) {
    return httpResponse(200, "OK", "application/json", body);
}

// A 200 answer with resultJson as the result, written as given.
QByteArray rpcResult(const HttpRequest &request, const QByteArray &resultJson) {
    return jsonReply(R"({"jsonrpc":"2.0","id":)" + request.rpcId() + R"(,"result":)" + resultJson +
                     '}');
}

std::optional<HttpRequest> takeRequest(QByteArray &buffer) {
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    HttpRequest request;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() == 3) {
        request.method = requestLine.at(0);
        request.path = requestLine.at(1);
        request.version = requestLine.at(2);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                   lines.at(i).mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length").toLongLong();
    const qsizetype bodyStart = headerEnd + 4;
    if (buffer.size() < bodyStart + length)
        return std::nullopt;
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    return request;
}

// A loopback HTTP endpoint that reads whole requests and answers with what its
// script says. Connections stay open between requests unless told otherwise.
class ScriptedRpcServer : public QObject {
public:
    using Script = std::function<Answer(const HttpRequest &)>;

    explicit ScriptedRpcServer(Script script)
        : m_script(std::move(script)) {
        connect(&m_server, &QTcpServer::newConnection, this, &ScriptedRpcServer::acceptConnections);
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    // The server's sockets die after our members: they must not call back.
    ~ScriptedRpcServer() override {
        for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
            socket->disconnect(this);
    }

    void setScript(Script script) { m_script = std::move(script); }
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    int connectionCount() const { return m_connections; }
    const QList<HttpRequest> &requests() const { return m_requests; }

private:
    void acceptConnections() {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void readFrom(QTcpSocket *socket) {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        while (const std::optional<HttpRequest> request = takeRequest(buffer)) {
            m_requests.append(*request);
            answer(socket, m_script(*request));
        }
    }

    void answer(QTcpSocket *socket, const Answer &answer) {
        const auto send = [this, socket = QPointer<QTcpSocket>(socket), answer] {
            if (!socket)
                return;
            if (!answer.bytes.isEmpty())
                socket->write(answer.bytes);
            if (answer.closeAfter)
                socket->disconnectFromHost();
            if (answer.stopListeningMs > 0)
                pauseListening(answer.stopListeningMs);
        };
        if (answer.delayMs > 0)
            QTimer::singleShot(answer.delayMs, this, send);
        else
            send();
    }

    void pauseListening(int ms) {
        const quint16 port = m_server.serverPort();
        m_server.close();
        QTimer::singleShot(ms, this,
                           [this, port] { m_server.listen(QHostAddress::LocalHost, port); });
    }

    QTcpServer m_server;
    Script m_script;
    int m_connections = 0;
    QList<HttpRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

RpcEndpoint endpointFor(quint16 port, int timeoutMs = 5000) {
    RpcEndpoint endpoint;
    endpoint.port = port;
    endpoint.objectName = objectName;
    endpoint.timeoutMs = timeoutMs;
    return endpoint;
}

quint16 portWithNothingListening() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

QByteArray compactJson(const QJsonValue &value) {
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

DataPacket samplePacket() {
    DataPacket packet({{u"CDTIPOPRAT"_s, FieldType::String, 2},
                       {u"NRSEQCNFMES"_s, FieldType::Float, 0},
                       {u"DTREFECNFMES"_s, FieldType::DateTime, 0}});
    packet.appendRow({u"01"_s, 3.0, QVariant::fromValue(TDateTime::fromYmd(2026, 2, 1))});
    return packet;
}

const QByteArray samplePacketJson =
    R"({"fields":[{"name":"CDTIPOPRAT","type":"string","size":2},)"
    R"({"name":"NRSEQCNFMES","type":"float"},{"name":"DTREFECNFMES","type":"date"}],)"
    R"("rows":[["01",3,"2026-02-01"]]})";

} // namespace

class TestRpcClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesResults_data();
    void decodesResults();
    void malformedPacketRaisesDataError();
    void encodesParameters_data();
    void encodesParameters();
    void refusesUnsupportedParameter_data();
    void refusesUnsupportedParameter();
    void sendsHttpHeaders_data();
    void sendsHttpHeaders();
    void raisesServerError_data();
    void raisesServerError();
    void raisesConnectionError_data();
    void raisesConnectionError();
    void refusedConnection_data();
    void refusedConnection();
    void refusesAReplyBeyondTheBound_data();
    void refusesAReplyBeyondTheBound();
    void retriesALostAnswerOnceUnderItsKey_data();
    void retriesALostAnswerOnceUnderItsKey();
    void timeOutCutsSilentServer();
    void keepsConnectionAlive();
    void nestedCallFromTimer();
    void bracketsEveryCall();
};

void TestRpcClient::decodesResults_data() {
    QTest::addColumn<QByteArray>("resultJson");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("whole number") << "200"_ba << QVariant::fromValue<qint64>(200);
    QTest::newRow("negative whole number") << "-128"_ba << QVariant::fromValue<qint64>(-128);
    QTest::newRow("whole number beyond double precision")
        << "9007199254740993"_ba << QVariant::fromValue<qint64>(9007199254740993LL);
    QTest::newRow("whole number in exponent form") << "2e2"_ba << QVariant::fromValue<qint64>(200);
    QTest::newRow("fraction") << "2.5"_ba << QVariant(2.5);
    QTest::newRow("text") << R"("Feijão tropeiro")"_ba << QVariant(u"Feijão tropeiro"_s);
    QTest::newRow("true") << "true"_ba << QVariant(true);
    QTest::newRow("false") << "false"_ba << QVariant(false);
    QTest::newRow("null") << "null"_ba << QVariant();
    QTest::newRow("packet") << samplePacketJson << QVariant::fromValue(samplePacket());
    QTest::newRow("plain object") << R"({"a":1})"_ba
                                  << QVariant::fromValue(QJsonValue(QJsonObject{{u"a"_s, 1}}));
    QTest::newRow("array") << "[1,2]"_ba << QVariant::fromValue(QJsonValue(QJsonArray{1, 2}));
}

void TestRpcClient::decodesResults() {
    QFETCH(QByteArray, resultJson);
    QFETCH(QVariant, expected);
    ScriptedRpcServer server(
        [&](const HttpRequest &request) { return Answer{rpcResult(request, resultJson)}; });
    QVERIFY(server.isListening());
    RpcClient client(endpointFor(server.port()));

    const QVariant result = client.call(u"GetQtdeDias"_s);

    QCOMPARE(QByteArray(result.typeName()), QByteArray(expected.typeName()));
    QCOMPARE(result, expected);
}

void TestRpcClient::malformedPacketRaisesDataError() {
    // A packet-shaped result whose row is too short: the codec's own error, not a
    // connection failure.
    ScriptedRpcServer server([](const HttpRequest &request) {
        return Answer{rpcResult(
            request, R"({"fields":[{"name":"A","type":"string","size":2}],"rows":[[]]})")};
    });
    RpcClient client(endpointFor(server.port()));

    QVERIFY_THROWS_EXCEPTION(DataError, client.call(u"GetTemCard"_s));
}

void TestRpcClient::encodesParameters_data() {
    QTest::addColumn<QVariant>("parameter");
    QTest::addColumn<QByteArray>("expectedJson");

    QTest::newRow("text with accents") << QVariant(u"Arroz à grega"_s) << R"("Arroz à grega")"_ba;
    QTest::newRow("null text") << QVariant(QString()) << R"("")"_ba;
    QTest::newRow("date") << QVariant::fromValue(TDateTime::fromYmd(2026, 2, 1))
                          << R"("2026-02-01")"_ba;
    QTest::newRow("date with time of day")
        << QVariant::fromValue(TDateTime::fromYmd(2026, 2, 1) + 0.5)
        << R"("2026-02-01T12:00:00")"_ba;
    QTest::newRow("null date") << QVariant::fromValue(TDateTime()) << "null"_ba;
    QTest::newRow("int") << QVariant(42) << "42"_ba;
    QTest::newRow("negative int") << QVariant(-128) << "-128"_ba;
    QTest::newRow("unsigned int") << QVariant(7u) << "7"_ba;
    QTest::newRow("qint64 beyond double precision")
        << QVariant::fromValue<qint64>(9007199254740993LL) << "9007199254740993"_ba;
    QTest::newRow("true") << QVariant(true) << "true"_ba;
    QTest::newRow("false") << QVariant(false) << "false"_ba;
    QTest::newRow("double") << QVariant(2.5) << "2.5"_ba;
    QTest::newRow("null") << QVariant() << "null"_ba;
    QTest::newRow("packet") << QVariant::fromValue(samplePacket()) << samplePacketJson;
}

void TestRpcClient::encodesParameters() {
    QFETCH(QVariant, parameter);
    QFETCH(QByteArray, expectedJson);
    ScriptedRpcServer server(
        [](const HttpRequest &request) { return Answer{rpcResult(request, "null")}; });
    RpcClient client(endpointFor(server.port()));

    client.call(u"GetCardOrigem"_s, {u"0001"_s, parameter});

    QCOMPARE(server.requests().size(), 1);
    const QJsonObject sent = server.requests().first().json();
    QCOMPARE(sent.value("jsonrpc"_L1).toString(), u"2.0"_s);
    QCOMPARE(sent.value("method"_L1).toString(), u"GetCardOrigem"_s);
    QVERIFY(sent.value("id"_L1).isDouble());
    const QJsonArray params = sent.value("params"_L1).toArray();
    QCOMPARE(params.size(), 2);
    QCOMPARE(params.at(0).toString(), u"0001"_s);
    const QJsonValue expected = QJsonDocument::fromJson('[' + expectedJson + ']').array().at(0);
    QCOMPARE(compactJson(params.at(1)), compactJson(expected));
}

void TestRpcClient::refusesUnsupportedParameter_data() {
    QTest::addColumn<QVariant>("parameter");

    QTest::newRow("QDate") << QVariant(QDate(2026, 2, 1));
    QTest::newRow("byte array") << QVariant("0001"_ba);
    QTest::newRow("string list") << QVariant(QStringList{u"a"_s});
    QTest::newRow("NaN") << QVariant(std::nan(""));
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity());
    QTest::newRow("unsigned beyond qint64")
        << QVariant::fromValue(std::numeric_limits<quint64>::max());
}

void TestRpcClient::refusesUnsupportedParameter() {
    QFETCH(QVariant, parameter);
    ScriptedRpcServer server(
        [](const HttpRequest &request) { return Answer{rpcResult(request, "null")}; });
    RpcClient client(endpointFor(server.port()));

    try {
        client.call(u"GetCardOrigem"_s, {u"0001"_s, u"ALMOC"_s, parameter});
        QFAIL("no ProgrammingError");
    } catch (const ProgrammingError &error) {
        QVERIFY2(error.message().contains(u"GetCardOrigem"_s), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"parâmetro 3"_s), qPrintable(error.message()));
    }
    QCOMPARE(server.requests().size(), 0);
}

void TestRpcClient::sendsHttpHeaders_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("expectedAuthorization"); // empty: no header

    QTest::newRow("without token") << QString() << QByteArray();
    QTest::newRow("with token") << u"s3cr3t-token"_s << "Bearer s3cr3t-token"_ba;
}

void TestRpcClient::sendsHttpHeaders() {
    QFETCH(QString, token);
    QFETCH(QByteArray, expectedAuthorization);
    ScriptedRpcServer server(
        [](const HttpRequest &request) { return Answer{rpcResult(request, "1")}; });
    RpcEndpoint endpoint = endpointFor(server.port());
    endpoint.token = token;
    RpcClient client(endpoint);

    client.call(u"GetQtdeDias"_s);

    QCOMPARE(server.requests().size(), 1);
    const HttpRequest &request = server.requests().first();
    QCOMPARE(request.method, "POST"_ba);
    QCOMPARE(request.path, "/Pla00121.rdmImpTP"_ba);
    QCOMPARE(request.version, "HTTP/1.1"_ba);
    QVERIFY(request.headers.value("content-type").startsWith("application/json"));
    QCOMPARE(request.headers.contains("authorization"), !expectedAuthorization.isEmpty());
    QCOMPARE(request.headers.value("authorization"), expectedAuthorization);
    // Only encodings that cost the server nothing worth measuring.
    for (const QByteArray &coding : request.headers.value("accept-encoding").split(',')) {
        const QByteArray name = coding.split(';').first().trimmed().toLower();
        QVERIFY2(name == "identity" || name == "gzip", name.constData());
    }
    // No attempt to switch to HTTP/2.
    QVERIFY(!request.headers.contains("upgrade"));
    QVERIFY(!request.headers.contains("http2-settings"));
}

void TestRpcClient::raisesServerError_data() {
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<bool>("nullId");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("refusal with HTTP 200")
        << 200 << false << -32001 << u"Não há cardápio de origem para 02/2026."_s;
    QTest::newRow("refusal with HTTP 500")
        << 500 << false << -32603 << u"Erro interno do servidor."_s;
    QTest::newRow("authorisation with HTTP 401")
        << 401 << false << -32003 << u"Operador sem acesso à filial 0002."_s;
    QTest::newRow("parse error with null id") << 400 << true << -32700 << u"Erro de análise."_s;
}

void TestRpcClient::raisesServerError() {
    QFETCH(int, httpStatus);
    QFETCH(bool, nullId);
    QFETCH(int, code);
    QFETCH(QString, message);
    ScriptedRpcServer server([&](const HttpRequest &request) {
        const QJsonObject body{
            {u"jsonrpc"_s, u"2.0"_s},
            {u"id"_s, nullId ? QJsonValue() : QJsonValue(request.json().value("id"_L1))},
            {u"error"_s, QJsonObject{{u"code"_s, code}, {u"message"_s, message}}}};
        return Answer{httpResponse(httpStatus, "Status", "application/json",
                                   QJsonDocument(body).toJson(QJsonDocument::Compact))};
    });
    RpcClient client(endpointFor(server.port()));

    try {
        client.call(u"ExportaCardapio"_s);
        QFAIL("no ServerError");
    } catch (const ServerError &error) {
        QCOMPARE(error.code(), code);
        QCOMPARE(error.message(), message);
    }
}

void TestRpcClient::raisesConnectionError_data() {
    QTest::addColumn<int>("httpStatus");  // 0: body sent raw, not as HTTP
    QTest::addColumn<QByteArray>("body"); // "$ID" stands for the request's id
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<QString>("expectedText");

    QTest::newRow("body that is not JSON")
        << 200 << "garbage"_ba << false
        << u"respondeu algo que não é JSON-RPC (a resposta não é JSON: \"garbage\")"_s;
    QTest::newRow("HTML error page")
        << 500 << "<html><body><h1>Internal error</h1></body></html>"_ba << false
        << u"respondeu com HTTP 500 Internal Server Error"_s;
    QTest::newRow("JSON-RPC result with HTTP 500")
        << 500 << R"({"jsonrpc":"2.0","id":$ID,"result":1})"_ba << false
        << u"respondeu com HTTP 500 Internal Server Error"_s;
    QTest::newRow("wrong id") << 200 << R"({"jsonrpc":"2.0","id":999,"result":1})"_ba << false
                              << u"identificador 999 em vez de"_s;
    QTest::newRow("id as text") << 200 << R"({"jsonrpc":"2.0","id":"$ID","result":1})"_ba << false
                                << u"em vez de"_s;
    QTest::newRow("error with wrong id")
        << 200 << R"({"jsonrpc":"2.0","id":999,"error":{"code":1,"message":"x"}})"_ba << false
        << u"identificador 999 em vez de"_s;
    QTest::newRow("wrong version") << 200 << R"({"jsonrpc":"1.0","id":$ID,"result":1})"_ba << false
                                   << u"versão \"1.0\" em vez de \"2.0\""_s;
    QTest::newRow("no version") << 200 << R"({"id":$ID,"result":1})"_ba << false
                                << u"sem o campo \"jsonrpc\""_s;
    QTest::newRow("neither result nor error")
        << 200 << R"({"jsonrpc":"2.0","id":$ID})"_ba << false << u"sem resultado nem erro"_s;
    QTest::newRow("error without message")
        << 200 << R"({"jsonrpc":"2.0","id":$ID,"error":{"code":1}})"_ba << false
        << u"objeto de erro"_s;
    QTest::newRow("batch instead of a response")
        << 200 << "[]"_ba << false << u"não é um objeto JSON"_s;
    QTest::newRow("empty body") << 200 << QByteArray() << false << u"resposta vazia"_s;
    QTest::newRow("closed without an answer")
        << 0 << QByteArray() << true << u"encerrada sem uma resposta HTTP válida"_s;
    QTest::newRow("not HTTP at all")
        << 0 << "garbage\r\n\r\n"_ba << false << u"encerrada sem uma resposta HTTP válida"_s;
}

void TestRpcClient::raisesConnectionError() {
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(bool, closeAfter);
    QFETCH(QString, expectedText);
    ScriptedRpcServer server([&](const HttpRequest &request) {
        const QByteArray filled = QByteArray(body).replace("$ID", request.rpcId());
        if (httpStatus == 0)
            return Answer{filled, 0, closeAfter};
        const QByteArray reason = httpStatus == 200 ? "OK"_ba : "Internal Server Error"_ba;
        const QByteArray type = filled.startsWith('<') ? "text/html"_ba : "application/json"_ba;
        return Answer{httpResponse(httpStatus, reason, type, filled), 0, closeAfter};
    });
    RpcClient client(endpointFor(server.port()));

    try {
        client.call(u"GetQtdeDias"_s);
        QFAIL("no ConnectionError");
    } catch (const ConnectionError &error) {
        QVERIFY2(error.message().contains(client.endpoint().address()),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains(expectedText), qPrintable(error.message()));
    }
}

void TestRpcClient::retriesALostAnswerOnceUnderItsKey_data() {
    QTest::addColumn<QString>("key");
    // What the server does with the first request: "restart" closes the
    // connection unanswered and refuses connections for restartMs; "cut"
    // closes it unanswered and goes on listening; "http500" answers an
    // error; "http502".."http504" answer as a proxy whose server did not;
    // "silent" answers nothing. Later requests get a result, unless
    // everyTime says the first's fate is every request's.
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("restartMs");
    QTest::addColumn<bool>("everyTime");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("sends"); // requests the server sees
    QTest::newRow("key, server restarting")
        << u"k-1"_s << u"restart"_s << 100 << false << true << 2;
    QTest::newRow("key, server gone longer")
        << u"k-1"_s << u"restart"_s << 4000 << false << false << 1;
    QTest::newRow("no key, server restarting")
        << QString() << u"restart"_s << 100 << false << false << 1;
    QTest::newRow("key, HTTP error") << u"k-1"_s << u"http500"_s << 0 << false << false << 1;
    QTest::newRow("key, time-out") << u"k-1"_s << u"silent"_s << 0 << false << false << 1;
    // Qt alone would send a request again on a cut connection, unseen.
    QTest::newRow("no key, every connection cut")
        << QString() << u"cut"_s << 0 << true << false << 1;
    QTest::newRow("key, every connection cut") << u"k-1"_s << u"cut"_s << 0 << true << false << 2;
    QTest::newRow("key, proxy says 502") << u"k-1"_s << u"http502"_s << 0 << false << true << 2;
    QTest::newRow("key, proxy says 503") << u"k-1"_s << u"http503"_s << 0 << false << true << 2;
    QTest::newRow("key, proxy says 504") << u"k-1"_s << u"http504"_s << 0 << false << true << 2;
    QTest::newRow("key, proxy says 502 twice")
        << u"k-1"_s << u"http502"_s << 0 << true << false << 2;
    QTest::newRow("no key, proxy says 502")
        << QString() << u"http502"_s << 0 << false << false << 1;
}

void TestRpcClient::retriesALostAnswerOnceUnderItsKey() {
    QFETCH(QString, key);
    QFETCH(QString, first);
    QFETCH(int, restartMs);
    QFETCH(bool, everyTime);
    QFETCH(bool, succeeds);
    QFETCH(int, sends);
    int served = 0;
    ScriptedRpcServer server([&](const HttpRequest &request) {
        if (served++ > 0 && !everyTime)
            return Answer{rpcResult(request, "7"), 0, false};
        if (first == u"restart"_s)
            return Answer{{}, 0, true, restartMs};
        if (first == u"cut"_s)
            return Answer{{}, 0, true};
        if (first.startsWith(u"http"_s)) {
            const int status = first.mid(4).toInt();
            return Answer{httpResponse(status, "Bad Gateway", "text/html", "<html>proxy</html>"), 0,
                          false};
        }
        return Answer{};
    });
    RpcEndpoint endpoint = endpointFor(server.port(), 1500);
    endpoint.retryPauseMs = 400; // the restarting server is back by then
    RpcClient client(endpoint);
    try {
        const QVariant result = client.call(u"ExportaCardapio"_s, {u"0001"_s}, key);
        QVERIFY(succeeds);
        QCOMPARE(result, QVariant::fromValue<qint64>(7));
    } catch (const ConnectionError &error) {
        QVERIFY2(!succeeds, qPrintable(error.message()));
        QVERIFY2(error.message().contains(client.endpoint().address()),
                 qPrintable(error.message()));
        // The server had the request each time.
        QVERIFY(error.requestMayHaveArrived());
    }
    QCOMPARE(server.requests().size(), sends);
    for (const HttpRequest &request : server.requests()) {
        QCOMPARE(request.headers.value("idempotency-key"), key.toLatin1());
        QCOMPARE(request.body, server.requests().first().body);
    }
}

void TestRpcClient::refusedConnection_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("without a key") << QString();
    QTest::newRow("with a key: refused again after the pause") << u"k-1"_s;
}

void TestRpcClient::refusedConnection() {
    QFETCH(QString, key);
    const quint16 port = portWithNothingListening();
    RpcClient client(endpointFor(port));

    try {
        client.call(u"GetQtdeDias"_s, {}, key);
        QFAIL("no ConnectionError");
    } catch (const ConnectionError &error) {
        QCOMPARE(error.message(),
                 u"Não foi possível conectar ao servidor de aplicação em "
                 "http://127.0.0.1:%1/Pla00121.rdmImpTP: conexão recusada."_s.arg(port));
        QVERIFY(!error.requestMayHaveArrived());
    }
}

void TestRpcClient::refusesAReplyBeyondTheBound_data() {
    QTest::addColumn<QString>("framing"); // "length", "chunked"
    QTest::addColumn<qint64>("bodyBytes");
    QTest::addColumn<bool>("complete");    // false: the reply never ends
    QTest::addColumn<qint64>("announced"); // Content-Length when not the body's own; 0: its own
    QTest::addColumn<bool>("refused");

    constexpr qint64 bound = 4096;
    QTest::newRow("Content-Length at the bound") << u"length"_s << bound << true << 0LL << false;
    QTest::newRow("Content-Length a byte over") << u"length"_s << bound + 1 << true << 0LL << true;
    QTest::newRow("Content-Length of 2 GB, refused before the body")
        << u"length"_s << 100LL << false << 2LL * 1024 * 1024 * 1024 << true;
    QTest::newRow("chunked at the bound") << u"chunked"_s << bound << true << 0LL << false;
    QTest::newRow("chunked a byte over") << u"chunked"_s << bound + 1 << true << 0LL << true;
    QTest::newRow("chunked without end, refused as it comes")
        << u"chunked"_s << 64 * bound << false << 0LL << true;
}

void TestRpcClient::refusesAReplyBeyondTheBound() {
    QFETCH(QString, framing);
    QFETCH(qint64, bodyBytes);
    QFETCH(bool, complete);
    QFETCH(qint64, announced);
    QFETCH(bool, refused);

    // A JSON-RPC answer bodyBytes long: its result a text of "x".
    const auto envelope = [](const HttpRequest &request) -> QByteArray {
        return R"({"jsonrpc":"2.0","id":)" + request.rpcId() + R"(,"result":""})";
    };
    const auto body = [bodyBytes, envelope](const HttpRequest &request) {
        QByteArray json = envelope(request);
        json.insert(json.size() - 2, QByteArray(bodyBytes - json.size(), 'x'));
        return json;
    };
    ScriptedRpcServer server([&](const HttpRequest &request) {
        const QByteArray json = body(request);
        if (framing == u"length"_s) {
            const qint64 length = announced > 0 ? announced : json.size();
            return Answer{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(length) + "\r\n\r\n" +
                          (complete ? json : json.left(json.size() / 2))};
        }
        QByteArray chunked = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n";
        for (qsizetype at = 0; at < json.size(); at += 1000) {
            const QByteArray piece = json.mid(at, 1000);
            chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        if (complete)
            chunked += "0\r\n\r\n";
        return Answer{chunked};
    });
    RpcEndpoint endpoint = endpointFor(server.port());
    endpoint.maxReplyBytes = 4096;
    RpcClient client(endpoint);

    try {
        const QVariant result = client.call(u"GetCardOrigem"_s);
        QVERIFY2(!refused, "the reply was read whole");
        QCOMPARE(qint64(result.toString().size()),
                 bodyBytes - envelope(server.requests().first()).size());
    } catch (const ConnectionError &error) {
        QVERIFY2(refused, qPrintable(error.message()));
        QCOMPARE(error.message(),
                 u"A resposta do servidor de aplicação em %1 passou de 4096 bytes, o limite "
                 "deste computador, e foi recusada; se uma resposta tão grande é esperada, "
                 "aumente max_reply_mib na seção [server] das configurações do host."_s.arg(
                     client.endpoint().address()));
    }
    QCOMPARE(server.requests().size(), 1);

    // Nothing of the refused reply is left behind: the next call is answered.
    server.setScript([](const HttpRequest &request) { return Answer{rpcResult(request, "7")}; });
    QCOMPARE(client.call(u"GetQtdeDias"_s), QVariant::fromValue<qint64>(7));
}

void TestRpcClient::timeOutCutsSilentServer() {
    ScriptedRpcServer server([](const HttpRequest &) { return Answer{}; });
    RpcClient client(endpointFor(server.port(), 300));

    QElapsedTimer clock;
    clock.start();
    try {
        client.call(u"GetQtdeDias"_s);
        QFAIL("no ConnectionError");
    } catch (const ConnectionError &error) {
        QCOMPARE(error.message(), u"O servidor de aplicação em %1 não respondeu em 0,3 s."_s.arg(
                                      client.endpoint().address()));
    }
    // The timer is coarse: it may fire a few percent early.
    QVERIFY2(clock.elapsed() >= 250 && clock.elapsed() < 3000,
             QByteArray::number(clock.elapsed()).constData());

    // The abandoned call leaves nothing behind: the next one is answered.
    server.setScript([](const HttpRequest &request) { return Answer{rpcResult(request, "7")}; });
    QCOMPARE(client.call(u"GetQtdeDias"_s), QVariant::fromValue<qint64>(7));
}

void TestRpcClient::keepsConnectionAlive() {
    ScriptedRpcServer server([](const HttpRequest &request) {
        return Answer{rpcResult(request, '"' + request.rpcMethod().toUtf8() + '"')};
    });
    RpcClient client(endpointFor(server.port()));

    QCOMPARE(client.call(u"GetQtdeDias"_s), QVariant(u"GetQtdeDias"_s));
    QCOMPARE(client.call(u"GetTemCard"_s), QVariant(u"GetTemCard"_s));

    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(server.requests().size(), 2);
    QVERIFY(server.requests().at(1).rpcId().toLongLong() >
            server.requests().at(0).rpcId().toLongLong());
}

void TestRpcClient::nestedCallFromTimer() {
    // The slow answer comes after a timer inside the first call's loop has made
    // and finished a second call on the same client.
    ScriptedRpcServer server([](const HttpRequest &request) {
        const bool slow = request.rpcMethod() == u"Slow"_s;
        return Answer{rpcResult(request, slow ? R"("slow")" : R"("fast")"), slow ? 300 : 0};
    });
    RpcClient client(endpointFor(server.port()));
    QStringList finished;
    QTimer::singleShot(50, &client, [&] { finished << client.call(u"Fast"_s).toString(); });

    finished << client.call(u"Slow"_s).toString();

    QCOMPARE(finished, (QStringList{u"fast"_s, u"slow"_s}));
    QCOMPARE(server.requests().size(), 2);
    QVERIFY(server.requests().at(0).rpcId() != server.requests().at(1).rpcId());
}

void TestRpcClient::bracketsEveryCall() {
    QStringList log;
    ScriptedRpcServer server([&](const HttpRequest &request) {
        log << u"request"_s;
        if (request.rpcMethod() == u"Falha"_s)
            return Answer{jsonReply(R"({"jsonrpc":"2.0","id":)" + request.rpcId() +
                                    R"(,"error":{"code":-32001,"message":"Recusado."}})")};
        return Answer{rpcResult(request, "1")};
    });
    RpcClient client(endpointFor(server.port()));
    connect(&client, &RpcClient::callStarted, this,
            [&log](const QString &method) { log << u"started "_s + method; });
    connect(&client, &RpcClient::callFinished, this,
            [&log](const QString &method) { log << u"finished "_s + method; });

    client.call(u"GetQtdeDias"_s);
    QVERIFY_THROWS_EXCEPTION(ServerError, client.call(u"Falha"_s));

    QCOMPARE(log, (QStringList{u"started GetQtdeDias"_s, u"request"_s, u"finished GetQtdeDias"_s,
                               u"started Falha"_s, u"request"_s, u"finished Falha"_s}));
}

QTEST_GUILESS_MAIN(TestRpcClient)
#include "tst_rpcclient.moc"
