// Real pla-appserver processes on one PostgreSQL database: a server killed
// while its import waits on a lock does not leave that import's locks
// behind for long, and two servers serialise their imports into one menu
// in the database, as one server does; they share sessions and the count
// of failed sign-ins.
#include "serverfixture.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <future>
#include <sys/prctl.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pla;
using namespace pla::test;

namespace {

const QString kDestination =
    u"CDFILIAL = '0002' AND CDSERVFILI = '00001' AND DTREFECNFMES = '2026-03-01'"_s;

// February 1-28 of 0001/00001, column 1 (Arroz), into 0002/00001 from March
// 1 to 28.
QJsonArray importArgs(bool copyDiners) {
    return {u"0001"_s,  u"00001"_s,      u"2026-02-01"_s,  u"2026-02-28"_s, u"0002"_s,
            u"00001"_s, u"2026-03-01"_s, u"2026-03-28"_s,  u"001_"_s,
            copyDiners ? u"S"_s : u"N"_s, u"N"_s, u"ADMIN"_s, false};
}

// A pla-appserver process on the test's database; it dies with the test.
class ServerProcess {
public:
    explicit ServerProcess(const db::DatabaseTarget &target) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-appserver"_s,
                        {u"--listen"_s, u"127.0.0.1:0"_s, u"--threads"_s, u"4"_s,
                         u"--database"_s, u"postgres:"_s + target.pgConninfo});
        static const QRegularExpression listening(u"listening on 127\\.0\\.0\\.1:(\\d+) "_s);
        QElapsedTimer clock;
        clock.start();
        QRegularExpressionMatch match;
        while (m_process.waitForStarted(5000) &&
               !(match = listening.match(m_output)).hasMatch() && clock.elapsed() < 15000) {
            m_process.waitForReadyRead(200);
            m_output += QString::fromUtf8(m_process.readAll());
        }
        if (match.hasMatch())
            m_port = quint16(match.captured(1).toUInt());
    }
    ~ServerProcess() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }
    quint16 port() const { return m_port; }
    const QString &output() const { return m_output; }
    void killHard() {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QString m_output;
    quint16 m_port = 0;
};

} // namespace

class PgSessionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        const QString reason = unavailableReason(u"postgres"_s);
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_database = std::make_unique<TestDatabase>(u"postgres"_s);
        m_database->loadFixture();
    }
    void cleanup() { m_database.reset(); }

    // The killed server's import holds the destination menu's row and waits
    // on diner rows the test holds; PostgreSQL must notice the dead client
    // and free that row long before its lock timeout (10 s), so an import
    // that needs no diners gets through.
    void killedServerFreesTheMenu() {
        db::Transaction held(m_database->connection(), db::Connection::TransactionKind::Write);
        m_database->exec(u"SELECT * FROM COMENSDIA WHERE CDFILIAL = '0002' FOR UPDATE"_s);

        auto first = std::make_unique<ServerProcess>(m_database->target());
        QVERIFY2(first->port() != 0, qPrintable(first->output()));
        const quint16 firstPort = first->port();
        std::thread stuck([firstPort] {
            RawClient client(firstPort);
            client.setReadTimeout(20);
            client.call(u"ExportaCardapio"_s, importArgs(true)); // never answered
        });
        const auto joinStuck = qScopeGuard([&stuck] { stuck.join(); });
        QElapsedTimer clock;
        clock.start();
        // The test's transaction would otherwise see one snapshot of the
        // activity all along.
        while (m_database
                   ->value(u"SELECT COUNT(*) FROM (SELECT pg_stat_clear_snapshot()) S, "
                           "pg_stat_activity WHERE application_name = 'pla' "
                           "AND wait_event_type = 'Lock'"_s)
                   .toLongLong() == 0) {
            QVERIFY2(clock.elapsed() < 10000, "the import never waited on the diners");
            QTest::qWait(20);
        }
        first->killHard();

        ServerProcess second(m_database->target());
        QVERIFY2(second.port() != 0, qPrintable(second.output()));
        RawClient client(second.port());
        clock.restart();
        const QJsonObject reply = client.call(u"ExportaCardapio"_s, importArgs(false));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(reply.contains(u"result"_s), QJsonDocument(reply).toJson().constData());
        QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
        held.rollback();
        QCOMPARE(m_database->value(u"SELECT COUNT(*) FROM COLCNFMES WHERE "_s + kDestination)
                     .toLongLong(),
                 3);
    }

    // Sixteen imports into one menu at once, split between two servers:
    // each gets its own column, numbered after the others, with all its days.
    void twoServersImportAsOne() {
        ServerProcess a(m_database->target());
        ServerProcess b(m_database->target());
        QVERIFY2(a.port() != 0, qPrintable(a.output()));
        QVERIFY2(b.port() != 0, qPrintable(b.output()));
        constexpr int kImports = 16;
        std::vector<std::future<QJsonObject>> replies;
        for (int i = 0; i < kImports; ++i)
            replies.push_back(std::async(std::launch::async, [port = i % 2 ? a.port() : b.port()] {
                RawClient client(port);
                client.setReadTimeout(30);
                return client.call(u"ExportaCardapio"_s, importArgs(false));
            }));
        for (auto &reply : replies) {
            const QJsonObject object = reply.get();
            QVERIFY2(object.contains(u"result"_s), QJsonDocument(object).toJson().constData());
        }
        const QList<QVariantList> columns = m_database->rows(
            u"SELECT COUNT(*), COUNT(DISTINCT NRSEQCNFMES), COUNT(DISTINCT NRORDCNFMES), "
            "MAX(NRSEQCNFMES), MAX(NRORDCNFMES) FROM COLCNFMES WHERE "_s +
            kDestination);
        // Seq 1 and 7 (orders 1 and 2) were there.
        QCOMPARE(columns.value(0), (QVariantList{2 + kImports, 2 + kImports, 2 + kImports,
                                                 qint64(7 + kImports), qint64(2 + kImports)}));
        const QList<QVariantList> days = m_database->rows(
            u"SELECT COUNT(*), COUNT(DISTINCT NRSEQCNFMES) FROM DIACNFMES WHERE "_s + kDestination +
            u" AND NRSEQCNFMES > 7"_s);
        QCOMPARE(days.value(0), (QVariantList{qint64(28 * kImports), qint64(kImports)}));
        QCOMPARE(m_database
                     ->value(u"SELECT COUNT(*) FROM IMPORTLOG WHERE IDRESULTADO = 'S'"_s)
                     .toLongLong(),
                 kImports);
    }

    // Sessions and failed sign-ins live in the database: a session opened
    // on one server serves on the other and ends on both at sign-out, and
    // failures counted by one slow sign-ins down on the other.
    void twoServersShareSessions() {
        ServerProcess a(m_database->target());
        ServerProcess b(m_database->target());
        QVERIFY2(a.port() != 0, qPrintable(a.output()));
        QVERIFY2(b.port() != 0, qPrintable(b.output()));
        RawClient onA(a.port());
        RawClient onB(b.port());
        onA.signInAs(u"MARIA"_s);
        onB.setSession(onA.session());
        const QJsonObject months =
            onB.call(u"GetTemCard"_s, QJsonArray{u"0001"_s, u"00001"_s});
        QVERIFY2(months.contains(u"result"_s), QJsonDocument(months).toJson().constData());
        QCOMPARE(errorCode(onB.call(u"GetTemCard"_s, QJsonArray{u"0002"_s, u"00001"_s})), -32003);
        QCOMPARE(onB.callOn(u"Sessao"_s, u"Sair"_s, {}).value(u"result"_s), QJsonValue(true));
        QCOMPARE(errorCode(onA.callOn(u"Pla00121.rdmImpTP"_s, u"GetQtdeDias"_s, {})), -32004);

        QCOMPARE(errorCode(onA.signIn(u"ADMIN"_s, u"errada-um"_s)), -32005);
        QCOMPARE(errorCode(onA.signIn(u"ADMIN"_s, u"errada-dois"_s)), -32005);
        const QJsonObject early = onB.signIn(u"ADMIN"_s, fixturePassword(u"ADMIN"_s));
        QVERIFY2(errorMessage(early).contains(u"aguarde"_s), qPrintable(errorMessage(early)));
    }

private:
    std::unique_ptr<TestDatabase> m_database;
};

QTEST_GUILESS_MAIN(PgSessionsTest)
#include "tst_pgsessions.moc"
