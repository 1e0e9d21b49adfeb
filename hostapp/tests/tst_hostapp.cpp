// The host program as a user starts it: help, bad arguments, settings, a
// screen code that has no module, a screen started at once over the menu
// named on the command line, and start-up failures on a real X display.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Starts the built programs as child processes and judges them by what a caller can observe: exit
// code, standard output and standard error. Runs that end by themselves go through runHost, which
// collects all three; the run whose window stays open is started and ended by its test. Tests that
// need data first let pla-demodb finish in a temporary directory, then write a host.ini beside the
// database, and only then start the host. The environment must name the build tree in
// PLA_BINARY_DIR, where the programs are found.
struct Run {
    // Stays -1 when the host did not finish, which matches none of the codes the tests expect (0,
    // 1 and 2).
    int exitCode = -1;
    QString out;
    QString err;
};

// Blocks until the host ends or 30 seconds have passed. On a timeout the result keeps exit code -1
// and empty texts, so the caller's first comparison fails.
Run runHost(const QStringList &arguments, bool withDisplay = false) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    // Settings inherited from the caller's shell would make the result depend on the machine the
    // test runs on.
    environment.remove(u"PLA_HOST_CONFIG"_s);
    // The offscreen platform lets widgets work without a screen. Without it both display variables
    // are gone, so a run that tried to open a window could not do so by way of an inherited
    // setting.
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
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while its
        // child still runs.
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// xdotool on the X display named (":N").
QString xdotool(const QString &display, const QStringList &arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display);
    process.setProcessEnvironment(environment);
    process.start(u"xdotool"_s, arguments);
    process.waitForFinished(10000);
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()).trimmed()
                                   : QString();
}

// A private Xvfb screen for one test: the first display number from
// PLA_TEST_DISPLAY_FROM (default 140) that nothing holds, as the scripts'
// pla_free_display chooses, ended with the test.
class VirtualDisplay {
public:
    VirtualDisplay() {
        const int from = qEnvironmentVariableIntValue("PLA_TEST_DISPLAY_FROM") > 0
                             ? qEnvironmentVariableIntValue("PLA_TEST_DISPLAY_FROM")
                             : 140;
        for (int number = from; number < from + 100 && m_name.isEmpty(); ++number) {
            const QString socket = u"/tmp/.X11-unix/X%1"_s.arg(number);
            if (QFileInfo::exists(u"/tmp/.X%1-lock"_s.arg(number)) || QFileInfo::exists(socket))
                continue;
            m_xvfb = std::make_unique<QProcess>();
            m_xvfb->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // -noreset: the host's own check that the display answers is
            // the screen's only client for a moment; without it Xvfb resets
            // when that check disconnects and may refuse the next client.
            m_xvfb->start(u"Xvfb"_s, {u":%1"_s.arg(number), u"-screen"_s, u"0"_s, u"1024x768x24"_s,
                                      u"-nolisten"_s, u"tcp"_s, u"-noreset"_s});
            m_xvfb->waitForStarted();
            for (int i = 0; i < 100 && m_xvfb->state() == QProcess::Running; ++i) {
                // Another test may have started an Xvfb on the same number a
                // moment earlier: the screen is ours only when the lock file
                // names our process.
                if (QFileInfo::exists(socket) && lockHolder(number) == m_xvfb->processId()) {
                    m_name = u":%1"_s.arg(number);
                    break;
                }
                QTest::qWait(50);
            }
            if (m_name.isEmpty()) { // taken meanwhile by another program: the next one
                m_xvfb->kill();
                m_xvfb->waitForFinished();
                m_xvfb.reset();
            }
        }
    }
    ~VirtualDisplay() {
        if (m_xvfb) {
            m_xvfb->terminate();
            m_xvfb->waitForFinished(5000);
        }
    }
    // ":N", or empty when no Xvfb could be started.
    QString name() const { return m_name; }

private:
    // The process id written in the display's lock file, 0 when none.
    static qint64 lockHolder(int number) {
        QFile lock(u"/tmp/.X%1-lock"_s.arg(number));
        if (!lock.open(QIODevice::ReadOnly))
            return 0;
        return lock.readAll().trimmed().toLongLong();
    }

    std::unique_ptr<QProcess> m_xvfb;
    QString m_name;
};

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
    void startupFailureShownInABox_data();
    void startupFailureShownInABox();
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

    // February 2026 has 28 days, so the date is well formed but does not exist. Both rows expect
    // exit code 2; the screen that has no module ends with 1.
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
    // With a display available, a failure can only be put down to the arguments and not to the
    // platform.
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
    // Both paths are relative. The last check of this test expects the modules directory under the
    // temporary one, so modules_dir has to be resolved against the place of host.ini.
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
    // The printing support is loaded when a user first prints, not before.
    QFile maps(u"/proc/%1/maps"_s.arg(host.processId()));
    const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    host.kill();
    host.waitForFinished();
    QVERIFY2(output.contains(line), qPrintable(output));
    QVERIFY(running);
    QVERIFY(mapped.contains("libQt6Widgets"));
    QVERIFY2(!mapped.contains("libQt6PrintSupport"), "the host loaded the printing support");
}

// Started from the desktop menu, the host has no terminal: on a real
// display a start-up failure is also shown in a box, and the host ends with
// the failure's own exit code once the box is closed.
void TestHostApp::startupFailureShownInABox_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("settings typo") << "[host]\noperator=ADMIN\n[sever]\n"_ba << 2 << u"[sever]"_s;
    QTest::newRow("no operator") << "[host]\nlocale=pt_BR\n"_ba << 2 << u"operator="_s;
    QTest::newRow("wrong sqlite_path")
        << "[host]\noperator=ADMIN\n[database]\nsqlite_path=menu.sqlite\n"_ba << 1
        << u"menu.sqlite não existe"_s;
}

void TestHostApp::startupFailureShownInABox() {
    QFETCH(QByteArray, settings);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    for (const QString &tool : {u"Xvfb"_s, u"xdotool"_s})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(tool + u" missing (scripts/install-deps installs it)"_s));
    VirtualDisplay display;
    QVERIFY2(!display.name().isEmpty(), "no Xvfb display could be started");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile ini(dir.filePath(u"host.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(settings);
    ini.close();

    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"QT_QPA_PLATFORM"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.remove(u"PLA_HOST_CONFIG"_s);
    environment.insert(u"DISPLAY"_s, display.name());
    host.setProcessEnvironment(environment);
    host.start(qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-host"_s,
               {u"--config"_s, ini.fileName()});
    QVERIFY(host.waitForStarted());
    QString box;
    for (int i = 0; i < 200 && box.isEmpty() && host.state() == QProcess::Running; ++i) {
        box = xdotool(display.name(), {u"search"_s, u"--onlyvisible"_s, u"--name"_s,
                                       u"Planejamento de Cardápios"_s})
                  .section(u'\n', -1);
        if (box.isEmpty())
            QTest::qWait(50);
    }
    const bool waitedOnTheBox = host.state() == QProcess::Running;
    if (!box.isEmpty())
        xdotool(display.name(), {u"windowfocus"_s, u"--sync"_s, box, u"key"_s, u"Return"_s});
    const bool ended = host.waitForFinished(10000);
    if (!ended)
        host.kill();
    const QString err = QString::fromUtf8(host.readAllStandardError());
    QVERIFY2(waitedOnTheBox && !box.isEmpty(), qPrintable(u"no box; stderr: "_s + err));
    QVERIFY2(ended, "the box did not close with Enter");
    QCOMPARE(host.exitCode(), exitCode);
    QVERIFY2(err.contains(message), qPrintable(err));
}

// The test itself shows no widget, so it needs no GUI application; only the child processes do.
QTEST_GUILESS_MAIN(TestHostApp)
#include "tst_hostapp.moc"
