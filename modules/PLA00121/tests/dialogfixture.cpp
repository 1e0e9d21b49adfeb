#include "dialogfixture.h"

#include <csignal>
#include <sys/prctl.h>

#include <core/dateformat.h>
#include <core/hostsettings.h>
#include <framework/dbconnection.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace pla00121::test {

namespace {

QString programPath(const QString &name) {
    return qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/"_s + name;
}

quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        qFatal("no free loopback port");
    }
    return probe.serverPort();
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

} // namespace

bool DemoEnvironment::onPostgres() {
    return qEnvironmentVariable("PLA_TEST_ENGINE") == u"postgres"_s;
}

QString DemoEnvironment::unavailableReason() {
    if (onPostgres() && pgConninfo().isEmpty()) {
        return u"PLA_TEST_PG is not set: no PostgreSQL server to test against "
               "(scripts/test starts one)"_s;
    }
    return {};
}

QString DemoEnvironment::databaseTarget() const {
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
        m_pgDatabase = u"pla_dialog_test_%1"_s.arg(QCoreApplication::applicationPid());
        runOnPostgres(u"DROP DATABASE IF EXISTS "_s + m_pgDatabase + u" WITH (FORCE)"_s);
        runOnPostgres(u"CREATE DATABASE "_s + m_pgDatabase);
    }
    createDemoDatabase();
    startServer();

    pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    openHostConnection();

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
    if (!m_pgDatabase.isEmpty()) {
        pla::fw::dtmDBGeral().close();
        runOnPostgres(u"DROP DATABASE IF EXISTS "_s + m_pgDatabase + u" WITH (FORCE)"_s);
    }
}

void DemoEnvironment::openHostConnection() {
    pla::DatabaseSettings database;
    if (m_pgDatabase.isEmpty()) {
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
    // A port found free may be taken again before the server binds it (by
    // another test's server, or as some connection's local port): the server
    // counts as up only once its own log says it listens there, and a server
    // that could not bind is started again on another port.
    const quint16 previousPort = m_port;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (m_port == 0 || attempt > 0) {
            m_port = freePort();
        }
        if (launchServer()) {
            if (previousPort != 0 && m_port != previousPort) {
                pla::fw::HostContext::instance().serverPort = m_port; // dialogs follow it
            }
            return;
        }
        m_server.reset();
    }
    qFatal("the menu server does not start");
}

bool DemoEnvironment::launchServer() {
    m_server = std::make_unique<QProcess>();
    // A test that crashes must not leave its server behind.
    m_server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Its log is read (to count calls) and passed on to the test's output.
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->setReadChannel(QProcess::StandardError);
    QObject::connect(m_server.get(), &QProcess::readyReadStandardError, m_server.get(),
                     [this] { readServerLog(); });
    const qsizetype linesBefore = m_serverLog.size();
    m_server->start(programPath(u"pla-appserver"_s), {u"--listen"_s, u"127.0.0.1:%1"_s.arg(m_port),
                                                      u"--database"_s, databaseTarget()});
    if (!m_server->waitForStarted(10000)) {
        qFatal("the menu server did not start");
    }
    const QString listening = u"listening on 127.0.0.1:%1 "_s.arg(m_port);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        m_server->waitForReadyRead(50);
        readServerLog();
        for (qsizetype i = linesBefore; i < m_serverLog.size(); ++i) {
            if (m_serverLog.at(i).contains(listening)) {
                return true;
            }
        }
        if (m_server->state() == QProcess::NotRunning) {
            return false;
        }
    }
    qFatal("the menu server does not say it listens on port %d", int(m_port));
}

void DemoEnvironment::stopServer() {
    if (!m_server) {
        return;
    }
    m_server->terminate();
    if (!m_server->waitForFinished(10000)) {
        m_server->kill();
        m_server->waitForFinished(5000);
    }
    readServerLog();
    m_server.reset();
}

void DemoEnvironment::killServer() {
    if (!m_server) {
        return;
    }
    m_server->kill();
    m_server->waitForFinished(5000);
    readServerLog();
    m_server.reset();
}

void DemoEnvironment::readServerLog() {
    const QByteArray bytes = m_server->readAllStandardError();
    if (bytes.isEmpty()) {
        return;
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    m_partialLine += bytes;
    qsizetype end = 0;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        m_serverLog << QString::fromUtf8(m_partialLine.left(end));
        m_partialLine.remove(0, end + 1);
    }
}

int DemoEnvironment::serverCalls(const QString &method) {
    if (m_server) {
        // What the server wrote before its last answer is in the pipe by now.
        while (m_server->waitForReadyRead(20)) {
            readServerLog();
        }
        readServerLog();
    }
    // "<time> Pla00121.rdmImpTP.GetCardOrigem 0.85 ms ok"
    const QString call = u"."_s + method + u' ';
    int count = 0;
    for (const QString &line : std::as_const(m_serverLog)) {
        count += line.contains(call) ? 1 : 0;
    }
    return count;
}

void DemoEnvironment::exec(const QString &sql) {
    QSqlQuery query(pla::fw::dtmDBGeral().database());
    if (!query.exec(sql)) {
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    }
}

QList<QStringList> DemoEnvironment::rows(const QString &sql) {
    QSqlQuery query(pla::fw::dtmDBGeral().database());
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

Boxes::Boxes() {
    m_previousResponder =
        pla::fw::setMessageBoxResponder([this](const QString &text, pla::fw::MsgDlgType type) {
            texts << text;
            if (type != pla::fw::MsgDlgType::Confirmation) {
                return pla::fw::ModalResult::OK;
            }
            return m_answers.isEmpty() ? pla::fw::ModalResult::Yes : m_answers.takeFirst();
        });
    m_previousSink = pla::fw::setErrorSink([this](const QString &message) { texts << message; });
}

Boxes::~Boxes() {
    pla::fw::setMessageBoxResponder(m_previousResponder);
    pla::fw::setErrorSink(m_previousSink);
}

std::unique_ptr<OpenedDialog> openDialog(const QString &branch, const QString &service,
                                         QDate menuDate) {
    DemoEnvironment::instance();
    auto opened = std::make_unique<OpenedDialog>();
    opened->form.reset(pla::fw::CreateForm<TfrmImpTP>());
    TfrmImpTP *form = opened->form.get();
    form->FCdFilial = branch;
    form->FCdServico = service;
    form->FDtCardapio = pla::TDateTime::fromDate(menuDate);
    form->FImportou = &opened->importou;
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form)) {
        qWarning("the dialog did not become active");
    }
    return opened;
}

QWidget *pressTab(QWidget *dialog, bool backwards) {
    QWidget *from = QApplication::focusWidget();
    QTest::keyClick(from ? from : dialog, Qt::Key_Tab,
                    backwards ? Qt::ShiftModifier : Qt::NoModifier);
    return QApplication::focusWidget();
}

void typeText(QWidget *widget, const QString &text) {
    for (const QChar c : text) {
        const int key = c.isLetterOrNumber() ? c.toUpper().unicode() : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void clickInto(QWidget *widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, widget->height() / 2));
}

void retypeText(QLineEdit *edit, const QString &text) {
    edit->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(edit, Qt::Key_Backspace);
        return;
    }
    QString typed = text;
    if (qobject_cast<pla::fw::TDateEditPlus *>(edit)) {
        typed.remove(u'/');
    }
    typeText(edit, typed);
}

void typeOriginCodes(TfrmImpTP *form, const QString &branch, const QString &service) {
    clickInto(form->medCdFilial);
    retypeText(form->medCdFilial, branch);
    pressTab(form);
    retypeText(form->medCdServico, service);
}

} // namespace pla00121::test
