// The programs as a user meets them: each mistake on the command line, in
// a settings file or in the database named gets the agreed exit code (0
// done, 1 failure at run time, 2 wrong usage), a Portuguese message naming
// the file, port, database or setting at fault, and leaves no file behind
// that nobody asked for. The scripts' port choice and server check are run
// the same way, against a port this test holds itself.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString binary(const QString &program) {
    return qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/"_s + program;
}

QString commonScript() {
    return qEnvironmentVariable("PLA_SOURCE_DIR") + u"/scripts/common.sh"_s;
}

struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// env: "NAME=VALUE" sets, "-NAME" removes.
Outcome run(const QString &program, const QStringList &args, const QString &workDir,
            const QStringList &env = {}, int timeoutMs = 30000) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : env) {
        if (entry.startsWith(u'-'))
            environment.remove(entry.mid(1));
        else
            environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    }
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workDir);
    process.start(program, args);
    Outcome outcome;
    outcome.finished = process.waitForFinished(timeoutMs);
    if (!outcome.finished) {
        process.kill();
        process.waitForFinished();
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// Listens on a loopback port below the kernel's range for outgoing
// connections, so that no other program takes it (or the ports after it)
// while the test lets it go and uses it again.
bool listenLow(QTcpServer &server, quint16 from) {
    for (quint16 port = from; !server.isListening() && port < from + 2000; port += 7)
        server.listen(QHostAddress::LocalHost, port);
    return server.isListening();
}

// A loopback port nobody listens on (taken, then let go).
quint16 closedPort() {
    QTcpServer server;
    listenLow(server, 21000);
    return server.serverPort();
}

// The lines a program writes as itself ("pla-host: ..."), not the log
// lines around them.
QString ownLines(const QString &program, const QString &text) {
    QStringList lines;
    for (const QString &line : text.split(u'\n'))
        if (line.startsWith(program + u':'))
            lines << line;
    return lines.join(u'\n');
}

const QStringList kHostEnv{u"-DISPLAY"_s, u"-WAYLAND_DISPLAY"_s, u"-PLA_HOST_CONFIG"_s,
                           u"QT_QPA_PLATFORM=offscreen"_s};

} // namespace

class ProgramsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        for (const QString &program : {u"pla-appserver"_s, u"pla-demodb"_s, u"pla-host"_s})
            QVERIFY2(QFile::exists(binary(program)), qPrintable(binary(program)));
        QVERIFY2(QFile::exists(commonScript()), qPrintable(commonScript()));
    }

    void commandLine_data();
    void commandLine();

    void serverStartFailureIsToldOnce();
    void portChoiceSkipsAPortInUse();
    void serverCheck_data();
    void serverCheck();
};

// In args, env, fragments and absent: "@/" is the row's own folder, "@port"
// a loopback port nobody listens on, "@pg" the test PostgreSQL server's
// settings (the row is skipped without one). Files are written owner-only,
// except those whose name starts with "public-" (readable by all); a file
// or folder whose name starts with "closed" is left with no permissions at
// all. "@unprivileged" in env runs the program as the user nobody when the
// test runs as root (whom no permission stops), the row's folder open to it.
void ProgramsTest::commandLine_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QVariantMap>("files");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("fragments"); // all in stdout + stderr
    QTest::addColumn<QStringList>("forbidden"); // none in the program's own lines
    QTest::addColumn<QStringList>("absent");    // paths that must not exist afterwards

    const QString server = u"pla-appserver"_s;
    const QString demodb = u"pla-demodb"_s;
    const QString host = u"pla-host"_s;
    const QString version = QStringLiteral(PLA_VERSION);
    const QStringList driverText{u"[26]"_s, u"PRAGMA"_s, u"file is not a database"_s};

    // Every program: help, version and wrong options in Portuguese.
    for (const QString &program : {server, demodb, host}) {
        const QStringList env = program == host ? kHostEnv : QStringList();
        QTest::addRow("%s: --help", qPrintable(program))
            << program << QStringList{u"--help"_s} << QVariantMap() << env << 0
            << QStringList{u"Uso:"_s, u"Opções:"_s, u"--version"_s} << QStringList{u"Usage:"_s}
            << QStringList();
        QTest::addRow("%s: --version", qPrintable(program))
            << program << QStringList{u"--version"_s} << QVariantMap() << env << 0
            << QStringList{program + u' ' + version} << QStringList() << QStringList();
        QTest::addRow("%s: unknown option", qPrintable(program))
            << program << QStringList{u"--verbos"_s} << QVariantMap() << env << 2
            << QStringList{u"Opção desconhecida 'verbos'"_s, u"--help"_s}
            << QStringList{u"Unknown option"_s} << QStringList();
    }

    // pla-appserver: settings.
    QTest::newRow("server: misspelt key in the INI")
        << server << QStringList{u"--config"_s, u"@/server.ini"_s}
        << QVariantMap{{u"server.ini"_s, "[server]\ntreads=4\n[database]\ndatabase=x.sqlite\n"_ba}}
        << QStringList() << 2
        << QStringList{u"server/treads"_s, u"@/server.ini"_s, u"linha 2"_s, u"threads"_s}
        << QStringList() << QStringList{u"@/x.sqlite"_s};
    QTest::newRow("server: misspelt section in the INI")
        << server << QStringList{u"--config"_s, u"@/server.ini"_s}
        << QVariantMap{{u"server.ini"_s, "; menus\n\n[sever]\nlisten=127.0.0.1:9\n"_ba}}
        << QStringList() << 2
        << QStringList{u"[sever]"_s, u"@/server.ini"_s, u"linha 3"_s, u"[server], [database]"_s}
        << QStringList() << QStringList();
    QTest::newRow("server: INI saved with a byte-order mark")
        << server << QStringList{u"--config"_s, u"@/server.ini"_s}
        << QVariantMap{{u"server.ini"_s, "\xEF\xBB\xBF[server]\ntreads=4\n"_ba}} << QStringList()
        << 2 << QStringList{u"server/treads"_s, u"linha 2"_s} << QStringList() << QStringList();
    QTest::newRow("server: token file readable by others")
        << server
        << QStringList{u"--token-file"_s, u"@/public-token"_s, u"--database"_s, u"@/x.sqlite"_s}
        << QVariantMap{{u"public-token"_s, "0123456789abcdef0123\n"_ba}} << QStringList() << 2
        << QStringList{u"@/public-token"_s, u"chmod 600"_s} << QStringList()
        << QStringList{u"@/x.sqlite"_s};

    QTest::newRow("server: token too short")
        << server << QStringList{u"--token-file"_s, u"@/token"_s, u"--database"_s, u"@/x.sqlite"_s}
        << QVariantMap{{u"token"_s, "abc\n"_ba}} << QStringList() << 2
        << QStringList{u"@/token (--token-file) tem 3 caractere(s)"_s, u"ao menos 16"_s}
        << QStringList() << QStringList{u"@/x.sqlite"_s};
    QTest::newRow("server: threads out of range in the INI")
        << server << QStringList{u"--config"_s, u"@/server.ini"_s}
        << QVariantMap{{u"server.ini"_s, "[server]\nthreads=0\n[database]\ndatabase=x.sqlite\n"_ba}}
        << QStringList() << 2 << QStringList{u"threads (@/server.ini, linha 2): \"0\""_s}
        << QStringList() << QStringList{u"@/x.sqlite"_s};
    QTest::newRow("server: a secret in the connection settings")
        << server
        << QStringList{u"--database"_s, u"postgres:host=127.0.0.1 port=@port sslpassword=s3gredo"_s}
        << QVariantMap() << QStringList() << 2 << QStringList{u"sslpassword="_s, u"~/.pgpass"_s}
        << QStringList{u"s3gredo"_s} << QStringList();

    // pla-appserver: it creates no database it was not asked to create.
    QTest::newRow("server: no database named")
        << server << QStringList() << QVariantMap() << QStringList() << 2
        << QStringList{u"--database"_s, u"pla-demodb"_s} << QStringList()
        << QStringList{u"@/pla.sqlite"_s};
    QTest::newRow("server: unknown kind of database")
        << server << QStringList{u"--database"_s, u"mysql:menus"_s} << QVariantMap()
        << QStringList() << 2 << QStringList{u"\"mysql:\""_s, u"sqlite:"_s, u"postgres:"_s}
        << QStringList() << QStringList{u"@/mysql:menus"_s, u"@/menus"_s};
    QTest::newRow("server: mistyped database path")
        << server << QStringList{u"--database"_s, u"@/menu.sqlite"_s}
        << QVariantMap{{u"menus.sqlite"_s, ""_ba}} << QStringList() << 1
        << QStringList{u"@/menu.sqlite"_s, u"não existe"_s, u"--create-schema"_s} << QStringList()
        << QStringList{u"@/menu.sqlite"_s};
    QTest::newRow("server: database in a missing folder")
        << server << QStringList{u"--database"_s, u"@/nada/menus.sqlite"_s} << QVariantMap()
        << QStringList() << 1 << QStringList{u"@/nada/menus.sqlite"_s, u"a pasta @/nada"_s}
        << QStringList{u"[14]"_s} << QStringList{u"@/nada"_s};
    QTest::newRow("server: a file that is no database")
        << server << QStringList{u"--database"_s, u"@/notes.sqlite"_s}
        << QVariantMap{{u"notes.sqlite"_s, QByteArray(4096, 'x')}} << QStringList() << 1
        << QStringList{u"@/notes.sqlite"_s, u"não é um banco SQLite"_s} << driverText
        << QStringList();
    QTest::newRow("server: an empty database")
        << server << QStringList{u"--database"_s, u"@/empty.sqlite"_s}
        << QVariantMap{{u"empty.sqlite"_s, ""_ba}} << QStringList() << 1
        << QStringList{u"@/empty.sqlite"_s, u"vazio"_s, u"--create-schema"_s} << QStringList()
        << QStringList();
    QTest::newRow("server: no PostgreSQL on the port")
        << server
        << QStringList{u"--database"_s, u"postgres:host=127.0.0.1 port=@port dbname=menus"_s}
        << QVariantMap() << QStringList() << 1
        << QStringList{u"port=@port"_s, u"dbname=menus"_s, u"nenhum servidor PostgreSQL"_s}
        << QStringList{u"Connection refused"_s} << QStringList();
    QTest::newRow("server: PostgreSQL database that does not exist")
        << server << QStringList{u"--database"_s, u"postgres:@pg dbname=pla_nao_existe"_s}
        << QVariantMap() << QStringList() << 1
        << QStringList{u"dbname=pla_nao_existe"_s, u"o banco não existe"_s}
        << QStringList{u"FATAL"_s} << QStringList();

    // pla-demodb: the database it is to create.
    QTest::newRow("demodb: no database named")
        << demodb << QStringList() << QVariantMap() << QStringList() << 2
        << QStringList{u"--database"_s} << QStringList() << QStringList();
    QTest::newRow("demodb: unknown kind of database")
        << demodb << QStringList{u"--database"_s, u"mysql:menus"_s} << QVariantMap()
        << QStringList() << 2 << QStringList{u"\"mysql:\""_s} << QStringList()
        << QStringList{u"@/mysql:menus"_s};
    QTest::newRow("demodb: a file that is no database")
        << demodb << QStringList{u"--database"_s, u"@/notes.sqlite"_s}
        << QVariantMap{{u"notes.sqlite"_s, QByteArray(4096, 'x')}} << QStringList() << 1
        << QStringList{u"@/notes.sqlite"_s, u"não é um banco SQLite"_s} << driverText
        << QStringList();
    QTest::newRow("demodb: database in a missing folder")
        << demodb << QStringList{u"--database"_s, u"@/nada/demo.sqlite"_s} << QVariantMap()
        << QStringList() << 1 << QStringList{u"@/nada/demo.sqlite"_s, u"a pasta @/nada"_s}
        << QStringList{u"[14]"_s} << QStringList{u"@/nada"_s};
    QTest::newRow("demodb: bad reference date")
        << demodb << QStringList{u"--database"_s, u"@/demo.sqlite"_s, u"--today"_s, u"2026-13-01"_s}
        << QVariantMap() << QStringList() << 2 << QStringList{u"2026-13-01"_s, u"AAAA-MM-DD"_s}
        << QStringList() << QStringList{u"@/demo.sqlite"_s};

    // pla-host: display, settings, database.
    QTest::newRow("host: no display")
        << host << QStringList{u"PLA00121"_s} << QVariantMap()
        << QStringList{u"-DISPLAY"_s, u"-WAYLAND_DISPLAY"_s, u"-QT_QPA_PLATFORM"_s} << 1
        << QStringList{u"tela gráfica"_s, u"\"Planejamento de Cardápio\""_s}
        << QStringList{u"could not connect to display"_s, u"scripts/demo"_s} << QStringList();
    // No X server has that number: Qt would abort with exit code 134.
    QTest::newRow("host: display that does not answer")
        << host << QStringList{u"PLA00121"_s} << QVariantMap()
        << QStringList{u"DISPLAY=:64999"_s, u"-WAYLAND_DISPLAY"_s, u"-QT_QPA_PLATFORM"_s} << 1
        << QStringList{u"DISPLAY=:64999"_s, u"não responde"_s}
        << QStringList{u"could not connect to display"_s, u"Reinstalling"_s} << QStringList();
    QTest::newRow("host: no operator in the settings")
        << host << QStringList{u"--config"_s, u"@/host.ini"_s, u"PLA00121"_s}
        << QVariantMap{{u"host.ini"_s, "[host]\nlocale=pt_BR\n"_ba}} << kHostEnv << 2
        << QStringList{u"operator="_s, u"[host]"_s, u"@/host.ini"_s} << QStringList{u"operador ."_s}
        << QStringList();
    QTest::newRow("host: misspelt section in the settings")
        << host << QStringList{u"--config"_s, u"@/host.ini"_s, u"PLA00121"_s}
        << QVariantMap{{u"host.ini"_s, "[host]\nlocale=pt_BR\n[sever]\nport=9000\n"_ba}} << kHostEnv
        << 2 << QStringList{u"[sever]"_s, u"@/host.ini"_s, u"linha 3"_s, u"[server]"_s}
        << QStringList() << QStringList();
    QTest::newRow("host: misspelt key in the settings")
        << host << QStringList{u"--config"_s, u"@/host.ini"_s, u"PLA00121"_s}
        << QVariantMap{{u"host.ini"_s, "[server]\nprot=9000\n"_ba}} << kHostEnv << 2
        << QStringList{u"server/prot"_s, u"linha 2"_s, u"port"_s} << QStringList() << QStringList();
    QTest::newRow("host: key outside any section")
        << host << QStringList{u"--config"_s, u"@/host.ini"_s, u"PLA00121"_s}
        << QVariantMap{{u"host.ini"_s, "port=9000\n[server]\n"_ba}} << kHostEnv << 2
        << QStringList{u"port"_s, u"linha 1"_s, u"[host], [server], [database]"_s} << QStringList()
        << QStringList();
    QTest::newRow("host: database file that is no database")
        << host << QStringList{u"--config"_s, u"@/host.ini"_s, u"PLA00121"_s}
        << QVariantMap{{u"host.ini"_s, "[host]\noperator=ADMIN\n[database]\n"
                                       "sqlite_path=notes.sqlite\n"_ba},
                       {u"notes.sqlite"_s, QByteArray(4096, 'x')}}
        << kHostEnv << 1 << QStringList{u"@/notes.sqlite"_s, u"não é um banco SQLite"_s}
        << driverText << QStringList();
    QTest::newRow("host: database file missing")
        << host << QStringList{u"--config"_s, u"@/host.ini"_s, u"PLA00121"_s}
        << QVariantMap{{u"host.ini"_s, "[host]\noperator=ADMIN\n[database]\n"
                                       "sqlite_path=menus.sqlite\n"_ba}}
        << kHostEnv << 1 << QStringList{u"@/menus.sqlite"_s, u"não existe"_s, u"sqlite_path"_s}
        << QStringList() << QStringList{u"@/menus.sqlite"_s};
    // A planner outside the group pla: the database is there, out of reach.
    const QStringList unprivileged = QStringList(kHostEnv) << u"@unprivileged"_s;
    QTest::newRow("host: database in a folder the user may not open")
        << host << QStringList{u"--config"_s, u"@/public-host.ini"_s, u"PLA00121"_s}
        << QVariantMap{{u"public-host.ini"_s, "[host]\noperator=ADMIN\n[database]\n"
                                              "sqlite_path=closed/menus.sqlite\n"_ba},
                       {u"closed/menus.sqlite"_s, ""_ba}}
        << unprivileged << 1
        << QStringList{u"@/closed/menus.sqlite"_s, u"sem permissão de leitura"_s,
                       u"a pasta @/closed"_s, u"grupo pla"_s}
        << QStringList{u"não existe"_s} << QStringList();
    QTest::newRow("host: database file the user may not read")
        << host << QStringList{u"--config"_s, u"@/public-host.ini"_s, u"PLA00121"_s}
        << QVariantMap{{u"public-host.ini"_s, "[host]\noperator=ADMIN\n[database]\n"
                                              "sqlite_path=closed-menus.sqlite\n"_ba},
                       {u"closed-menus.sqlite"_s, ""_ba}}
        << unprivileged << 1
        << QStringList{u"@/closed-menus.sqlite"_s, u"sem permissão de leitura"_s, u"grupo pla"_s}
        << QStringList{u"não existe"_s} << QStringList();
    QTest::newRow("host: no PostgreSQL on the port")
        << host << QStringList{u"--config"_s, u"@/host.ini"_s, u"PLA00121"_s}
        << QVariantMap{{u"host.ini"_s, "[host]\noperator=ADMIN\n[database]\ndriver=QPSQL\n"
                                       "pg_host=127.0.0.1\n"
                                       "pg_port=@port\npg_database=menus\n"_ba}}
        << kHostEnv << 1 << QStringList{u"port=@port"_s, u"pg_port"_s} << QStringList()
        << QStringList();
}

void ProgramsTest::commandLine() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QVariantMap, files);
    QFETCH(QStringList, env);
    QFETCH(int, exitCode);
    QFETCH(QStringList, fragments);
    QFETCH(QStringList, forbidden);
    QFETCH(QStringList, absent);

    const QString pg = qEnvironmentVariable("PLA_TEST_PG");
    if (args.join(u' ').contains(u"@pg"_s) && pg.isEmpty())
        QSKIP("PLA_TEST_PG names no PostgreSQL server (scripts/test starts one)");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString port = QString::number(closedPort());
    const auto expand = [&](QString text) {
        return text.replace(u"@/"_s, dir.path() + u'/')
            .replace(u"@port"_s, port)
            .replace(u"@pg"_s, pg);
    };
    const auto expandAll = [&](QStringList list) {
        for (QString &item : list)
            item = expand(item);
        return list;
    };
    QStringList closed;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (it.key().contains(u'/'))
            QVERIFY(QDir(dir.path()).mkpath(it.key().section(u'/', 0, -2)));
        QFile file(dir.filePath(it.key()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(expand(QString::fromUtf8(it.value().toByteArray())).toUtf8());
        file.close();
        QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (it.key().startsWith(u"public-"_s))
            owner |= QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(file.setPermissions(owner));
        if (it.key().startsWith(u"closed"_s))
            closed << dir.filePath(it.key().section(u'/', 0, 0));
    }
    for (const QString &path : std::as_const(closed))
        QVERIFY(QFile::setPermissions(path, {}));
    const auto reopen = qScopeGuard([&] { // so that the folder can be removed
        for (const QString &path : std::as_const(closed))
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
    });

    QString command = binary(program);
    QStringList arguments = expandAll(args);
    if (env.removeAll(u"@unprivileged"_s) > 0 && ::geteuid() == 0) {
        QVERIFY(QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) |
                                                      QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
        arguments.prepend(command);
        arguments =
            QStringList{u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s, u"--"_s} +
            arguments;
        command = u"setpriv"_s;
    }
    const Outcome outcome =
        run(command, arguments, dir.path(), expandAll(env) << u"XDG_CONFIG_HOME="_s + dir.path());
    const QString output = outcome.out + outcome.err;
    QVERIFY2(outcome.finished, qPrintable(u"still running: "_s + output));
    QCOMPARE(outcome.exitCode, exitCode);
    for (const QString &fragment : expandAll(fragments))
        QVERIFY2(output.contains(fragment), qPrintable(fragment + u"\n--- not in:\n"_s + output));
    const QString own = ownLines(program, output);
    for (const QString &fragment : forbidden)
        QVERIFY2(!own.contains(fragment), qPrintable(fragment + u"\n--- in:\n"_s + own));
    for (const QString &path : expandAll(absent))
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path + u" was created"_s));
}

// A start that fails prints the operator's message first. On a terminal
// that is all; where stderr is the log (the journal, a file) the driver's
// text follows it as a log line.
void ProgramsTest::serverStartFailureIsToldOnce() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile notes(dir.filePath(u"notes.sqlite"_s));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write(QByteArray(4096, 'x'));
    notes.close();
    const QString message = u"pla-appserver: Não foi possível abrir o banco SQLite "_s +
                            notes.fileName() + u": o arquivo não é um banco SQLite"_s;
    const QString driver = u"file is not a database"_s;
    const QStringList args{u"--database"_s, notes.fileName()};

    const Outcome logged = run(binary(u"pla-appserver"_s), args, dir.path());
    QCOMPARE(logged.exitCode, 1);
    QCOMPARE(logged.err.count(message), 1);
    QVERIFY2(logged.err.indexOf(message) < logged.err.indexOf(driver), qPrintable(logged.err));

    if (QStandardPaths::findExecutable(u"script"_s).isEmpty())
        QSKIP("script (bsdutils) is not installed: no terminal to run the server on");
    const Outcome terminal =
        run(u"script"_s,
            {u"-qec"_s,
             u"'"_s + binary(u"pla-appserver"_s) + u"' --database '"_s + notes.fileName() + u'\'',
             u"/dev/null"_s},
            dir.path());
    QCOMPARE(terminal.exitCode, 1);
    QCOMPARE(terminal.out.count(message), 1);
    QVERIFY2(!terminal.out.contains(driver), qPrintable(terminal.out));
}

// scripts/demo and scripts/test take the preferred port unless something
// answers there, then the next free one.
void ProgramsTest::portChoiceSkipsAPortInUse() {
    QTcpServer held;
    QVERIFY(listenLow(held, 20000));
    const QString port = QString::number(held.serverPort());
    const auto pick = [](const QString &call) {
        return run(u"bash"_s, {u"-c"_s, u"source \"$1\" && "_s + call, u"pick"_s, commonScript()},
                   QDir::tempPath());
    };

    const Outcome taken = pick(u"pla_port_taken "_s + port);
    QCOMPARE(taken.exitCode, 0);
    const Outcome next = pick(u"pla_free_port "_s + port + u" 50"_s);
    QCOMPARE(next.exitCode, 0);
    const int chosen = next.out.trimmed().toInt();
    QVERIFY2(chosen > held.serverPort() && chosen < held.serverPort() + 50, qPrintable(next.out));
    QTcpServer probe; // what it chose is really free
    QVERIFY2(probe.listen(QHostAddress::LocalHost, quint16(chosen)), qPrintable(next.out));
    probe.close();

    const Outcome none = pick(u"pla_free_port "_s + port + u" 1"_s);
    QCOMPARE(none.exitCode, 1);
    QCOMPARE(none.out, QString());

    held.close();
    const Outcome freed = pick(u"pla_free_port "_s + port + u" 50"_s);
    QCOMPARE(freed.out.trimmed(), port);
}

// scripts/demo trusts only the server it started: alive, listening on the
// port it was given, answering /health. Another program on the port makes
// the check fail with the server's own last log lines.
void ProgramsTest::serverCheck_data() {
    QTest::addColumn<bool>("portHeld");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("fragments");
    QTest::newRow("its own server answers") << false << 0 << QStringList();
    QTest::newRow("another program holds the port")
        << true << 1
        << QStringList{u"terminou sem atender na porta @port"_s,
                       u"últimas linhas de @/server.log"_s, u"@port"_s};
}

void ProgramsTest::serverCheck() {
    QFETCH(bool, portHeld);
    QFETCH(int, exitCode);
    QFETCH(QStringList, fragments);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTcpServer other;
    QVERIFY(listenLow(other, 23000));
    const QString port = QString::number(other.serverPort());
    if (!portHeld)
        other.close();
    const QString log = dir.filePath(u"server.log"_s);
    const Outcome outcome =
        run(u"bash"_s,
            {u"-c"_s,
             u"source \"$1\"; \"$2\" --listen \"127.0.0.1:$3\" --database \"$4\" --create-schema "
             "2>\"$5\" & pid=$!; pla_wait_for_server \"$pid\" \"$3\" \"$5\" 10; rc=$?; "
             "kill \"$pid\" 2>/dev/null; wait \"$pid\" 2>/dev/null; exit \"$rc\""_s,
             u"check"_s, commonScript(), binary(u"pla-appserver"_s), port,
             dir.filePath(u"menus.sqlite"_s), log},
            dir.path());
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.exitCode, exitCode);
    for (QString fragment : fragments) {
        fragment.replace(u"@/"_s, dir.path() + u'/').replace(u"@port"_s, port);
        QVERIFY2(outcome.err.contains(fragment),
                 qPrintable(fragment + u"\n--- not in:\n"_s + outcome.err));
    }
}

QTEST_GUILESS_MAIN(ProgramsTest)
#include "tst_programs.moc"
