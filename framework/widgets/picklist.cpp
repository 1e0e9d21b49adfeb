#include "picklist.h"

#include <core/clientdataset.h>
#include <framework/focustracker.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace pla::fw {

QString defaultEmptyListText() {
    return QStringLiteral("Não há registros.");
}

QString foldForSearch(const QString &text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    }
    return folded.toCaseFolded();
}

namespace {

constexpr int kPositionRole = Qt::UserRole + 1; // the row's position in the dataset
constexpr int kFoldedRole = Qt::UserRole + 2;   // every column's text, folded

class RowFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setNeedle(const QString &text) {
        m_needle = foldForSearch(text);
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override {
        if (m_needle.isEmpty())
            return true;
        const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
        return index.data(kFoldedRole).toString().contains(m_needle);
    }

private:
    QString m_needle;
};

class PickListDialog : public QDialog {
public:
    PickListDialog(TClientDataSet *dataSet, const QString &title, bool withFilter,
                   const QString &emptyText, QWidget *parent)
        : QDialog(parent)
        , m_dataSet(dataSet) {
        setWindowTitle(title);
        setObjectName(QStringLiteral("pickListDialog"));
        auto *layout = new QVBoxLayout(this);

        m_filter = new QLineEdit(this);
        m_filter->setObjectName(QStringLiteral("pickFilter"));
        m_filter->setPlaceholderText(QStringLiteral("Digite para filtrar"));
        m_filter->setVisible(withFilter);
        m_filter->installEventFilter(this);
        layout->addWidget(m_filter);

        m_stack = new QStackedWidget(this);
        m_view = new QTableView(m_stack);
        m_view->setObjectName(QStringLiteral("pickList"));
        m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_view->setSelectionMode(QAbstractItemView::SingleSelection);
        m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_view->verticalHeader()->hide();
        m_view->horizontalHeader()->setStretchLastSection(true);
        m_view->setTabKeyNavigation(false);
        m_view->installEventFilter(this);
        m_emptyLabel = new QLabel(emptyText, m_stack);
        m_emptyLabel->setObjectName(QStringLiteral("pickEmpty"));
        m_emptyLabel->setAlignment(Qt::AlignCenter);
        m_emptyLabel->setWordWrap(true);
        m_emptyLabel->setFocusPolicy(Qt::StrongFocus);
        m_stack->addWidget(m_view);
        m_stack->addWidget(m_emptyLabel);
        layout->addWidget(m_stack);

        auto *buttons = new QDialogButtonBox(this);
        m_pickButton =
            buttons->addButton(QStringLiteral("Selecionar"), QDialogButtonBox::AcceptRole);
        QPushButton *cancel =
            buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
        for (QPushButton *button : {m_pickButton, cancel}) {
            button->setAutoDefault(false);
            button->setFocusPolicy(Qt::NoFocus);
        }
        connect(m_pickButton, &QPushButton::clicked, this, &PickListDialog::pickCurrent);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        layout->addWidget(buttons);

        fillRows();
        m_proxy.setSourceModel(&m_rows);
        m_view->setModel(&m_proxy);
        sizeColumns();
        connect(m_filter, &QLineEdit::textChanged, this, &PickListDialog::filterChanged);
        connect(m_view, &QTableView::doubleClicked, this, &PickListDialog::pickCurrent);
        connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &PickListDialog::updateButtons);

        if (m_rows.rowCount() == 0) {
            m_stack->setCurrentWidget(m_emptyLabel);
            m_filter->setEnabled(false);
            m_emptyLabel->setFocus();
        } else {
            selectProxyRow(m_proxy.mapFromSource(m_rows.index(qMax(0, m_initialRow), 0)).row());
            if (withFilter)
                m_filter->setFocus();
            else
                m_view->setFocus();
        }
        updateButtons();
    }

    int pickedPosition() const { return m_picked; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress)
            return QDialog::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pickCurrent();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (watched == m_filter) {
                // Moving in the list while the typing stays in the filter.
                QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
                QCoreApplication::sendEvent(m_view, &copy);
                return true;
            }
            break;
        default:
            break;
        }
        return QDialog::eventFilter(watched, event);
    }

    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            pickCurrent(); // with no rows this closes the list
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    void fillRows() {
        if (!m_dataSet || !m_dataSet->Active())
            return;
        for (TField *field : m_dataSet->Fields()) {
            if (field->Visible())
                m_columns.append(field);
        }
        if (m_columns.isEmpty())
            m_columns = m_dataSet->Fields();
        m_rows.setColumnCount(int(m_columns.size()));
        for (int c = 0; c < m_columns.size(); ++c)
            m_rows.setHeaderData(c, Qt::Horizontal, m_columns.at(c)->DisplayLabel());
        const int count = m_dataSet->RecordCount();
        for (int position = 0; position < count; ++position) {
            QList<QStandardItem *> items;
            QString folded;
            for (TField *field : m_columns) {
                const QString text = m_dataSet->displayTextAt(position, field->Index());
                auto *item = new QStandardItem(text);
                item->setEditable(false);
                items.append(item);
                folded += foldForSearch(text) + QChar(0x1f);
            }
            items.first()->setData(position, kPositionRole);
            items.first()->setData(folded, kFoldedRole);
            m_rows.appendRow(items);
        }
        m_initialRow = m_dataSet->RecNo();
    }

    void sizeColumns() {
        const int charWidth = m_view->fontMetrics().averageCharWidth();
        int total = 0;
        for (int c = 0; c < m_columns.size(); ++c) {
            const TField *field = m_columns.at(c);
            const int chars = qMax(field->DisplayWidth(), int(field->DisplayLabel().size()));
            const int width = qBound(40, chars * charWidth + 12, 400);
            m_view->setColumnWidth(c, width);
            total += width;
        }
        resize(qBound(280, total + 40, 900), 360);
    }

    void selectProxyRow(int row) {
        if (row < 0 || row >= m_proxy.rowCount()) {
            m_view->selectionModel()->clear();
            updateButtons();
            return;
        }
        const QModelIndex index = m_proxy.index(row, 0);
        m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
        m_view->scrollTo(index);
    }

    void filterChanged(const QString &text) {
        m_proxy.setNeedle(text);
        selectProxyRow(0); // the best guess is the first row that matches
    }

    void updateButtons() {
        m_pickButton->setEnabled(m_view->selectionModel() &&
                                 m_view->selectionModel()->currentIndex().isValid());
    }

    void pickCurrent() {
        if (m_rows.rowCount() == 0) {
            reject();
            return;
        }
        const QModelIndex current = m_view->selectionModel()->currentIndex();
        if (!current.isValid())
            return; // the filter matches nothing: keep the list open
        const QModelIndex first = m_proxy.mapToSource(current.siblingAtColumn(0));
        m_picked = m_rows.data(first, kPositionRole).toInt();
        accept();
    }

    TClientDataSet *m_dataSet;
    QList<TField *> m_columns;
    QStandardItemModel m_rows;
    RowFilter m_proxy;
    int m_initialRow = 0;
    int m_picked = -1;
    QLineEdit *m_filter = nullptr;
    QStackedWidget *m_stack = nullptr;
    QTableView *m_view = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QPushButton *m_pickButton = nullptr;
};

} // namespace

bool Pesquisar(TDataSource *source, const QString &title, bool pickSingleRow, bool withFilter,
               const QString &emptyError) {
    TClientDataSet *dataSet = source ? source->DataSet() : nullptr;
    if (pickSingleRow && dataSet && dataSet->Active() && dataSet->RecordCount() == 1) {
        dataSet->MoveTo(0);
        return true;
    }
    ModalGuard guard;
    PickListDialog dialog(dataSet, title, withFilter,
                          emptyError.isEmpty() ? defaultEmptyListText() : emptyError,
                          guard.parentWindow());
    if (dialog.exec() != QDialog::Accepted || dialog.pickedPosition() < 0)
        return false;
    dataSet->MoveTo(dialog.pickedPosition());
    return true;
}

} // namespace pla::fw
