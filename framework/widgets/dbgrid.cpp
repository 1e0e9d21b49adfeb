#include "dbgrid.h"

#include "colors.h"

#include <core/clientdataset.h>
#include <core/exceptions.h>
#include <framework/eventdispatcher.h>

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace pla::fw {

// ---- TColumns ----------------------------------------------------------

TColumn &TColumns::Items(int index) {
    if (index < 0 || index >= Count())
        throw ProgrammingError(
            QStringLiteral("Coluna %1 inexistente na grade (%2 colunas).").arg(index).arg(Count()));
    return *m_items.at(std::size_t(index));
}

TColumn &TColumns::Add(const TColumn &column) {
    m_items.push_back(std::make_unique<TColumn>(column));
    notify();
    return *m_items.back();
}

void TColumns::Clear() {
    m_items.clear();
    notify();
}

void TColumns::Changed() {
    notify();
}

void TColumns::BeginUpdate() {
    ++m_updating;
}

void TColumns::EndUpdate() {
    if (m_updating == 0)
        throw ProgrammingError(QStringLiteral("EndUpdate sem BeginUpdate nas colunas da grade."));
    if (--m_updating == 0 && m_changedWhileUpdating) {
        m_changedWhileUpdating = false;
        m_grid->columnsChanged();
    }
}

void TColumns::notify() {
    if (m_updating > 0)
        m_changedWhileUpdating = true;
    else
        m_grid->columnsChanged();
}

int TColumns::indexOf(const TColumn &column) const {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == &column)
            return int(i);
    }
    return -1;
}

// ---- TCanvas -----------------------------------------------------------

void TCanvas::requirePainter(const char *operation) const {
    if (!m_painter)
        throw ProgrammingError(
            QStringLiteral("%1 fora do desenho de uma célula.").arg(QLatin1String(operation)));
}

void TCanvas::FillRect(const QRect &rect) {
    requirePainter("FillRect");
    m_painter->fillRect(rect, m_brush.Color());
}

void TCanvas::BrushCopy(const QRect &dest, const QImage &source, const QRect &sourceRect,
                        const QColor &transparent) {
    requirePainter("BrushCopy");
    QRect from = sourceRect.intersected(source.rect());
    from.setWidth(qMin(from.width(), dest.width()));
    from.setHeight(qMin(from.height(), dest.height()));
    if (from.isEmpty())
        return;
    QImage part = source.copy(from).convertToFormat(QImage::Format_ARGB32);
    const QRgb key = transparent.rgb();
    const QRgb brush = m_brush.Color().rgba();
    for (int y = 0; y < part.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            if ((line[x] | 0xff000000u) == key)
                line[x] = brush;
        }
    }
    const QPoint offset = from.topLeft() - sourceRect.topLeft();
    m_painter->drawImage(dest.topLeft() + offset, part);
}

// ---- the model over the dataset -----------------------------------------

class TDBGrid::Model : public QAbstractTableModel {
public:
    explicit Model(TDBGrid *grid)
        : QAbstractTableModel(grid)
        , m_grid(grid) {}

    void resetRows() {
        beginResetModel();
        endResetModel();
    }

    // The columns as they stand now; until then the model keeps the count
    // it last showed (columns added inside BeginUpdate are not yet shown).
    void resetColumns() {
        beginResetModel();
        m_columnCount = m_grid->m_columns.Count();
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override {
        const TClientDataSet *dataSet = m_grid->m_dataSet;
        if (parent.isValid() || !dataSet || !dataSet->Active())
            return 0;
        return dataSet->RecordCount();
    }

    int columnCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : m_columnCount;
    }

    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || !isShownColumn(index.column()))
            return {};
        const TColumn &column = m_grid->m_columns[index.column()];
        switch (role) {
        case Qt::DisplayRole:
            if (const TField *field = m_grid->fieldOf(column))
                return m_grid->m_dataSet->displayTextAt(index.row(), field->Index());
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(column.Alignment | Qt::AlignVCenter);
        case Qt::BackgroundRole:
            return column.Color.isValid() ? QVariant(column.Color) : QVariant();
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || !isShownColumn(section))
            return {};
        const TColumn &column = m_grid->m_columns[section];
        switch (role) {
        case Qt::DisplayRole:
            if (!column.Title.Caption.isEmpty())
                return column.Title.Caption;
            if (const TField *field = m_grid->fieldOf(column))
                return field->DisplayLabel();
            return column.FieldName;
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(column.Title.Alignment | Qt::AlignVCenter);
        case Qt::FontRole:
            return column.Title.Font.resolveMask() ? QVariant(column.Title.Font) : QVariant();
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    void rowChanged(int position) {
        if (position >= 0 && position < rowCount())
            Q_EMIT dataChanged(index(position, 0), index(position, columnCount() - 1));
    }

private:
    bool isShownColumn(int column) const {
        return column < m_columnCount && column < m_grid->m_columns.Count();
    }

    TDBGrid *m_grid;
    int m_columnCount = 0;
};

// Draws each cell the default way, then hands it to the grid's draw handler.
class TDBGrid::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(TDBGrid *grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        m_grid->paintCell(painter, option, index);
    }

private:
    TDBGrid *m_grid;
};

// ---- TDBGrid -----------------------------------------------------------

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
    , m_columns(this)
    , m_color(clInfoBk()) {
    m_model = new Model(this);
    setModel(m_model);
    setItemDelegate(new Delegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setSortingEnabled(false);
    setWordWrap(false);
    setTabKeyNavigation(false); // Tab is handled here: between columns
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionClicked, this, &TDBGrid::titleClicked);
    connect(header, &QHeaderView::sectionResized, this, &TDBGrid::sectionResized);
    applyPalette();
    applyRowHeight();
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::SetDataSource(TDataSource *source) {
    if (m_dataSet) {
        disconnect(m_dataSet, nullptr, this, nullptr);
        disconnect(m_dataSet, nullptr, m_model, nullptr);
    }
    m_dataSource = source;
    m_dataSet = source ? source->DataSet() : nullptr;
    if (m_dataSet) {
        connect(m_dataSet, &TClientDataSet::rowsReplaced, this, &TDBGrid::rowsReplaced);
        connect(m_dataSet, &TClientDataSet::activeChanged, this, &TDBGrid::rowsReplaced);
        connect(m_dataSet, &TClientDataSet::rowChanged, m_model, &Model::rowChanged);
        connect(m_dataSet, &TClientDataSet::currentRowChanged, this, &TDBGrid::followCursor);
    }
    rowsReplaced();
}

TField *TDBGrid::fieldOf(const TColumn &column) const {
    return m_dataSet ? m_dataSet->FindField(column.FieldName) : nullptr;
}

void TDBGrid::SetSelectedIndex(int index) {
    if (index < 0 || index >= m_columns.Count())
        return;
    m_selectedIndex = index;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.column() != index)
        setCurrentIndex(m_model->index(current.row(), index));
}

void TDBGrid::SetColor(const QColor &color) {
    m_color = color;
    applyPalette();
}

QFont TDBGrid::TitleFont() const {
    return horizontalHeader()->font();
}

void TDBGrid::SetTitleFont(const QFont &font) {
    horizontalHeader()->setFont(font);
}

QRect TDBGrid::cellRect(int row, int column) const {
    return visualRect(m_model->index(row, column));
}

void TDBGrid::applyPalette() {
    QPalette palette = this->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, m_color);
        // The selected row stays marked while the focus is elsewhere.
        palette.setColor(group, QPalette::Highlight,
                         palette.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(group, QPalette::HighlightedText,
                         palette.color(QPalette::Active, QPalette::HighlightedText));
    }
    setPalette(palette);
}

void TDBGrid::applyRowHeight() {
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void TDBGrid::changeEvent(QEvent *event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        applyRowHeight();
}

void TDBGrid::columnsChanged() {
    m_model->resetColumns();
    for (int i = 0; i < m_columns.Count(); ++i)
        setColumnWidth(i, m_columns[i].Width);
    if (m_selectedIndex >= m_columns.Count())
        m_selectedIndex = 0;
    if (m_dataSet && m_dataSet->Active())
        followCursor(m_dataSet->RecNo());
}

void TDBGrid::rowsReplaced() {
    m_drawSuspended = false;
    m_model->resetRows();
    if (m_dataSet && m_dataSet->Active())
        followCursor(m_dataSet->RecNo());
}

void TDBGrid::followCursor(int position) {
    if (m_syncing)
        return;
    m_syncing = true;
    if (position >= 0 && position < m_model->rowCount() && m_columns.Count() > 0) {
        const QModelIndex target = m_model->index(position, m_selectedIndex);
        if (currentIndex() != target)
            selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
        scrollTo(target);
    } else {
        selectionModel()->clear();
    }
    m_syncing = false;
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QTableView::currentChanged(current, previous);
    if (!current.isValid())
        return;
    m_selectedIndex = current.column();
    if (m_syncing || !m_dataSet || !m_dataSet->Active() || current.row() == m_dataSet->RecNo())
        return;
    m_syncing = true;
    const int row = current.row();
    runHandler([this, row] { m_dataSet->MoveTo(row); });
    m_syncing = false;
}

void TDBGrid::titleClicked(int section) {
    if (section < 0 || section >= m_columns.Count() || !OnTitleClick)
        return;
    TColumn &column = m_columns[section];
    runHandler([this, &column] { OnTitleClick(column); });
}

void TDBGrid::sectionResized(int section, int, int newSize) {
    if (section >= 0 && section < m_columns.Count())
        m_columns[section].Width = newSize;
}

bool TDBGrid::event(QEvent *event) {
    // Tab and Shift+Tab reach keyPressEvent (and OnKeyDown) instead of
    // moving the focus at once.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QTableView::event(event);
}

void TDBGrid::moveColumn(bool forward) {
    const int next = m_selectedIndex + (forward ? 1 : -1);
    if (next < 0 || next >= m_columns.Count()) {
        focusNextPrevChild(forward);
        return;
    }
    if (currentIndex().isValid())
        SetSelectedIndex(next);
    else
        m_selectedIndex = next;
}

void TDBGrid::keyPressEvent(QKeyEvent *event) {
    const Qt::KeyboardModifiers shift =
        event->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    int key = event->key();
    if (OnKeyDown)
        runHandler([this, &key, shift] { OnKeyDown(key, shift); });
    event->accept();
    if (key == 0 || key == Qt::Key_Space)
        return;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        moveColumn(key == Qt::Key_Tab && !(shift & Qt::ShiftModifier));
        return;
    }
    if (key == event->key()) {
        QTableView::keyPressEvent(event);
        return;
    }
    QKeyEvent replaced(event->type(), key, event->modifiers());
    QTableView::keyPressEvent(&replaced);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent *event) {
    QTableView::mouseDoubleClickEvent(event);
    if (OnDblClick)
        runHandler([this] { OnDblClick(*this); });
}

void TDBGrid::paintCell(QPainter *painter, const QStyleOptionViewItem &option,
                        const QModelIndex &index) {
    if (!OnDrawColumnCell || m_inDrawHandler || m_drawSuspended ||
        index.column() >= m_columns.Count())
        return;
    TGridDrawState state;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        state |= gdSelected;
    if (index == currentIndex() && hasFocus())
        state |= gdFocused;
    TColumn &column = m_columns[index.column()];
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    m_canvas.m_brush.SetColor(selected ? option.palette.color(group, QPalette::Highlight)
                              : column.Color.isValid() ? column.Color
                                                       : m_color);
    painter->save();
    painter->setClipRect(option.rect, Qt::IntersectClip);
    m_canvas.m_painter = painter;
    m_inDrawHandler = true;
    m_drawingRow = index.row();
    const QRect rect = option.rect;
    const int dataCol = index.column();
    const bool ok = runHandler([this, &rect, dataCol, &column, state] {
        OnDrawColumnCell(*this, rect, dataCol, column, state);
    });
    m_inDrawHandler = false;
    m_drawingRow = -1;
    m_canvas.m_painter = nullptr;
    painter->restore();
    if (!ok)
        m_drawSuspended = true;
}

QString TDBGrid::DrawnText(const TColumn &column) const {
    const TField *field = fieldOf(column);
    if (field == nullptr || m_drawingRow < 0 || m_dataSet == nullptr)
        return {};
    return m_dataSet->valueAt(m_drawingRow, field->Index()).toString();
}

int IndiceCol(const TDBGrid *grid, const QString &fieldName) {
    if (!grid)
        return -1;
    const TColumns &columns = grid->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        if (columns[i].FieldName == fieldName)
            return i;
    }
    return -1;
}

} // namespace pla::fw
