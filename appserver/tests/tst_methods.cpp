// The three reads of the dialog (GetQtdeDias, GetCardOrigem, GetTemCard)
// through the real server, each result checked against the database.
#include "serverfixture.h"

#include <core/signin.h>

#include <core/datapacket.h>
#include <core/rpcclient.h>
#include <core/tdatetime.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace pla;
using namespace pla::test;

namespace {

const QList<PacketField> kOriginFields{
    {u"IDMARCADO"_s, FieldType::FixedString, 1}, {u"CDTIPOPRAT"_s, FieldType::String, 2},
    {u"NMTIPOPRAT"_s, FieldType::String, 15},    {u"IDOPCCNFMES"_s, FieldType::String, 1},
    {u"CDFILIAL"_s, FieldType::String, 4},       {u"CDSERVFILI"_s, FieldType::String, 5},
    {u"DTREFECNFMES"_s, FieldType::DateTime, 0}, {u"NRSEQCNFMES"_s, FieldType::Float, 0},
    {u"NRORDCNFMES"_s, FieldType::Float, 0}};

const QList<PacketField> kMonthFields{{u"CDFILIAL"_s, FieldType::String, 4},
                                      {u"CDSERVFILI"_s, FieldType::String, 5},
                                      {u"DTREFECNFMES"_s, FieldType::DateTime, 0},
                                      {u"DTMES"_s, FieldType::String, 8}};

DataPacket resultPacket(const QJsonObject &reply) {
    return DataPacket::fromJson(reply.value(u"result"_s).toObject());
}

} // namespace

class MethodsTest : public BackendServerTest {
    Q_OBJECT

private Q_SLOTS:
    void leadTimeIsTheStoredCount_data() {
        QTest::addColumn<int>("stored");
        QTest::newRow("more than 8 bits") << 300;
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }
    void leadTimeIsTheStoredCount() {
        QFETCH(int, stored);
        m_env->database->exec(u"UPDATE PARAMETRO SET QTDIASANTEC = "_s + QString::number(stored));
        const QJsonObject reply = m_client->call(u"GetQtdeDias"_s, {});
        QCOMPARE(errorCode(reply), 0);
        const QJsonValue result = reply.value(u"result"_s);
        QVERIFY(result.isDouble());
        QCOMPARE(result.toInteger(), stored);
    }

    void leadTimeWithoutParameterRowIsRefused() {
        m_env->database->exec(u"DELETE FROM PARAMETRO"_s);
        const QJsonObject reply = m_client->call(u"GetQtdeDias"_s, {});
        QCOMPARE(errorCode(reply), -32001);
        QVERIFY(errorMessage(reply).contains(u"QTDIASANTEC"_s));
    }

    void originColumnsOfTheMonth_data() {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("date");
        QTest::newRow("first day") << u"0001"_s << u"2026-02-01"_s;
        QTest::newRow("any day of the month") << u"0001"_s << u"2026-02-17"_s;
        QTest::newRow("with a time of day") << u"0001"_s << u"2026-02-28T00:00:00"_s;
        QTest::newRow("code in short form") << u"1"_s << u"2026-02-01"_s;
    }
    void originColumnsOfTheMonth() {
        QFETCH(QString, branch);
        QFETCH(QString, date);
        const QJsonObject reply = m_client->call(u"GetCardOrigem"_s, {branch, u"00001"_s, date});
        QCOMPARE(errorCode(reply), 0);
        const DataPacket packet = resultPacket(reply);
        QCOMPARE(packet.fields(), kOriginFields);

        const QList<QVariantList> expected = m_env->database->rows(
            u"SELECT C.CDTIPOPRAT, T.NMTIPOPRAT, C.IDOPCCNFMES, C.NRSEQCNFMES, C.NRORDCNFMES "
            "FROM COLCNFMES C JOIN TIPOPRAT T ON T.CDTIPOPRAT = C.CDTIPOPRAT "
            "WHERE C.CDFILIAL = '0001' AND C.CDSERVFILI = '00001' "
            "AND C.DTREFECNFMES = '2026-02-01' ORDER BY C.NRORDCNFMES"_s);
        QCOMPARE(packet.rows().size(), expected.size());
        QList<int> sequences;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QVariantList &row = packet.rows().at(i);
            QCOMPARE(row.at(0).toString(), u"N"_s);
            QCOMPARE(row.at(1).toString(), expected.at(i).at(0).toString());
            QCOMPARE(row.at(2).toString(), expected.at(i).at(1).toString());
            QCOMPARE(row.at(3).toString(), expected.at(i).at(2).toString());
            QCOMPARE(row.at(4).toString(), u"0001"_s);
            QCOMPARE(row.at(5).toString(), u"00001"_s);
            QCOMPARE(row.at(6).value<TDateTime>(), TDateTime::fromYmd(2026, 2, 1));
            QCOMPARE(row.at(7).toDouble(), expected.at(i).at(3).toDouble());
            QCOMPARE(row.at(8).toDouble(), expected.at(i).at(4).toDouble());
            sequences << row.at(7).toInt();
        }
        // Display order, not sequence order.
        QCOMPARE(sequences, (QList<int>{1, 2, 5, 3, 4}));
    }

    // The dish-type names are kept per database connection between calls:
    // a name changed by another program in between is the one answered.
    void originColumnsFollowADishTypeRenamedBetweenCalls() {
        const QJsonArray params{u"0001"_s, u"00001"_s, u"2026-02-01"_s};
        const DataPacket before = resultPacket(m_client->call(u"GetCardOrigem"_s, params));
        QVERIFY(!before.isEmpty());
        const QString code = before.rows().first().at(1).toString();
        m_env->database->exec(u"UPDATE TIPOPRAT SET NMTIPOPRAT = 'Novo nome' WHERE CDTIPOPRAT = '"_s +
                              code + u"'"_s);
        const DataPacket after = resultPacket(m_client->call(u"GetCardOrigem"_s, params));
        QCOMPARE(after.rows().size(), before.rows().size());
        for (qsizetype i = 0; i < after.rows().size(); ++i)
            QCOMPARE(after.rows().at(i).at(2).toString(),
                     after.rows().at(i).at(1).toString() == code ? u"Novo nome"_s
                                                                 : before.rows().at(i).at(2).toString());
    }

    void originColumnsOfAMonthWithoutMenuIsAnEmptyPacket() {
        const QJsonObject reply =
            m_client->call(u"GetCardOrigem"_s, {u"0001"_s, u"00001"_s, u"2026-04-10"_s});
        QCOMPARE(errorCode(reply), 0);
        const DataPacket packet = resultPacket(reply);
        QCOMPARE(packet.fields(), kOriginFields);
        QVERIFY(packet.isEmpty());
    }

    void monthsThatHaveAMenu() {
        const QJsonObject reply = m_client->call(u"GetTemCard"_s, {u"0001"_s, u"00001"_s});
        QCOMPARE(errorCode(reply), 0);
        const DataPacket packet = resultPacket(reply);
        QCOMPARE(packet.fields(), kMonthFields);
        const QList<QVariantList> months = m_env->database->rows(
            u"SELECT DTREFECNFMES FROM CNFMES WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' "
            "ORDER BY DTREFECNFMES"_s);
        QCOMPARE(packet.rows().size(), months.size());
        QCOMPARE(packet.rows().size(), 2);
        for (qsizetype i = 0; i < months.size(); ++i) {
            const QDate month = QDate::fromString(months.at(i).at(0).toString(), Qt::ISODate);
            const QVariantList &row = packet.rows().at(i);
            QCOMPARE(row.at(0).toString(), u"0001"_s);
            QCOMPARE(row.at(1).toString(), u"00001"_s);
            QCOMPARE(row.at(2).value<TDateTime>(), TDateTime::fromDate(month));
            QCOMPARE(row.at(3).toString(), month.toString(u"MM/yyyy"_s));
        }
        QCOMPARE(packet.rows().at(0).at(3).toString(), u"02/2026"_s);
    }

    void monthsOfAServiceWithoutMenusIsAnEmptyPacket() {
        const QJsonObject reply = m_client->call(u"GetTemCard"_s, {u"0002"_s, u"00009"_s});
        QCOMPARE(errorCode(reply), 0);
        const DataPacket packet = resultPacket(reply);
        QCOMPARE(packet.fields(), kMonthFields);
        QVERIFY(packet.isEmpty());
    }

    void badReadsAreRefused_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonArray>("params");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown branch")
            << u"GetCardOrigem"_s << QJsonArray{u"0099"_s, u"00001"_s, u"2026-02-01"_s} << -32001
            << u"Filial 0099 não cadastrada."_s;
        QTest::newRow("unknown service")
            << u"GetTemCard"_s << QJsonArray{u"0001"_s, u"00077"_s} << -32001
            << u"Serviço 00077 não cadastrado na filial 0001."_s;
        QTest::newRow("impossible date")
            << u"GetCardOrigem"_s << QJsonArray{u"0001"_s, u"00001"_s, u"2026-02-30"_s} << -32602
            << u"Parâmetro 3 (mês de origem): data inválida \"2026-02-30\"."_s;
        QTest::newRow("date in another notation")
            << u"GetCardOrigem"_s << QJsonArray{u"0001"_s, u"00001"_s, u"01/02/2026"_s} << -32602
            << u"Parâmetro 3 (mês de origem): data inválida \"01/02/2026\"."_s;
        // Where a check by hand could read more than the wire's two forms.
        const auto badDate = [](const char *name, const QString &text) {
            QTest::newRow(name) << u"GetCardOrigem"_s << QJsonArray{u"0001"_s, u"00001"_s, text}
                                << -32602
                                << u"Parâmetro 3 (mês de origem): data inválida \"%1\"."_s.arg(text);
        };
        badDate("date in digits of another script", u"\u0662\u0660\u0662\u0666-02-01"_s);
        badDate("date with a trailing newline", u"2026-02-01\n"_s);
        badDate("date with a single-digit month", u"2026-2-01"_s);
        badDate("date with a space before the time", u"2026-02-01 10:00:00"_s);
        badDate("date with a time in digits of another script", u"2026-02-01T1\u0660:00:00"_s);
        badDate("date with a time without seconds", u"2026-02-01T10:00"_s);
        badDate("date with a fraction of a second", u"2026-02-01T10:00:00.5"_s);
        badDate("date with an impossible time", u"2026-02-01T24:00:00"_s);
        badDate("date with signs for separators", u"2026+02+01"_s);
        badDate("the host's null date", u"1899-12-30"_s);
        QTest::newRow("branch code too long")
            << u"GetTemCard"_s << QJsonArray{u"00001"_s, u"00001"_s} << -32602
            << u"Parâmetro 1 (filial): código \"00001\" com mais de 4 caracteres."_s;
        QTest::newRow("number for a code")
            << u"GetTemCard"_s << QJsonArray{1, u"00001"_s} << -32602
            << u"Parâmetro 1 (filial): esperado um texto, recebido número."_s;
        QTest::newRow("empty service") << u"GetTemCard"_s << QJsonArray{u"0001"_s, u" "_s} << -32602
                                       << u"Parâmetro 2 (serviço): código não informado."_s;
        // A NUL reached PostgreSQL's driver and came back as an internal
        // error; no text argument may carry control characters.
        QTest::newRow("NUL in a branch")
            << u"GetTemCard"_s << QJsonArray{u"00\u00001"_s, u"00001"_s} << -32602
            << u"Parâmetro 1 (filial): caractere de controle (código 0) na posição 3 do texto."_s;
        QTest::newRow("line feed after a service")
            << u"GetCardOrigem"_s << QJsonArray{u"0001"_s, u"00001\n"_s, u"2026-02-01"_s} << -32602
            << u"Parâmetro 2 (serviço de origem): caractere de controle (código 10) na posição 6 do texto."_s;
        QTest::newRow("NUL in the operator")
            << u"ExportaCardapio"_s
            << QJsonArray{u"0001"_s, u"00001"_s, u"2026-02-01"_s, u"2026-02-28"_s,
                          u"0002"_s, u"00001"_s, u"2026-03-10"_s, u"2026-03-31"_s,
                          u"001_"_s, u"N"_s,     u"S"_s,          u"AD\u0000MIN"_s,
                          false}
            << -32602
            << u"Parâmetro 12 (operador): caractere de controle (código 0) na posição 3 do texto."_s;
    }
    void badReadsAreRefused() {
        QFETCH(QString, method);
        QFETCH(QJsonArray, params);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QJsonObject reply = m_client->call(method, params);
        QCOMPARE(errorCode(reply), code);
        QCOMPARE(errorMessage(reply), message);
    }

    // The client the dialog uses reads the same packets.
    void dialogClientReadsThePackets() {
        RpcEndpoint endpoint;
        endpoint.port = m_env->server->port();
        endpoint.objectName = u"Pla00121.rdmImpTP"_s;
        endpoint.token = signIn(endpoint, u"ADMIN"_s, fixturePassword(u"ADMIN"_s)).token;
        RpcClient client(endpoint);
        QCOMPARE(client.call(u"GetQtdeDias"_s).toLongLong(), 300);
        const QVariant origin =
            client.call(u"GetCardOrigem"_s, {u"0001"_s, u"00001"_s,
                                             QVariant::fromValue(TDateTime::fromYmd(2026, 2, 1))});
        QVERIFY(origin.canConvert<DataPacket>());
        const DataPacket viaDialog = origin.value<DataPacket>();
        const DataPacket viaRaw = resultPacket(
            m_client->call(u"GetCardOrigem"_s, {u"0001"_s, u"00001"_s, u"2026-02-01"_s}));
        QCOMPARE(viaDialog, viaRaw);
        try {
            client.call(u"GetTemCard"_s, {u"0099"_s, u"00001"_s});
            QFAIL("a refusal must raise");
        } catch (const ServerError &e) {
            QCOMPARE(e.code(), -32001);
            QCOMPARE(e.message(), u"Filial 0099 não cadastrada."_s);
        }
    }

    // The database server drops every connection of the server (a restart,
    // an administrator): calls fail for a moment, then the workers connect
    // again on their own.
    void workersReconnectAfterTheDatabaseDropsThem() {
        if (!m_env->database->isPostgres())
            QSKIP("SQLite has no connection to lose");
        QCOMPARE(m_client->call(u"GetQtdeDias"_s, {}).value(u"result"_s), QJsonValue(300));
        m_env->database->exec(
            u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
            "current_database() AND pid <> pg_backend_pid()"_s);
        // Which worker takes a call is up to the threads, so a worker may
        // meet its lost connection after others have already reconnected.
        int failures = 0;
        int inARow = 0;
        for (int i = 0; i < 40 && inARow < 8; ++i) {
            const QJsonObject reply = m_client->call(u"GetQtdeDias"_s, {});
            if (reply.value(u"result"_s) == QJsonValue(300)) {
                ++inARow;
                continue;
            }
            QCOMPARE(errorMessage(reply), u"Erro interno do servidor."_s);
            ++failures;
            inARow = 0;
        }
        // At most one failed call per worker (the test server has 4), then
        // every call answered.
        QVERIFY2(failures <= 4, qPrintable(QString::number(failures)));
        QCOMPARE(inARow, 8);
    }
};

QTEST_GUILESS_MAIN(MethodsTest)
#include "tst_methods.moc"
