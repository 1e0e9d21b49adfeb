// Operators' sign-ins and sessions through the real server: the same
// refusal for every wrong sign-in, sessions as the only key to the screen's
// object, their idle and absolute ends and the sign-out, the operator taken
// from the session (argument 12 naming another one changes nothing), branch
// rights on the reads, the wait after failed sign-ins per operator and per
// client address, and no password or token in the log.
#include "serverfixture.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace pla::test;

namespace {

const QStringList kMenuTables{u"COLCNFMES"_s, u"DIACNFMES"_s, u"COMENSDIA"_s};

QString tokenOf(const QJsonObject &reply) {
    return reply.value(u"result"_s).toObject().value(u"token"_s).toString();
}

// 0001/00001 of February into its own March menu, from the 1st.
QJsonArray importWithinBranch(const QJsonValue &operatorCode) {
    return {u"0001"_s, u"00001"_s, u"2026-02-01"_s, u"2026-02-28"_s,
            u"0001"_s, u"00001"_s, u"2026-03-01"_s, u"2026-03-28"_s,
            u"001_"_s, u"N"_s,     u"N"_s,          operatorCode,
            true};
}

} // namespace

class SessionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { addBackendRows(); }
    void init() {
        QFETCH_GLOBAL(QString, backend);
        QString reason;
        m_env = m_backends.prepare(backend, &reason);
        if (!m_env)
            QSKIP(qPrintable(reason));
        m_client = std::make_unique<RawClient>(m_env->server->port());
    }
    void cleanup() { m_client.reset(); }
    void cleanupTestCase() { m_backends.clear(); }

    // Whatever is wrong, the answer is the same and no session is opened.
    void signIn_data() {
        QTest::addColumn<QString>("operatorCode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("accepted");
        const QString right = fixturePassword(u"MARIA"_s);
        QTest::newRow("right") << u"MARIA"_s << right << QString() << true;
        QTest::newRow("code in lower case") << u"maria"_s << right << QString() << true;
        QTest::newRow("wrong password")
            << u"MARIA"_s << u"maria-senha-errada"_s << QString() << false;
        QTest::newRow("the password of another operator")
            << u"MARIA"_s << fixturePassword(u"ADMIN"_s) << QString() << false;
        QTest::newRow("unknown operator") << u"NINGUEM"_s << right << QString() << false;
        QTest::newRow("deactivated operator")
            << u"MARIA"_s << right
            << u"UPDATE SENHAOPER SET IDATIVO = 'N' WHERE CDOPERADOR = 'MARIA'"_s << false;
        QTest::newRow("operator without a password")
            << u"MARIA"_s << right << u"DELETE FROM SENHAOPER WHERE CDOPERADOR = 'MARIA'"_s
            << false;
    }
    void signIn() {
        QFETCH(QString, operatorCode);
        QFETCH(QString, password);
        QFETCH(QString, setup);
        QFETCH(bool, accepted);
        TestDatabase &db = *m_env->database;
        if (!setup.isEmpty())
            db.exec(setup);
        const QJsonObject reply = m_client->signIn(operatorCode, password);
        if (!accepted) {
            QCOMPARE(errorCode(reply), -32005);
            QCOMPARE(errorMessage(reply), u"Operador ou senha inválidos."_s);
            QCOMPARE(db.value(u"SELECT COUNT(*) FROM SESSAO"_s).toInt(), 0);
            QCOMPARE(errorCode(m_client->callOn(u"Pla00121.rdmImpTP"_s, u"GetQtdeDias"_s, {})),
                     -32004);
            return;
        }
        QCOMPARE(errorCode(reply), 0);
        const QJsonObject grant = reply.value(u"result"_s).toObject();
        QCOMPARE(grant.value(u"operador"_s).toString(), u"MARIA"_s);
        QCOMPARE(grant.value(u"nome"_s).toString(), u"Maria"_s);
        QCOMPARE(grant.value(u"ociosidade"_s).toInt(), 1800);
        const QDateTime expires =
            QDateTime::fromString(grant.value(u"expira"_s).toString(), Qt::ISODate);
        QVERIFY(expires > QDateTime::currentDateTimeUtc().addSecs(11 * 3600));
        const QString token = tokenOf(reply);
        QVERIFY2(QRegularExpression(u"^[A-Za-z0-9_-]{43}$"_s).match(token).hasMatch(),
                 qPrintable(token));
        // Only the token's hash is kept.
        const QList<QVariantList> rows = db.rows(u"SELECT CDHASHSESSAO, CDOPERADOR FROM SESSAO"_s);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(1).toString(), u"MARIA"_s);
        QVERIFY(rows.first().at(0).toString() != token);
        QCOMPARE(rows.first().at(0).toString().size(), 64);
        QCOMPARE(errorCode(m_client->callOn(u"Pla00121.rdmImpTP"_s, u"GetQtdeDias"_s, {})), 0);
        // Two sign-ins, two sessions.
        QVERIFY(tokenOf(RawClient(m_env->server->port()).signIn(operatorCode, password)) != token);
    }

    // Every method of the screen's object needs a valid session; a missing,
    // malformed, unknown or ended one gets -32004.
    void callsNeedASession_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonArray>("params");
        QTest::newRow("GetQtdeDias") << u"GetQtdeDias"_s << QJsonArray{};
        QTest::newRow("GetCardOrigem")
            << u"GetCardOrigem"_s << QJsonArray{u"0001"_s, u"00001"_s, u"2026-02-01"_s};
        QTest::newRow("GetTemCard") << u"GetTemCard"_s << QJsonArray{u"0001"_s, u"00001"_s};
        QTest::newRow("ExportaCardapio") << u"ExportaCardapio"_s << importWithinBranch(u""_s);
        QTest::newRow("a method that does not exist") << u"Nope"_s << QJsonArray{};
        // Nothing of the parameters is checked before the session: no
        // "invalid params" tells a caller without one what a method takes.
        QTest::newRow("GetCardOrigem, an invalid branch")
            << u"GetCardOrigem"_s << QJsonArray{u"000001"_s, u"00001"_s, u"2026-02-01"_s};
        QTest::newRow("GetTemCard, a parameter short") << u"GetTemCard"_s << QJsonArray{u"0001"_s};
    }
    void callsNeedASession() {
        QFETCH(QString, method);
        QFETCH(QJsonArray, params);
        const QString object = u"Pla00121.rdmImpTP"_s;
        TestDatabase &db = *m_env->database;
        const QStringList before = db.snapshot(kMenuTables);
        auto refused = [&](const QString &token) {
            m_client->setSession(token);
            const QJsonObject reply = m_client->callOn(object, method, params);
            return errorCode(reply) == -32004 &&
                   errorMessage(reply).contains(u"Entre com o seu operador e a sua senha."_s);
        };
        QVERIFY(refused(QString()));
        QVERIFY(refused(u"curto"_s));
        QVERIFY(refused(QString(43, u'A')));
        const QString token = db.openSession(u"ADMIN"_s);
        m_client->setSession(token);
        QVERIFY(errorCode(m_client->callOn(object, method, params)) != -32004);
        // Signed out: the same token opens nothing any more.
        QCOMPARE(m_client->callOn(u"Sessao"_s, u"Sair"_s, {}).value(u"result"_s), QJsonValue(true));
        QCOMPARE(m_client->callOn(u"Sessao"_s, u"Sair"_s, {}).value(u"result"_s),
                 QJsonValue(false));
        QVERIFY(refused(token));
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM SESSAO"_s).toInt(), 0);
        // Deactivating the operator ends the sessions it has.
        m_client->setSession(db.openSession(u"ADMIN"_s));
        db.exec(u"UPDATE SENHAOPER SET IDATIVO = 'N' WHERE CDOPERADOR = 'ADMIN'"_s);
        QVERIFY(refused(m_client->session()));
        if (method == u"ExportaCardapio"_s)
            QCOMPARE(db.value(u"SELECT COUNT(*) FROM IMPORTLOG"_s).toInt(), 1);
        else
            QCOMPARE(db.snapshot(kMenuTables), before);
    }

    // The operator is the session's: argument 12 naming another one is
    // refused with nothing written, and an empty one is the session's.
    void operatorComesFromTheSession() {
        TestDatabase &db = *m_env->database;
        m_client->signInAs(u"MARIA"_s);
        const QStringList before = db.snapshot(kMenuTables);
        const QJsonObject forged =
            m_client->call(u"ExportaCardapio"_s, importWithinBranch(u"ADMIN"_s));
        QCOMPARE(errorCode(forged), -32003);
        QCOMPARE(errorMessage(forged),
                 u"O operador ADMIN informado na chamada não é o operador da sessão (MARIA): a "
                 "importação é feita sempre em nome de quem entrou."_s);
        QCOMPARE(db.snapshot(kMenuTables), before);
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM IMPORTLOG"_s).toInt(), 0);

        for (const QJsonValue &named : {QJsonValue(u""_s), QJsonValue(u"maria"_s)}) {
            db.loadFixture();
            m_client->signInAs(u"MARIA"_s);
            QCOMPARE(errorCode(m_client->call(u"ExportaCardapio"_s, importWithinBranch(named))), 0);
            QCOMPARE(db.rows(u"SELECT CDOPERADOR, IDRESULTADO FROM IMPORTLOG"_s),
                     (QList<QVariantList>{{u"MARIA"_s, u"S"_s}}));
        }
    }

    // The reads answer only about the branches of the session's operator.
    void readsKeepToTheOperatorsBranches_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonArray>("params");
        QTest::addColumn<int>("asMaria");
        QTest::newRow("GetCardOrigem of 0001")
            << u"GetCardOrigem"_s << QJsonArray{u"0001"_s, u"00001"_s, u"2026-02-01"_s} << 0;
        QTest::newRow("GetCardOrigem of 0002")
            << u"GetCardOrigem"_s << QJsonArray{u"0002"_s, u"00001"_s, u"2026-03-01"_s} << -32003;
        QTest::newRow("GetTemCard of 0001")
            << u"GetTemCard"_s << QJsonArray{u"0001"_s, u"00001"_s} << 0;
        QTest::newRow("GetTemCard of 0002")
            << u"GetTemCard"_s << QJsonArray{u"0002"_s, u"00001"_s} << -32003;
        QTest::newRow("GetTemCard of 2, short form")
            << u"GetTemCard"_s << QJsonArray{u"2"_s, u"1"_s} << -32003;
    }
    void readsKeepToTheOperatorsBranches() {
        QFETCH(QString, method);
        QFETCH(QJsonArray, params);
        QFETCH(int, asMaria);
        m_client->signInAs(u"MARIA"_s);
        const QJsonObject maria = m_client->call(method, params);
        QCOMPARE(errorCode(maria), asMaria);
        if (asMaria != 0)
            QCOMPARE(errorMessage(maria), u"Operador MARIA sem acesso à filial 0002."_s);
        m_client->signInAs(u"ADMIN"_s);
        QCOMPARE(errorCode(m_client->call(method, params)), 0);
    }

    // A session in use, ended by a sign-out or from outside the server
    // (its row deleted, its operator deactivated), is refused at the very
    // next call: what the server keeps of sessions it has read goes when
    // the database changes. One worker, so every call meets what the
    // earlier ones left.
    void endedSessionsAreRefusedAtOnce_data() {
        QTest::addColumn<QString>("endedBy");
        QTest::newRow("signed out") << QString();
        QTest::newRow("its row deleted by another program") << u"DELETE FROM SESSAO"_s;
        QTest::newRow("its operator deactivated by another program")
            << u"UPDATE SENHAOPER SET IDATIVO = 'N' WHERE CDOPERADOR = 'ADMIN'"_s;
    }
    void endedSessionsAreRefusedAtOnce() {
        QFETCH(QString, endedBy);
        ServerOptions options;
        options.threads = 1;
        TestServer server(m_env->database->target(), options);
        RawClient client(server.port());
        client.signInAs(u"ADMIN"_s);
        auto status = [&client] {
            return errorCode(client.callOn(u"Pla00121.rdmImpTP"_s, u"GetQtdeDias"_s, {}));
        };
        for (int i = 0; i < 3; ++i)
            QCOMPARE(status(), 0);
        if (endedBy.isEmpty())
            QCOMPARE(client.callOn(u"Sessao"_s, u"Sair"_s, {}).value(u"result"_s),
                     QJsonValue(true));
        else
            m_env->database->exec(endedBy);
        QCOMPARE(status(), -32004);
    }

    // A session ends after its idle time without calls, and after its
    // lifetime whatever the calls.
    void sessionsExpire() {
        ServerOptions options;
        options.session.idleTimeoutSec = 2;
        options.session.lifetimeSec = 4;
        TestServer server(m_env->database->target(), options);
        RawClient client(server.port());
        client.signInAs(u"ADMIN"_s);
        auto status = [&client] {
            return errorCode(client.callOn(u"Pla00121.rdmImpTP"_s, u"GetQtdeDias"_s, {}));
        };
        // Calls a second apart keep it open past its idle time...
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(1000);
            QCOMPARE(status(), 0);
        }
        // ...up to its lifetime.
        QTest::qWait(1500);
        QCOMPARE(status(), -32004);

        client.signInAs(u"ADMIN"_s);
        QCOMPARE(status(), 0);
        QTest::qWait(2500);
        QCOMPARE(status(), -32004);
        QCOMPARE(m_env->database->value(u"SELECT COUNT(*) FROM SESSAO"_s).toInt(), 0);
    }

    // After two failures in a row the next sign-in waits 1 s, then 2 ...,
    // counted per operator code and per client address in the database; a
    // trusted proxy's X-Forwarded-For names the address, anyone else's
    // does not.
    void failedSignInsSlowDown() {
        TestDatabase &db = *m_env->database;
        ServerOptions options;
        options.session.failureDelayMaxSec = 30;
        options.session.trustedProxies = {{QHostAddress(QHostAddress::LocalHost), 32}};
        TestServer server(db.target(), options);
        RawClient client(server.port());
        const QString right = fixturePassword(u"ADMIN"_s);
        auto signIn = [&](const QString &code, const QString &password, const char *from) {
            const QJsonObject request{{u"jsonrpc"_s, u"2.0"_s},
                                      {u"id"_s, 1},
                                      {u"method"_s, u"Entrar"_s},
                                      {u"params"_s, QJsonArray{code, password}}};
            return client
                .post(u"/Sessao"_s, QJsonDocument(request).toJson(QJsonDocument::Compact),
                      {{"X-Forwarded-For", std::string("192.0.2.99, ") + from}})
                .object();
        };
        QCOMPARE(errorMessage(signIn(u"ADMIN"_s, u"errada-1"_s, "10.0.0.7")),
                 u"Operador ou senha inválidos."_s);
        QCOMPARE(errorMessage(signIn(u"ADMIN"_s, u"errada-2"_s, "10.0.0.8")),
                 u"Operador ou senha inválidos."_s);
        // Right at once: refused unchecked.
        const QJsonObject early = signIn(u"ADMIN"_s, right, "10.0.0.9");
        QCOMPARE(errorCode(early), -32005);
        QVERIFY2(errorMessage(early).contains(u"aguarde 1 s"_s), qPrintable(errorMessage(early)));
        QCOMPARE(db.rows(u"SELECT IDTIPOCHAVE, DSCHAVE, QTFALHAS FROM FALHAENTRADA "
                         "ORDER BY IDTIPOCHAVE, DSCHAVE"_s),
                 (QList<QVariantList>{{u"E"_s, u"10.0.0.7"_s, 1},
                                      {u"E"_s, u"10.0.0.8"_s, 1},
                                      {u"O"_s, u"ADMIN"_s, 2}}));
        QTest::qWait(1100);
        QCOMPARE(errorCode(signIn(u"ADMIN"_s, right, "10.0.0.9")), 0);
        // A success clears the operator's count.
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM FALHAENTRADA WHERE IDTIPOCHAVE = 'O'"_s).toInt(),
                 0);

        // One address trying several operators is slowed down as well.
        signIn(u"JOSE"_s, u"qualquer-1"_s, "10.0.0.7");
        const QJsonObject fromThere = signIn(u"MARIA"_s, fixturePassword(u"MARIA"_s), "10.0.0.7");
        QCOMPARE(errorCode(fromThere), -32005);
        QVERIFY2(errorMessage(fromThere).contains(u"aguarde"_s),
                 qPrintable(errorMessage(fromThere)));
        QCOMPARE(errorCode(signIn(u"MARIA"_s, fixturePassword(u"MARIA"_s), "10.0.0.20")), 0);

        // A server that trusts no proxy counts the peer itself.
        RawClient direct(m_env->server->port());
        const QJsonObject request{{u"jsonrpc"_s, u"2.0"_s},
                                  {u"id"_s, 1},
                                  {u"method"_s, u"Entrar"_s},
                                  {u"params"_s, QJsonArray{u"ADMIN"_s, u"errada-3"_s}}};
        direct.post(u"/Sessao"_s, QJsonDocument(request).toJson(QJsonDocument::Compact),
                    {{"X-Forwarded-For", "203.0.113.5"}});
        QCOMPARE(
            db.value(u"SELECT COUNT(*) FROM FALHAENTRADA WHERE DSCHAVE = '127.0.0.1'"_s).toInt(),
            1);
        QCOMPARE(
            db.value(u"SELECT COUNT(*) FROM FALHAENTRADA WHERE DSCHAVE = '203.0.113.5'"_s).toInt(),
            0);
    }

    // Sign-ins right and wrong, calls and the sign-out are logged by
    // operator and address, never with a password or a token.
    void noSecretInTheLog() {
        const QString password = fixturePassword(u"ADMIN"_s);
        m_client->signIn(u"ADMIN"_s, u"senha-errada-secreta"_s);
        m_client->signIn(u"NINGUEM"_s, password);
        m_client->signInAs(u"ADMIN"_s);
        const QString token = m_client->session();
        m_client->call(u"GetQtdeDias"_s, {});
        m_client->callOn(u"Sessao"_s, u"Sair"_s, {});
        m_client->call(u"GetQtdeDias"_s, {});
        const QStringList lines = m_env->server->logLines();
        QVERIFY(!lines.isEmpty());
        bool refusalLogged = false;
        for (const QString &line : lines) {
            QVERIFY2(!line.contains(password), qPrintable(line));
            QVERIFY2(!line.contains(u"senha-errada-secreta"_s), qPrintable(line));
            QVERIFY2(!line.contains(token), qPrintable(line));
            refusalLogged |= line.contains(u"sign-in of operator NINGUEM from 127.0.0.1 refused"_s);
        }
        QVERIFY2(refusalLogged, qPrintable(lines.join(u'\n')));
    }

private:
    Backends m_backends;
    Backend *m_env = nullptr;
    std::unique_ptr<RawClient> m_client;
};

QTEST_GUILESS_MAIN(SessionsTest)
#include "tst_sessions.moc"
