// The pla-appserver program itself: help, refusals at start, serving, and
// a clean stop on SIGTERM that lets a call in flight finish.
#include "serverfixture.h"

#include <db/passwords.h>
#include <db/schema.h>

#include <QFile>
#include <QJsonDocument>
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
#include <unistd.h>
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

// asNobody: when the test runs as root, the program runs as nobody, for
// whom file modes hold.
Finished runToEnd(const QStringList &args, bool asNobody = false) {
    QProcess process;
    endsWithTheTest(process);
    if (asNobody && ::geteuid() == 0)
        process.setChildProcessModifier([] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
    process.start(programPath(), args);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// Starts the server on the SQLite file at path (created when missing);
// its port, or 0.
quint16 startServer(QProcess &process, const QString &path, const QStringList &more = {}) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    endsWithTheTest(process);
    process.start(programPath(), QStringList{u"--listen"_s, u"127.0.0.1:0"_s, u"--database"_s, path,
                                             u"--create-schema"_s} +
                                     more);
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

quint16 startServer(QProcess &process, const QTemporaryDir &dir) {
    return startServer(process, dir.filePath(u"menus.sqlite"_s));
}

// The fixture with a full month to import from: 120 more columns in the
// February menu of 0001/00001 (sequences 101 to 220), every day filled.
// Their list, as ExportaCardapio takes it.
QString addFullOriginMonth(TestDatabase &db) {
    const QString numbers = u"WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N "
                            "WHERE I < %1) "_s;
    db.exec(numbers.arg(120) +
            u"INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, "
            "NRORDCNFMES, CDTIPOPRAT, IDOPCCNFMES) SELECT '0001', '00001', '2026-02-01', 100 + I, "
            "100 + I, (SELECT MIN(CDTIPOPRAT) FROM TIPOPRAT), 'N' FROM N"_s);
    db.exec(numbers.arg(28) +
            u"INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, "
            "CDPRATO) SELECT C.CDFILIAL, C.CDSERVFILI, C.DTREFECNFMES, C.NRSEQCNFMES, "
            "date('2026-02-01', (N.I - 1) || ' days'), (SELECT MIN(CDPRATO) FROM PRATO WHERE "
            "CDFILIAL = '0001') FROM COLCNFMES C, N WHERE C.CDFILIAL = '0001' AND "
            "C.NRSEQCNFMES > 100"_s);
    QString columns;
    for (int c = 101; c <= 220; ++c)
        columns += QString::number(c) + u'_';
    return columns;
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

// A call, with the session of `session` (a token) when given.
QByteArray httpPost(const QByteArray &body, const QString &session = {}) {
    const QByteArray authorization =
        session.isEmpty() ? QByteArray() : "Authorization: Bearer " + session.toLatin1() + "\r\n";
    return "POST /Pla00121.rdmImpTP HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorization +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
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
        QTest::newRow("open to the network without TLS")
            << QStringList{u"--listen"_s, u"0.0.0.0:0"_s} << 2 << u"sem TLS"_s;
        QTest::newRow("bad listen address")
            << QStringList{u"--listen"_s, u"nowhere"_s} << 2 << u"Endereço de escuta inválido"_s;
        QTest::newRow("database of a newer schema")
            << QStringList{u"--database"_s, u"@newer"_s} << 1 << u"mais nova"_s;
        QTest::newRow("port in use") << QStringList{u"--listen"_s, u"@busy"_s} << 1
                                     << u"já está em uso por outro programa"_s;
        // The example the refusal gives is one the settings accept: the
        // start then stops only at the address, which is not this machine's.
        QTest::newRow("plain http off loopback")
            << QStringList{u"--listen"_s, u"10.255.255.1:0"_s, u"--token-file"_s, u"@token"_s} << 2
            << u"por exemplo 10.255.255.0/24"_s;
        QTest::newRow("plain http in the example's network")
            << QStringList{u"--listen"_s, u"10.255.255.1:0"_s,       u"--token-file"_s,
                           u"@token"_s,   u"--plain-http-network"_s, u"10.255.255.0/24"_s}
            << 1 << u"o endereço não pertence a esta máquina"_s;
        QTest::newRow("plain http on every address")
            << QStringList{u"--listen"_s, u"0.0.0.0:0"_s, u"--token-file"_s, u"@token"_s} << 2
            << u"plain_http_network=0.0.0.0/0 (confia em todas as redes)"_s;
        QTest::newRow("database file it cannot write")
            << QStringList{u"--database"_s, u"@readonly"_s} << 1
            << u"@readonly: o arquivo ou a sua pasta não aceita escrita"_s;
    }
    void refusesToStart() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QTcpServer busy;
        const QString newer = dir.filePath(u"newer.sqlite"_s);
        const QString readOnly = dir.filePath(u"readonly.sqlite"_s);
        bool asNobody = false;
        for (QString &arg : args) {
            if (arg == u"@token"_s) {
                arg = dir.filePath(u"token"_s);
                QFile token(arg);
                QVERIFY(token.open(QIODevice::WriteOnly));
                token.write("0123456789abcdef0123\n");
                token.close();
                QVERIFY(token.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            } else if (arg == u"@readonly"_s) {
                {
                    db::Connection connection(db::DatabaseTarget::parse(readOnly), u"readonly"_s);
                    db::ensureSchema(connection);
                }
                // The folder open to the program, the file not writable.
                QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
                QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner |
                                                            QFileDevice::ReadGroup |
                                                            QFileDevice::ReadOther));
                arg = readOnly;
                asNobody = true;
                message.replace(u"@readonly"_s, readOnly);
            }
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
        const Finished run = runToEnd(args, asNobody);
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

        {
            // Closed before the stop: an idle kept connection would hold the
            // stop for up to the keep-alive time-out.
            RawClient client(port);
            QCOMPARE(client.get(u"/health"_s).status, 200);
        }

        // An operator signs in, then the write lock is held so that an
        // import waits inside the server.
        db::Connection holder(db::DatabaseTarget::parse(path), u"holder"_s);
        holder.exec(u"INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('ADMIN', 'A')"_s);
        holder.exec(u"INSERT INTO SENHAOPER (CDOPERADOR, DSHASHSENHA) VALUES ('ADMIN', '%1')"_s.arg(
            db::passwords::hash(fixturePassword(u"ADMIN"_s).toUtf8())));
        RawClient importer(port);
        importer.signInAs(u"ADMIN"_s);
        holder.begin(db::Connection::TransactionKind::Write);
        QJsonObject reply;
        std::thread call([&reply, &importer] {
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
        QCOMPARE(errorCode(reply), -32001);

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
        {
            // An operator for the calls' session.
            db::Connection writer(db::DatabaseTarget::parse(dir.filePath(u"menus.sqlite"_s)),
                                  u"writer"_s);
            writer.exec(u"INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('ADMIN', 'A')"_s);
            writer.exec(
                u"INSERT INTO SENHAOPER (CDOPERADOR, DSHASHSENHA) VALUES ('ADMIN', '%1')"_s.arg(
                    db::passwords::hash(fixturePassword(u"ADMIN"_s).toUtf8())));
        }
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

    // SIGTERM with more calls in flight than workers, held past the stop's
    // grace time: every call is answered, none abandoned. Those being run
    // finish (here refused by the empty database); those still queued and a
    // request that comes whole after the signal are refused with 503 and
    // not run.
    void sigtermAnswersEveryCallInFlight() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"menus.sqlite"_s);
        QProcess process;
        const quint16 port = startServer(process, path, {u"--threads"_s, u"2"_s});
        QVERIFY(port != 0);
        QString log;

        // An operator with a session, then the write lock held so that the
        // imports wait inside the server.
        auto holder =
            std::make_unique<db::Connection>(db::DatabaseTarget::parse(path), u"holder"_s);
        holder->exec(u"INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('ADMIN', 'A')"_s);
        holder->exec(u"INSERT INTO SENHAOPER (CDOPERADOR, DSHASHSENHA) VALUES ('ADMIN', '%1')"_s.arg(
            db::passwords::hash(fixturePassword(u"ADMIN"_s).toUtf8())));
        const QString session = openSession(*holder, u"ADMIN"_s);
        holder->begin(db::Connection::TransactionKind::Write);
        const QByteArray import = httpPost(
            R"({"jsonrpc":"2.0","id":1,"method":"ExportaCardapio","params":["0001","00001",)"
            R"("2026-02-01","2026-02-28","0002","00001","2026-03-10","2026-03-31","001_","N",)"
            R"("N","ADMIN",false]})",
            session);
        std::vector<std::unique_ptr<Wire>> calls;
        for (int i = 0; i < 16; ++i) {
            calls.push_back(std::make_unique<Wire>(port));
            QVERIFY(calls.back()->send(import));
        }
        const qsizetype headEnd = import.indexOf("\r\n\r\n") + 4;
        Wire late(port); // its body comes after the signal
        QVERIFY(late.send(import.left(headEnd)));
        QTest::qWait(300);
        ::kill(pid_t(process.processId()), SIGTERM);
        QTest::qWait(200);
        QVERIFY(late.send(import.mid(headEnd)));
        QTest::qWait(3300); // past the 3 s of grace
        holder->rollback();
        holder.reset();

        int finished = 0;
        int refused = 0;
        for (auto &wire : calls) {
            const Wire::Reply reply = wire->read(12000);
            QVERIFY2(reply.status == 200 || reply.status == 503, reply.head.constData());
            (reply.status == 200 ? finished : refused) += 1;
        }
        // Imports hold at most three quarters of the workers: one or two ran.
        QVERIFY2(finished >= 1 && finished <= 2, qPrintable(QString::number(finished)));
        QCOMPARE(finished + refused, 16);
        QCOMPARE(late.read(2000).status, 503);

        QVERIFY(process.waitForFinished(15000));
        log += QString::fromUtf8(process.readAll());
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(log.contains(u"refused 503: server stopping"_s), qPrintable(log));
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

    // Each of the sixteen database workers closes its connection on
    // SIGTERM, so SQLite's -wal and -shm files go with the last of them
    // (when they closed at the same moment, none of them removed the files).
    void sigtermLeavesNoSqliteLogFiles() {
        for (int round = 0; round < 3; ++round) {
            QTemporaryDir dir;
            QProcess process;
            const quint16 port = startServer(process, dir);
            QVERIFY(port);
            Wire wire(port);
            QVERIFY(wire.send(httpPost(R"({"jsonrpc":"2.0","id":1,"method":"GetQtdeDias"})")));
            QCOMPARE(wire.read().status, 200);
            QTest::qWait(300); // every worker has its connection open
            ::kill(pid_t(process.processId()), SIGTERM);
            QVERIFY(process.waitForFinished(5000));
            QCOMPARE(process.exitCode(), 0);
            const QString path = dir.filePath(u"menus.sqlite"_s);
            QVERIFY(QFile::exists(path));
            QVERIFY2(!QFile::exists(path + u"-wal"_s), "the -wal file was left");
            QVERIFY2(!QFile::exists(path + u"-shm"_s), "the -shm file was left");
        }
    }

    // Batches of imports from 16 clients at once, each as large as a batch
    // may be (256 dry runs of a 120-column month, 250 KB) and, in turn, at
    // the bound of imports per batch: the first are refused whole and the
    // second keep a worker only briefly, so ordinary calls from another
    // client keep being answered. (Unbounded, each such batch held a
    // worker for seconds and ordinary calls waited behind them.) With fewer
    // workers than such clients, imports take at most three quarters of the
    // workers: ordinary calls do not queue behind them.
    void ordinaryCallsAreAnsweredUnderBatchesOfImports_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("16 workers (the default)") << 16;
        QTest::newRow("4 workers") << 4;
    }
    void ordinaryCallsAreAnsweredUnderBatchesOfImports() {
        QFETCH(int, threads);
#ifdef __SANITIZE_ADDRESS__
        QSKIP("under the sanitizer every import costs several times as much: the count of "
              "ordinary calls answered says nothing about the bound");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath(u"menus.sqlite"_s);
        QString columns;
        QString session;
        {
            TestDatabase db(u"sqlite"_s);
            db.loadFixture();
            columns = addFullOriginMonth(db);
            session = db.openSession(u"ADMIN"_s);
            db.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s); // all of it in the file copied
            QVERIFY(QFile::copy(db.target().sqlitePath, path));
        }
        QProcess process;
        const quint16 port = startServer(process, path, {u"--threads"_s, QString::number(threads)});
        QVERIFY(port);
        const QJsonArray dryRun{u"0001"_s, u"00001"_s, u"2026-02-01"_s, u"2026-02-28"_s,
                                u"0002"_s, u"00001"_s, u"2026-03-10"_s, u"2026-03-31"_s,
                                columns,   u"N"_s,     u"S"_s,          u"ADMIN"_s,
                                false};
        const auto batchOf = [&dryRun, &session](int imports) {
            QByteArray batch = "[";
            for (int i = 0; i < imports; ++i)
                batch +=
                    (i ? "," : "") + QJsonDocument(QJsonObject{{u"jsonrpc"_s, u"2.0"_s},
                                                               {u"id"_s, i},
                                                               {u"method"_s, u"ExportaCardapio"_s},
                                                               {u"params"_s, dryRun}})
                                         .toJson(QJsonDocument::Compact);
            return httpPost(batch + ']', session);
        };
        const QByteArray largest = batchOf(256);
        const QByteArray atTheBound = batchOf(8);
        QVERIFY(largest.size() < 1024 * 1024); // within the body limit

        std::atomic<bool> flooding{true};
        std::atomic<int> refused{0}, imported{0}, lost{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 16; ++c)
            clients.emplace_back([&, port] {
                Wire wire(port);
                for (int i = 0; flooding; ++i) {
                    const Wire::Reply reply = wire.send(i % 2 ? atTheBound : largest, 5000)
                                                  ? wire.read(30000)
                                                  : Wire::Reply{};
                    const QJsonDocument answer = QJsonDocument::fromJson(reply.body);
                    if (answer.isArray() && answer.array().size() == 8 &&
                        answer.array().at(7)[u"result"_s][u"fields"_s].isArray())
                        ++imported;
                    else if (answer.object().value(u"error"_s)[u"code"_s].toInt() == -32600)
                        ++refused;
                    else
                        ++lost;
                }
            });
        QTest::qWait(300); // the flood under way

        // One ordinary client, one call after the other, for 3 s, counting
        // the calls that took over 50 ms. Unbounded, about 1 % did (11 of
        // 1400) and the client got a third of the calls through; bounded,
        // none of 4700.
        int answered = 0, late = 0;
        {
            Wire ordinary(port);
            const QByteArray call =
                httpPost(R"({"jsonrpc":"2.0","id":1,"method":"GetQtdeDias","params":[]})", session);
            QElapsedTimer window;
            window.start();
            QElapsedTimer clock;
            while (window.elapsed() < 3000) {
                clock.start();
                if (ordinary.send(call) && ordinary.read(1000).status == 200)
                    ++answered;
                if (clock.elapsed() > 50)
                    ++late;
            }
        }
        flooding = false;
        for (std::thread &client : clients)
            client.join();
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        qInfo("ordinary calls answered in 3 s: %d (over 50 ms: %d); batches refused %d, run %d, "
              "lost %d",
              answered, late, refused.load(), imported.load(), lost.load());
        QCOMPARE(lost.load(), 0);
        QVERIFY(refused.load() >= 16);
        QVERIFY(imported.load() >= 16);
        // The goal is a p99 of 50 ms: at most one call in a hundred later.
        QVERIFY2(answered > 0 && late <= answered / 100,
                 qPrintable(u"%1 of %2 over 50 ms"_s.arg(late).arg(answered)));
    }

    // Large bodies and huge batches from many connections at once leave
    // the server's memory bounded (it grew by hundreds of MB before: a
    // thread, and a malloc arena, per connection; then 106 MB with 64
    // clients, from glibc's arenas and its moving mmap threshold), whatever
    // the server does with them: a 1 MiB text argument converted for the
    // method, 256-call batches answered whole. 64 bodies of 1 MiB held at
    // once are 64 MiB of their own.
    void memoryStaysBoundedUnderLargeBodiesAndBatches_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second"); // the clients send them in turn
        const QByteArray call = R"({"jsonrpc":"2.0","id":1,"method":"GetQtdeDias","params":[]})";
        const QByteArray large = httpPost(call + QByteArray(1024 * 1024 - call.size(), ' '));
        auto batchOf = [&](int calls) {
            QByteArray batch = "[";
            for (int i = 0; i < calls; ++i)
                batch += (i ? "," : "") + call;
            return httpPost(batch + ']');
        };
        QTest::newRow("1 MiB bodies and batches over the limit") << large << batchOf(10000);
        QTest::newRow("1 MiB bodies and 256-call batches") << large << batchOf(256);
        const QByteArray text =
            httpPost(R"({"jsonrpc":"2.0","id":1,"method":"GetTemCard","params":["0001",")" +
                     QByteArray(1024 * 1024 - 80, 'x') + R"("]})");
        QTest::newRow("1 MiB text arguments") << text << text;
    }
    void memoryStaysBoundedUnderLargeBodiesAndBatches() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QTemporaryDir dir;
        QProcess process;
        const quint16 port = startServer(process, dir);
        QVERIFY(port);
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 64; ++c)
            clients.emplace_back([&, port] {
                Wire wire(port);
                for (int i = 0; i < 8; ++i)
                    if (wire.send(i % 2 ? first : second, 5000) && wire.read(5000).status == 200)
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
        QVERIFY2(peak < 80 * 1024, qPrintable(QString::number(peak)));
    }

    // Batches whose replies are large: 256 GetCardOrigem calls of a
    // 120-column month (a reply of about 3 MB) from 64 clients at once.
    // The replies went over the memory budget (each charged only once
    // built, in several copies) and the server peaked at about 200 MB.
    // Every call still gets its answer: its result or, when the budget
    // stays spent, an error saying that it was not run.
    void memoryStaysBoundedUnderBatchesOfLargeReplies() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"menus.sqlite"_s);
        QString session;
        {
            TestDatabase db(u"sqlite"_s);
            db.loadFixture();
            addFullOriginMonth(db);
            session = db.openSession(u"ADMIN"_s);
            db.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s); // all of it in the file copied
            QVERIFY(QFile::copy(db.target().sqlitePath, path));
        }
        QProcess process;
        const quint16 port = startServer(process, path);
        QVERIFY(port);
        constexpr int kCalls = 256;
        QByteArray batch = "[";
        for (int i = 0; i < kCalls; ++i)
            batch += (i ? "," : "") + QByteArray(R"({"jsonrpc":"2.0","id":)") +
                     QByteArray::number(i) +
                     R"(,"method":"GetCardOrigem","params":["0001","00001","2026-02-01"]})";
        const QByteArray request = httpPost(batch + ']', session);

        constexpr int kClients = 64;
        constexpr int kRounds = 2;
        std::atomic<int> answered{0}, results{0}, notRun{0}, wrong{0};
        std::mutex firstWrongLock;
        QByteArray firstWrong;
        auto noteWrong = [&](const Wire::Reply &reply) {
            ++wrong;
            std::lock_guard lock(firstWrongLock);
            if (firstWrong.isEmpty())
                firstWrong = "status " + QByteArray::number(reply.status) + ": " + reply.head +
                             reply.body.left(300);
        };
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, port] {
                for (int round = 0; round < kRounds; ++round) {
                    // A connection per batch: reading a reply may take a
                    // client (under the sanitizer) longer than the server
                    // keeps an idle connection.
                    Wire wire(port);
                    const Wire::Reply reply =
                        wire.send(request, 5000) ? wire.read(30000) : Wire::Reply{};
                    const QJsonArray answers = QJsonDocument::fromJson(reply.body).array();
                    std::vector<bool> seen(kCalls, false);
                    for (const QJsonValue &answer : answers) {
                        const int id = answer[u"id"_s].toInt(-1);
                        const bool known = id >= 0 && id < kCalls && !seen[size_t(id)];
                        if (known)
                            seen[size_t(id)] = true;
                        const QJsonValue error = answer[u"error"_s];
                        if (known && answer[u"result"_s][u"rows"_s].toArray().size() >= 120) {
                            ++results;
                        } else if (known && error[u"code"_s].toInt() == -32603 &&
                                   error[u"message"_s].toString().contains(
                                       u"não foi executada"_s)) {
                            ++notRun;
                        } else {
                            noteWrong(reply);
                            continue;
                        }
                        ++answered;
                    }
                    if (answers.size() != kCalls)
                        noteWrong(reply);
                }
            });
        for (std::thread &client : clients)
            client.join();
        const qint64 peak = peakRssKb(process.processId());
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(5000));
        qInfo("peak RSS %lld kB; calls answered %d: %d results, %d not run", peak, answered.load(),
              results.load(), notRun.load());
        QVERIFY2(wrong.load() == 0, firstWrong.constData());
        QCOMPARE(answered.load(), kClients * kRounds * kCalls);
        QVERIFY2(results.load() > answered.load() * 3 / 4,
                 qPrintable(u"%1 results of %2"_s.arg(results.load()).arg(answered.load())));
        QVERIFY(peak > 0);
#ifdef __SANITIZE_ADDRESS__
        QSKIP("AddressSanitizer holds freed memory in quarantine and keeps shadow "
              "memory of its own: the server's peak RSS says nothing about its heaps");
#endif
        QVERIFY2(peak < 80 * 1024, qPrintable(QString::number(peak)));
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
