// pla-appserver started while another program writes to its SQLite file:
// it says so, keeps trying with a line per attempt, starts once the file
// is free, and gives up within start_wait_sec with exit code 1 and a clear
// message when it never is.
#include "serverfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;
using namespace pla;
using namespace pla::test;

namespace {

QString programPath() {
    return qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-appserver"_s;
}

// Reads the process's output until it holds text or the deadline passes.
bool waitForOutput(QProcess &process, QString &output, const QString &text, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!output.contains(text)) {
        // The text is looked for before this check, so output from the last read still counts even
        // if the process has ended or the time is up. Each pass can block for 200 ms, so the
        // deadline may be overrun by about that much.
        if (clock.elapsed() > ms || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(200);
        // Appended to the caller's string, so a second call keeps what the first one read, and a
        // failure message can show the whole log.
        output += QString::fromUtf8(process.readAll());
    }
    return true;
}

} // namespace

class StartWaitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function, so each one gets its own database.
    void init() {
        m_database = std::make_unique<TestDatabase>(u"sqlite"_s);
        QFile ini(m_dir.filePath(u"server.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Port 0 lets the system pick a free port. The 4 s wait is what the time range and
        // messages in givesUpWithinTheBound() rest on.
        ini.write("[server]\nlisten=127.0.0.1:0\n[database]\nstart_wait_sec=4\n");
        ini.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child before exec; the kernel then kills the server if the test process dies
        // without reaching cleanup().
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    // Runs after a failed test too. The server has to be gone before its database is dropped.
    void cleanup() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished();
        }
        m_database.reset();
    }

    void startsOnceTheOtherWriterEnds() {
        // Taken before start(), so the server's first attempt already finds the file locked.
        db::Transaction held(m_database->connection(), db::Connection::TransactionKind::Write);
        m_database->exec(u"UPDATE PARAMETRO SET QTDIASANTEC = 1"_s);
        start();
        QString output;
        QVERIFY2(waitForOutput(m_process, output, u"tentativa 1,"_s, 6000), qPrintable(output));
        QVERIFY2(output.contains(u"está em uso por outro programa"_s), qPrintable(output));
        QVERIFY2(output.contains(m_database->target().sqlitePath), qPrintable(output));
        // Released only once attempt 1 is logged, which proves that the server waited, and while
        // part of its 4 s is left.
        held.rollback();
        QVERIFY2(waitForOutput(m_process, output, u"listening on 127.0.0.1:"_s, 6000),
                 qPrintable(output));
        QCOMPARE(m_process.state(), QProcess::Running);
    }

    void givesUpWithinTheBound() {
        db::Transaction held(m_database->connection(), db::Connection::TransactionKind::Write);
        m_database->exec(u"UPDATE PARAMETRO SET QTDIASANTEC = 1"_s);
        QElapsedTimer clock;
        clock.start();
        start();
        QVERIFY(m_process.waitForFinished(15000));
        const qint64 elapsed = clock.elapsed();
        const QString output = QString::fromUtf8(m_process.readAll());
        QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_process.exitCode(), 1);
        // The clock includes launching the program. Under 3.5 s it gave up early; the room above 4
        // s is for startup and the last attempt.
        QVERIFY2(elapsed >= 3500 && elapsed < 9000, qPrintable(QString::number(elapsed)));
        QVERIFY2(output.contains(u"pla-appserver: O banco SQLite ("_s +
                                 m_database->target().sqlitePath +
                                 u") está em uso por outro programa"_s),
                 qPrintable(output));
        QVERIFY2(output.contains(u"start_wait_sec=4"_s), qPrintable(output));
        QVERIFY2(output.contains(u"tentativa 1, esperando há 2 s de até 4 s"_s), qPrintable(output));
        // The engine's own words stay in the log lines, out of the message.
        const qsizetype message = output.indexOf(u"pla-appserver: O banco"_s);
        // Cuts out just the message's line: with the message at 120 and the newline at 200, 80
        // characters.
        const QString last = output.mid(message, output.indexOf(u'\n', message) - message);
        QVERIFY2(!last.contains(u"locked"_s), qPrintable(last));
        held.rollback();
    }

private:
    void start() {
        m_process.start(programPath(), {u"--config"_s, m_dir.filePath(u"server.ini"_s),
                                         u"--database"_s, m_database->target().sqlitePath});
        QVERIFY(m_process.waitForStarted());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_database;
    // Shared by the tests, so cleanup() must leave it stopped before the next start().
    QProcess m_process;
};

QTEST_GUILESS_MAIN(StartWaitTest)
#include "tst_startwait.moc"
