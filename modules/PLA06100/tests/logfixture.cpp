#include "logfixture.h"

#include <core/rpcclient.h>
#include <core/tdatetime.h>
#include <framework/hostservices.h>

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pla06100::test {

namespace {

pla::DataPacket fetchRealLog() {
    pla::RpcEndpoint endpoint;
    endpoint.host = u"127.0.0.1"_s;
    endpoint.port = DemoEnvironment::instance().port();
    endpoint.objectName = u"Pla00121.rdmImpTP"_s;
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
    return log.value<pla::DataPacket>();
}

} // namespace

const pla::DataPacket &realLog() {
    static const pla::DataPacket log = fetchRealLog();
    return log;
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
    pla::DataPacket packet(realLog().fields());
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
