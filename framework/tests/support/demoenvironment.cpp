#include "demoenvironment.h"

#include <core/dateformat.h>
#include <core/hostsettings.h>
#include <framework/dbconnection.h>
#include <framework/hostservices.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace pla::test {

namespace {

QString programPath(const QString &name) {
    return qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/"_s + name;
}

void runOrDie(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qFatal("%s failed: %s", qPrintable(program),
               qPrintable(QString::fromLocal8Bit(process.readAllStandardError())));
    }
}

// "host=... port=... user=... dbname=..." of the PostgreSQL server to use.
QString pgConninfo() {
    return qEnvironmentVariable("PLA_TEST_PG");
}

QString pgValue(const QString &conninfo, const QString &key) {
    for (const QString &pair : conninfo.split(u' ', Qt::SkipEmptyParts)) {
        if (pair.section(u'=', 0, 0) == key) {
            return pair.section(u'=', 1);
        }
    }
    return {};
}

void runOnPostgres(const QString &sql) {
    const QString name = u"pla-test-admin"_s;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        admin.setConnectOptions(pgConninfo());
        if (!admin.open()) {
            qFatal("PostgreSQL of PLA_TEST_PG: %s", qPrintable(admin.lastError().text()));
        }
        QSqlQuery query(admin);
        if (!query.exec(sql)) {
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
}

// The owner's, the server's and the hosts' libpq services of a database set
// up with the documented roles; empty without one.
QString rolesOwnerService() {
    return qEnvironmentVariable("PLA_TEST_PG_ROLES");
}

const QString kOwnerConnection = u"pla-test-owner"_s;

} // namespace

bool DemoEnvironment::onPostgres() {
    return qEnvironmentVariable("PLA_TEST_ENGINE") == u"postgres"_s;
}

QString DemoEnvironment::unavailableReason() {
    if (onPostgres() && !rolesOwnerService().isEmpty()) {
        return qEnvironmentVariableIsEmpty("PLA_TEST_PG_SERVER") ||
                       qEnvironmentVariableIsEmpty("PLA_TEST_PG_HOSTS")
                   ? u"PLA_TEST_PG_ROLES needs PLA_TEST_PG_SERVER and PLA_TEST_PG_HOSTS"_s
                   : QString();
    }
    if (onPostgres() && pgConninfo().isEmpty()) {
        return u"PLA_TEST_PG is not set: no PostgreSQL server to test against "
               "(scripts/test starts one)"_s;
    }
    return {};
}

QString DemoEnvironment::databaseTarget() const {
    if (!rolesOwnerService().isEmpty()) {
        return u"postgres:service="_s + rolesOwnerService();
    }
    if (m_pgDatabase.isEmpty()) {
        return sqlitePath();
    }
    return u"postgres:"_s + pgConninfo() + u" dbname="_s + m_pgDatabase;
}

DemoEnvironment &DemoEnvironment::instance() {
    static DemoEnvironment environment;
    return environment;
}

DemoEnvironment::DemoEnvironment() {
    if (!m_dir.isValid()) {
        qFatal("no temporary folder");
    }
    if (onPostgres()) {
        if (!unavailableReason().isEmpty()) {
            qFatal("%s", qPrintable(unavailableReason()));
        }
    }
    if (!rolesOwnerService().isEmpty()) {
        QSqlDatabase owner = QSqlDatabase::addDatabase(u"QPSQL"_s, kOwnerConnection);
        owner.setConnectOptions(u"service="_s + rolesOwnerService());
        if (!owner.open()) {
            qFatal("owner's service %s: %s", qPrintable(rolesOwnerService()),
                   qPrintable(owner.lastError().text()));
        }
    } else if (onPostgres()) {
        m_pgDatabase = u"pla_screen_test_%1"_s.arg(QCoreApplication::applicationPid());
        runOnPostgres(u"DROP DATABASE IF EXISTS "_s + m_pgDatabase + u" WITH (FORCE)"_s);
        runOnPostgres(u"CREATE DATABASE "_s + m_pgDatabase);
    }
    createDemoDatabase();
    startServer();

    pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    openDatabase();

    auto &context = pla::fw::HostContext::instance();
    context.operatorCode = u"ADMIN"_s;
    context.singleBranch = false;
    context.serverHost = u"127.0.0.1"_s;
    context.serverPort = m_port;
    context.modulesDir = qEnvironmentVariable("PLA_BINARY_DIR") + u"/modules"_s;
    context.helpDir = context.modulesDir + u"/help"_s;
}

DemoEnvironment::~DemoEnvironment() {
    stopServer();
    if (QSqlDatabase::contains(kOwnerConnection)) {
        QSqlDatabase::database(kOwnerConnection, false).close();
        QSqlDatabase::removeDatabase(kOwnerConnection);
    }
    if (!m_pgDatabase.isEmpty()) {
        pla::fw::dtmDBGeral().close();
        runOnPostgres(u"DROP DATABASE IF EXISTS "_s + m_pgDatabase + u" WITH (FORCE)"_s);
    }
}

void DemoEnvironment::closeDatabase() {
    pla::fw::dtmDBGeral().close();
}

void DemoEnvironment::openDatabase() {
    pla::DatabaseSettings database;
    if (!rolesOwnerService().isEmpty()) {
        database.driver = u"QPSQL"_s;
        database.pgService = qEnvironmentVariable("PLA_TEST_PG_HOSTS");
    } else if (m_pgDatabase.isEmpty()) {
        database.driver = u"QSQLITE"_s;
        database.sqlitePath = sqlitePath();
    } else {
        const QString conninfo = pgConninfo();
        database.driver = u"QPSQL"_s;
        database.pgHost = pgValue(conninfo, u"host"_s);
        database.pgPort = pgValue(conninfo, u"port"_s).toInt();
        database.pgUser = pgValue(conninfo, u"user"_s);
        database.pgDatabase = m_pgDatabase;
    }
    pla::fw::dtmDBGeral().open(database);
}

void DemoEnvironment::createDemoDatabase() {
    runOrDie(programPath(u"pla-demodb"_s), {u"--database"_s, databaseTarget(), u"--today"_s,
                                            kToday.toString(Qt::ISODate), u"--force"_s});
}

void DemoEnvironment::resetData() {
    createDemoDatabase();
}

void DemoEnvironment::startServer() {
    if (m_server) {
        return;
    }
    const quint16 previousPort = m_port;
    const QString serverTarget =
        rolesOwnerService().isEmpty()
            ? databaseTarget()
            : u"postgres:service="_s + qEnvironmentVariable("PLA_TEST_PG_SERVER");
    m_server =
        std::make_unique<MenuServerProcess>(programPath(u"pla-appserver"_s), serverTarget, m_port);
    m_port = m_server->port();
    if (previousPort != 0 && m_port != previousPort) {
        pla::fw::HostContext::instance().serverPort = m_port; // dialogs follow it
    }
}

void DemoEnvironment::stopServer() {
    if (!m_server) {
        return;
    }
    m_server->stop();
    keepServerLog();
    m_server.reset();
}

void DemoEnvironment::killServer() {
    if (!m_server) {
        return;
    }
    m_server->kill();
    keepServerLog();
    m_server.reset();
}

void DemoEnvironment::keepServerLog() {
    if (m_server) {
        m_serverLog << m_server->takeLines();
    }
}

int DemoEnvironment::serverCalls(const QString &method) {
    keepServerLog();
    // "<time> Pla00121.rdmImpTP.GetCardOrigem 0.85 ms ok"
    const QString call = u"."_s + method + u' ';
    int count = 0;
    for (const QString &line : std::as_const(m_serverLog)) {
        count += line.contains(call) ? 1 : 0;
    }
    return count;
}

QSqlDatabase DemoEnvironment::dataConnection() const {
    if (QSqlDatabase::contains(kOwnerConnection)) {
        return QSqlDatabase::database(kOwnerConnection, false);
    }
    return pla::fw::dtmDBGeral().database();
}

void DemoEnvironment::exec(const QString &sql) {
    QSqlQuery query(dataConnection());
    if (!query.exec(sql)) {
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    }
}

QList<QStringList> DemoEnvironment::rows(const QString &sql) {
    QSqlQuery query(dataConnection());
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    }
    QList<QStringList> result;
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i) {
            const QVariant value = query.value(i);
            if (value.metaType().id() == QMetaType::QDate) {
                row << value.toDate().toString(Qt::ISODate);
            } else {
                row << value.toString().trimmed();
            }
        }
        result << row;
    }
    return result;
}

QString DemoEnvironment::value(const QString &sql) {
    const QList<QStringList> found = rows(sql);
    return found.isEmpty() || found.first().isEmpty() ? QString() : found.first().first();
}

} // namespace pla::test
