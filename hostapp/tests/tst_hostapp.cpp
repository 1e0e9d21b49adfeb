// The host program as a user starts it: help, bad arguments, settings, a
// screen code that has no module, and a screen started at once over the
// menu named on the command line.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run runHost(const QStringList &arguments, bool withDisplay = false) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"PLA_HOST_CONFIG"_s);
    if (withDisplay) {
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    } else {
        environment.remove(u"QT_QPA_PLATFORM"_s);
    }
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-host"_s, arguments);
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestHostApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void helpNeedsNoDisplay();
    void badArguments_data();
    void badArguments();
    void unknownScreenIsNamed();
    void screenStartsOverNamedMenu_data();
    void screenStartsOverNamedMenu();
};

void TestHostApp::helpNeedsNoDisplay() {
    const Run run = runHost({u"--help"_s});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains(u"--branch"_s));
    QVERIFY(run.out.contains(u"PLA00121"_s));
}

void TestHostApp::badArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("impossible date") << QStringList{u"PLA00121"_s, u"--date"_s, u"2026-02-30"_s}
                                     << 2 << u"Data inválida: \"2026-02-30\""_s;
    QTest::newRow("missing settings file")
        << QStringList{u"--config"_s, u"/nonexistent/host.ini"_s, u"PLA00121"_s} << 2
        << u"/nonexistent/host.ini"_s;
}

void TestHostApp::badArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const Run run = runHost(arguments, true);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

void TestHostApp::unknownScreenIsNamed() {
    // A real settings file and database, but no module for the code.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess demo;
    demo.start(qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-demodb"_s,
               {u"--database"_s, dir.filePath(u"demo.sqlite"_s)});
    QVERIFY(demo.waitForFinished(60000));
    QCOMPARE(demo.exitCode(), 0);
    QFile ini(dir.filePath(u"host.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[host]\noperator=ADMIN\nmodules_dir=modules\n[database]\nsqlite_path=demo.sqlite\n");
    ini.close();

    const Run run = runHost({u"--config"_s, ini.fileName(), u"PLA99999"_s}, true);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"PLA99999"_s), qPrintable(run.err));
    QVERIFY2(run.err.contains(dir.filePath(u"modules"_s)), qPrintable(run.err));
}

void TestHostApp::screenStartsOverNamedMenu_data() {
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<bool>("onStdout");
    QTest::addColumn<QString>("line");
    // The stand-in screen of the window's test leaves the flag false.
    QTest::newRow("menu that exists") << QStringList{u"--branch"_s, u"0001"_s,   u"--service"_s,
                                                     u"00001"_s,    u"--date"_s, u"2024-03-01"_s}
                                      << true << u"Importou: não"_s;
    QTest::newRow("branch without menus")
        << QStringList{u"--branch"_s, u"9999"_s,   u"--service"_s,
                       u"00001"_s,    u"--date"_s, u"2024-03-01"_s}
        << false << u"pla-host: Filial 9999 não cadastrada."_s;
    QTest::newRow("month without a menu")
        << QStringList{u"--branch"_s, u"0001"_s,   u"--service"_s,
                       u"00001"_s,    u"--date"_s, u"2023-01-01"_s}
        << false
        << u"pla-host: Não há cardápio de janeiro de 2023 para a filial 0001, serviço 00001."_s;
}

void TestHostApp::screenStartsOverNamedMenu() {
    QFETCH(QStringList, menu);
    QFETCH(bool, onStdout);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess demo;
    demo.start(qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-demodb"_s,
               {u"--database"_s, dir.filePath(u"demo.sqlite"_s), u"--today"_s, u"2024-03-10"_s});
    QVERIFY(demo.waitForFinished(60000));
    QCOMPARE(demo.exitCode(), 0);
    QFile ini(dir.filePath(u"host.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[host]\noperator=ADMIN\nlocale=pt_BR\nmodules_dir=" +
              qEnvironmentVariable("PLA_BINARY_DIR").toUtf8() +
              "/tests/hostmodules\n[database]\nsqlite_path=demo.sqlite\n");
    ini.close();

    // The window stays open after the screen: read the line, then end it.
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    host.setProcessEnvironment(environment);
    host.setReadChannel(onStdout ? QProcess::StandardOutput : QProcess::StandardError);
    host.start(qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-host"_s,
               QStringList{u"--config"_s, ini.fileName(), u"PLA00121"_s} + menu);
    QString output;
    while (!output.contains(line) && host.waitForReadyRead(30000)) {
        output += QString::fromUtf8(host.readAll());
    }
    const bool running = host.state() == QProcess::Running;
    host.kill();
    host.waitForFinished();
    QVERIFY2(output.contains(line), qPrintable(output));
    QVERIFY(running);
}

QTEST_GUILESS_MAIN(TestHostApp)
#include "tst_hostapp.moc"
