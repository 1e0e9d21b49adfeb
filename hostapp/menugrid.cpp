#include "menugrid.h"

#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

namespace {

// The row header's place, kept as wide as the frozen columns so that the
// table lays out its viewport beside them. It is never seen: the frozen
// view lies on it.
class FrozenPlace : public QHeaderView {
public:
    explicit FrozenPlace(QWidget *parent)
        : QHeaderView(Qt::Vertical, parent) {}
    void setWidth(int width) {
        if (width != m_width) {
            m_width = width;
            updateGeometry();
        }
    }
    QSize sizeHint() const override { return {m_width, 0}; }

protected:
    void paintEvent(QPaintEvent *) override {}

private:
    int m_width = 0;
};

} // namespace

MenuGrid::MenuGrid(int frozenColumns, QWidget *parent)
    : QTableView(parent)
    , m_frozenColumns(frozenColumns)
    , m_frozen(new QTableView(this)) {
    auto *place = new FrozenPlace(this);
    place->setSectionResizeMode(QHeaderView::Fixed);
    setVerticalHeader(place);
    setCornerButtonEnabled(false);
    // Tab and Shift+Tab go on to the next control, as everywhere else.
    setTabKeyNavigation(false);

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
    // Only this grid scrolls; a current cell set through the shared
    // selection must not move the frozen view (and this grid with it).
    m_frozen->setAutoScroll(false);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);

    connect(verticalHeader(), &QHeaderView::sectionResized, this, &MenuGrid::updateSectionHeight);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(),
            &QAbstractSlider::setValue);
    // A click in the frozen columns (a date) makes the row's first scrolling
    // cell current, in view.
    connect(m_frozen, &QAbstractItemView::pressed, this, &MenuGrid::pressFrozenCell);
}

void MenuGrid::pressFrozenCell(const QModelIndex &index) {
    setCurrentIndex(model()->index(index.row(), m_frozenColumns));
    setFocus(Qt::MouseFocusReason);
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
        const bool frozen = column < m_frozenColumns;
        m_frozen->setColumnHidden(column, !frozen);
        setColumnHidden(column, frozen);
    }
    m_frozen->setVisible(columns > 0);
    updateGeometries();
}

int MenuGrid::frozenWidth() const {
    if (!model() || model()->columnCount() == 0) {
        return 0;
    }
    int width = 0;
    for (int column = 0; column < m_frozenColumns; ++column) {
        width += m_frozen->columnWidth(column);
    }
    return width;
}

void MenuGrid::updateSectionHeight(int logicalIndex, int, int newSize) {
    m_frozen->setRowHeight(logicalIndex, newSize);
}

void MenuGrid::updateGeometries() {
    static_cast<FrozenPlace *>(verticalHeader())->setWidth(frozenWidth());
    QTableView::updateGeometries();
    placeFrozenView();
}

void MenuGrid::placeFrozenView() {
    const QRect viewportArea = viewport()->geometry();
    const int headerHeight = horizontalHeader()->height();
    m_frozen->horizontalHeader()->setFixedHeight(headerHeight);
    m_frozen->setGeometry(viewportArea.left() - frozenWidth(), viewportArea.top() - headerHeight,
                          frozenWidth(), viewportArea.height() + headerHeight);
    m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
    // Over the row header's place, which would hide it otherwise.
    m_frozen->raise();
}

void MenuGrid::scrollTo(const QModelIndex &index, ScrollHint hint) {
    if (index.isValid() && index.column() < m_frozenColumns) {
        QTableView::scrollTo(model()->index(index.row(), m_frozenColumns), hint);
        return;
    }
    QTableView::scrollTo(index, hint);
}

// Ctrl+Tab and Ctrl+Shift+Tab leave the grid too, as they leave any
// control that keeps Tab for itself.
void MenuGrid::keyPressEvent(QKeyEvent *event) {
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && (event->modifiers() & Qt::ControlModifier)) {
        const bool backwards =
            event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        focusNextPrevChild(!backwards);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void MenuGrid::fitColumnsToContents(int minimumWidth, int maximumWidth) {
    if (!model()) {
        return;
    }
    for (int column = 0; column < m_frozenColumns; ++column) {
        m_frozen->resizeColumnToContents(column);
    }
    const QFontMetrics metrics(font());
    // The delegate's margins around a cell's text.
    const int cellMargin =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
    // A month repeats its dishes from day to day and column to column:
    // each text is measured once.
    QHash<QString, int> textWidths;
    const int rows = model()->rowCount();
    for (int column = m_frozenColumns; column < model()->columnCount(); ++column) {
        int width = horizontalHeader()->sectionSizeHint(column);
        for (int row = 0; row < rows && width < maximumWidth; ++row) {
            const QString text = model()->index(row, column).data().toString();
            auto known = textWidths.constFind(text);
            if (known == textWidths.cend()) {
                known = textWidths.insert(text, metrics.horizontalAdvance(text) + cellMargin);
            }
            width = std::max(width, *known);
        }
        setColumnWidth(column, std::clamp(width, minimumWidth, maximumWidth));
    }
    updateGeometries();
}
