// Server settings from the INI file and the command line.
#include <settings.h>

#include "testpki.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace pla::server;
using pla::test::TestPki;

namespace {

void writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // The server refuses a token file that others may read.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QByteArray contentOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

    // "@token" in the arguments is the row's token file, written with the
    // row's content and then made what "tokenFile" says: a FIFO, a folder,
    // group-writable, owned by another user. "secret" must not appear in
    // the message.
    void badSettingsAreRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("tokenFile");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("secret");
        const QStringList tokenArgs{u"--token-file"_s, u"@token"_s};
        const QByteArray goodToken = "0123456789abcdef0123\n";
        QTest::newRow("open to the network without a token")
            << QStringList{u"--listen"_s, u"0.0.0.0:8121"_s} << QByteArray() << QByteArray()
            << QString() << u"exige um token"_s << QString();
        QTest::newRow("password in the conninfo")
            << QStringList{u"--database"_s, u"postgres:host=db password=s3gredo"_s} << QByteArray()
            << QByteArray() << QString() << u"Senhas do PostgreSQL"_s << u"s3gredo"_s;
        QTest::newRow("sslpassword in the conninfo")
            << QStringList{u"--database"_s, u"postgres:host=db sslpassword = 's3 gredo'"_s}
            << QByteArray() << QByteArray() << QString() << u"Senhas do PostgreSQL"_s
            << u"s3 gredo"_s;
        QTest::newRow("password in a URI")
            << QStringList{u"--database"_s, u"postgresql://pla:s3gredo@db/pla"_s} << QByteArray()
            << QByteArray() << QString() << u"Senhas do PostgreSQL"_s << u"s3gredo"_s;
        QTest::newRow("password in the INI's conninfo")
            << QStringList()
            << QByteArray("[database]\ndatabase=postgres:host=db sslpassword=s3gredo\n")
            << QByteArray() << QString() << u"Senhas do PostgreSQL"_s << u"s3gredo"_s;
        QTest::newRow("URI without a password")
            << QStringList{u"--database"_s, u"postgresql://pla@db/pla"_s} << QByteArray()
            << QByteArray() << QString() << u"postgres:host="_s << QString();
        QTest::newRow("token in the INI")
            << QStringList() << QByteArray("[server]\ntoken=0123456789abcdef\n") << QByteArray()
            << QString() << u"Segredos não ficam no arquivo INI"_s << QString();
        QTest::newRow("empty token file")
            << tokenArgs << QByteArray() << QByteArray("\n") << QString()
            << u"@token (--token-file) está vazio"_s << QString();
        QTest::newRow("short token") << tokenArgs << QByteArray() << QByteArray("abc") << QString()
                                     << u"@token (--token-file) tem 3 caractere(s)"_s << QString();
        QTest::newRow("short token named in the INI")
            << QStringList() << QByteArray("[server]\n\ntoken_file=token\n") << QByteArray("abc")
            << QString() << u"(token_file em @ini, linha 3) tem 3"_s << QString();
        QTest::newRow("token file is a FIFO")
            << tokenArgs << QByteArray() << QByteArray() << u"fifo"_s
            << u"não é um arquivo comum (é um pipe"_s << QString();
        QTest::newRow("token file is a folder") << tokenArgs << QByteArray() << QByteArray()
                                                << u"folder"_s << u"é uma pasta"_s << QString();
        QTest::newRow("token file writable by the group")
            << tokenArgs << QByteArray() << goodToken << u"0620"_s
            << u"pode ser alterado por outros usuários"_s << QString();
        QTest::newRow("token file readable by others")
            << tokenArgs << QByteArray() << goodToken << u"0604"_s
            << u"pode ser lido por outros usuários"_s << QString();
        QTest::newRow("token file too large")
            << tokenArgs << QByteArray() << QByteArray(300 * 1024, 'a') << QString()
            << u"tem 307200 bytes"_s << QString();
        QTest::newRow("token file of another user")
            << tokenArgs << QByteArray() << goodToken << u"other owner"_s
            << u"pertence a outro usuário"_s << QString();
        QTest::newRow("no worker threads")
            << QStringList{u"--threads"_s, u"0"_s} << QByteArray() << QByteArray() << QString()
            << u"--threads"_s << QString();
        QTest::newRow("threads not a number")
            << QStringList() << QByteArray("[server]\nlisten=127.0.0.1:8121\nthreads=many\n")
            << QByteArray() << QString() << u"threads (@ini, linha 3): \"many\""_s << QString();
        QTest::newRow("unknown option") << QStringList{u"--nope"_s} << QByteArray() << QByteArray()
                                        << QString() << u"nope"_s << QString();
        QTest::newRow("unknown log level")
            << QStringList() << QByteArray("[server]\nlog_level=verbose\n") << QByteArray()
            << QString() << u"Valor inválido para log_level: \"verbose\""_s << QString();
        QTest::newRow("missing config")
            << QStringList{u"--config"_s, u"/nonexistent/x.ini"_s} << QByteArray() << QByteArray()
            << QString() << u"Arquivo de configuração não encontrado"_s << QString();
    }
    void badSettingsAreRefused() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, token);
        QFETCH(QString, tokenFile);
        QFETCH(QString, message);
        QFETCH(QString, secret);
        QTemporaryDir dir;
        const QString tokenPath = dir.filePath(u"token"_s);
        const QString iniPath = dir.filePath(u"server.ini"_s);
        QStringList args{u"pla-appserver"_s};
        for (const QString &argument : arguments)
            args << (argument == u"@token"_s ? tokenPath : argument);
        if (!token.isEmpty())
            writeFile(tokenPath, token);
        const QByteArray path = QFile::encodeName(tokenPath);
        if (tokenFile == u"fifo"_s)
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else if (tokenFile == u"folder"_s)
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
        else if (tokenFile == u"0620"_s || tokenFile == u"0604"_s)
            QCOMPARE(::chmod(path.constData(), mode_t(tokenFile.toInt(nullptr, 8))), 0);
        else if (tokenFile == u"other owner"_s && ::chown(path.constData(), 65534, 65534) != 0)
            QSKIP("only root can give the file to another user");
        if (!ini.isEmpty()) {
            writeFile(iniPath, ini);
            args << u"--config"_s << iniPath;
        }
        try {
            loadSettings(args); // a FIFO must not hold it: the test would time out
            QFAIL("accepted");
        } catch (const SettingsError &e) {
            const QString expected =
                QString(message).replace(u"@token"_s, tokenPath).replace(u"@ini"_s, iniPath);
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
            if (!secret.isEmpty())
                QVERIFY2(!e.message().contains(secret), qPrintable(e.message()));
        }
    }

    // What logs and messages print of a connection: never a secret, the
    // rest as written.
    void secretsAreMasked_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("password") << u"host=db password=s3gredo user=pla"_s
                                  << u"host=db password=*** user=pla"_s;
        QTest::newRow("sslpassword, quoted with a blank")
            << u"sslpassword = 's3 g\\'redo' dbname=pla"_s << u"sslpassword = *** dbname=pla"_s;
        QTest::newRow("URI") << u"falhou: postgresql://pla:s3gredo@db:5432/pla"_s
                             << u"falhou: postgresql://pla:***@db:5432/pla"_s;
        QTest::newRow("URI query")
            << u"postgres://db/pla?user=pla&password=s3gredo&sslmode=require"_s
            << u"postgres://db/pla?user=pla&password=***&sslmode=require"_s;
        QTest::newRow("no secret") << u"service=pla passfile=/etc/pla/pgpass"_s
                                   << u"service=pla passfile=/etc/pla/pgpass"_s;
    }
    void secretsAreMasked() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(pla::db::withoutSecrets(text), shown);
        pla::db::DatabaseTarget target;
        target.dialect = pla::db::Dialect::PostgreSQL;
        target.pgConninfo = text;
        QCOMPARE(target.describe(), u"PostgreSQL ("_s + shown + u')');
    }

    // The example settings say they list every key: the same keys as
    // --help, in force or commented out, and the example loads.
    void exampleNamesEveryKey() {
        const QString source = qEnvironmentVariable("PLA_SOURCE_DIR");
        if (source.isEmpty())
            QSKIP("PLA_SOURCE_DIR is not set (run the test through ctest)");
        const QString example = QDir(source).filePath(u"etc/appserver.ini.example"_s);
        QFile file(example);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        static const QRegularExpression exampleKey(u"^;?([a-z_]+)="_s);
        QSet<QString> inExample;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (const QRegularExpressionMatch m = exampleKey.match(line); m.hasMatch())
                inExample.insert(m.captured(1));
        const SettingsRequest help = loadSettings({u"pla-appserver"_s, u"--help"_s});
        static const QRegularExpression helpKey(u"^  ([a-z_]+)="_s);
        QSet<QString> inHelp;
        for (const QString &line : help.helpText.split(u'\n'))
            if (const QRegularExpressionMatch m = helpKey.match(line); m.hasMatch())
                inHelp.insert(m.captured(1));
        QVERIFY(inHelp.contains(u"start_wait_sec"_s));
        QCOMPARE(inExample, inHelp);
        QCOMPARE(loadSettings({u"pla-appserver"_s, u"--config"_s, example}).settings.startWaitSec,
                 60);
    }

    void initTestCase() { QVERIFY2(m_pki.error().isEmpty(), qPrintable(m_pki.error())); }

    // Certificate and key are read and checked at start; "@name" stands
    // for a file of the test's certificates, "@@name" for one in the
    // row's own folder.
    void tlsFiles_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::newRow("certificate and its key")
            << QStringList{u"--tls-certificate"_s, u"@server.pem"_s, u"--tls-key"_s,
                           u"@server.key"_s}
            << QString();
        QTest::newRow("key readable by the group")
            << QStringList{u"--tls-certificate"_s, u"@server.pem"_s, u"--tls-key"_s,
                           u"@@group.key"_s}
            << u"pode ser lida por outros usuários; ela guarda um segredo: restrinja-a com "
               "chmod 600 @@group.key."_s;
        QTest::newRow("missing certificate")
            << QStringList{u"--tls-certificate"_s, u"@@missing.pem"_s, u"--tls-key"_s,
                           u"@server.key"_s}
            << u"Arquivo do certificado TLS não encontrado: @@missing.pem"_s;
        QTest::newRow("missing key")
            << QStringList{u"--tls-certificate"_s, u"@server.pem"_s, u"--tls-key"_s,
                           u"@@missing.key"_s}
            << u"Arquivo da chave privada TLS não encontrado: @@missing.key"_s;
        QTest::newRow("certificate is a folder")
            << QStringList{u"--tls-certificate"_s, u"@@"_s, u"--tls-key"_s, u"@server.key"_s}
            << u"Não foi possível ler o arquivo do certificado TLS"_s;
        QTest::newRow("key of another certificate")
            << QStringList{u"--tls-certificate"_s, u"@server.pem"_s, u"--tls-key"_s,
                           u"@other-name.key"_s}
            << u"A chave privada TLS @other-name.key não corresponde ao certificado "
               "@server.pem"_s;
        QTest::newRow("key in place of the certificate")
            << QStringList{u"--tls-certificate"_s, u"@server.key"_s, u"--tls-key"_s,
                           u"@server.key"_s}
            << u"@server.key não contém um certificado PEM"_s;
        QTest::newRow("certificate in place of the key")
            << QStringList{u"--tls-certificate"_s, u"@server.pem"_s, u"--tls-key"_s,
                           u"@@server.pem"_s}
            << u"@@server.pem não contém uma chave privada PEM sem senha"_s;
        QTest::newRow("key under a passphrase")
            << QStringList{u"--tls-certificate"_s, u"@server.pem"_s, u"--tls-key"_s,
                           u"@encrypted.key"_s}
            << u"@encrypted.key não contém uma chave privada PEM sem senha"_s;
        QTest::newRow("certificate without a key")
            << QStringList{u"--tls-certificate"_s, u"@server.pem"_s}
            << u"informe tls_certificate e tls_key"_s;
        QTest::newRow("key without a certificate") << QStringList{u"--tls-key"_s, u"@server.key"_s}
                                                   << u"informe tls_certificate e tls_key"_s;
    }
    void tlsFiles() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // Copies of the test's files, for the rows that need a mode of their own.
        writeFile(dir.filePath(u"group.key"_s), contentOf(m_pki.server().key));
        QFile::setPermissions(dir.filePath(u"group.key"_s), QFileDevice::ReadOwner |
                                                                QFileDevice::WriteOwner |
                                                                QFileDevice::ReadGroup);
        writeFile(dir.filePath(u"server.pem"_s), contentOf(m_pki.server().certificate));
        auto expand = [&](QString text) {
            text.replace(QRegularExpression(u"@@(\\S*[^\\s.])?"_s), dir.path() + u"/\\1"_s);
            text.replace(QRegularExpression(u"@(\\S*[^\\s.])"_s),
                         QFileInfo(m_pki.caCertificate()).absolutePath() + u"/\\1"_s);
            return text;
        };
        QStringList args{u"pla-appserver"_s, u"--database"_s, u"menus.sqlite"_s};
        for (const QString &argument : arguments)
            args << expand(argument);
        try {
            const ServerSettings s = loadSettings(args).settings;
            QVERIFY2(message.isEmpty(), "accepted");
            QVERIFY(s.usesTls());
            QCOMPARE(s.tlsCertificatePem, contentOf(m_pki.server().certificate));
            QCOMPARE(s.tlsKeyPem, contentOf(m_pki.server().key));
        } catch (const SettingsError &e) {
            QVERIFY2(!message.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(expand(message)), qPrintable(e.message()));
        }
    }

    // In the INI the files are taken from the INI's folder, like the token.
    void tlsFilesFromTheIniFolder() {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"tls/server.pem"_s), contentOf(m_pki.server().certificate));
        writeFile(dir.filePath(u"tls/server.key"_s), contentOf(m_pki.server().key));
        writeFile(dir.filePath(u"server.ini"_s),
                  "[server]\ntls_certificate=tls/server.pem\ntls_key=tls/server.key\n"
                  "[database]\ndatabase=menus.sqlite\n");
        const ServerSettings s =
            loadSettings({u"pla-appserver"_s, u"--config"_s, dir.filePath(u"server.ini"_s)})
                .settings;
        QCOMPARE(s.tlsCertificateFile, dir.filePath(u"tls/server.pem"_s));
        QCOMPARE(s.tlsKeyFile, dir.filePath(u"tls/server.key"_s));
        QVERIFY(s.usesTls());
    }

    // Off loopback the token travels on the network: the server listens
    // there with TLS, or without it only inside a network named as trusted
    // that holds the listen address. A token is needed either way.
    void offLoopback_data() {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::newRow("loopback needs nothing")
            << u"127.0.0.1:8121"_s << false << false << QString() << QString();
        QTest::newRow("plain HTTP on the network")
            << u"0.0.0.0:8121"_s << true << false << QString()
            << u"Recusado: escutar em 0.0.0.0 (fora do loopback) sem TLS"_s;
        QTest::newRow("HTTPS on the network")
            << u"0.0.0.0:8121"_s << true << true << QString() << QString();
        QTest::newRow("HTTPS still needs a token")
            << u"10.1.2.3:8121"_s << false << true << QString() << u"exige um token"_s;
        QTest::newRow("plain HTTP inside the trusted network")
            << u"10.1.2.3:8121"_s << true << false << u"10.0.0.0/8"_s << QString();
        QTest::newRow("plain HTTP inside a trusted IPv6 network")
            << u"[fd00::5]:8121"_s << true << false << u"fd00::/8"_s << QString();
        QTest::newRow("every address, every network trusted")
            << u"0.0.0.0:8121"_s << true << false << u"0.0.0.0/0"_s << QString();
        QTest::newRow("listen address outside the trusted network")
            << u"192.168.1.5:8121"_s << true << false << u"10.0.0.0/8"_s
            << u"O endereço de escuta 192.168.1.5 não está na rede plain_http_network=10.0.0.0/8"_s;
        QTest::newRow("every address, one network trusted")
            << u"0.0.0.0:8121"_s << true << false << u"10.0.0.0/8"_s
            << u"não está na rede plain_http_network=10.0.0.0/8"_s;
        QTest::newRow("loopback outside the trusted network")
            << u"127.0.0.1:8121"_s << false << false << u"10.0.0.0/8"_s
            << u"não está na rede plain_http_network"_s;
        QTest::newRow("trusted network without a prefix")
            << u"10.1.2.3:8121"_s << true << false << u"10.0.0.0"_s
            << u"Valor inválido para plain_http_network: \"10.0.0.0\""_s;
        QTest::newRow("trusted network not an address")
            << u"10.1.2.3:8121"_s << true << false << u"intranet/8"_s
            << u"Valor inválido para plain_http_network: \"intranet/8\""_s;
        QTest::newRow("trusted network with TLS")
            << u"10.1.2.3:8121"_s << true << true << u"10.0.0.0/8"_s << u"não se aplica com TLS"_s;
        QTest::newRow("trusted network still needs a token")
            << u"10.1.2.3:8121"_s << false << false << u"10.0.0.0/8"_s << u"exige um token"_s;
    }
    void offLoopback() {
        QFETCH(QString, listen);
        QFETCH(bool, token);
        QFETCH(bool, tls);
        QFETCH(QString, network);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QStringList args{u"pla-appserver"_s, u"--listen"_s, listen, u"--database"_s,
                         u"menus.sqlite"_s};
        if (token) {
            writeFile(dir.filePath(u"token"_s), "0123456789abcdef0123");
            args << u"--token-file"_s << dir.filePath(u"token"_s);
        }
        if (tls)
            args << u"--tls-certificate"_s << m_pki.server().certificate << u"--tls-key"_s
                 << m_pki.server().key;
        if (!network.isEmpty()) {
            // From the INI, where it normally lives.
            writeFile(dir.filePath(u"server.ini"_s),
                      "[server]\nplain_http_network=" + network.toUtf8() + '\n');
            args << u"--config"_s << dir.filePath(u"server.ini"_s);
        }
        try {
            const ServerSettings s = loadSettings(args).settings;
            QVERIFY2(message.isEmpty(), "accepted");
            QCOMPARE(s.usesTls(), tls);
            QCOMPARE(s.plainHttpNetwork, network);
        } catch (const SettingsError &e) {
            QVERIFY2(!message.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

private:
    TestPki m_pki;
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
