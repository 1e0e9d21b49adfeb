// The one schema definition on both engines: created on an empty database,
// accepted again, refused when newer or foreign, and the same rules
// enforced by SQLite and PostgreSQL.
#include "serverfixture.h"

#include <db/schema.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace pla;
using namespace pla::test;

// Runs the schema tests once for each backend row. Before every test init() takes the row's engine
// name into m_backend, or skips the row when that engine is unavailable, and the tests then open a
// TestDatabase on it. The tests of creation and refusal use a fresh database of their own. The
// table of rules shares one database across its rows, opened again only when the backend changes
// and loaded with the fixture before each statement.
class SchemaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { addBackendRows(); }
    void init() {
        QFETCH_GLOBAL(QString, backend);
        const QString reason = unavailableReason(backend);
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_backend = backend;
    }

    void emptyDatabaseGetsEveryTable() {
        TestDatabase db(m_backend, TestDatabase::Schema::Leave);
        // Schema::Leave hands over the database without tables, and a missing schema reads as
        // version 0 instead of an error.
        QCOMPARE(db::storedSchemaVersion(db.connection()), 0);
        QCOMPARE(db::ensureSchema(db.connection()), db::kSchemaVersion);
        QCOMPARE(db::storedSchemaVersion(db.connection()), db::kSchemaVersion);
        // Every table can be queried and is empty, except SCHEMA_VERSION, which holds the one row
        // written at creation.
        for (const db::Table &table : db::schemaTables())
            QCOMPARE(db.value(u"SELECT COUNT(*) FROM "_s + table.name).toInt(),
                     table.name == u"SCHEMA_VERSION"_s ? 1 : 0);
        // A second start finds it ready and changes nothing.
        QCOMPARE(db::ensureSchema(db.connection()), db::kSchemaVersion);
        // Still one row: a second call that recorded its version again would leave two here.
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM SCHEMA_VERSION"_s).toInt(), 1);
    }

    void newerSchemaIsRefused() {
        TestDatabase db(m_backend);
        // One above kSchemaVersion is the smallest number that counts as newer, so a check that is
        // off by one shows up.
        db.exec(u"INSERT INTO SCHEMA_VERSION (NRVERSAO, DTHRAPLIC) VALUES (%1, "
                "'2030-01-01 00:00:00')"_s.arg(db::kSchemaVersion + 1));
        try {
            db::ensureSchema(db.connection());
            // QFAIL records the failure and returns; it is not a SchemaError, so the catch below
            // cannot take it for the expected refusal.
            QFAIL("a newer schema was accepted");
        } catch (const db::SchemaError &e) {
            QVERIFY2(e.message().contains(u"mais nova"_s), qPrintable(e.message()));
        }
    }

    void foreignDatabaseIsRefused() {
        TestDatabase db(m_backend, TestDatabase::Schema::Leave);
        // A single table without SCHEMA_VERSION beside it is enough to make the database a foreign
        // one.
        db.exec(u"CREATE TABLE CLIENTES (ID INTEGER PRIMARY KEY)"_s);
        try {
            db::ensureSchema(db.connection());
            QFAIL("a database of something else was taken over");
        } catch (const db::SchemaError &e) {
            QVERIFY2(e.message().contains(u"SCHEMA_VERSION"_s), qPrintable(e.message()));
        }
        // The table was created empty, so the 0 only shows that it survived the refusal; had it
        // been dropped, the query would fail.
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM CLIENTES"_s).toInt(), 0);
    }

    // The refused FILIAL rows each differ from the valid one in a single value, so a refusal can
    // be put down to that value.
    void bothEnginesEnforceTheSameRules_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a valid branch")
            << u"INSERT INTO FILIAL VALUES ('0009', 'Nova', '2026-02-01', 'N')"_s << true;
        QTest::newRow("branch code too long")
            << u"INSERT INTO FILIAL VALUES ('00009', 'Nova', '2026-02-01', 'N')"_s << false;
        QTest::newRow("branch name too long")
            << u"INSERT INTO FILIAL VALUES ('0009', '%1', '2026-02-01', 'N')"_s.arg(
                   QString(31, u'x'))
            << false;
        QTest::newRow("flag other than S or N")
            << u"INSERT INTO FILIAL VALUES ('0009', 'Nova', '2026-02-01', 'X')"_s << false;
        QTest::newRow("text that is no date")
            << u"INSERT INTO FILIAL VALUES ('0009', 'Nova', 'amanhã', 'N')"_s << false;
        QTest::newRow("day the month lacks")
            << u"INSERT INTO FILIAL VALUES ('0009', 'Nova', '2026-02-30', 'N')"_s << false;
        QTest::newRow("column of an unknown dish type")
            << u"INSERT INTO COLCNFMES VALUES ('0001', '00001', '2026-02-01', 9, 9, '99', 'N')"_s
            << false;
        // The fifth value is 1 here and 9 in the row above; this row relies on the fixture already
        // having a column at 1.
        QTest::newRow("two columns at one display order")
            << u"INSERT INTO COLCNFMES VALUES ('0001', '00001', '2026-02-01', 9, 1, '01', 'N')"_s
            << false;
        QTest::newRow("a day with a dish of another branch")
            << u"INSERT INTO DIACNFMES VALUES ('0002', '00001', '2026-03-01', 1, '2026-03-01', "
               "'P2')"_s
            << false;
        QTest::newRow("a second parameter row")
            << u"INSERT INTO PARAMETRO VALUES (2, 5)"_s << false;
        QTest::newRow("menu of an unknown service")
            << u"INSERT INTO CNFMES VALUES ('0001', '00099', '2026-02-01')"_s << false;
    }
    void bothEnginesEnforceTheSameRules() {
        QFETCH(QString, statement);
        QFETCH(bool, accepted);
        if (!m_fixture || m_fixtureBackend != m_backend) {
            m_fixture = std::make_unique<TestDatabase>(m_backend);
            m_fixtureBackend = m_backend;
        }
        // Loaded before every statement, so that rows do not depend on each other: a '0009' left
        // by the valid row could make the later '0009' rows fail as duplicates and hide a missing
        // rule.
        m_fixture->loadFixture();
        bool ok = true;
        // Only a DatabaseError counts as a refusal; another exception is not turned into a result.
        try {
            m_fixture->exec(statement);
        } catch (const DatabaseError &) {
            ok = false;
        }
        QCOMPARE(ok, accepted);
    }

    void cleanupTestCase() { m_fixture.reset(); }

private:
    QString m_backend;
    std::unique_ptr<TestDatabase> m_fixture;
    // The engine m_fixture was opened on, compared with m_backend to tell when it must be opened
    // anew.
    QString m_fixtureBackend;
};

QTEST_GUILESS_MAIN(SchemaTest)
#include "tst_schema.moc"
