#include "importlogdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString dateText(QDate date) {
    return date.isValid() ? date.toString(u"dd/MM/yyyy"_s) : QString();
}

QString periodText(QDate start, QDate end) {
    return u"%1 a %2"_s.arg(dateText(start), dateText(end));
}

QTableWidgetItem *item(const QString &text, Qt::Alignment alignment = Qt::AlignLeft) {
    auto *cell = new QTableWidgetItem(text);
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    cell->setTextAlignment(alignment | Qt::AlignVCenter);
    return cell;
}

} // namespace

QString ImportLogDialog::resultText(const ImportLogEntry &entry) {
    QString outcome;
    if (entry.result == u'S') {
        outcome = u"Feita"_s;
    } else if (entry.result == u'R') {
        outcome = u"Recusada"_s;
    } else if (entry.result == u'F') {
        outcome = u"Falhou"_s;
    } else {
        outcome = entry.result;
    }
    return entry.resultText.isEmpty() ? outcome : outcome + u": "_s + entry.resultText;
}

ImportLogDialog::ImportLogDialog(const QList<ImportLogEntry> &entries, const QString &menuCaption,
                                 QWidget *parent)
    : QDialog(parent)
    , m_entries(entries) {
    setWindowTitle(u"Log de importações"_s);
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(
        entries.isEmpty() ? u"Nenhuma importação registrada para o cardápio %1."_s.arg(menuCaption)
                          : u"Importações para o cardápio %1 (Enter ou duplo clique abre o log "
                            "de uma importação):"_s.arg(menuCaption),
        this);
    caption->setObjectName(u"logCaption"_s);
    caption->setWordWrap(true);
    layout->addWidget(caption);

    m_table = new QTableWidget(int(entries.size()), ColumnCount, this);
    m_table->setObjectName(u"importLogTable"_s);
    m_table->setHorizontalHeaderLabels({u"Data e hora"_s, u"Operador"_s, u"Origem"_s,
                                        u"Período de origem"_s, u"Período de destino"_s,
                                        u"Colunas"_s, u"Dias"_s, u"Comensais"_s, u"Observações"_s,
                                        u"Resultado"_s});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < entries.size(); ++row) {
        const ImportLogEntry &entry = entries.at(row);
        m_table->setItem(row, WhenColumn, item(entry.when.toString(u"dd/MM/yyyy HH:mm:ss"_s)));
        m_table->setItem(row, OperatorColumn, item(entry.operatorCode));
        m_table->setItem(row, OriginColumn,
                         item(entry.originBranch + u" / "_s + entry.originService));
        m_table->setItem(row, OriginPeriodColumn,
                         item(periodText(entry.originStart, entry.originEnd)));
        m_table->setItem(row, DestinationPeriodColumn,
                         item(periodText(entry.destinationStart, entry.destinationEnd)));
        m_table->setItem(row, ColumnsColumn,
                         item(entry.columns.isEmpty()
                                  ? QString::number(entry.columnCount)
                                  : u"%1 (%2)"_s.arg(entry.columnCount).arg(entry.columns)));
        m_table->setItem(row, DaysColumn, item(QString::number(entry.dayCount), Qt::AlignRight));
        m_table->setItem(row, DinersColumn, item(entry.copiedDiners ? u"Sim"_s : u"Não"_s));
        m_table->setItem(row, ObservationsColumn,
                         item(QString::number(entry.observations), Qt::AlignRight));
        m_table->setItem(row, ResultColumn, item(resultText(entry)));
    }
    m_table->resizeColumnsToContents();
    if (!entries.isEmpty()) {
        m_table->setCurrentCell(0, WhenColumn);
    }
    connect(m_table, &QAbstractItemView::activated, this, &ImportLogDialog::requestLog);
    layout->addWidget(m_table, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Enter on a row opens its log and must not press a button.
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_table->setFocus();
    resize(980, 360);
}

void ImportLogDialog::requestLog(const QModelIndex &index) {
    if (!index.isValid() || index.row() >= m_entries.size()) {
        return;
    }
    Q_EMIT logRequested(m_entries.at(index.row()));
    // A modal window that closed leaves no active window nor focus.
    activateWindow();
    m_table->setFocus(Qt::OtherFocusReason);
}
