#include <core/exceptions.h>
#include <core/hostsettings.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using pla::HostSettings;

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

class TestHostSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void readsEveryKey();
    void defaultsWithoutAnyFile();
    void searchOrder_data();
    void searchOrder();
    void firstCandidateDecides();
    void namedFileUnreadable_data();
    void namedFileUnreadable();
    void badValue_data();
    void badValue();
    void booleans_data();
    void booleans();
    void tokenFileRefused_data();
    void tokenFileRefused();
    void serverTls_data();
    void serverTls();
    void relativePaths_data();
    void relativePaths();
    void exampleFileLoads();
    void readmePlannerSettingsLoad();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    QString write(const QString &relative, const QByteArray &content,
                  QFileDevice::Permissions permissions = kOwnerOnly) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

QString TestHostSettings::write(const QString &relative, const QByteArray &content,
                                QFileDevice::Permissions permissions) const {
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content) < 0) {
        qFatal("cannot write %s", qPrintable(file));
    }
    out.close();
    out.setPermissions(permissions);
    return file;
}

void TestHostSettings::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Keep the real user's files out of reach.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(u"xdg"_s)));
    qunsetenv("PLA_HOST_CONFIG");
}

void TestHostSettings::cleanup() {
    m_dir.reset();
}

void TestHostSettings::readsEveryKey() {
    write(u"conf/secrets/token"_s, "  s3cr3t-token \n");
    write(u"conf/tls/ca.pem"_s, "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    const QString ini = write(u"conf/host.ini"_s, R"([host]
operator=JOÃO
single_branch=true
locale=de_DE
modules_dir=módulos

[server]
host=menu.local
port=9000
token_file=secrets/token
timeout_ms=1500
max_reply_mib=128
tls=sim
ca_file=tls/ca.pem

[database]
driver=qpsql
sqlite_path=/var/db/pla.sqlite
pg_service=pla
pg_host=db.local
pg_port=6543
pg_database=cardapio
pg_user=leitor
)");
    const HostSettings settings = HostSettings::load(ini);
    QCOMPARE(settings.sourcePath, ini);
    QCOMPARE(settings.operatorCode, u"JOÃO"_s);
    QCOMPARE(settings.singleBranch, true);
    QCOMPARE(settings.localeName, u"de_DE"_s);
    QCOMPARE(settings.locale(), QLocale(u"de_DE"_s));
    QCOMPARE(settings.modulesDir, path(u"conf/módulos"_s));
    QCOMPARE(settings.serverHost, u"menu.local"_s);
    QCOMPARE(settings.serverPort, quint16(9000));
    QCOMPARE(settings.serverToken, u"s3cr3t-token"_s);
    QCOMPARE(settings.rpcTimeoutMs, 1500);
    QCOMPARE(settings.rpcMaxReplyMib, 128);
    QCOMPARE(settings.serverTls, true);
    QCOMPARE(settings.serverCaFile, path(u"conf/tls/ca.pem"_s));
    QCOMPARE(settings.database.driver, u"QPSQL"_s);
    QVERIFY(settings.database.isPostgres());
    QCOMPARE(settings.database.sqlitePath, u"/var/db/pla.sqlite"_s);
    QCOMPARE(settings.database.pgService, u"pla"_s);
    QCOMPARE(settings.database.pgHost, u"db.local"_s);
    QCOMPARE(settings.database.pgPort, 6543);
    QCOMPARE(settings.database.pgDatabase, u"cardapio"_s);
    QCOMPARE(settings.database.pgUser, u"leitor"_s);
}

void TestHostSettings::defaultsWithoutAnyFile() {
    // A file that leaves every value empty and one that does not exist give
    // the same defaults.
    const QString blank = write(u"blank.ini"_s, "[server]\nport=\n[database]\npg_port=\n");
    for (const HostSettings &settings : {HostSettings::load(), HostSettings::load(blank)}) {
        QCOMPARE(settings.operatorCode, QString());
        QCOMPARE(settings.singleBranch, false);
        QCOMPARE(settings.locale(), QLocale::system());
        QCOMPARE(settings.serverHost, u"127.0.0.1"_s);
        QCOMPARE(settings.serverPort, pla::kDefaultServerPort);
        QCOMPARE(settings.serverToken, QString());
        QCOMPARE(settings.rpcTimeoutMs, 30000);
        QCOMPARE(settings.rpcMaxReplyMib, 64);
        QCOMPARE(settings.serverTls, false);
        QCOMPARE(settings.serverCaFile, QString());
        QCOMPARE(settings.database.driver, u"QSQLITE"_s);
        QCOMPARE(settings.database.pgPort, 5432);
    }
    QCOMPARE(HostSettings::load().sourcePath, QString());
}

void TestHostSettings::searchOrder_data() {
    // "@xdg" stands for the test's XDG_CONFIG_HOME, "@home" for ~/.config.
    QTest::addColumn<QString>("explicitPath");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nothing named")
        << QString() << QString() << u"@xdg"_s << QStringList{u"@xdg/pla/host.ini"_s};
    QTest::newRow("environment") << QString() << u"/e/host.ini"_s << u"@xdg"_s
                                 << QStringList{u"/e/host.ini"_s, u"@xdg/pla/host.ini"_s};
    QTest::newRow("command line first")
        << u"/c/host.ini"_s << u"/e/host.ini"_s << u"@xdg"_s
        << QStringList{u"/c/host.ini"_s, u"/e/host.ini"_s, u"@xdg/pla/host.ini"_s};
    QTest::newRow("XDG unset") << QString() << QString() << QString()
                               << QStringList{u"@home/pla/host.ini"_s};
    QTest::newRow("relative XDG ignored")
        << QString() << QString() << u"relative/dir"_s << QStringList{u"@home/pla/host.ini"_s};
}

void TestHostSettings::searchOrder() {
    QFETCH(QString, explicitPath);
    QFETCH(QString, environment);
    QFETCH(QString, xdg);
    QFETCH(QStringList, expected);
    const QString xdgDir = path(u"xdg"_s);
    const QString home = QDir::homePath() + u"/.config"_s;
    if (xdg.isEmpty()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg == u"@xdg"_s ? xdgDir : xdg));
    }
    if (!environment.isEmpty()) {
        qputenv("PLA_HOST_CONFIG", QFile::encodeName(environment));
    }
    for (QString &entry : expected) {
        entry.replace(u"@xdg"_s, xdgDir).replace(u"@home"_s, home);
    }
    QCOMPARE(HostSettings::searchOrder(explicitPath), expected);
}

void TestHostSettings::firstCandidateDecides() {
    const QString user = write(u"xdg/pla/host.ini"_s, "[host]\noperator=USER\n");
    const QString fromEnvironment = write(u"env.ini"_s, "[host]\noperator=ENV\n");
    const QString fromCommandLine = write(u"cli.ini"_s, "[host]\noperator=CLI\n");

    QCOMPARE(HostSettings::load().operatorCode, u"USER"_s);
    QCOMPARE(HostSettings::load().sourcePath, user);
    qputenv("PLA_HOST_CONFIG", QFile::encodeName(fromEnvironment));
    QCOMPARE(HostSettings::load().operatorCode, u"ENV"_s);
    QCOMPARE(HostSettings::load(fromCommandLine).operatorCode, u"CLI"_s);
}

void TestHostSettings::namedFileUnreadable_data() {
    QTest::addColumn<bool>("viaEnvironment");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("reason");
    QTest::newRow("command line, missing") << false << u"missing.ini"_s << u"não encontrado"_s;
    QTest::newRow("environment, missing") << true << u"missing.ini"_s << u"não encontrado"_s;
    QTest::newRow("command line, a folder") << false << u"xdg"_s << u"não pode ser lido"_s;
}

void TestHostSettings::namedFileUnreadable() {
    QFETCH(bool, viaEnvironment);
    QFETCH(QString, relative);
    QFETCH(QString, reason);
    // The user's own file is there, but a named file is no fallback case.
    write(u"xdg/pla/host.ini"_s, "[host]\noperator=USER\n");
    const QString named = path(relative);
    try {
        if (viaEnvironment) {
            qputenv("PLA_HOST_CONFIG", QFile::encodeName(named));
            HostSettings::load();
        } else {
            HostSettings::load(named);
        }
        QFAIL("an unreadable named file was passed over");
    } catch (const pla::DataError &error) {
        QVERIFY2(error.message().contains(u'"' + named + u'"'), qPrintable(error.message()));
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
}

void TestHostSettings::badValue_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("detail");
    QTest::newRow("port text") << "[server]\nport=abc\n"_ba << u"server/port"_s << u"abc"_s;
    QTest::newRow("port 0") << "[server]\nport=0\n"_ba << u"server/port"_s << u"1 a 65535"_s;
    QTest::newRow("port 65536") << "[server]\nport=65536\n"_ba << u"server/port"_s << u"65536"_s;
    QTest::newRow("port negative") << "[server]\nport=-1\n"_ba << u"server/port"_s << u"-1"_s;
    QTest::newRow("port fraction") << "[server]\nport=80.5\n"_ba << u"server/port"_s << u"80.5"_s;
    QTest::newRow("timeout 0") << "[server]\ntimeout_ms=0\n"_ba << u"server/timeout_ms"_s
                               << u"\"0\""_s;
    QTest::newRow("reply bound 0") << "[server]\nmax_reply_mib=0\n"_ba << u"server/max_reply_mib"_s
                                   << u"1 a 4096"_s;
    QTest::newRow("tls") << "[server]\ntls=https\n"_ba << u"server/tls"_s << u"https"_s;
    QTest::newRow("boolean") << "[host]\nsingle_branch=talvez\n"_ba << u"host/single_branch"_s
                             << u"talvez"_s;
    QTest::newRow("locale") << "[host]\nlocale=xx_YY\n"_ba << u"host/locale"_s << u"xx_YY"_s;
    QTest::newRow("driver") << "[database]\ndriver=MYSQL\n"_ba << u"database/driver"_s
                            << u"QSQLITE ou QPSQL"_s;
    QTest::newRow("pg_port") << "[database]\npg_port=x\n"_ba << u"database/pg_port"_s << u"x"_s;
    QTest::newRow("misspelt key") << "[host]\nsinle_branch=true\n"_ba << u"host/sinle_branch"_s
                                  << u"desconhecida"_s;
    QTest::newRow("password") << "[database]\npg_password=x\n"_ba << u"database/pg_password"_s
                              << u".pgpass"_s;
    QTest::newRow("token in the file")
        << "[server]\ntoken=abc\n"_ba << u"server/token"_s << u"token_file"_s;
}

void TestHostSettings::badValue() {
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, detail);
    const QString ini = write(u"host.ini"_s, content);
    try {
        HostSettings::load(ini);
        QFAIL("a bad value was accepted");
    } catch (const pla::DataError &error) {
        const QString message = error.message();
        QVERIFY2(message.contains(key), qPrintable(message));
        QVERIFY2(message.contains(u'"' + ini + u'"'), qPrintable(message));
        QVERIFY2(message.contains(detail), qPrintable(message));
    }
}

void TestHostSettings::booleans_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("value");
    QTest::newRow("true") << "true"_ba << true;
    QTest::newRow("False") << "False"_ba << false;
    QTest::newRow("yes") << "yes"_ba << true;
    QTest::newRow("off") << "off"_ba << false;
    QTest::newRow("1") << "1"_ba << true;
    QTest::newRow("0") << "0"_ba << false;
    QTest::newRow("Sim") << "Sim"_ba << true;
    QTest::newRow("não") << "não"_ba << false;
}

void TestHostSettings::booleans() {
    QFETCH(QByteArray, text);
    QFETCH(bool, value);
    const QString ini = write(u"host.ini"_s, "[host]\nsingle_branch=" + text + '\n');
    QCOMPARE(HostSettings::load(ini).singleBranch, value);
}

void TestHostSettings::tokenFileRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << u"missing"_s << u"não encontrado"_s;
    QTest::newRow("group can read") << u"group"_s << u"chmod 600"_s;
    QTest::newRow("others can read") << u"others"_s << u"chmod 600"_s;
    QTest::newRow("a folder") << u"folder"_s << u"não pode ser lido"_s;
    QTest::newRow("empty") << u"empty"_s << u"vazio"_s;
}

void TestHostSettings::tokenFileRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString token = path(u"token"_s);
    if (kind == u"group"_s) {
        write(u"token"_s, "secret", kOwnerOnly | QFileDevice::ReadGroup);
    } else if (kind == u"others"_s) {
        write(u"token"_s, "secret", kOwnerOnly | QFileDevice::ReadOther);
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir().mkpath(token));
        QFile::setPermissions(token, kOwnerOnly | QFileDevice::ExeOwner);
    } else if (kind == u"empty"_s) {
        write(u"token"_s, " \n");
    }
    const QString ini = write(u"host.ini"_s, "[server]\ntoken_file=token\n");
    try {
        HostSettings::load(ini);
        QFAIL("a bad token file was accepted");
    } catch (const pla::DataError &error) {
        QVERIFY2(error.message().contains(u'"' + token + u'"'), qPrintable(error.message()));
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
}

// The CA file is only checked for being there and holding a PEM
// certificate; the client reads it when it connects.
void TestHostSettings::serverTls_data() {
    QTest::addColumn<QByteArray>("server");    // the [server] section's lines
    QTest::addColumn<QByteArray>("caContent"); // ca.pem beside the file; null: none, "/": a folder
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("error"); // empty: accepted
    const QByteArray pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    QTest::newRow("system CAs") << "tls=sim\n"_ba << QByteArray() << true << QString();
    QTest::newRow("plain HTTP") << "tls=não\n"_ba << QByteArray() << false << QString();
    QTest::newRow("CA file") << "tls=yes\nca_file=ca.pem\n"_ba << pem << true << QString();
    QTest::newRow("CA file without TLS")
        << "ca_file=ca.pem\n"_ba << pem << false << u"só vale com tls=sim"_s;
    QTest::newRow("CA file with TLS off")
        << "tls=false\nca_file=ca.pem\n"_ba << pem << false << u"só vale com tls=sim"_s;
    QTest::newRow("CA file missing") << "tls=sim\nca_file=ca.pem\n"_ba << QByteArray() << true
                                     << u"Arquivo de CA não encontrado: \"@\""_s;
    QTest::newRow("CA file not PEM")
        << "tls=sim\nca_file=ca.pem\n"_ba
        << "0\x82\x01"_ba << true
        << u"O arquivo de CA \"@\" (ca_file em [server]) não tem um certificado PEM"_s;
    QTest::newRow("CA file a folder")
        << "tls=sim\nca_file=ca.pem\n"_ba
        << "/"_ba << true << u"Arquivo de CA não pode ser lido: \"@\""_s;
}

void TestHostSettings::serverTls() {
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, caContent);
    QFETCH(bool, tls);
    QFETCH(QString, error);
    const QString ca = path(u"conf/ca.pem"_s);
    if (caContent == "/") {
        QVERIFY(QDir().mkpath(ca));
    } else if (!caContent.isNull()) {
        write(u"conf/ca.pem"_s, caContent);
    }
    const QString ini = write(u"conf/host.ini"_s, "[server]\n" + server);
    try {
        const HostSettings settings = HostSettings::load(ini);
        QVERIFY2(error.isEmpty(), "accepted");
        QCOMPARE(settings.serverTls, tls);
        QCOMPARE(settings.serverCaFile, server.contains("ca_file") ? ca : QString());
    } catch (const pla::DataError &e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QString(error).replace(u'@', ca)), qPrintable(e.message()));
    }
}

void TestHostSettings::relativePaths_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // relative to the test folder unless absolute
    QTest::newRow("beside the file") << u"pla.sqlite"_s << u"conf/pla.sqlite"_s;
    QTest::newRow("subfolder") << u"db/pla.sqlite"_s << u"conf/db/pla.sqlite"_s;
    QTest::newRow("parent, cleaned") << u"../var/./pla.sqlite"_s << u"var/pla.sqlite"_s;
    QTest::newRow("absolute kept") << u"/srv/pla.sqlite"_s << u"/srv/pla.sqlite"_s;
}

void TestHostSettings::relativePaths() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    const QString ini =
        write(u"conf/host.ini"_s, "[database]\nsqlite_path=" + value.toUtf8() +
                                      "\n[host]\nmodules_dir=" + value.toUtf8() + '\n');
    // Paths follow the file, not the current folder.
    QDir().mkpath(path(u"elsewhere"_s));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(path(u"elsewhere"_s));
    const HostSettings settings = HostSettings::load(ini);
    QDir::setCurrent(previous);
    const QString full = QDir::isAbsolutePath(expected) ? expected : path(expected);
    QCOMPARE(settings.database.sqlitePath, full);
    QCOMPARE(settings.modulesDir, full);
}

void TestHostSettings::exampleFileLoads() {
    const QString source = qEnvironmentVariable("PLA_SOURCE_DIR");
    if (source.isEmpty()) {
        QSKIP("PLA_SOURCE_DIR is not set (run the test through ctest)");
    }
    const QString example = QDir(source).filePath(u"etc/host.ini.example"_s);
    const HostSettings settings = HostSettings::load(example);
    QCOMPARE(settings.serverHost, u"127.0.0.1"_s);
    QCOMPARE(settings.serverPort, quint16(8121));
    QCOMPARE(settings.singleBranch, false);
    QCOMPARE(settings.locale(), QLocale(u"pt_BR"_s));
    QVERIFY(!settings.operatorCode.isEmpty());
    QCOMPARE(settings.database.driver, u"QSQLITE"_s);
    QCOMPARE(settings.database.sqlitePath,
             QDir::cleanPath(QFileInfo(example).absolutePath() + u"/pla.sqlite"_s));
    QCOMPARE(settings.serverToken, QString());
}

// The planners' host.ini as the root README gives it (the block after its
// "<!-- run: host.ini -->" mark) loads, and pins the locale: without it a
// desktop in English would show the screens' dates month first.
void TestHostSettings::readmePlannerSettingsLoad() {
    const QString source = qEnvironmentVariable("PLA_SOURCE_DIR");
    if (source.isEmpty()) {
        QSKIP("PLA_SOURCE_DIR is not set (run the test through ctest)");
    }
    QFile readme(QDir(source).filePath(u"README.md"_s));
    QVERIFY(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(u'\n');
    const qsizetype mark = lines.indexOf(u"<!-- run: host.ini -->"_s);
    QVERIFY2(mark >= 0, "no <!-- run: host.ini --> block in README.md");
    QString block;
    for (qsizetype i = mark + 1; i < lines.size(); ++i) {
        if (lines[i].startsWith(u"    "_s)) {
            block += lines[i].mid(4) + u'\n';
        } else if (!lines[i].isEmpty() || !block.isEmpty()) {
            break;
        }
    }
    QVERIFY(block.contains(u"token_file=server.token"_s));
    QFile token(path(u"server.token"_s));
    QVERIFY(token.open(QIODevice::WriteOnly));
    token.write("0123456789abcdef0123456789abcdef\n");
    token.close();
    QVERIFY(token.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QFile ini(path(u"host.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(block.toUtf8());
    ini.close();

    const HostSettings settings = HostSettings::load(ini.fileName());
    QCOMPARE(settings.locale(), QLocale(u"pt_BR"_s));
    QCOMPARE(settings.operatorCode, u"ADMIN"_s);
    QCOMPARE(settings.database.sqlitePath, u"/var/lib/pla/pla.sqlite"_s);
}

QTEST_GUILESS_MAIN(TestHostSettings)
#include "tst_hostsettings.moc"
