// Server settings from the INI file and the command line.
#include <settings.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace pla::server;

namespace {

void writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // The server refuses a token file that others may read.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultsServeLoopbackOnTheHostsPort() {
        const ServerSettings s =
            loadSettings({u"pla-appserver"_s, u"--database"_s, u"pla.sqlite"_s}).settings;
        QCOMPARE(s.host, u"127.0.0.1"_s);
        QCOMPARE(s.port, quint16(8121));
        QCOMPARE(s.threads, 16);
        QCOMPARE(s.bodyLimit, qint64(1024 * 1024));
        QCOMPARE(s.database.dialect, pla::db::Dialect::SQLite);
        QCOMPARE(s.database.sqlitePath, QDir::current().absoluteFilePath(u"pla.sqlite"_s));
        QVERIFY(s.token.isEmpty());
    }

    void iniIsReadAndTheCommandLineWins() {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"token.txt"_s), "  s3cret-token-of-the-site  \n");
        writeFile(dir.filePath(u"server.ini"_s),
                  "[server]\nlisten=127.0.0.2:9001\nthreads=4\nconnections=32\n"
                  "token_file=token.txt\nbody_limit=2048\nkeep_alive_timeout=2\nlog_level=errors\n"
                  "[database]\ndatabase=sqlite:data/menus.sqlite\nlock_timeout_ms=2500\n");
        const ServerSettings s =
            loadSettings({u"pla-appserver"_s, u"--config"_s, dir.filePath(u"server.ini"_s),
                          u"--threads"_s, u"8"_s})
                .settings;
        QCOMPARE(s.host, u"127.0.0.2"_s);
        QCOMPARE(s.port, quint16(9001));
        QCOMPARE(s.threads, 8);
        QCOMPARE(s.connections, 32);
        QCOMPARE(s.bodyLimit, qint64(2048));
        QCOMPARE(s.keepAliveTimeoutSec, 2);
        QCOMPARE(s.logLevel, u"errors"_s);
        // Paths in the INI are taken from the INI's folder.
        QCOMPARE(s.database.sqlitePath, dir.filePath(u"data/menus.sqlite"_s));
        QCOMPARE(s.database.lockTimeoutMs, 2500);
        QCOMPARE(s.token, u"s3cret-token-of-the-site"_s);

        const ServerSettings overridden =
            loadSettings({u"pla-appserver"_s, u"--config"_s, dir.filePath(u"server.ini"_s),
                          u"--listen"_s, u"[::1]:7000"_s, u"--database"_s,
                          u"postgres:service=pla"_s})
                .settings;
        QCOMPARE(overridden.host, u"::1"_s);
        QCOMPARE(overridden.port, quint16(7000));
        QCOMPARE(overridden.database.dialect, pla::db::Dialect::PostgreSQL);
        QCOMPARE(overridden.database.pgConninfo, u"service=pla"_s);
    }

    void conninfoKeepsItsCommas() {
        QTemporaryDir dir;
        writeFile(
            dir.filePath(u"server.ini"_s),
            "[database]\ndatabase=postgres:host=db.local options=-csearch_path=menus,public\n");
        const ServerSettings s =
            loadSettings({u"pla-appserver"_s, u"--config"_s, dir.filePath(u"server.ini"_s)})
                .settings;
        QCOMPARE(s.database.pgConninfo, u"host=db.local options=-csearch_path=menus,public"_s);
    }

    void listenAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("IPv4") << u"127.0.0.1:8121"_s << true << u"127.0.0.1"_s << 8121;
        QTest::newRow("IPv6") << u"[::1]:9000"_s << true << u"::1"_s << 9000;
        QTest::newRow("localhost") << u"localhost:1"_s << true << u"localhost"_s << 1;
        QTest::newRow("any free port") << u"127.0.0.1:0"_s << true << u"127.0.0.1"_s << 0;
        QTest::newRow("no port") << u"127.0.0.1"_s << false << QString() << 0;
        QTest::newRow("no host") << u":8121"_s << false << QString() << 0;
        QTest::newRow("host name") << u"menus.example:80"_s << false << QString() << 0;
        QTest::newRow("port too big") << u"127.0.0.1:70000"_s << false << QString() << 0;
    }
    void listenAddresses() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);
        QString parsedHost;
        quint16 parsedPort = 1;
        try {
            parseListen(text, &parsedHost, &parsedPort);
            QVERIFY2(valid, "accepted");
            QCOMPARE(parsedHost, host);
            QCOMPARE(int(parsedPort), port);
        } catch (const SettingsError &e) {
            QVERIFY2(!valid, qPrintable(e.message()));
            QVERIFY(e.message().contains(text));
        }
    }

    void badSettingsAreRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("message");
        QTest::newRow("open to the network without a token")
            << QStringList{u"--listen"_s, u"0.0.0.0:8121"_s} << QByteArray() << QByteArray()
            << u"exige um token"_s;
        QTest::newRow("password in the conninfo")
            << QStringList{u"--database"_s, u"postgres:host=db password=x"_s} << QByteArray()
            << QByteArray() << u"A senha do PostgreSQL não pode constar"_s;
        QTest::newRow("token in the INI")
            << QStringList() << QByteArray("[server]\ntoken=0123456789abcdef\n") << QByteArray()
            << u"Segredos não ficam no arquivo INI"_s;
        QTest::newRow("empty token file")
            << QStringList{u"--token-file"_s, u"@token"_s} << QByteArray() << QByteArray("\n")
            << u"O arquivo do token está vazio"_s;
        QTest::newRow("short token") << QStringList{u"--token-file"_s, u"@token"_s} << QByteArray()
                                     << QByteArray("abc") << u"ao menos 16 caracteres"_s;
        QTest::newRow("no worker threads") << QStringList{u"--threads"_s, u"0"_s} << QByteArray()
                                           << QByteArray() << u"--threads"_s;
        QTest::newRow("threads not a number")
            << QStringList() << QByteArray("[server]\nthreads=many\n") << QByteArray()
            << u"threads"_s;
        QTest::newRow("unknown option")
            << QStringList{u"--nope"_s} << QByteArray() << QByteArray() << u"nope"_s;
        QTest::newRow("unknown log level")
            << QStringList() << QByteArray("[server]\nlog_level=verbose\n") << QByteArray()
            << u"Valor inválido para log_level: \"verbose\""_s;
        QTest::newRow("missing config")
            << QStringList{u"--config"_s, u"/nonexistent/x.ini"_s} << QByteArray() << QByteArray()
            << u"Arquivo de configuração não encontrado"_s;
    }
    void badSettingsAreRefused() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, token);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QStringList args{u"pla-appserver"_s};
        for (const QString &argument : arguments)
            args << (argument == u"@token"_s ? dir.filePath(u"token"_s) : argument);
        if (!token.isEmpty())
            writeFile(dir.filePath(u"token"_s), token);
        if (!ini.isEmpty()) {
            writeFile(dir.filePath(u"server.ini"_s), ini);
            args << u"--config"_s << dir.filePath(u"server.ini"_s);
        }
        try {
            loadSettings(args);
            QFAIL("accepted");
        } catch (const SettingsError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    void networkListenWithATokenStarts() {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"token"_s), "0123456789abcdef0123");
        const ServerSettings s =
            loadSettings({u"pla-appserver"_s, u"--listen"_s, u"0.0.0.0:8121"_s, u"--token-file"_s,
                          dir.filePath(u"token"_s), u"--database"_s, u"menus.sqlite"_s})
                .settings;
        QVERIFY(!s.listensOnLoopback());
        QCOMPARE(s.token, u"0123456789abcdef0123"_s);
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
