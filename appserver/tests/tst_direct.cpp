// The server's direct database layer (SQLite C API, libpq) on both
// engines: text as stored, parameters by number, the errors the server
// tells apart, batches that are all or nothing, and each engine's session
// settings.
#include "serverfixture.h"

#include <db/direct/connection.h>
#include <db/direct/postgres.h>

#include <QElapsedTimer>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace pla;
using namespace pla::test;
using db::direct::Param;

namespace {

// Makes an owned copy of the cell, which QCOMPARE can set against a std::string or a literal.
std::string text(const db::direct::Rows &rows, int column) {
    return std::string(rows.text(column));
}

} // namespace

// The connections under test are opened beside the one TestDatabase keeps for itself. Checks made
// through m_database therefore come from a second session, which sees only what the first has
// committed.
class DirectTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { addBackendRows(); }
    // Each test and data row gets a new database with the fixture loaded, because several tests
    // change PARAMETRO and one relies on its original 300.
    void init() {
        QFETCH_GLOBAL(QString, backend);
        const QString reason = unavailableReason(backend);
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_database = std::make_unique<TestDatabase>(backend);
        m_database->loadFixture();
    }
    // Runs after the test function has returned, when the connections it opened as locals are
    // already closed.
    void cleanup() { m_database.reset(); }

    // Non-ASCII and 4-byte UTF-8, quotes, nulls, numbers and dates come back
    // byte for byte as stored.
    void cellsComeBackAsStored() {
        // The name has double quotes and a closing backslash but no single quote, so it can be
        // placed in the SQL literal below as it is.
        const QByteArray name = "Pão \"ç\" \xF0\x9F\x8D\x9A\\";
        m_database->exec(u"UPDATE TIPOPRAT SET NMTIPOPRAT = '"_s + QString::fromUtf8(name) +
                         u"' WHERE CDTIPOPRAT = '01'"_s);
        auto connection = db::direct::open(m_database->target());
        // The parameters mix strings with a QDate, and the NULL literal supplies a column that is
        // null in any row.
        db::direct::Rows rows = connection->query(
            "SELECT T.NMTIPOPRAT, C.NRSEQCNFMES, C.DTREFECNFMES, NULL FROM TIPOPRAT T "
            "JOIN COLCNFMES C ON C.CDTIPOPRAT = T.CDTIPOPRAT WHERE T.CDTIPOPRAT = $1 "
            "AND C.CDFILIAL = $2 AND C.DTREFECNFMES = $3",
            {u"01"_s, u"0001"_s, QDate(2026, 2, 1)});
        QVERIFY(rows.next());
        QCOMPARE(text(rows, 0), name.toStdString());
        QCOMPARE(rows.integer(1), 1);
        // The same cell read as a floating-point number: the caller picks the type, column by
        // column.
        QCOMPARE(rows.number(1), 1.0);
        QCOMPARE(rows.date(2), QDate(2026, 2, 1));
        QVERIFY(rows.isNull(3));
        QVERIFY(!rows.isNull(0));
        QVERIFY(!rows.next());
    }

    // $N is the Nth parameter wherever and however often it appears.
    void parametersBindByNumber() {
        auto connection = db::direct::open(m_database->target());
        // $2 stands before $1, and $1 appears twice. SQLite takes $2 for a name and gives it the
        // first index because it comes first, so binding the values in plain order would swap
        // branch and service.
        db::direct::Rows rows =
            connection->query("SELECT COUNT(*) FROM SERVICO WHERE CDSERVFILI = $2 AND CDFILIAL = $1 "
                              "AND CDFILIAL IN (SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL = $1)",
                              {u"0002"_s, u"00009"_s});
        QVERIFY(rows.next());
        QCOMPARE(rows.integer(0), 1);
        // The same statement again, from the connection's cache.
        rows = connection->query(
            "SELECT COUNT(*) FROM SERVICO WHERE CDSERVFILI = $2 AND CDFILIAL = $1 "
            "AND CDFILIAL IN (SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL = $1)",
            {u"0001"_s, u"00009"_s});
        QVERIFY(rows.next());
        // Branch 0001 has no service 00009. A cached statement that kept its former values would
        // count 1 again.
        QCOMPARE(rows.integer(0), 0);
        // The cast tells PostgreSQL the type of $1, and 41 + 1 shows that the value arrived as a
        // number. A default Param is null.
        rows = connection->query("SELECT CAST($1 AS INTEGER) + 1, $2", {41, Param()});
        QVERIFY(rows.next());
        QCOMPARE(rows.integer(0), 42);
        QVERIFY(rows.isNull(1));
    }

    void failuresCarryTheStatement_data() {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QString>("driverText");
        // The expected texts are fragments common to both engines' messages, compared without
        // regard to case: PostgreSQL folds the table name to lower case, and SQLite writes UNIQUE
        // in capitals.
        QTest::newRow("syntax") << QByteArray("SELEC 1 FROM FILIAL") << u"syntax error"_s;
        QTest::newRow("unknown table") << QByteArray("SELECT * FROM NOSUCHTABLE")
                                       << u"nosuchtable"_s;
        QTest::newRow("constraint")
            << QByteArray("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROCFILI, IDRESCFILI) "
                          "VALUES ('0001', 'Outra', '2025-01-01', 'N')")
            << u"unique"_s;
    }
    void failuresCarryTheStatement() {
        QFETCH(QByteArray, sql);
        QFETCH(QString, driverText);
        auto connection = db::direct::open(m_database->target());
        try {
            connection->execute(std::string_view(sql.constData(), size_t(sql.size())));
            QFAIL("no error raised");
        } catch (const db::DatabaseBusy &e) {
            // Handlers are tried in order, so the one for DatabaseBusy stands first to tell a lock
            // time-out from other database errors.
            QFAIL(qPrintable(u"taken for a lock time-out: "_s + e.message()));
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(driverText, Qt::CaseInsensitive), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QString::fromUtf8(sql)), qPrintable(e.message()));
        }
        // A failed statement does not cost the connection; compare postgresLostSession, where the
        // session itself is gone.
        QVERIFY(connection->isUsable());
        QVERIFY(connection->ping());
    }

    // A writer that waits longer than the lock timeout for another one gets
    // DatabaseBusy, after about that long.
    void lockTimeoutIsBusy() {
        // The fixture's own connection plays the other writer and holds its locks until the
        // rollback at the end.
        db::Transaction held(m_database->connection(), db::Connection::TransactionKind::Write);
        m_database->exec(u"SELECT CDFILIAL FROM CNFMES WHERE CDFILIAL = '0001' "_s +
                         (m_database->isPostgres() ? u"FOR UPDATE"_s : u""_s));
        // This is the lock the second writer runs into: the same row on PostgreSQL, the whole
        // database on SQLite, which allows one writer at a time.
        m_database->exec(u"UPDATE PARAMETRO SET QTDIASANTEC = 1"_s);
        db::DatabaseTarget target = m_database->target();
        target.lockTimeoutMs = 300;
        auto connection = db::direct::open(target);
        QElapsedTimer clock;
        clock.start();
        try {
            // Starting the transaction is inside the try as well, since a write transaction may
            // already have to wait when it begins.
            db::direct::Transaction transaction(*connection,
                                                db::direct::Connection::TransactionKind::Write);
            connection->execute("UPDATE PARAMETRO SET QTDIASANTEC = 2");
            QFAIL("the update did not wait for the other writer");
        } catch (const db::DatabaseBusy &e) {
            // 55P03 is PostgreSQL's lock_not_available and 5 is SQLITE_BUSY, so the message must
            // carry the engine's own code.
            QVERIFY2(e.message().contains(m_database->isPostgres() ? u"55P03"_s : u"[5]"_s),
                     qPrintable(e.message()));
        }
        // The lower bound leaves 50 ms of slack under the 300 ms timeout; the upper one is wide
        // enough for a slow machine yet still rules out an endless wait.
        QVERIFY2(clock.elapsed() >= 250 && clock.elapsed() < 5000,
                 qPrintable(QString::number(clock.elapsed())));
        held.rollback();
    }

    // A failing step leaves nothing of the transaction; a batch that commits
    // keeps all of it.
    void batchesAreAllOrNothing() {
        auto connection = db::direct::open(m_database->target());
        const char update[] = "UPDATE PARAMETRO SET QTDIASANTEC = $1";
        {
            // The inner block ends this transaction without a commit before the value is checked
            // from the other session.
            db::direct::Transaction transaction(*connection,
                                                db::direct::Connection::TransactionKind::Write);
            // The faulty third step has a valid update on either side, so a trace of the one
            // before it (7) or the one after it (8) would show.
            const std::vector<db::direct::Step> steps{
                {update, {7}}, {"SELECT QTDIASANTEC FROM PARAMETRO", {}}, {"SELEC 1", {}},
                {update, {8}}};
            QVERIFY_THROWS_EXCEPTION(DatabaseError, connection->batch(steps));
        }
        QCOMPARE(m_database->value(u"SELECT QTDIASANTEC FROM PARAMETRO"_s).toLongLong(), 300);

        db::direct::Transaction transaction(*connection,
                                            db::direct::Connection::TransactionKind::Write);
        const std::vector<db::direct::Step> steps{{update, {9}},
                                                  {"SELECT QTDIASANTEC FROM PARAMETRO", {}}};
        // Finish::Commit makes the commit part of the batch, so no separate commit follows.
        std::vector<db::direct::Rows> rows =
            connection->batch(steps, db::direct::Connection::Finish::Commit);
        // Every step yields a result, the update included, which puts the SELECT at index 1.
        QCOMPARE(rows.size(), size_t(2));
        QVERIFY(rows[1].next());
        QCOMPARE(rows[1].integer(0), 9);
        // The Transaction object still exists here, but the batch has already ended the
        // transaction on the connection.
        QVERIFY(!connection->inTransaction());
        QCOMPARE(m_database->value(u"SELECT QTDIASANTEC FROM PARAMETRO"_s).toLongLong(), 9);
    }

    void sqliteSettings() {
        if (m_database->isPostgres())
            QSKIP("SQLite only");
        auto connection = db::direct::open(m_database->target());
        db::direct::Rows rows = connection->query(
            "SELECT (SELECT foreign_keys FROM pragma_foreign_keys), "
            "(SELECT journal_mode FROM pragma_journal_mode), "
            "(SELECT synchronous FROM pragma_synchronous)");
        QVERIFY(rows.next());
        // SQLite leaves foreign keys off unless a connection turns them on, so this has to hold
        // for each connection opened.
        QCOMPARE(rows.integer(0), 1);
        QCOMPARE(text(rows, 1), "wal");
        QCOMPARE(rows.integer(2), 1); // NORMAL
        // The fixture turned SQLite's memory statistics off before anything
        // used SQLite; with them on this counts every allocation.
        QCOMPARE(sqlite3_memory_used(), 0);
    }

    // What keeps a dead server's session from holding its locks, on every
    // session the server opens.
    void postgresSessionSettings() {
        if (!m_database->isPostgres())
            QSKIP("PostgreSQL only");
        db::DatabaseTarget target = m_database->target();
        // An odd value that is neither a likely default nor a whole number of seconds, so
        // PostgreSQL shows it in milliseconds.
        target.lockTimeoutMs = 4321;
        auto connection = db::direct::open(target);
        using db::direct::SessionSafety;
        db::direct::Rows rows = connection->query(
            "SELECT current_setting('lock_timeout'), "
            "current_setting('idle_in_transaction_session_timeout'), "
            "current_setting('client_connection_check_interval'), "
            "current_setting('tcp_keepalives_idle'), current_setting('tcp_keepalives_interval'), "
            "current_setting('tcp_keepalives_count'), current_setting('application_name')");
        QVERIFY(rows.next());
        QCOMPARE(text(rows, 0), "4321ms");
        // PostgreSQL shows a duration in the largest unit that divides it: 5000 ms reads "5s", but
        // 60000 ms reads "1min". The comparison therefore holds only while the constant is a whole
        // number of seconds and not of minutes.
        QCOMPARE(rows.string(1),
                 QString::number(SessionSafety::kIdleInTransactionMs / 1000) + u's');
        QCOMPARE(rows.string(2), QString::number(SessionSafety::kClientCheckIntervalMs / 1000) + u's');
        // The keep-alive settings come back as bare numbers. PostgreSQL reports 0 for them over a
        // Unix socket, so the test database must be reached over TCP.
        QCOMPARE(rows.string(3), QString::number(SessionSafety::kKeepAliveIdleSec));
        QCOMPARE(rows.string(4), QString::number(SessionSafety::kKeepAliveIntervalSec));
        QCOMPARE(rows.string(5), QString::number(SessionSafety::kKeepAliveCount));
        QCOMPARE(text(rows, 6), "pla");
    }

    // A session PostgreSQL ended is reported as a failure, and the
    // connection says it must be replaced.
    void postgresLostSession() {
        if (!m_database->isPostgres())
            QSKIP("PostgreSQL only");
        auto connection = db::direct::open(m_database->target());
        db::direct::Rows rows = connection->query("SELECT pg_backend_pid()");
        QVERIFY(rows.next());
        const qint64 pid = rows.integer(0);
        // The session is ended from the fixture's connection, so the one under test learns of it
        // only at its next query.
        m_database->exec(u"SELECT pg_terminate_backend(%1)"_s.arg(pid));
        // The statement itself is valid, so only the lost session can make it fail.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, connection->query("SELECT 1"));
        QVERIFY(!connection->isUsable());
        // ping() must report the loss as false and not throw.
        QVERIFY(!connection->ping());
    }

private:
    std::unique_ptr<TestDatabase> m_database;
};

QTEST_GUILESS_MAIN(DirectTest)
#include "tst_direct.moc"
