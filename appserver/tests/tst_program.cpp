// The pla-appserver program itself: help, refusals at start, serving, and
// a clean stop on SIGTERM that lets a call in flight finish.
#include "serverfixture.h"

#include <db/schema.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include "wire.h"

#include <QElapsedTimer>

#include <csignal>
#include <sys/prctl.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pla;
using namespace pla::test;

namespace {

QString programPath() {
    return qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-appserver"_s;
}

struct Finished {
    int exitCode = -1;
    QString output;
};

// A test that dies must not leave its server behind.
void endsWithTheTest(QProcess &process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

Finished runToEnd(const QStringList &args) {
    QProcess process;
    endsWithTheTest(process);
    process.start(programPath(), args);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// Starts the server on a fresh SQLite file in dir; its port, or 0.
quint16 startServer(QProcess &process, const QTemporaryDir &dir) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    endsWithTheTest(process);
    process.start(programPath(), {u"--listen"_s, u"127.0.0.1:0"_s, u"--database"_s,
                                  dir.filePath(u"menus.sqlite"_s), u"--create-schema"_s});
    if (!process.waitForStarted())
        return 0;
    static const QRegularExpression listening(u"listening on 127\\.0\\.0\\.1:(\\d+) "_s);
    QString log;
    QRegularExpressionMatch match;
    while (!(match = listening.match(log)).hasMatch()) {
        if (!process.waitForReadyRead(5000))
            return 0;
        log += QString::fromUtf8(process.readAll());
    }
    return quint16(match.captured(1).toUInt());
}

qint64 peakRssKb(qint64 pid) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

QByteArray httpPost(const QByteArray &body) {
    return "POST /Pla00121.rdmImpTP HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFile::exists(programPath()), qPrintable(programPath())); }

    void helpNamesEveryOption() {
        const Finished run = runToEnd({u"--help"_s});
        QCOMPARE(run.exitCode, 0);
        for (const QString &option :
             {u"--config"_s, u"--listen"_s, u"--database"_s, u"--token-file"_s, u"--threads"_s,
              u"token_file="_s, u"--tls-certificate"_s, u"--tls-key"_s, u"plain_http_network="_s})
            QVERIFY2(run.output.contains(option), qPrintable(option));
    }

    void refusesToStart_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("open to the network without a token")
            << QStringList{u"--listen"_s, u"0.0.0.0:0"_s} << 2 << u"exige um token"_s;
        QTest::newRow("bad listen address")
            << QStringList{u"--listen"_s, u"nowhere"_s} << 2 << u"Endereço de escuta inválido"_s;
        QTest::newRow("database of a newer schema")
            << QStringList{u"--database"_s, u"@newer"_s} << 1 << u"mais nova"_s;
        QTest::newRow("port in use")
            << QStringList{u"--listen"_s, u"@busy"_s} << 1 << u"porta em uso"_s;
    }
    void refusesToStart() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QTcpServer busy;
        const QString newer = dir.filePath(u"newer.sqlite"_s);
        for (QString &arg : args) {
            if (arg == u"@newer"_s) {
                db::Connection connection(db::DatabaseTarget::parse(newer), u"newer"_s);
                db::ensureSchema(connection);
                connection.exec(
                    u"INSERT INTO SCHEMA_VERSION VALUES (%1, '2030-01-01 00:00:00')"_s.arg(
                        db::kSchemaVersion + 1));
                arg = newer;
            } else if (arg == u"@busy"_s) {
                QVERIFY(busy.listen(QHostAddress::LocalHost));
                arg = u"127.0.0.1:"_s + QString::number(busy.serverPort());
            }
        }
        if (!args.contains(u"--database"_s))
            args << u"--database"_s << dir.filePath(u"menus.sqlite"_s) << u"--create-schema"_s;
        const Finished run = runToEnd(args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.output.contains(message), qPrintable(run.output));
    }

    void servesThenStopsOnSigtermFinishingTheCallInFlight() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"menus.sqlite"_s);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        endsWithTheTest(process);
        process.start(programPath(), {u"--listen"_s, u"127.0.0.1:0"_s, u"--database"_s, path,
                                      u"--create-schema"_s});
        QVERIFY(process.waitForStarted());
        const auto stopAnyway = qScopeGuard([&process] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
        });

        // The log names the port it got and how long starting took.
        static const QRegularExpression listening(
            u"listening on 127\\.0\\.0\\.1:(\\d+) .*started in (\\d+) ms"_s);
        QString log;
        QRegularExpressionMatch match;
        while (!(match = listening.match(log)).hasMatch()) {
            QVERIFY2(process.waitForReadyRead(5000), qPrintable(log));
            log += QString::fromUtf8(process.readAll());
        }
        const quint16 port = quint16(match.captured(1).toUInt());
        QVERIFY2(match.captured(2).toInt() < 1000, qPrintable(log));

        {
            // Closed before the stop: an idle kept connection would hold the
            // stop for up to the keep-alive time-out.
            RawClient client(port);
            QCOMPARE(client.get(u"/health"_s).status, 200);
        }

        // Hold the write lock so that an import waits inside the server.
        db::Connection holder(db::DatabaseTarget::parse(path), u"holder"_s);
        holder.begin(db::Connection::TransactionKind::Write);
        QJsonObject reply;
        std::thread call([&reply, port] {
            RawClient importer(port);
            reply = importer.call(u"ExportaCardapio"_s,
                                  {u"0001"_s, u"00001"_s, u"2026-02-01"_s, u"2026-02-28"_s,
                                   u"0002"_s, u"00001"_s, u"2026-03-10"_s, u"2026-03-31"_s,
                                   u"001_"_s, u"N"_s, u"N"_s, u"ADMIN"_s, false});
        });
        QTest::qWait(300);
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(!process.waitForFinished(300)); // still finishing the call
        holder.rollback();
        call.join();
        // The import ran to its end: a refusal of the empty database,
        // not a broken connection.
        QCOMPARE(errorCode(reply), -32003);

        QVERIFY(process.waitForFinished(3000));
        log += QString::fromUtf8(process.readAll());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(log.contains(u"ExportaCardapio"_s), qPrintable(log));
        QVERIFY2(log.contains(u"pla-appserver stopped"_s), qPrintable(log));
        // The schema was created at start on the empty file.
        QCOMPARE(db::storedSchemaVersion(holder), db::kSchemaVersion);
    }

    // The call log writes in batches: a stop right after the calls still
    // has every call's line in the log, before the stop's own line.
    void stopOnSigtermLosesNoCallLine() {
        QTemporaryDir dir;
        QProcess process;
        const quint16 port = startServer(process, dir);
        QVERIFY(port != 0);
        constexpr int kCalls = 25;
        {
            RawClient client(port);
            for (int i = 0; i < kCalls; ++i)
                QVERIFY(client.call(u"GetQtdeDias"_s, {}).contains(u"jsonrpc"_s));
        }
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(5000));
        const QString log = QString::fromUtf8(process.readAll());
        QCOMPARE(log.count(u"Pla00121.rdmImpTP.GetQtdeDias "_s), kCalls);
        QVERIFY2(log.lastIndexOf(u"GetQtdeDias"_s) < log.indexOf(u"pla-appserver stopped"_s),
                 qPrintable(log));
    }

    // Slow clients hold no stop: SIGTERM closes their connections and the
    // program ends promptly.
    void stopsPromptlyWithSlowClientsOpen() {
        QTemporaryDir dir;
        QProcess process;
        const quint16 port = startServer(process, dir);
        QVERIFY(port);
        std::vector<std::unique_ptr<Wire>> slow;
        for (int i = 0; i < 5; ++i) {
            slow.push_back(std::make_unique<Wire>(port));
            QVERIFY(slow.back()->send("POST /Pla00121.rdmImpTP HTTP/1.1\r\nHo"));
        }
        Wire idle(port); // a kept connection, idle after its call
        QVERIFY(idle.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
        QCOMPARE(idle.read().status, 200);

        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY2(process.waitForFinished(5000), "SIGTERM waited for the slow clients");
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(idle.closedWithin(1000));
    }

    // Large bodies and huge batches from many connections at once leave
    // the server's memory bounded (it grew by hundreds of MB before: a
    // thread, and a malloc arena, per connection; then 106 MB with 64
    // clients, from glibc's arenas and its moving mmap threshold). 64
    // bodies of 1 MiB held at once are 64 MiB of their own.
    void memoryStaysBoundedUnderLargeBodiesAndBatches() {
        QTemporaryDir dir;
        QProcess process;
        const quint16 port = startServer(process, dir);
        QVERIFY(port);
        const QByteArray call = R"({"jsonrpc":"2.0","id":1,"method":"GetQtdeDias","params":[]})";
        const QByteArray large = httpPost(call + QByteArray(1024 * 1024 - call.size(), ' '));
        QByteArray batch = "[";
        for (int i = 0; i < 10000; ++i)
            batch += (i ? "," : "") + call;
        const QByteArray batchRequest = httpPost(batch + ']');
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 64; ++c)
            clients.emplace_back([&, port] {
                Wire wire(port);
                for (int i = 0; i < 8; ++i)
                    if (wire.send(i % 2 ? large : batchRequest, 5000) &&
                        wire.read(5000).status == 200)
                        ++answered;
            });
        for (std::thread &client : clients)
            client.join();
        QCOMPARE(answered.load(), 64 * 8);
        const qint64 peak = peakRssKb(process.processId());
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(5000));
        qInfo("peak RSS %lld kB", peak);
        QVERIFY(peak > 0);
#ifdef __SANITIZE_ADDRESS__
        QSKIP("AddressSanitizer holds freed memory in quarantine and keeps shadow "
              "memory of its own: the server's peak RSS says nothing about its heaps");
#endif
        QVERIFY2(peak < 100 * 1024, qPrintable(QString::number(peak)));
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
