#include <framework/adoibquery.h>
#include <framework/dbconnection.h>

#include <core/exceptions.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace pla::fw;
using namespace Qt::StringLiterals;

namespace {

const QString kServicoSql = u"SELECT CDSERVFILI, NMSERVICO\nFROM SERVICO\n"
                            u"WHERE (CDFILIAL = :P_CDFILIAL)\n  AND (CDSERVFILI = :P_CDSERVFILI)\n"
                            u"  AND (IDTIPOSERV = :P_IDTIPO)"_s;

bool exec(QSqlDatabase db, const QString &sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        qWarning() << sql << q.lastError().text();
        return false;
    }
    return true;
}

void addStringField(pla::TClientDataSet &ds, const QString &name, int size) {
    pla::FieldDef def;
    def.name = name;
    def.type = pla::FieldType::String;
    def.size = size;
    ds.addField(def);
}

// Parses "host=... port=... user=... dbname=..." as given in PLA_TEST_PG.
pla::DatabaseSettings postgresSettings(const QString &conninfo) {
    pla::DatabaseSettings s;
    s.driver = u"QPSQL"_s;
    for (const QString &pair : conninfo.split(u' ', Qt::SkipEmptyParts)) {
        const QString key = pair.section(u'=', 0, 0), value = pair.section(u'=', 1);
        if (key == u"host")
            s.pgHost = value;
        else if (key == u"port")
            s.pgPort = value.toInt();
        else if (key == u"user")
            s.pgUser = value;
        else if (key == u"dbname")
            s.pgDatabase = value;
    }
    return s;
}

} // namespace

class TestADOIBQuery : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    pla::DatabaseSettings m_sqlite;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_sqlite.driver = u"QSQLITE"_s;
        m_sqlite.sqlitePath = m_dir.filePath(u"host.db"_s);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"setup"_s);
            db.setDatabaseName(m_sqlite.sqlitePath);
            QVERIFY(db.open());
            QVERIFY(exec(db, u"CREATE TABLE FILIAL (CDFILIAL VARCHAR(5), NMFILIAL VARCHAR(30))"_s));
            QVERIFY(
                exec(db, u"INSERT INTO FILIAL VALUES ('0001', 'Matriz'), ('00010', 'Larga')"_s));
            QVERIFY(exec(db, u"CREATE TABLE SERVICO (CDFILIAL VARCHAR(4), CDSERVFILI VARCHAR(5), "
                             u"NMSERVICO VARCHAR(40), IDTIPOSERV CHAR(1))"_s));
            QVERIFY(exec(db,
                         u"INSERT INTO SERVICO VALUES ('0001', '00001', 'Almoço', 'N'), "
                         u"('0001', '00002', 'Jantar', 'N'), ('0001', '00003', 'Evento', 'E')"_s));
        }
        QSqlDatabase::removeDatabase(u"setup"_s);
        dtmDBGeral().open(m_sqlite);
    }
    void cleanupTestCase() { dtmDBGeral().close(); }

    // The statement's parameters are bound by name (one it does not name is
    // left out), and Open on an open query runs it again.
    void bindsStatementParamsAndReopens() {
        TADOIBQuery qry;
        qry.SQL = kServicoSql;
        addStringField(qry, u"CDSERVFILI"_s, 5);
        addStringField(qry, u"NMSERVICO"_s, 40);
        qry.SetParam(u"P_CDFILIAL"_s, u"0001"_s);
        qry.SetParam(u"P_CDSERVFILI"_s, u"00001"_s);
        qry.SetParam(u"P_IDTIPO"_s, u"N"_s);
        qry.SetParam(u"P_NOTUSED"_s, u"x"_s);
        qry.Open();
        QCOMPARE(qry.FieldByName(u"NMSERVICO"_s)->AsString(), u"Almoço"_s);

        qry.SetParam(u"P_CDSERVFILI"_s, u"00002"_s);
        qry.Open();
        QCOMPARE(qry.FieldByName(u"NMSERVICO"_s)->AsString(), u"Jantar"_s);

        qry.SetParam(u"P_CDSERVFILI"_s, u"00003"_s); // type E, not N
        qry.Open();
        QVERIFY(qry.IsEmpty());
    }

    void variantByEngine_data() {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("expected");
        QTest::newRow("QSQLITE") << u"QSQLITE"_s << u"common"_s;
        QTest::newRow("QPSQL") << u"QPSQL"_s << u"common"_s;
        QTest::newRow("QOCI") << u"QOCI"_s << u"oracle"_s;
        QTest::newRow("QODBC") << u"QODBC"_s << u"mssql"_s;
        QTest::newRow("QIBASE") << u"QIBASE"_s << u"ib"_s;
    }
    void variantByEngine() {
        QFETCH(QString, driver);
        QFETCH(QString, expected);
        TADOIBQuery qry;
        qry.SQL = u"common"_s;
        qry.SQL_ORACLE = u"oracle"_s;
        qry.SQL_MSSQL = u"mssql"_s;
        qry.SQL_IB = u"ib"_s;
        QCOMPARE(qry.statementFor(driver), expected);
        qry.SQL_IB = u"\n"_s; // a blank variant falls back to the common one
        QCOMPARE(qry.statementFor(u"QIBASE"_s), u"common"_s);
    }

    // On the real connection the engine's own variant runs, not another's.
    void opensTheConnectionsVariant() {
        TADOIBQuery qry;
        qry.SQL = u"SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL"_s;
        qry.SQL_ORACLE = u"SELECT NMFILIAL FROM FILIAL, DUAL WHERE ROWNUM = :P_ROW"_s;
        qry.SetParam(u"P_CDFILIAL"_s, u"0001"_s);
        qry.Open();
        QCOMPARE(qry.FieldByName(u"NMFILIAL"_s)->AsString(), u"Matriz"_s);
    }

    void unboundParamIsNamed() {
        TADOIBQuery qry;
        qry.setObjectName(u"qryServico"_s);
        qry.SQL = kServicoSql;
        qry.SetParam(u"P_CDFILIAL"_s, u"0001"_s);
        qry.SetParam(u"p_cdservfili"_s, u"00001"_s); // names match without case
        try {
            qry.Open();
            QFAIL("opened without P_IDTIPO");
        } catch (const pla::ProgrammingError &e) {
            QVERIFY2(e.message().contains(u"P_IDTIPO"_s), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(u"P_CDSERVFILI"_s), qPrintable(e.message()));
        }
        // A colon inside a literal is no parameter.
        TADOIBQuery literal;
        literal.SQL =
            u"SELECT NMFILIAL FROM FILIAL WHERE NMFILIAL <> ':P_X' AND CDFILIAL = '0001'"_s;
        literal.Open();
        QCOMPARE(literal.RecordCount(), 1);
    }

    void valueLongerThanFieldIsRefused() {
        TADOIBQuery qry;
        qry.SQL = u"SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL"_s;
        addStringField(qry, u"CDFILIAL"_s, 4);
        addStringField(qry, u"NMFILIAL"_s, 30);
        try {
            qry.Open();
            QFAIL("a 5-character code went into a 4-character field");
        } catch (const pla::DataError &e) {
            QVERIFY2(e.message().contains(u"CDFILIAL"_s) && e.message().contains(u"00010"_s),
                     qPrintable(e.message()));
        }
    }

    void columnsFoundWithoutCase() {
        TADOIBQuery qry;
        qry.SQL = u"SELECT cdfilial AS cdfilial, nmfilial AS nmfilial FROM FILIAL "
                  u"WHERE CDFILIAL = '0001'"_s;
        addStringField(qry, u"CDFILIAL"_s, 4);
        addStringField(qry, u"NMFILIAL"_s, 30);
        qry.Open();
        QCOMPARE(qry.FieldByName(u"CDFILIAL"_s)->AsString(), u"0001"_s);
        QCOMPARE(qry.FieldByName(u"NMFILIAL"_s)->Size(), 30);
    }

    // Open runs reads only: a statement that does not begin (after blanks
    // and opening parentheses) with the word SELECT or WITH is refused
    // before it reaches the database, which keeps its two branches.
    void runsReadsOnly_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("runs");
        QTest::newRow("select") << u"SELECT NMFILIAL FROM FILIAL"_s << true;
        QTest::newRow("lower case, blanks and lines before")
            << u" \n\t select NMFILIAL from FILIAL"_s << true;
        QTest::newRow("in parentheses") << u"  (( SELECT NMFILIAL FROM FILIAL))"_s << true;
        QTest::newRow("with") << u"WITH f AS (SELECT NMFILIAL FROM FILIAL) SELECT * FROM f"_s
                              << true;
        QTest::newRow("select ends the text") << u"SELECT"_s << true;
        QTest::newRow("delete") << u"DELETE FROM FILIAL"_s << false;
        QTest::newRow("delete after a comment naming SELECT")
            << u"-- SELECT\nDELETE FROM FILIAL"_s << false;
        QTest::newRow("word that begins with SELECT") << u"SELECTED FROM FILIAL"_s << false;
        QTest::newRow("word that begins with WITH") << u"WITH_X FROM FILIAL"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void runsReadsOnly() {
        QFETCH(QString, sql);
        QFETCH(bool, runs);
        TADOIBQuery qry;
        qry.SQL = sql;
        try {
            qry.Open();
            QVERIFY2(runs, "ran a statement that is not a read");
        } catch (const pla::ProgrammingError &e) {
            QVERIFY2(!runs, qPrintable(e.message()));
            QVERIFY2(e.message().contains(u"só executa consultas"_s), qPrintable(e.message()));
        } catch (const pla::DatabaseError &e) {
            // "SELECT" alone reaches the database, which refuses it.
            QVERIFY2(runs, qPrintable(e.message()));
        }
        QSqlQuery count(dtmDBGeral().database());
        QVERIFY(count.exec(u"SELECT COUNT(*) FROM FILIAL"_s) && count.next());
        QCOMPARE(count.value(0).toInt(), 2);
    }

    void driverFailureIsDatabaseError() {
        TADOIBQuery qry;
        qry.SQL = u"SELECT X FROM NAOEXISTE"_s;
        try {
            qry.Open();
            QFAIL("opened a missing table");
        } catch (const pla::DatabaseError &e) {
            QVERIFY2(e.message().contains(u"NAOEXISTE"_s), qPrintable(e.message()));
        }
    }

    // QPSQL hands back lower-case names and blank-padded CHAR values.
    void postgresColumnsAndPadding() {
        const QString conninfo = qEnvironmentVariable("PLA_TEST_PG");
        if (conninfo.isEmpty())
            QSKIP("PLA_TEST_PG not set: no PostgreSQL to test against (scripts/test sets it)");
        dtmDBGeral().open(postgresSettings(conninfo));
        struct BackToSqlite {
            const pla::DatabaseSettings &settings;
            ~BackToSqlite() { dtmDBGeral().open(settings); }
        } back{m_sqlite};
        const QSqlDatabase db = dtmDBGeral().database();
        QVERIFY(exec(db, u"SET client_min_messages = warning"_s));
        QVERIFY(exec(db, u"CREATE TEMP TABLE filial (cdfilial CHAR(4), nmfilial CHAR(40))"_s));
        QVERIFY(exec(db, u"INSERT INTO filial VALUES ('01', 'Matriz')"_s));

        TADOIBQuery qry;
        qry.SQL = u"SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL"_s;
        addStringField(qry, u"CDFILIAL"_s, 4);
        addStringField(qry, u"NMFILIAL"_s, 30); // narrower than the CHAR(40) column
        qry.SetParam(u"P_CDFILIAL"_s, u"01"_s);
        qry.Open();
        QCOMPARE(qry.RecordCount(), 1);
        QCOMPARE(qry.FieldByName(u"CDFILIAL"_s)->AsString(), u"01  "_s);
        QCOMPARE(qry.FieldByName(u"NMFILIAL"_s)->AsString().trimmed(), u"Matriz"_s);
    }
};

QTEST_GUILESS_MAIN(TestADOIBQuery)
#include "tst_adoibquery.moc"
