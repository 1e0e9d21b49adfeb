// pla-bench-dialog: how long the dialog "Importação por Tipo de Prato" takes
// to open (created, shown, its first activation done: two look-ups in the
// host's database and one call to the menu server) against a bare Qt dialog
// with the same kinds and number of widgets doing the same two look-ups and
// the same call, side by side in one run over the demo data. Like the
// dialog, the bare one first checks that the server accepts a connection
// (a socket connected in a local event loop, then dropped) and only then
// calls it.

#include "form/tfrmimptp.h"

#include "baredialog.h"
#include "benchsupport.h"
#include <core/dateformat.h>

#include <core/rpcclient.h>
#include <core/signin.h>
#include <framework/dbconnection.h>
#include <framework/hostservices.h>

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

using pla::bench::freePort;
using pla::bench::median;

namespace {

bool run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// The check the dialog's opening makes before its first call: whether the
// server accepts connections, waited for in a local event loop.
bool serverAccepts(quint16 port) {
    QTcpSocket socket;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(5000);
    socket.connectToHost(u"127.0.0.1"_s, port);
    if (socket.state() != QAbstractSocket::ConnectedState)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    return connected;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Mede a abertura do diálogo PLA00121 contra um diálogo "
                                     "Qt com os mesmos widgets, consultas e chamada."_s);
    parser.addHelpOption();
    const QCommandLineOption bin(u"bin"_s, u"Pasta dos programas pla-appserver e pla-demodb."_s,
                                 u"pasta"_s);
    const QCommandLineOption runs(u"runs"_s, u"Repetições."_s, u"n"_s, u"15"_s);
    parser.addOptions({bin, runs});
    parser.process(app);
    const QString binDir = parser.value(bin);
    const int repetitions = parser.value(runs).toInt();
    if (binDir.isEmpty() || repetitions < 1)
        parser.showHelp(2);

    QTemporaryDir dir;
    const QString database = dir.filePath(u"demo.sqlite"_s);
    if (!run(binDir + u"/pla-demodb"_s, {u"--database"_s, database, u"--force"_s})) {
        std::fprintf(stderr, "pla-bench-dialog: pla-demodb failed\n");
        return 1;
    }
    const quint16 port = freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(binDir + u"/pla-appserver"_s,
                 {u"--listen"_s, u"127.0.0.1:%1"_s.arg(port), u"--database"_s, database});
    bool up = false;
    for (int attempt = 0; attempt < 200 && !up; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        up = socket.waitForConnected(100);
        if (!up)
            QThread::msleep(25);
    }
    if (!up) {
        std::fprintf(stderr, "pla-bench-dialog: the menu server did not start\n");
        return 1;
    }

    pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    pla::DatabaseSettings settings;
    settings.sqlitePath = database;
    pla::fw::dtmDBGeral().open(settings);
    auto &context = pla::fw::HostContext::instance();
    context.operatorCode = u"ADMIN"_s;
    context.serverPort = port;

    const QDate today = QDate::currentDate();
    bool importou = false;
    auto openDialog = [&] {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<TfrmImpTP> form(pla::fw::CreateForm<TfrmImpTP>());
        form->FCdFilial = u"0001"_s;
        form->FCdServico = u"00001"_s;
        form->FDtCardapio = pla::TDateTime::fromDate(today);
        form->FImportou = &importou;
        form->show();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("the dialog did not become active");
        while (form->FPrimeiraVez)
            QCoreApplication::processEvents();
        const double elapsed = timer.nsecsElapsed() / 1e6;
        form->close();
        return elapsed;
    };
    pla::RpcEndpoint endpoint;
    endpoint.port = port;
    endpoint.objectName = u"Pla00121.rdmImpTP"_s;
    // The demo's ADMIN, with the password pla-demodb gives it.
    endpoint.token = pla::signIn(endpoint, u"ADMIN"_s, u"admin-demo"_s).token;
    context.sessionToken = endpoint.token;
    auto openBare = [&] {
        QElapsedTimer timer;
        timer.start();
        if (!serverAccepts(port))
            qWarning("the menu server does not accept connections");
        pla::bench::BareDialog dialog;
        dialog.show();
        dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&dialog))
            qWarning("the bare dialog did not become active");
        pla::bench::lookUpBranchAndService(pla::fw::dtmDBGeral().database());
        pla::RpcClient client(endpoint);
        client.call(u"GetQtdeDias"_s);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        dialog.close();
        return elapsed;
    };

    openDialog(); // warm-up: fonts, plug-ins, prepared statements
    openBare();
    QList<double> dialogTimes, bareTimes;
    for (int i = 0; i < repetitions; ++i) { // interleaved, so drift hits both
        dialogTimes << openDialog();
        bareTimes << openBare();
    }
    server.terminate();
    server.waitForFinished(10000);

    const double d = median(dialogTimes), b = median(bareTimes);
    QTextStream(stdout) << u"dialog opening | PLA00121 %1 ms | bare Qt dialog %2 ms | %3\n"_s
                               .arg(d, 0, 'f', 2)
                               .arg(b, 0, 'f', 2)
                               .arg(b > 0 ? d / b : 0, 0, 'f', 2);
    return 0;
}
