#include "menugrid.h"

#include <QHeaderView>
#include <QScrollBar>

MenuGrid::MenuGrid(int frozenColumns, QWidget *parent)
    : QTableView(parent)
    , m_frozenColumns(frozenColumns)
    , m_frozen(new QTableView(this)) {
    m_frozen->setObjectName(QStringLiteral("frozenColumns"));
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->verticalHeader()->hide();
    m_frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollMode(ScrollPerPixel);
    m_frozen->setEditTriggers(NoEditTriggers);
    m_frozen->setWordWrap(false);
    m_frozen->setFrameShape(QFrame::NoFrame);
    viewport()->stackUnder(m_frozen);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &MenuGrid::updateSectionWidth);
    connect(verticalHeader(), &QHeaderView::sectionResized, this, &MenuGrid::updateSectionHeight);
    connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(),
            &QAbstractSlider::setValue);
}

void MenuGrid::setModel(QAbstractItemModel *model) {
    QTableView::setModel(model);
    m_frozen->setModel(model);
    m_frozen->setSelectionModel(selectionModel());
    connect(model, &QAbstractItemModel::modelReset, this, &MenuGrid::syncFrozenColumns);
    syncFrozenColumns();
}

void MenuGrid::syncFrozenColumns() {
    m_frozen->horizontalHeader()->setDefaultAlignment(horizontalHeader()->defaultAlignment());
    const int columns = model() ? model()->columnCount() : 0;
    for (int column = 0; column < columns; ++column) {
        m_frozen->setColumnHidden(column, column >= m_frozenColumns);
        if (column < m_frozenColumns) {
            m_frozen->setColumnWidth(column, columnWidth(column));
        }
    }
    m_frozen->setVisible(columns > 0);
    updateFrozenGeometry();
}

int MenuGrid::frozenWidth() const {
    int width = 0;
    for (int column = 0; column < m_frozenColumns; ++column) {
        width += columnWidth(column);
    }
    return width;
}

void MenuGrid::updateSectionWidth(int logicalIndex, int, int newSize) {
    if (logicalIndex < m_frozenColumns) {
        m_frozen->setColumnWidth(logicalIndex, newSize);
        updateFrozenGeometry();
    }
}

void MenuGrid::updateSectionHeight(int logicalIndex, int, int newSize) {
    m_frozen->setRowHeight(logicalIndex, newSize);
}

void MenuGrid::resizeEvent(QResizeEvent *event) {
    QTableView::resizeEvent(event);
    updateFrozenGeometry();
}

void MenuGrid::updateGeometries() {
    QTableView::updateGeometries();
    updateFrozenGeometry();
}

void MenuGrid::updateFrozenGeometry() {
    m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    m_frozen->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), frozenWidth(),
                          viewport()->height() + horizontalHeader()->height());
}

// A cell that scrolls into view must not end up under the frozen columns.
void MenuGrid::scrollTo(const QModelIndex &index, ScrollHint hint) {
    if (!index.isValid() || !model()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    if (index.column() < m_frozenColumns) {
        QTableView::scrollTo(model()->index(index.row(), m_frozenColumns), hint);
        return;
    }
    QTableView::scrollTo(index, hint);
    const int hidden = frozenWidth() - visualRect(index).left();
    if (hidden > 0) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
    }
}

QModelIndex MenuGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    if (current.isValid() && current.column() >= m_frozenColumns) {
        const int hidden = frozenWidth() - visualRect(current).left();
        if (hidden > 0) {
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
        }
    }
    return current;
}
