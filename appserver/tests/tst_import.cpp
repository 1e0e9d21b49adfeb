// ExportaCardapio through the real server: what an import writes (columns,
// days, diners, audit) and answers (the log), the dry run, every refusal
// (dry run included), the first permitted destination day, a processing
// date changed while an import waits, a failure inside the transaction, and
// concurrent imports into one menu.
#include "serverfixture.h"

#include <core/datapacket.h>
#include <core/tdatetime.h>

#include <calllog.h>
#include <db/direct/connection.h>
#include <jsonrpc.h>
#include <menuimport.h>
#include <rdmimptp.h>
#include <session/sessions.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>

#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pla;
using namespace pla::test;

namespace {

const QStringList kMenuTables{u"FILIAL"_s,    u"SERVICO"_s,   u"OPERADOR"_s, u"OPERFILI"_s,
                              u"TIPOPRAT"_s,  u"PRATO"_s,     u"CNFMES"_s,   u"COLCNFMES"_s,
                              u"DIACNFMES"_s, u"COMENSDIA"_s, u"PARAMETRO"_s};

const QString kDestination =
    u"CDFILIAL = '0002' AND CDSERVFILI = '00001' AND DTREFECNFMES = '2026-03-01'"_s;

// February 1-28 of 0001/00001 (columns 3, 5 and 2 in that list order)
// into 0002/00001 from March 10 to 31: 22 days, diners copied.
QJsonArray importArgs(const QJsonObject &changes = {}) {
    QJsonArray args{u"0001"_s,
                    u"00001"_s,
                    u"2026-02-01"_s,
                    u"2026-02-28"_s,
                    u"0002"_s,
                    u"00001"_s,
                    u"2026-03-10"_s,
                    u"2026-03-31"_s,
                    u"003_005_002_"_s,
                    u"S"_s,
                    u"N"_s,
                    u"ADMIN"_s,
                    false};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        args[it.key().toInt()] = it.value();
    return args;
}

DataPacket resultPacket(const QJsonObject &reply) {
    return DataPacket::fromJson(reply.value(u"result"_s).toObject());
}

QVariantList logRow(const QString &code, int marchDay, const QString &dish, const QString &origin,
                    const QVariant &destination) {
    return {code,
            u"0001"_s,
            u"Filial Um"_s,
            u"0002"_s,
            u"Filial Dois"_s,
            u"00001"_s,
            u"Almoço"_s,
            QVariant::fromValue(TDateTime::fromYmd(2026, 3, marchDay)),
            dish,
            origin,
            destination};
}

QList<QVariantList> intRows(std::initializer_list<std::initializer_list<qint64>> rows) {
    QList<QVariantList> result;
    for (const auto &row : rows) {
        QVariantList values;
        for (qint64 v : row)
            values << v;
        result << values;
    }
    return result;
}

} // namespace

class ImportTest : public BackendServerTest {
    Q_OBJECT
public:
    ImportTest()
        : BackendServerTest(ServerOptions{{}, 1024 * 1024, 8, 128}) {
        SqliteLockWaits::install(); // before the server's connections open
    }

private Q_SLOTS:
    void importAppendsColumnsDaysAndDiners() {
        const QJsonObject reply = m_client->call(u"ExportaCardapio"_s, importArgs());
        QCOMPARE(errorCode(reply), 0);
        TestDatabase &db = *m_env->database;

        // After the last column (sequence 7, order 2), in the origin's display
        // order (2, 5, 3), whatever the order of the list.
        QCOMPARE(db.rows(u"SELECT NRSEQCNFMES, NRORDCNFMES, CDTIPOPRAT, IDOPCCNFMES FROM COLCNFMES "
                         "WHERE "_s +
                         kDestination + u" ORDER BY NRORDCNFMES"_s),
                 (QList<QVariantList>{{1, 1, u"01"_s, u"N"_s},
                                      {7, 2, u"04"_s, u"N"_s},
                                      {8, 3, u"02"_s, u"N"_s},
                                      {9, 4, u"03"_s, u"S"_s},
                                      {10, 5, u"03"_s, u"N"_s}}));

        // February d goes to March d + 9 up to March 31 (origin days 1-22).
        // P2 is not a dish of 0002: those days of column 9 stay empty.
        QList<QVariantList> expectedDays;
        for (int sequence : {8, 9, 10})
            for (int d = 1; d <= 22; ++d) {
                const QString dish = sequence == 8 ? u"F1"_s : u"P1"_s;
                if (sequence == 9 && d % 2 == 0)
                    continue;
                expectedDays << QVariantList{qint64(sequence),
                                             QDate(2026, 3, d + 9).toString(Qt::ISODate), dish};
            }
        QCOMPARE(db.rows(u"SELECT NRSEQCNFMES, DTDIA, CDPRATO FROM DIACNFMES WHERE "_s +
                         kDestination + u" AND NRSEQCNFMES >= 8 ORDER BY NRSEQCNFMES, DTDIA"_s),
                 expectedDays);
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM DIACNFMES WHERE "_s + kDestination +
                          u" AND NRSEQCNFMES IN (1, 7)"_s)
                     .toInt(),
                 62);

        // Diners of the copied days replaced, the others kept.
        QList<QVariantList> expectedDiners;
        for (int d = 1; d <= 31; ++d)
            expectedDiners << QVariantList{QDate(2026, 3, d).toString(Qt::ISODate),
                                           qint64(d < 10 ? 50 : 100 + d - 9)};
        QCOMPARE(db.rows(u"SELECT DTDIA, QTCOMENS FROM COMENSDIA WHERE CDFILIAL = '0002' "
                         "AND CDSERVFILI = '00001' ORDER BY DTDIA"_s),
                 expectedDiners);

        // The log: code 1 for every day left empty, code 2 for every day of a
        // dish copied under another name; code first, then date.
        const DataPacket log = resultPacket(reply);
        QList<QVariantList> expectedLog;
        for (int d = 2; d <= 22; d += 2)
            expectedLog << logRow(u"1"_s, d + 9, u"P2"_s, u"Bife acebolado"_s, QVariant());
        for (int d = 1; d <= 22; ++d)
            expectedLog << logRow(u"2"_s, d + 9, u"F1"_s, u"Feijão preto"_s, u"Feijão carioca"_s);
        QCOMPARE(log.fields(), (QList<PacketField>{{u"IDNUMERRO"_s, FieldType::String, 1},
                                                   {u"CDFILORIGLOG"_s, FieldType::String, 4},
                                                   {u"NMFILORIG"_s, FieldType::String, 30},
                                                   {u"CDFILDESTLOG"_s, FieldType::String, 4},
                                                   {u"NMFILDEST"_s, FieldType::String, 30},
                                                   {u"CDSERDESTLOG"_s, FieldType::String, 5},
                                                   {u"NMSERVICO"_s, FieldType::String, 40},
                                                   {u"DTCARDESTLOG"_s, FieldType::DateTime, 0},
                                                   {u"CDPRATLOG"_s, FieldType::String, 10},
                                                   {u"NMPRATORIG"_s, FieldType::String, 40},
                                                   {u"NMPRATDEST"_s, FieldType::String, 40}}));
        QCOMPARE(log.rows(), expectedLog);

        QCOMPARE(db.rows(u"SELECT CDOPERADOR, DSCOLUNAS, IDCOPCOMENS, QTCOLUNAS, QTDIAS, QTOBSERV, "
                         "IDRESULTADO FROM IMPORTLOG"_s),
                 (QList<QVariantList>{{u"ADMIN"_s, u"003_005_002_"_s, u"S"_s, 3, 22, 33, u"S"_s}}));
    }

    void importWithinOneBranchIsClean() {
        // 0001 into its own March menu: same dishes, so no observations.
        const QJsonObject reply =
            m_client->call(u"ExportaCardapio"_s, importArgs({{u"4"_s, u"0001"_s},
                                                             {u"6"_s, u"2026-03-01"_s},
                                                             {u"7"_s, u"2026-03-31"_s},
                                                             {u"8"_s, u"004_"_s},
                                                             {u"12"_s, true}}));
        QCOMPARE(errorCode(reply), 0);
        QVERIFY(resultPacket(reply).isEmpty());
        QCOMPARE(m_env->database->rows(
                     u"SELECT NRSEQCNFMES, NRORDCNFMES, COUNT(*) FROM DIACNFMES D "
                     "JOIN COLCNFMES C USING (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES) "
                     "WHERE CDFILIAL = '0001' AND DTREFECNFMES = '2026-03-01' "
                     "GROUP BY NRSEQCNFMES, NRORDCNFMES ORDER BY NRSEQCNFMES"_s),
                 intRows({{1, 1, 31}, {2, 2, 28}}));
    }

    void dinersStayUnlessAsked() {
        TestDatabase &db = *m_env->database;
        const QStringList before = db.snapshot({u"COMENSDIA"_s});
        const QJsonObject reply =
            m_client->call(u"ExportaCardapio"_s, importArgs({{u"9"_s, u"N"_s}}));
        QCOMPARE(errorCode(reply), 0);
        QCOMPARE(db.snapshot({u"COMENSDIA"_s}), before);
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM COLCNFMES WHERE "_s + kDestination).toInt(), 5);
    }

    void dryRunAnswersTheLogAndWritesNothing() {
        TestDatabase &db = *m_env->database;
        const QStringList before = db.snapshot(kMenuTables + QStringList{u"IMPORTLOG"_s});
        const QJsonObject dry =
            m_client->call(u"ExportaCardapio"_s, importArgs({{u"10"_s, u"S"_s}}));
        QCOMPARE(errorCode(dry), 0);
        QCOMPARE(db.snapshot(kMenuTables + QStringList{u"IMPORTLOG"_s}), before);

        const QJsonObject real = m_client->call(u"ExportaCardapio"_s, importArgs());
        QCOMPARE(errorCode(real), 0);
        QCOMPARE(resultPacket(dry), resultPacket(real));
        QVERIFY(db.snapshot(kMenuTables) != before);
    }

    void refusalsChangeNothing_data() {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");

        auto row = [](const char *name, QJsonObject changes, int code, const QString &message,
                      const QStringList &setup = {}) {
            QTest::newRow(name) << changes << setup << code << message;
        };
        row("destination menu missing", {{u"6"_s, u"2026-04-10"_s}, {u"7"_s, u"2026-04-20"_s}},
            -32001, u"Não há cardápio de destino da filial 0002, serviço 00001, em 04/2026."_s);
        row("origin menu missing",
            {{u"0"_s, u"0002"_s}, {u"2"_s, u"2026-02-01"_s}, {u"3"_s, u"2026-02-28"_s}}, -32001,
            u"Não há cardápio de origem da filial 0002, serviço 00001, em 02/2026."_s);
        row("column not in the origin", {{u"8"_s, u"003_009_"_s}}, -32001,
            u"A coluna 009 não existe no cardápio de origem de 02/2026."_s);
        row("column of another month of the origin",
            {{u"2"_s, u"2026-03-01"_s}, {u"3"_s, u"2026-03-05"_s}, {u"8"_s, u"003_"_s}}, -32001,
            u"A coluna 003 não existe no cardápio de origem de 03/2026."_s);
        row("list with a trailing newline", {{u"8"_s, u"003_\n"_s}}, -32602,
            u"Parâmetro 9 (colunas selecionadas): lista mal formada \"003_\n\": esperados itens "
            "de três dígitos seguidos de \"_\"."_s);
        row("list in digits of another script", {{u"8"_s, u"\u0660\u0660\u0663_"_s}}, -32602,
            u"Parâmetro 9 (colunas selecionadas): lista mal formada \"\u0660\u0660\u0663_\": "
            "esperados itens de três dígitos seguidos de \"_\"."_s);
        row("list without underscore", {{u"8"_s, u"003"_s}}, -32602,
            u"Parâmetro 9 (colunas selecionadas): lista mal formada \"003\": esperados itens de "
            "três dígitos seguidos de \"_\"."_s);
        row("list item of two digits", {{u"8"_s, u"03_005_"_s}}, -32602,
            u"Parâmetro 9 (colunas selecionadas): lista mal formada \"03_005_\": esperados itens "
            "de três dígitos seguidos de \"_\"."_s);
        row("list item of four digits", {{u"8"_s, u"0003_"_s}}, -32602,
            u"Parâmetro 9 (colunas selecionadas): lista mal formada \"0003_\": esperados itens "
            "de três dígitos seguidos de \"_\"."_s);
        row("list item with a letter", {{u"8"_s, u"003_0a5_"_s}}, -32602,
            u"Parâmetro 9 (colunas selecionadas): lista mal formada \"003_0a5_\": esperados "
            "itens de três dígitos seguidos de \"_\"."_s);
        row("list with an underscore missing between items", {{u"8"_s, u"003005_"_s}}, -32602,
            u"Parâmetro 9 (colunas selecionadas): lista mal formada \"003005_\": esperados "
            "itens de três dígitos seguidos de \"_\"."_s);
        row("repeated column", {{u"8"_s, u"003_005_003_"_s}}, -32602,
            u"Parâmetro 9 (colunas selecionadas): coluna 003 repetida."_s);
        row("no column", {{u"8"_s, u""_s}}, -32602,
            u"Parâmetro 9 (colunas selecionadas): nenhuma coluna selecionada."_s);
        row("destination period inverted", {{u"6"_s, u"2026-03-20"_s}, {u"7"_s, u"2026-03-10"_s}},
            -32001,
            u"Período de destino invertido: início em 20/03/2026 depois do fim em 10/03/2026."_s);
        row("destination period beyond its month", {{u"7"_s, u"2026-04-02"_s}}, -32001,
            u"Período de destino deve ficar dentro de um mês: de 10/03/2026 a 02/04/2026."_s);
        row("destination period into the same month of the next year", {{u"7"_s, u"2027-03-20"_s}},
            -32001,
            u"Período de destino deve ficar dentro de um mês: de 10/03/2026 a 20/03/2027."_s);
        row("origin period inverted", {{u"2"_s, u"2026-02-20"_s}, {u"3"_s, u"2026-02-10"_s}},
            -32001,
            u"Período de origem invertido: início em 20/02/2026 depois do fim em 10/02/2026."_s);
        row("origin period beyond its month", {{u"3"_s, u"2026-03-01"_s}}, -32001,
            u"Período de origem deve ficar dentro de um mês: de 01/02/2026 a 01/03/2026."_s);
        row("origin and destination the same menu",
            {{u"3"_s, u"2026-02-07"_s},
             {u"4"_s, u"0001"_s},
             {u"6"_s, u"2026-02-26"_s},
             {u"7"_s, u"2026-02-28"_s},
             {u"8"_s, u"001_"_s}},
            -32001,
            u"Cardápio de origem não pode ser igual ao cardápio de destino (filial 0001, serviço "
            "00001, 02/2026)."_s);
        row("the same menu, codes in short form and another day of the month",
            {{u"0"_s, u"1"_s},
             {u"1"_s, u"1"_s},
             {u"2"_s, u"2026-02-03"_s},
             {u"3"_s, u"2026-02-07"_s},
             {u"4"_s, u"0001"_s},
             {u"6"_s, u"2026-02-26"_s},
             {u"7"_s, u"2026-02-28"_s},
             {u"8"_s, u"001_"_s}},
            -32001,
            u"Cardápio de origem não pode ser igual ao cardápio de destino (filial 0001, serviço "
            "00001, 02/2026)."_s);
        row("unknown origin branch", {{u"0"_s, u"0099"_s}}, -32001,
            u"Filial de origem 0099 não cadastrada."_s);
        row("origin branch rescinded", {{u"0"_s, u"0003"_s}}, -32001,
            u"Filial de origem 0003 com contrato rescindido."_s);
        row("destination branch rescinded", {{u"4"_s, u"0003"_s}}, -32001,
            u"Filial de destino 0003 com contrato rescindido."_s);
        row("no lead-time parameter", {}, -32001,
            u"Parâmetro de dias de antecedência (QTDIASANTEC) não cadastrado."_s,
            {u"DELETE FROM PARAMETRO"_s});
        row("unknown destination service", {{u"5"_s, u"00077"_s}}, -32001,
            u"Serviço de destino 00077 não cadastrado na filial 0002."_s);
        row("another operator than the session's", {{u"11"_s, u"NINGUEM"_s}}, -32003,
            u"O operador NINGUEM informado na chamada não é o operador da sessão (ADMIN): a "
            "importação é feita sempre em nome de quem entrou."_s);
        row("operator without access to the destination", {{u"11"_s, u"MARIA"_s}}, -32003,
            u"Operador MARIA sem acesso à filial 0002."_s);
        row("operator without access to the origin",
            {{u"0"_s, u"0002"_s},
             {u"2"_s, u"2026-03-01"_s},
             {u"3"_s, u"2026-03-10"_s},
             {u"4"_s, u"0001"_s},
             {u"8"_s, u"001_"_s},
             {u"11"_s, u"MARIA"_s}},
            -32003, u"Operador MARIA sem acesso à filial 0002."_s);
        row("single branch, another origin branch", {{u"12"_s, true}}, -32003,
            u"Operação restrita à filial 0002: a filial de origem deve ser a mesma do cardápio "
            "de destino."_s);
        row("impossible date", {{u"2"_s, u"2026-02-30"_s}}, -32602,
            u"Parâmetro 3 (início do período de origem): data inválida \"2026-02-30\"."_s);
        row("date with a trailing newline", {{u"6"_s, u"2026-03-10\n"_s}}, -32602,
            u"Parâmetro 7 (início do período de destino): data inválida \"2026-03-10\n\"."_s);
        row("date as the dialog shows it", {{u"6"_s, u"10/03/2026"_s}}, -32602,
            u"Parâmetro 7 (início do período de destino): data inválida \"10/03/2026\"."_s);
        row("date not given", {{u"3"_s, u""_s}}, -32602,
            u"Parâmetro 4 (fim do período de origem): data não informada."_s);
        row("date as a number", {{u"7"_s, 46112}}, -32602,
            u"Parâmetro 8 (fim do período de destino): esperada uma data (AAAA-MM-DD), recebido "
            "número."_s);
        row("diners flag in lower case", {{u"9"_s, u"s"_s}}, -32602,
            u"Parâmetro 10 (cópia dos comensais): esperado \"S\" ou \"N\", recebido \"s\"."_s);
        row("diners flag empty", {{u"9"_s, u""_s}}, -32602,
            u"Parâmetro 10 (cópia dos comensais): esperado \"S\" ou \"N\", recebido \"\"."_s);
        row("diners flag as a boolean", {{u"9"_s, true}}, -32602,
            u"Parâmetro 10 (cópia dos comensais): esperado um texto, recebido booleano."_s);
        row("dry-run flag other than S or N", {{u"10"_s, u"SIM"_s}}, -32602,
            u"Parâmetro 11 (simulação): esperado \"S\" ou \"N\", recebido \"SIM\"."_s);
        row("single branch flag as text", {{u"12"_s, u"true"_s}}, -32602,
            u"Parâmetro 13 (filial única): esperado verdadeiro ou falso (true/false), recebido "
            "texto."_s);
        row("destination menu full", {}, -32001,
            u"O cardápio de destino não comporta mais 3 coluna(s): o limite é 999."_s,
            {u"INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, "
             "NRORDCNFMES, CDTIPOPRAT, IDOPCCNFMES) VALUES ('0002', '00001', '2026-03-01', 998, "
             "3, '01', 'N')"_s});
    }
    void refusalsChangeNothing() {
        QFETCH(QJsonObject, changes);
        QFETCH(QStringList, setup);
        QFETCH(int, code);
        QFETCH(QString, message);
        TestDatabase &db = *m_env->database;
        for (const QString &statement : std::as_const(setup))
            db.exec(statement);
        const QStringList before = db.snapshot(kMenuTables);
        // MARIA's rows run in her own session.
        if (changes.value(u"11"_s) == u"MARIA"_s)
            m_client->signInAs(u"MARIA"_s);
        // Naming another operator is refused before anything is written.
        const bool writesNothing =
            code == -32602 || message.contains(u"não é o operador da sessão"_s);

        // A dry run is refused alike, and leaves no audit row.
        if (!changes.contains(u"10"_s)) {
            QJsonObject dry = changes;
            dry.insert(u"10"_s, u"S"_s);
            const QJsonObject dryReply = m_client->call(u"ExportaCardapio"_s, importArgs(dry));
            QCOMPARE(errorCode(dryReply), code);
            QCOMPARE(errorMessage(dryReply), message);
            QCOMPARE(db.snapshot(kMenuTables), before);
            QCOMPARE(db.value(u"SELECT COUNT(*) FROM IMPORTLOG"_s).toInt(), 0);
        }

        const QJsonObject reply = m_client->call(u"ExportaCardapio"_s, importArgs(changes));
        QCOMPARE(errorCode(reply), code);
        QCOMPARE(errorMessage(reply), message);
        QCOMPARE(db.snapshot(kMenuTables), before);

        // Refusals of a well-formed request are audited; malformed ones are not.
        const QList<QVariantList> audit =
            db.rows(u"SELECT IDRESULTADO, DSRESULTADO FROM IMPORTLOG"_s);
        if (writesNothing)
            QVERIFY(audit.isEmpty());
        else
            QCOMPARE(audit, (QList<QVariantList>{{u"R"_s, message}}));
    }

    // Days up to the destination branch's processing date plus the lead time
    // are closed; the first permitted start is the day after. Into
    // 0002/00001 of March, from the 10th or the 11th to the 31st.
    void destinationStartsAfterTheClosedDays_data() {
        QTest::addColumn<QString>("processed");
        QTest::addColumn<int>("lead");
        QTest::addColumn<QString>("originProcessed");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("firstOpen"); // empty: accepted

        const QString elsewhere = u"2025-05-01"_s;
        QTest::newRow("lead 2, start on processing + 2")
            << u"2026-03-08"_s << 2 << elsewhere << u"2026-03-10"_s << u"11/03/2026"_s;
        QTest::newRow("lead 2, the day after")
            << u"2026-03-08"_s << 2 << elsewhere << u"2026-03-11"_s << QString();
        QTest::newRow("lead 0, start on the processing date")
            << u"2026-03-10"_s << 0 << elsewhere << u"2026-03-10"_s << u"11/03/2026"_s;
        QTest::newRow("lead 0, the day after")
            << u"2026-03-10"_s << 0 << elsewhere << u"2026-03-11"_s << QString();
        QTest::newRow("lead -2, start on processing - 2")
            << u"2026-03-12"_s << -2 << elsewhere << u"2026-03-10"_s << u"11/03/2026"_s;
        QTest::newRow("lead -2, the day after, before the processing date")
            << u"2026-03-12"_s << -2 << elsewhere << u"2026-03-11"_s << QString();
        // 300 cut to 8 bits (44) would open almost a year too early.
        QTest::newRow("lead over 8 bits, start on processing + lead")
            << u"2025-05-14"_s << 300 << elsewhere << u"2026-03-10"_s << u"11/03/2026"_s;
        QTest::newRow("lead over 8 bits, the day after")
            << u"2025-05-14"_s << 300 << elsewhere << u"2026-03-11"_s << QString();
        QTest::newRow("closed days reaching the next month")
            << u"2026-03-30"_s << 2 << elsewhere << u"2026-03-10"_s << u"02/04/2026"_s;
        QTest::newRow("only the destination branch counts")
            << u"2026-03-08"_s << 2 << u"2026-03-31"_s << u"2026-03-11"_s << QString();
    }
    void destinationStartsAfterTheClosedDays() {
        QFETCH(QString, processed);
        QFETCH(int, lead);
        QFETCH(QString, originProcessed);
        QFETCH(QString, start);
        QFETCH(QString, firstOpen);
        TestDatabase &db = *m_env->database;
        db.exec(u"UPDATE PARAMETRO SET QTDIASANTEC = "_s + QString::number(lead));
        db.exec(u"UPDATE FILIAL SET DTPROCFILI = '"_s + processed + u"' WHERE CDFILIAL = '0002'"_s);
        db.exec(u"UPDATE FILIAL SET DTPROCFILI = '"_s + originProcessed +
                u"' WHERE CDFILIAL = '0001'"_s);
        const QStringList before = db.snapshot(kMenuTables);
        const QJsonObject changes{{u"6"_s, start}};
        const QString message =
            firstOpen.isEmpty()
                ? QString()
                : u"Data inicial de destino %1 fora do período permitido: a primeira data "
                  "permitida é %2 (filial 0002 processada em %3, antecedência de %4 dia(s))."_s.arg(
                      QDate::fromString(start, Qt::ISODate).toString(u"dd/MM/yyyy"_s), firstOpen,
                      QDate::fromString(processed, Qt::ISODate).toString(u"dd/MM/yyyy"_s),
                      QString::number(lead));

        QJsonObject dry = changes;
        dry.insert(u"10"_s, u"S"_s);
        const QJsonObject dryReply = m_client->call(u"ExportaCardapio"_s, importArgs(dry));
        QCOMPARE(errorMessage(dryReply), message);
        QCOMPARE(errorCode(dryReply), message.isEmpty() ? 0 : -32001);
        QCOMPARE(db.snapshot(kMenuTables), before);

        const QJsonObject reply = m_client->call(u"ExportaCardapio"_s, importArgs(changes));
        QCOMPARE(errorMessage(reply), message);
        if (message.isEmpty()) {
            QCOMPARE(errorCode(reply), 0);
            QCOMPARE(db.value(u"SELECT MIN(DTDIA) FROM DIACNFMES WHERE "_s + kDestination +
                              u" AND NRSEQCNFMES >= 8"_s),
                     QVariant(start));
            QCOMPARE(db.rows(u"SELECT IDRESULTADO FROM IMPORTLOG"_s),
                     (QList<QVariantList>{{u"S"_s}}));
        } else {
            QCOMPARE(errorCode(reply), -32001);
            QCOMPARE(db.snapshot(kMenuTables), before);
            QCOMPARE(db.rows(u"SELECT IDRESULTADO, DSRESULTADO FROM IMPORTLOG"_s),
                     (QList<QVariantList>{{u"R"_s, message}}));
        }
    }

    // The same branch and month in another service is another menu: the
    // columns of 0001/00001's February go to the end of 0001/00002's.
    void anotherServiceOfTheSameMonthIsAnotherMenu() {
        TestDatabase &db = *m_env->database;
        db.exec(u"INSERT INTO CNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES) VALUES "
                "('0001', '00002', '2026-02-01')"_s);
        const QJsonObject reply =
            m_client->call(u"ExportaCardapio"_s, importArgs({{u"3"_s, u"2026-02-07"_s},
                                                             {u"4"_s, u"0001"_s},
                                                             {u"5"_s, u"00002"_s},
                                                             {u"6"_s, u"2026-02-26"_s},
                                                             {u"7"_s, u"2026-02-28"_s},
                                                             {u"8"_s, u"001_"_s}}));
        QCOMPARE(errorCode(reply), 0);
        QCOMPARE(db.rows(u"SELECT CDTIPOPRAT FROM COLCNFMES WHERE CDFILIAL = '0001' AND "
                         "CDSERVFILI = '00002' AND DTREFECNFMES = '2026-02-01'"_s),
                 (QList<QVariantList>{{u"01"_s}}));
    }

    // A branch closing its day while an import is on its way: the import
    // sees the new processing date, not the one before.
    void processingDateIsReadUnderTheImportsLock() {
        TestDatabase &db = *m_env->database;
        db.exec(u"UPDATE PARAMETRO SET QTDIASANTEC = 0"_s);
        db.exec(u"UPDATE FILIAL SET DTPROCFILI = '2026-03-08' WHERE CDFILIAL = '0002'"_s);
        const QStringList before = db.snapshot(kMenuTables);

        // Signed in first: on SQLite the transaction below holds every write.
        RawClient client(m_env->server->port());
        client.signInAs(u"ADMIN"_s);
        db::Transaction closing(db.connection(), db::Connection::TransactionKind::Write);
        db.exec(u"UPDATE FILIAL SET DTPROCFILI = '2026-03-15' WHERE CDFILIAL = '0002'"_s);
        const int waitsBefore = SqliteLockWaits::count();
        QJsonObject reply;
        std::thread call([&reply, &client] {
            reply = client.call(u"ExportaCardapio"_s, importArgs());
        });
        auto finish = qScopeGuard([&] {
            closing.rollback(); // a no-op once committed
            call.join();
        });
        if (db.isPostgres()) {
            // Until the import waits on the branch row.
            QTRY_VERIFY_WITH_TIMEOUT(
                db.value(u"SELECT COUNT(*) FROM pg_stat_activity WHERE datname = "
                         "current_database() AND wait_event_type = 'Lock'"_s)
                        .toInt() > 0,
                5000);
        } else {
            // Until the import's connection waits for the write lock.
            QTRY_VERIFY_WITH_TIMEOUT(SqliteLockWaits::count() > waitsBefore, 5000);
        }
        closing.commit();
        call.join();
        finish.dismiss();

        QCOMPARE(errorCode(reply), -32001);
        QCOMPARE(errorMessage(reply),
                 u"Data inicial de destino 10/03/2026 fora do período permitido: a primeira data "
                 "permitida é 16/03/2026 (filial 0002 processada em 15/03/2026, antecedência de 0 "
                 "dia(s))."_s);
        QCOMPARE(db.snapshot(kMenuTables), QStringList(before).replaceInStrings(
                                               u"FILIAL: 0002 | Filial Dois | 2026-03-08"_s,
                                               u"FILIAL: 0002 | Filial Dois | 2026-03-15"_s));
    }

    void failureInsideTheTransactionLeavesTheDestinationAsItWas() {
        TestDatabase &db = *m_env->database;
        // The diners come last: columns and days are already written when
        // this fails.
        if (db.isPostgres()) {
            db.exec(u"CREATE OR REPLACE FUNCTION FAIL_DINERS() RETURNS trigger LANGUAGE plpgsql "
                    "AS $$ BEGIN RAISE EXCEPTION 'falha provocada em COMENSDIA'; END $$"_s);
            db.exec(u"CREATE TRIGGER FAIL_DINERS BEFORE INSERT ON COMENSDIA FOR EACH ROW "
                    "EXECUTE FUNCTION FAIL_DINERS()"_s);
        } else {
            db.exec(u"CREATE TRIGGER FAIL_DINERS BEFORE INSERT ON COMENSDIA BEGIN "
                    "SELECT RAISE(ABORT, 'falha provocada em COMENSDIA'); END"_s);
        }
        const QStringList before = db.snapshot(kMenuTables);

        const HttpReply reply = m_client->post(
            u"/Pla00121.rdmImpTP"_s, QJsonDocument(QJsonObject{{u"jsonrpc"_s, u"2.0"_s},
                                                               {u"id"_s, 7},
                                                               {u"method"_s, u"ExportaCardapio"_s},
                                                               {u"params"_s, importArgs()}})
                                         .toJson());
        QCOMPARE(reply.status, 200);
        QCOMPARE(errorCode(reply.object()), -32603);
        QCOMPARE(errorMessage(reply.object()), u"Erro interno do servidor."_s);
        QVERIFY(!reply.body.contains("COMENSDIA"));
        QVERIFY(!reply.body.contains("INSERT"));
        QCOMPARE(db.snapshot(kMenuTables), before);
        QCOMPARE(db.rows(u"SELECT IDRESULTADO FROM IMPORTLOG"_s), (QList<QVariantList>{{u"F"_s}}));
        // The detail is for the log only.
        const QStringList log = m_env->server->logLines();
        QVERIFY(std::any_of(log.begin(), log.end(), [](const QString &line) {
            return line.contains(u"ExportaCardapio"_s) && line.contains(u"-32603"_s) &&
                   line.contains(u"falha provocada em COMENSDIA"_s);
        }));
    }

    void concurrentImportsIntoOneMenuKeepEveryColumn() {
        constexpr int kClients = 8;
        std::vector<QJsonObject> replies(kClients);
        std::vector<std::thread> threads;
        const quint16 port = m_env->server->port();
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back([&replies, i, port, session = m_client->session()] {
                RawClient client(port);
                client.setSession(session);
                replies[size_t(i)] = client.call(
                    u"ExportaCardapio"_s, importArgs({{u"8"_s, u"001_"_s}, {u"9"_s, u"N"_s}}));
            });
        for (std::thread &thread : threads)
            thread.join();
        for (const QJsonObject &reply : replies)
            QCOMPARE(errorCode(reply), 0);

        TestDatabase &db = *m_env->database;
        QList<QVariantList> expected{{1, 1, 31}, {7, 2, 31}};
        for (int i = 0; i < kClients; ++i)
            expected << QVariantList{qint64(8 + i), qint64(3 + i), 22};
        QCOMPARE(db.rows(u"SELECT C.NRSEQCNFMES, C.NRORDCNFMES, COUNT(D.DTDIA) FROM COLCNFMES C "
                         "LEFT JOIN DIACNFMES D ON D.CDFILIAL = C.CDFILIAL AND D.CDSERVFILI = "
                         "C.CDSERVFILI AND D.DTREFECNFMES = C.DTREFECNFMES AND D.NRSEQCNFMES = "
                         "C.NRSEQCNFMES WHERE C.CDFILIAL = '0002' AND C.CDSERVFILI = '00001' AND "
                         "C.DTREFECNFMES = '2026-03-01' GROUP BY C.NRSEQCNFMES, C.NRORDCNFMES "
                         "ORDER BY C.NRSEQCNFMES"_s),
                 expected);
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM IMPORTLOG WHERE IDRESULTADO = 'S'"_s).toInt(),
                 kClients);
    }

    // Clients retrying at once and one retrying later, all with the key of
    // one import: one import, every one answered with its log (a clean
    // import commits with its writes, one with observations after them).
    void repeatedIdempotencyKeyImportsOnce_data() {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("observations");
        QTest::addColumn<int>("columns"); // in the destination after the import
        QTest::newRow("with observations") << QJsonObject{} << kDestination << 33 << 5;
        // 0001 into its own March menu: the same dishes.
        QTest::newRow("clean") << QJsonObject{{u"4"_s, u"0001"_s},
                                              {u"6"_s, u"2026-03-01"_s},
                                              {u"7"_s, u"2026-03-31"_s},
                                              {u"8"_s, u"004_"_s},
                                              {u"12"_s, true}}
                               << u"CDFILIAL = '0001' AND CDSERVFILI = '00001' "
                                  "AND DTREFECNFMES = '2026-03-01'"_s
                               << 0 << 2;
    }
    void repeatedIdempotencyKeyImportsOnce() {
        QFETCH(QJsonObject, changes);
        QFETCH(QString, destination);
        QFETCH(int, observations);
        QFETCH(int, columns);
        constexpr int kClients = 4;
        const QByteArray key = "6f1c2a7e-0d4b-4c1e-9b7a-3e2f1d0c9b8a";
        std::vector<QJsonObject> replies(kClients + 1);
        std::vector<std::thread> threads;
        const quint16 port = m_env->server->port();
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back([&replies, i, port, key, &changes, session = m_client->session()] {
                RawClient client(port);
                client.setSession(session);
                replies[size_t(i)] = keyedImport(client, key, importArgs(changes));
            });
        for (std::thread &thread : threads)
            thread.join();
        replies[kClients] = keyedImport(*m_client, key, importArgs(changes));

        for (const QJsonObject &reply : replies) {
            QCOMPARE(errorCode(reply), 0);
            QCOMPARE(reply.value(u"result"_s), replies.front().value(u"result"_s));
        }
        QCOMPARE(resultPacket(replies.front()).rows().size(), observations);
        TestDatabase &db = *m_env->database;
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM COLCNFMES WHERE "_s + destination).toInt(),
                 columns);
        QCOMPARE(db.rows(u"SELECT IDRESULTADO, CDCHAVEIDEMP, QTOBSERV FROM IMPORTLOG"_s),
                 (QList<QVariantList>{{u"S"_s, QString::fromLatin1(key), observations}}));
        const QStringList log = m_env->server->logLines();
        QCOMPARE(std::count_if(log.begin(), log.end(),
                               [](const QString &line) {
                                   return line.contains(
                                       u"answered again for its Idempotency-Key"_s);
                               }),
                 kClients);

        // Another key is another import.
        QCOMPARE(errorCode(keyedImport(*m_client, "second-import", importArgs(changes))), 0);
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM COLCNFMES WHERE "_s + destination).toInt(),
                 columns + int(importArgs(changes).at(8).toString().size() / 4));
    }

    void idempotencyKeyOfAnotherImportIsRefused_data() {
        QTest::addColumn<QJsonObject>("changes");
        QTest::newRow("other columns") << QJsonObject{{u"8"_s, u"003_"_s}};
        QTest::newRow("diners not copied") << QJsonObject{{u"9"_s, u"N"_s}};
        QTest::newRow("other destination end") << QJsonObject{{u"7"_s, u"2026-03-30"_s}};
    }
    void idempotencyKeyOfAnotherImportIsRefused() {
        QFETCH(QJsonObject, changes);
        QCOMPARE(errorCode(keyedImport(*m_client, "k-1", importArgs())), 0);
        TestDatabase &db = *m_env->database;
        const QStringList before = db.snapshot(kMenuTables);
        const QJsonObject reply = keyedImport(*m_client, "k-1", importArgs(changes));
        QCOMPARE(errorCode(reply), -32602);
        QVERIFY2(errorMessage(reply).contains(u"k-1 já foi usada pela importação nº"_s),
                 qPrintable(errorMessage(reply)));
        QCOMPARE(db.snapshot(kMenuTables), before);
        QCOMPARE(
            db.rows(
                u"SELECT IDRESULTADO, COALESCE(CDCHAVEIDEMP, '-') FROM IMPORTLOG ORDER BY NRIMPORTLOG"_s),
            (QList<QVariantList>{{u"S"_s, u"k-1"_s}, {u"R"_s, u"-"_s}}));
    }

    // A dry run or a refused import keeps no key: the real run after it imports.
    void onlyCompletedImportsKeepTheirKey() {
        QCOMPARE(errorCode(keyedImport(*m_client, "k-2", importArgs({{u"10"_s, u"S"_s}}))), 0);
        QCOMPARE(errorCode(keyedImport(*m_client, "k-2", importArgs({{u"4"_s, u"0003"_s}}))),
                 -32001);
        const QJsonObject reply = keyedImport(*m_client, "k-2", importArgs());
        QCOMPARE(errorCode(reply), 0);
        QCOMPARE(resultPacket(reply).rows().size(), 33);
        TestDatabase &db = *m_env->database;
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM COLCNFMES WHERE "_s + kDestination).toInt(), 5);
        QCOMPARE(
            db.rows(
                u"SELECT IDRESULTADO, COALESCE(CDCHAVEIDEMP, '-') FROM IMPORTLOG ORDER BY NRIMPORTLOG"_s),
            (QList<QVariantList>{{u"R"_s, u"-"_s}, {u"S"_s, u"k-2"_s}}));
    }

    // Two servers take one key at the same moment: the other server's
    // import holds the key uncommitted while this one runs, so this one's
    // audit row waits on the key's unique index and fails when the other
    // commits. It then answers as if the other had committed first.
    void keyTakenMeanwhileByAnotherServer_data() {
        QTest::addColumn<QString>("otherColumns");
        QTest::addColumn<int>("code");
        QTest::newRow("other arguments") << u"003_"_s << -32602;
        QTest::newRow("the same arguments") << u"003_005_002_"_s << 0;
    }
    void keyTakenMeanwhileByAnotherServer() {
        QFETCH(QString, otherColumns);
        QFETCH(int, code);
        TestDatabase &db = *m_env->database;
        if (!db.isPostgres())
            QSKIP("SQLite lets one writer at a time in: the key is committed or not");
        const QStringList before = db.snapshot(kMenuTables);
        const QString answer =
            QString::fromUtf8(DataPacket(server::MenuImporter::logFields()).toJsonText());
        db.exec(u"BEGIN"_s);
        db.exec(u"INSERT INTO IMPORTLOG (DTHRIMPORT, CDOPERADOR, CDFILORIG, CDSERVORIG, DTINIORIG, "
                "DTFINORIG, CDFILDEST, CDSERVDEST, DTINIDEST, DTFINDEST, DSCOLUNAS, IDCOPCOMENS, "
                "QTCOLUNAS, QTDIAS, QTOBSERV, IDRESULTADO, CDCHAVEIDEMP, DSLOGIMPORT) VALUES "
                "('2026-03-01 10:00:00', 'ADMIN', '0001', '00001', '2026-02-01', '2026-02-28', "
                "'0002', '00001', '2026-03-10', '2026-03-31', '%1', 'S', 1, 22, 0, 'S', 'k-3', "
                "'%2')"_s.arg(otherColumns, answer));
        QJsonObject reply;
        std::thread call([&reply, port = m_env->server->port(), session = m_client->session()] {
            RawClient client(port);
            client.setSession(session);
            reply = keyedImport(client, "k-3", importArgs());
        });
        const auto joinCall = qScopeGuard([&] {
            if (call.joinable()) {
                db.exec(u"ROLLBACK"_s);
                call.join();
            }
        });
        QElapsedTimer clock;
        clock.start();
        // The test's transaction would otherwise see one snapshot of the
        // activity all along.
        while (db.value(u"SELECT COUNT(*) FROM (SELECT pg_stat_clear_snapshot()) S, "
                        "pg_stat_activity WHERE application_name = 'pla' "
                        "AND wait_event_type = 'Lock'"_s)
                   .toLongLong() == 0) {
            QVERIFY2(clock.elapsed() < 10000, "the import never waited on the key");
            QTest::qWait(20);
        }
        db.exec(u"COMMIT"_s);
        call.join();
        QCOMPARE(errorCode(reply), code);
        if (code == 0)
            QCOMPARE(reply.value(u"result"_s).toObject(),
                     QJsonDocument::fromJson(answer.toUtf8()).object());
        else
            QVERIFY2(errorMessage(reply).contains(u"k-3 já foi usada pela importação nº"_s),
                     qPrintable(errorMessage(reply)));
        QCOMPARE(db.snapshot(kMenuTables), before);
        QList<QVariantList> audit{{u"S"_s, u"k-3"_s}};
        if (code != 0)
            audit.append(QVariantList{u"R"_s, u"-"_s});
        QCOMPARE(db.rows(u"SELECT IDRESULTADO, COALESCE(CDCHAVEIDEMP, '-') FROM IMPORTLOG "
                         "ORDER BY NRIMPORTLOG"_s),
                 audit);
    }

    // The server's role without a right it needs: the user reads which
    // right is missing, not "Erro interno do servidor.".
    void missingRightOfTheServersRoleIsTold() {
        TestDatabase &db = *m_env->database;
        if (!db.isPostgres())
            QSKIP("roles are PostgreSQL's");
        const QString role = u"pla_test_sem_importlog_%1"_s.arg(QCoreApplication::applicationPid());
        db.exec(u"CREATE ROLE %1 LOGIN"_s.arg(role));
        const auto dropRole = qScopeGuard([&] {
            db.exec(u"DROP OWNED BY %1"_s.arg(role));
            db.exec(u"DROP ROLE %1"_s.arg(role));
        });
        // What the server uses, but SELECT on IMPORTLOG.
        for (const QString &grant :
             {u"SELECT ON FILIAL, SERVICO, OPERADOR, OPERFILI, TIPOPRAT, PRATO, PARAMETRO, "
              "SCHEMA_VERSION, CNFMES"_s,
              u"SELECT, INSERT ON COLCNFMES, DIACNFMES, COMENSDIA"_s,
              u"UPDATE (QTCOMENS) ON COMENSDIA"_s, u"INSERT ON IMPORTLOG"_s,
              u"USAGE ON SEQUENCE importlog_nrimportlog_seq"_s,
              u"UPDATE (CDFILIAL) ON CNFMES, FILIAL"_s, u"UPDATE (NRPARAMETRO) ON PARAMETRO"_s,
              u"SELECT ON SENHAOPER"_s, u"SELECT, INSERT, DELETE ON SESSAO, FALHAENTRADA"_s,
              u"UPDATE (NRULTUSO) ON SESSAO"_s, u"UPDATE (QTFALHAS, NRULTFALHA) ON FALHAENTRADA"_s})
            db.exec(u"GRANT "_s + grant + u" TO "_s + role);
        db::DatabaseTarget target = db.target();
        target.pgConninfo += u" user="_s + role;
        const QStringList before = db.snapshot(kMenuTables);
        {
            TestServer server(target);
            RawClient client(server.port());
            client.signInAs(u"ADMIN"_s);
            const QJsonObject reply = keyedImport(client, "k-4", importArgs());
            QCOMPARE(errorCode(reply), -32603);
            QVERIFY2(errorMessage(reply).contains(
                         u"o papel do servidor no PostgreSQL não tem permissão em IMPORTLOG"_s),
                     qPrintable(errorMessage(reply)));
            // The log keeps the driver's own words.
            const QString log = server.logLines().join(u'\n');
            QVERIFY2(log.contains(u"permission denied for table importlog"_s), qPrintable(log));
        }
        QCOMPARE(db.snapshot(kMenuTables), before);
        QCOMPARE(db.value(u"SELECT IDRESULTADO FROM IMPORTLOG"_s).toString(), u"F"_s);
    }

    // A database that cannot grow (its disk full; here SQLite's page bound,
    // which it reports the same way) refuses the import: the user reads
    // that the disk is full, and the log tells it once.
    void fullDiskIsTold() {
        TestDatabase &db = *m_env->database;
        if (db.isPostgres())
            QSKIP("SQLite's page bound stands for a full disk");
        const std::string session = db.openSession(u"ADMIN"_s).toStdString();
        std::unique_ptr<db::direct::Connection> connection = db::direct::open(db.target());
        connection->exec("VACUUM"); // no free pages left to write into
        db::direct::Rows pages = connection->query("PRAGMA page_count");
        QVERIFY(pages.next());
        connection->exec("PRAGMA max_page_count = " + std::to_string(pages.integer(0)));
        const QStringList before = db.snapshot(kMenuTables);

        struct Context : server::CallContext {
            db::direct::Connection *connection = nullptr;
            db::direct::Connection &database() override { return *connection; }
            QString idempotencyKey() const override { return u"k-5"_s; }
            std::string token;
            std::string_view sessionToken() const override { return token; }
            QString operator_;
            QString operatorCode() const override { return operator_; }
            void setOperatorCode(const QString &code) override { operator_ = code; }
        } context;
        context.connection = connection.get();
        context.token = session;
        QStringList log;
        server::CallLog calls([&log](const QString &line) { log << line; });
        server::Sessions sessions(server::SessionSettings{}, calls);
        const std::shared_ptr<server::RemoteObject> object =
            server::makeRdmImpTP(calls, sessions);
        const QByteArray body = QJsonDocument(QJsonObject{{u"jsonrpc"_s, u"2.0"_s},
                                                          {u"id"_s, 1},
                                                          {u"method"_s, u"ExportaCardapio"_s},
                                                          {u"params"_s, importArgs()}})
                                    .toJson(QJsonDocument::Compact);
        const QJsonObject reply = QJsonDocument::fromJson(server::JsonRpcDispatcher(calls).handle(
                                                              *object, body.toStdString(), context))
                                      .object();
        calls.flush();
        QCOMPARE(errorCode(reply), -32603);
        QVERIFY2(errorMessage(reply).contains(u"o disco do banco de dados está cheio"_s),
                 qPrintable(errorMessage(reply)));
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains(u"database or disk is full"_s), qPrintable(log.first()));
        QCOMPARE(db.snapshot(kMenuTables), before);
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM IMPORTLOG"_s).toInt(), 0);
    }

private:
    static QJsonObject keyedImport(RawClient &client, const QByteArray &key,
                                   const QJsonArray &args) {
        const QJsonObject request{{u"jsonrpc"_s, u"2.0"_s},
                                  {u"id"_s, 1},
                                  {u"method"_s, u"ExportaCardapio"_s},
                                  {u"params"_s, args}};
        return client
            .post(u"/Pla00121.rdmImpTP"_s, QJsonDocument(request).toJson(QJsonDocument::Compact),
                  {{"Idempotency-Key", key.toStdString()}})
            .object();
    }
};

QTEST_GUILESS_MAIN(ImportTest)
#include "tst_import.moc"
