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

#include <csignal>
#include <thread>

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

Finished runToEnd(const QStringList &args) {
    QProcess process;
    process.start(programPath(), args);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFile::exists(programPath()), qPrintable(programPath())); }

    void helpNamesEveryOption() {
        const Finished run = runToEnd({u"--help"_s});
        QCOMPARE(run.exitCode, 0);
        for (const QString &option : {u"--config"_s, u"--listen"_s, u"--database"_s,
                                      u"--token-file"_s, u"--threads"_s, u"token_file="_s})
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
            args << u"--database"_s << dir.filePath(u"menus.sqlite"_s);
        const Finished run = runToEnd(args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.output.contains(message), qPrintable(run.output));
    }

    void servesThenStopsOnSigtermFinishingTheCallInFlight() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"menus.sqlite"_s);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(programPath(), {u"--listen"_s, u"127.0.0.1:0"_s, u"--database"_s, path});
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
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
