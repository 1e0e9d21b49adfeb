// pla-bench-memory: the peak resident memory (VmHWM) of the host with the
// dialog "Importação por Tipo de Prato" open against a bare dialog process,
// side by side in one run over the demo data.
//
// The host (pla-host, offscreen) opens its month view and the dialog over
// it; it is measured once the dialog's first activation has called the
// menu server (GetQtdeDias in the server's log) and had time to paint. The
// baseline is this program run again with --bare: a process of Qt alone
// that shows the bare dialog of the dialog benchmark (the same kinds and
// numbers of widgets), makes the same connection check, the same two
// look-ups in the same SQLite database and the same call, both signed in
// as the demo's ADMIN first. Runs alternate.
// Besides the ratio it prints where the resident pages of each process lie
// (/proc/PID/smaps: heap and anonymous memory, Qt, our libraries, other
// libraries, other files), so that the difference can be read.

#include "baredialog.h"
#include "benchsupport.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

using pla::bench::die;
using pla::bench::Failure;

// Resident kB by kind of mapping, and the peak.
struct Memory {
    qint64 peakKb = 0;
    qint64 residentNowKb = 0;
    QByteArray status, smaps; // as read, for --keep
    QMap<QString, qint64> residentKb;
    QMap<QString, qint64> residentKbByFile; // by mapped file, or by kind for the others
};

QString kindOf(const QString &path) {
    if (path.isEmpty() || path.startsWith(u"[anon"_s))
        return u"anonymous (malloc arenas, mmaps)"_s;
    if (path == u"[heap]"_s)
        return u"[heap]"_s;
    if (path.startsWith(u'['))
        return u"other ([stack], [vdso] ...)"_s;
    const QString name = path.section(u'/', -1);
    if (name.startsWith(u"libQt6"_s))
        return u"Qt libraries"_s;
    if (name.startsWith(u"libpla"_s) || name.startsWith(u"libPLA"_s) || name.startsWith(u"pla-"_s))
        return u"our program and libraries"_s;
    if (name.contains(u".so"_s))
        return u"other libraries"_s;
    return u"other files (fonts, locale ...)"_s;
}

Memory memoryOf(qint64 pid) {
    Memory memory;
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        die(u"cannot read /proc/%1/status"_s.arg(pid));
    memory.status = status.readAll();
    for (const QByteArray &line : memory.status.split('\n')) {
        if (line.startsWith("VmHWM:"))
            memory.peakKb = line.mid(6).trimmed().split(' ').first().toLongLong();
        if (line.startsWith("VmRSS:"))
            memory.residentNowKb = line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    QFile smaps(u"/proc/%1/smaps"_s.arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        die(u"cannot read /proc/%1/smaps"_s.arg(pid));
    memory.smaps = smaps.readAll();
    QString kind, file;
    for (const QByteArray &line : memory.smaps.split('\n')) {
        if (line.startsWith("Rss:")) {
            const qint64 kb = line.mid(4).trimmed().split(' ').first().toLongLong();
            memory.residentKb[kind] += kb;
            memory.residentKbByFile[file.startsWith(u'/') ? file.section(u'/', -1) : kind] += kb;
        } else {
            // A mapping's first line: "start-end perms offset dev inode [path]".
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
                file = fields.size() > 5 ? QString::fromUtf8(fields.mid(5).join(' ')) : QString();
                kind = kindOf(file);
            }
        }
    }
    return memory;
}

// The server's log lines naming `call`.
QStringList callLines(const QString &log, const QString &call) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n').filter(call);
}

// Waits until the log file holds more than `before` lines naming `call`;
// dies unless the newest says the call succeeded (a refused call would
// leave the host showing its sign-in over the dialog).
void waitForCall(const QString &log, const QString &call, qsizetype before,
                 const QProcess &process) {
    for (int i = 0; i < 400; ++i) {
        const QStringList lines = callLines(log, call);
        if (lines.size() > before) {
            if (!lines.last().endsWith(u" ok"_s))
                die(u"the host's call did not succeed: "_s + lines.last());
            return;
        }
        if (process.state() != QProcess::Running)
            die(u"the measured process ended early: "_s + process.program());
        QThread::msleep(50);
    }
    die(u"no "_s + call + u" call in the server's log"_s);
}

void stop(QProcess &process) {
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

// One JSON-RPC call over HTTP to the server's object; its result (an
// object, or the number as {"value": n}); dies on an error reply.
QJsonObject post(QNetworkAccessManager &network, quint16 port, const QString &object,
                 const QByteArray &token, const QByteArray &body) {
    QNetworkRequest request(QUrl(u"http://127.0.0.1:%1/%2"_s.arg(port).arg(object)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply *reply = network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        die(object + u": "_s + reply->errorString());
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    if (!answer.contains(u"result"_s))
        die(object + u": "_s +
            QString::fromUtf8(QJsonDocument(answer.value(u"error"_s).toObject()).toJson()));
    const QJsonValue result = answer.value(u"result"_s);
    return result.isObject() ? result.toObject() : QJsonObject{{u"value"_s, result}};
}

// The bare process: the bare dialog shown, the connection check, the two
// look-ups and the call; "ready" on stdout, then it waits to be measured.
int runBare(const QString &database, quint16 port) {
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s);
    db.setDatabaseName(database);
    if (!db.open())
        die(u"SQLite: "_s + database);
    pla::bench::BareDialog dialog;
    {
        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_s, port);
        if (!socket.waitForConnected(5000))
            die(u"the menu server does not accept connections"_s);
    }
    dialog.show();
    pla::bench::lookUpBranchAndService(db);
    // Signed in as the host is (its --password-file), then the call.
    QNetworkAccessManager network;
    const QByteArray token =
        post(network, port, u"Sessao"_s, {},
             R"({"jsonrpc":"2.0","id":1,"method":"Entrar","params":["ADMIN","admin-demo"]})")
            .value(u"token"_s)
            .toString()
            .toUtf8();
    if (token.isEmpty())
        die(u"the menu server gave no session to the demo's ADMIN"_s);
    if (post(network, port, u"Pla00121.rdmImpTP"_s, token,
             R"({"jsonrpc":"2.0","id":2,"method":"GetQtdeDias","params":[]})")
            .isEmpty())
        die(u"GetQtdeDias gave no result"_s);
    // Painted and idle, as the host's dialog is when measured.
    QTimer::singleShot(300, [] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    });
    return QApplication::exec();
}

struct Options {
    QString bin;
    int runs = 3;
    QString keepDir; // where the last run's /proc status and smaps go
};

void keep(const QString &dir, const QString &name, const Memory &memory) {
    for (const auto &[suffix, bytes] :
         {std::pair{u".status"_s, memory.status}, std::pair{u".smaps"_s, memory.smaps}}) {
        QFile file(QDir(dir).filePath(name + suffix));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            die(u"cannot write "_s + file.fileName());
    }
}

int runMeasure(const Options &options) {
    QTemporaryDir dir;
    const QString database = dir.filePath(u"demo.sqlite"_s);
    QProcess demodb;
    demodb.start(options.bin + u"/pla-demodb"_s, {u"--database"_s, database, u"--force"_s});
    if (!demodb.waitForFinished(60000) || demodb.exitCode() != 0)
        die(u"pla-demodb failed"_s);
    const QString log = dir.filePath(u"server.log"_s);
    const pla::bench::ServerProcess server(options.bin + u"/pla-appserver"_s, database, {}, log);
    const QString ini = dir.filePath(u"host.ini"_s);
    {
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly))
            die(u"cannot write "_s + ini);
        QTextStream(&file) << u"[host]\noperator=ADMIN\nsingle_branch=false\nlocale=pt_BR\n"
                              "modules_dir=%1\n\n[server]\nhost=127.0.0.1\nport=%2\n\n"
                              "[database]\ndriver=QSQLITE\nsqlite_path=%3\n"_s
                                  .arg(QDir(options.bin + u"/../modules"_s).absolutePath())
                                  .arg(server.port())
                                  .arg(database);
    }
    // The demo's ADMIN signs in from a file, as a script starts the host.
    const QString passwordFile = dir.filePath(u"password"_s);
    {
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write("admin-demo\n") != 11 ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            die(u"cannot write "_s + passwordFile);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    const QString call = u".GetQtdeDias "_s;

    auto measureHost = [&] {
        QProcess host;
        host.setProcessEnvironment(environment);
        host.setStandardOutputFile(QProcess::nullDevice());
        host.setStandardErrorFile(QProcess::nullDevice());
        const qsizetype before = callLines(log, call).size();
        host.start(options.bin + u"/pla-host"_s,
                   {u"--config"_s, ini, u"--password-file"_s, passwordFile, u"PLA00121"_s,
                    u"--branch"_s, u"0001"_s, u"--service"_s, u"00001"_s, u"--date"_s,
                    QDate::currentDate().toString(u"yyyy-MM-01"_s)});
        if (!host.waitForStarted())
            die(u"pla-host did not start"_s);
        waitForCall(log, call, before, host);
        QThread::msleep(300); // the first paint
        const Memory memory = memoryOf(host.processId());
        stop(host);
        return memory;
    };
    auto measureBare = [&] {
        QProcess bare;
        bare.setProcessEnvironment(environment);
        bare.setStandardErrorFile(QProcess::nullDevice());
        bare.start(
            QCoreApplication::applicationFilePath(),
            {u"--bare"_s, u"--database"_s, database, u"--port"_s, QString::number(server.port())});
        if (!bare.waitForReadyRead(20000) || !bare.readAll().contains("ready"))
            die(u"the bare dialog process did not get ready"_s);
        const Memory memory = memoryOf(bare.processId());
        stop(bare);
        return memory;
    };

    QList<double> hostPeaks, barePeaks;
    Memory host, bare;
    for (int run = 0; run < options.runs; ++run) {
        host = measureHost();
        bare = measureBare();
        hostPeaks << host.peakKb / 1024.0;
        barePeaks << bare.peakKb / 1024.0;
    }
    const double h = pla::bench::median(hostPeaks), b = pla::bench::median(barePeaks);
    QTextStream out(stdout);
    out << u"memory, dialog open (VmHWM) | host %1 MB | bare dialog process %2 MB | %3\n"_s
               .arg(h, 0, 'f', 1)
               .arg(b, 0, 'f', 1)
               .arg(b > 0 ? h / b : 0, 0, 'f', 2);
    out << u"  resident when measured (VmRSS, last run) | host %1 MB | bare %2 MB\n"_s
               .arg(host.residentNowKb / 1024.0, 0, 'f', 1)
               .arg(bare.residentNowKb / 1024.0, 0, 'f', 1);
    if (!options.keepDir.isEmpty()) {
        QDir().mkpath(options.keepDir);
        keep(options.keepDir, u"host"_s, host);
        keep(options.keepDir, u"bare"_s, bare);
    }
    QStringList kinds = host.residentKb.keys();
    for (const QString &kind : bare.residentKb.keys())
        if (!kinds.contains(kind))
            kinds << kind;
    for (const QString &kind : std::as_const(kinds))
        out << u"  resident, %1 | host %2 MB | bare %3 MB\n"_s.arg(kind)
                   .arg(host.residentKb.value(kind) / 1024.0, 0, 'f', 1)
                   .arg(bare.residentKb.value(kind) / 1024.0, 0, 'f', 1);
    // The files and kinds that make most of the difference.
    QList<std::pair<qint64, QString>> differences;
    for (auto it = host.residentKbByFile.cbegin(); it != host.residentKbByFile.cend(); ++it)
        differences.append({it.value() - bare.residentKbByFile.value(it.key()), it.key()});
    std::sort(differences.begin(), differences.end(), std::greater<>());
    for (qsizetype i = 0; i < std::min<qsizetype>(16, differences.size()); ++i)
        out << u"  host more than bare: %1 kB %2\n"_s.arg(differences[i].first)
                   .arg(differences[i].second);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Mede a memória do host com o diálogo PLA00121 aberto "
                                     "contra um processo com um diálogo Qt simples."_s);
    parser.addHelpOption();
    const QCommandLineOption bin(u"bin"_s, u"Pasta de pla-host, pla-appserver e pla-demodb."_s,
                                 u"pasta"_s);
    const QCommandLineOption runs(u"runs"_s, u"Repetições."_s, u"n"_s, u"3"_s);
    const QCommandLineOption bare(u"bare"_s, u"Interno: o processo do diálogo simples."_s);
    const QCommandLineOption database(u"database"_s, u"Interno: o banco SQLite."_s, u"arquivo"_s);
    const QCommandLineOption port(u"port"_s, u"Interno: a porta do servidor."_s, u"porta"_s);
    const QCommandLineOption keepDir(
        u"keep"_s,
        u"Grava nesta pasta /proc/PID/status e smaps dos dois processos da última rodada."_s,
        u"pasta"_s);
    parser.addOptions({bin, runs, keepDir, bare, database, port});
    parser.process(app);
    try {
        if (parser.isSet(bare))
            return runBare(parser.value(database), quint16(parser.value(port).toUInt()));
        Options options;
        options.bin = parser.value(bin);
        options.runs = parser.value(runs).toInt();
        options.keepDir = parser.value(keepDir);
        if (options.bin.isEmpty() || options.runs < 1)
            parser.showHelp(2);
        return runMeasure(options);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "pla-bench-memory: %s\n", qPrintable(failure.why));
        return 1;
    }
}
