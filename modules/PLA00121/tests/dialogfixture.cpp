#include "dialogfixture.h"

#include <core/dateformat.h>
#include <core/hostsettings.h>
#include <framework/dbconnection.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pla00121::test {

namespace {

QString programPath(const QString &name)
{
    return qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/"_s + name;
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        qFatal("no free loopback port");
    }
    return probe.serverPort();
}

void runOrDie(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qFatal("%s failed: %s", qPrintable(program),
               qPrintable(QString::fromLocal8Bit(process.readAllStandardError())));
    }
}

} // namespace

DemoEnvironment &DemoEnvironment::instance()
{
    static DemoEnvironment environment;
    return environment;
}

DemoEnvironment::DemoEnvironment()
{
    if (!m_dir.isValid()) {
        qFatal("no temporary folder");
    }
    createDemoDatabase();
    startServer();

    pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    pla::DatabaseSettings database;
    database.driver = u"QSQLITE"_s;
    database.sqlitePath = databasePath();
    pla::fw::dtmDBGeral().open(database);

    auto &context = pla::fw::HostContext::instance();
    context.operatorCode = u"ADMIN"_s;
    context.singleBranch = false;
    context.serverHost = u"127.0.0.1"_s;
    context.serverPort = m_port;
    context.modulesDir = qEnvironmentVariable("PLA_BINARY_DIR") + u"/modules"_s;
}

DemoEnvironment::~DemoEnvironment()
{
    stopServer();
}

void DemoEnvironment::createDemoDatabase()
{
    runOrDie(programPath(u"pla-demodb"_s), {u"--database"_s, databasePath(), u"--today"_s,
                                            kToday.toString(Qt::ISODate), u"--force"_s});
}

void DemoEnvironment::resetData()
{
    createDemoDatabase();
}

void DemoEnvironment::startServer()
{
    if (m_server) {
        return;
    }
    if (m_port == 0) {
        m_port = freePort();
    }
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server->start(programPath(u"pla-appserver"_s),
                    {u"--listen"_s, u"127.0.0.1:%1"_s.arg(m_port), u"--database"_s,
                     databasePath()});
    if (!m_server->waitForStarted(10000)) {
        qFatal("the menu server did not start");
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(100)) {
            return;
        }
        QTest::qWait(50);
    }
    qFatal("the menu server does not accept connections");
}

void DemoEnvironment::stopServer()
{
    if (!m_server) {
        return;
    }
    m_server->terminate();
    if (!m_server->waitForFinished(10000)) {
        m_server->kill();
        m_server->waitForFinished(5000);
    }
    m_server.reset();
}

void DemoEnvironment::exec(const QString &sql)
{
    QSqlQuery query(pla::fw::dtmDBGeral().database());
    if (!query.exec(sql)) {
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    }
}

Boxes::Boxes()
{
    m_previousResponder = pla::fw::setMessageBoxResponder(
        [this](const QString &text, pla::fw::MsgDlgType type) {
            texts << text;
            if (type != pla::fw::MsgDlgType::Confirmation) {
                return pla::fw::ModalResult::OK;
            }
            return m_answers.isEmpty() ? pla::fw::ModalResult::Yes : m_answers.takeFirst();
        });
    m_previousSink = pla::fw::setErrorSink([this](const QString &message) { texts << message; });
}

Boxes::~Boxes()
{
    pla::fw::setMessageBoxResponder(m_previousResponder);
    pla::fw::setErrorSink(m_previousSink);
}

std::unique_ptr<OpenedDialog> openDialog(const QString &branch, const QString &service,
                                         QDate menuDate)
{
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

QWidget *pressTab(QWidget *dialog, bool backwards)
{
    QWidget *from = QApplication::focusWidget();
    QTest::keyClick(from ? from : dialog, Qt::Key_Tab,
                    backwards ? Qt::ShiftModifier : Qt::NoModifier);
    return QApplication::focusWidget();
}

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        const int key = c.isLetterOrNumber() ? c.toUpper().unicode() : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void clickInto(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, widget->height() / 2));
}

} // namespace pla00121::test
