// The host program as a user starts it: help, bad arguments, settings and
// a screen code that has no module.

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
        << QStringList{u"--config"_s, u"/nonexistent/host.ini"_s, u"PLA00121"_s} << 1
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

QTEST_GUILESS_MAIN(TestHostApp)
#include "tst_hostapp.moc"
