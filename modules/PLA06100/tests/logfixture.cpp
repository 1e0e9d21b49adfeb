#include "logfixture.h"

#include <core/dateformat.h>
#include <core/hostsettings.h>
#include <core/rpcclient.h>
#include <core/tdatetime.h>
#include <framework/dbconnection.h>
#include <framework/hostservices.h>

#include <QApplication>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pla06100::test {

namespace {

QString programPath(const QString &name) {
    return qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/"_s + name;
}

} // namespace

DemoEnvironment &DemoEnvironment::instance() {
    static DemoEnvironment environment;
    return environment;
}

DemoEnvironment::DemoEnvironment() {
    if (!m_dir.isValid()) {
        qFatal("no temporary folder");
    }
    createDemoDatabase();
    startServer();
    fetchRealLog();

    pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    openDatabase();
    auto &context = pla::fw::HostContext::instance();
    context.operatorCode = u"ADMIN"_s;
    context.modulesDir = qEnvironmentVariable("PLA_BINARY_DIR") + u"/modules"_s;
    context.helpDir = context.modulesDir + u"/help"_s;
}

DemoEnvironment::~DemoEnvironment() = default;

void DemoEnvironment::createDemoDatabase() {
    QProcess process;
    process.start(programPath(u"pla-demodb"_s), {u"--database"_s, databasePath(), u"--today"_s,
                                                 kToday.toString(Qt::ISODate), u"--force"_s});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qFatal("pla-demodb failed: %s",
               qPrintable(QString::fromLocal8Bit(process.readAllStandardError())));
    }
}

void DemoEnvironment::startServer() {
    m_server = std::make_unique<pla::test::MenuServerProcess>(programPath(u"pla-appserver"_s),
                                                              databasePath());
    m_port = m_server->port();
}

void DemoEnvironment::fetchRealLog() {
    pla::RpcEndpoint endpoint;
    endpoint.host = u"127.0.0.1"_s;
    endpoint.port = m_port;
    endpoint.objectName = u"Pla00121.rdmImpTP"_s;
    endpoint.token = m_server->signInDemo();
    pla::RpcClient client(endpoint);

    // Every column of the origin menu, as "001_002_..." in its order.
    const auto columns = client.call(u"GetCardOrigem"_s, {u"0001"_s, u"00001"_s, u"2024-02-01"_s})
                             .value<pla::DataPacket>();
    const int sequence = columns.fieldIndex(u"NRSEQCNFMES"_s);
    QString selection;
    for (const QVariantList &row : columns.rows()) {
        selection +=
            u"%1_"_s.arg(row.at(sequence).toString().trimmed().toInt(), 3, 10, QLatin1Char('0'));
    }
    if (selection.isEmpty()) {
        qFatal("the origin menu of February 2024 has no columns");
    }

    const QVariant log =
        client.call(u"ExportaCardapio"_s, {u"0001"_s, u"00001"_s, u"2024-02-01"_s, u"2024-02-29"_s,
                                           u"0002"_s, u"00001"_s, u"2024-04-01"_s, u"2024-04-29"_s,
                                           selection, u"S"_s, u"S"_s, u"ADMIN"_s, false});
    if (log.metaType() != QMetaType::fromType<pla::DataPacket>()) {
        qFatal("ExportaCardapio did not answer a packet");
    }
    m_realLog = log.value<pla::DataPacket>();
}

void DemoEnvironment::closeDatabase() {
    pla::fw::dtmDBGeral().close();
}

void DemoEnvironment::openDatabase() {
    pla::DatabaseSettings database;
    database.driver = u"QSQLITE"_s;
    database.sqlitePath = databasePath();
    pla::fw::dtmDBGeral().open(database);
}

Boxes::Boxes() {
    m_previous =
        pla::fw::setMessageBoxResponder([this](const QString &text, pla::fw::MsgDlgType type) {
            shown << Box{text, type};
            return pla::fw::ModalResult::OK;
        });
}

Boxes::~Boxes() {
    pla::fw::setMessageBoxResponder(m_previous);
}

pla::DataPacket logPacket(const QList<QStringList> &rows) {
    pla::DataPacket packet(DemoEnvironment::instance().realLog().fields());
    const int dateColumn = packet.fieldIndex(u"DTCARDESTLOG"_s);
    for (const QStringList &texts : rows) {
        QVariantList row;
        for (int i = 0; i < texts.size(); ++i) {
            if (texts.at(i).isEmpty()) {
                row << QVariant();
            } else if (i == dateColumn) {
                row << QVariant::fromValue(
                    pla::TDateTime::fromDate(QDate::fromString(texts.at(i), Qt::ISODate)));
            } else {
                row << texts.at(i);
            }
        }
        packet.appendRow(row);
    }
    return packet;
}

std::unique_ptr<TfrmLogIntCard> openDialog(const pla06100::LogParameters &parameters) {
    auto form = std::make_unique<TfrmLogIntCard>(parameters);
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get())) {
        qWarning("the dialog did not become active");
    }
    return form;
}

QList<QStringList> gridTexts(const TfrmLogIntCard &form) {
    QList<QStringList> texts;
    const QAbstractItemModel *model = form.dbgLog->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList line;
        for (int column = 0; column < model->columnCount(); ++column) {
            line << model->index(row, column).data().toString();
        }
        texts << line;
    }
    return texts;
}

QWidget *pressKey(QWidget *window, int key, Qt::KeyboardModifiers modifiers) {
    // The focused control of that window; never one of another window.
    QWidget *target = QApplication::focusWidget();
    if (target == nullptr || target->window() != window) {
        target = window->focusWidget() != nullptr ? window->focusWidget() : window;
    }
    QTest::keyClick(target, Qt::Key(key), modifiers);
    return QApplication::focusWidget();
}

} // namespace pla06100::test
