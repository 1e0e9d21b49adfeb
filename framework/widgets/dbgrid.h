#pragma once

#include <framework/export.h>

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace pla {
class TDataSource;
class TClientDataSet;
class TField;
} // namespace pla

namespace pla::fw {

class TDBGrid;

struct PLA_FW_EXPORT TColumnTitle {
    QString Caption; // empty: the field's display label
    Qt::Alignment Alignment = Qt::AlignLeft;
    QFont Font; // unset (default QFont): the grid's title font
};

// One column of a data grid, bound to a dataset field by name.
struct PLA_FW_EXPORT TColumn {
    QString FieldName;
    int Width = 64;
    Qt::Alignment Alignment = Qt::AlignLeft;
    QColor Color; // invalid: the grid's colour
    TColumnTitle Title;
};

// The grid's columns, in display order, numbered from 0 like the grid's
// SelectedIndex. References stay valid until the column is removed. After
// changing a column's fields, Changed() makes the grid show it. Between
// BeginUpdate and EndUpdate (they nest) the grid shows no change: the last
// EndUpdate shows them all at once, as one rebuild of the header instead of
// one per column.
class PLA_FW_EXPORT TColumns {
public:
    int Count() const { return int(m_items.size()); }
    TColumn &operator[](int index) { return Items(index); }
    const TColumn &operator[](int index) const { return *m_items.at(std::size_t(index)); }
    TColumn &Items(int index); // ProgrammingError when out of range
    TColumn &Add(const TColumn &column = {});
    void Clear();
    void Changed();
    void BeginUpdate();
    void EndUpdate();
    int indexOf(const TColumn &column) const; // -1 when not a column of this grid

private:
    friend class TDBGrid;
    explicit TColumns(TDBGrid *grid)
        : m_grid(grid) {}
    void notify();
    TDBGrid *m_grid;
    std::vector<std::unique_ptr<TColumn>> m_items;
    int m_updating = 0;
    bool m_changedWhileUpdating = false;
};

enum TGridDrawStateFlag { gdSelected = 0x1, gdFocused = 0x2, gdFixed = 0x4 };
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)

class PLA_FW_EXPORT TBrush {
public:
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color) { m_color = color; }

private:
    QColor m_color;
};

// Drawing on the cell being painted, for a grid's draw handler. Outside a
// draw handler there is nothing to draw on (ProgrammingError).
class PLA_FW_EXPORT TCanvas {
public:
    TBrush &Brush() { return m_brush; }
    void FillRect(const QRect &rect);
    // Copies sourceRect of source, unscaled, to dest's top-left corner (at
    // most dest's size; parts outside source are left alone); pixels of the
    // transparent colour take the brush colour.
    void BrushCopy(const QRect &dest, const QImage &source, const QRect &sourceRect,
                   const QColor &transparent);
    QPainter *painter() const { return m_painter; }

private:
    friend class TDBGrid;
    void requirePainter(const char *operation) const;
    QPainter *m_painter = nullptr;
    TBrush m_brush;
};

// A read-only data grid over a data source. It follows the dataset (closed:
// no rows; new rows, posted edits, cursor moves) and moves the dataset's
// cursor when the user moves between rows (click, Up, Down, Page keys).
// Whole rows are selected, also shown without focus; the selected column
// (SelectedIndex) follows clicks, Left/Right and Tab/Shift+Tab (Tab moves
// between columns; at the last column Tab, and Shift+Tab at the first, leave
// the grid for the next or previous control). No cell editing, no row
// indicator, column and row lines, resizable columns, no sorting.
//
// Events, each through the event dispatcher:
//  - OnDrawColumnCell after the grid's own drawing of every data cell, with
//    Canvas() on that cell and its brush set to the background the grid
//    used (the selection colour on the selected row, the column's colour
//    elsewhere). A draw handler that raises is reported once and not called
//    again until the dataset's rows are replaced.
//  - OnDblClick on a double click in the data area.
//  - OnTitleClick with the column whose title was clicked.
//  - OnKeyDown before the grid's own key handling. A key left unchanged is
//    then handled by the grid, except Space, which the grid ignores; a key
//    set to 0 is not handled; another key is handled in its place.
class PLA_FW_EXPORT TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget *parent = nullptr);
    ~TDBGrid() override;

    pla::TDataSource *DataSource() const { return m_dataSource; }
    // Binds to the data source's dataset as it stands.
    void SetDataSource(pla::TDataSource *source);
    pla::TClientDataSet *dataSet() const { return m_dataSet; }

    TColumns &Columns() { return m_columns; }
    const TColumns &Columns() const { return m_columns; }
    pla::TField *fieldOf(const TColumn &column) const; // nullptr when unbound

    int SelectedIndex() const { return m_selectedIndex; }
    void SetSelectedIndex(int index);

    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    QFont TitleFont() const;
    void SetTitleFont(const QFont &font);

    TCanvas &Canvas() { return m_canvas; }

    std::function<void(TDBGrid &sender, const QRect &rect, int dataCol, TColumn &column,
                       TGridDrawState state)>
        OnDrawColumnCell;
    std::function<void(TDBGrid &sender)> OnDblClick;
    std::function<void(TColumn &column)> OnTitleClick;
    std::function<void(int &key, Qt::KeyboardModifiers shift)> OnKeyDown;

    // While a draw handler runs: the row being painted (-1 otherwise) and the
    // text of a column's field on that row, which is not the dataset's
    // current row but for the selected one.
    int DrawingRow() const { return m_drawingRow; }
    QString DrawnText(const TColumn &column) const;

    // Where a data cell stands in the viewport (for tests and tools).
    QRect cellRect(int row, int column) const;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void changeEvent(QEvent *event) override;

private:
    class Model;
    class Delegate;
    friend class TColumns;
    friend class Delegate;

    void columnsChanged();
    void rowsReplaced();
    void followCursor(int position);
    void titleClicked(int section);
    void sectionResized(int section, int oldSize, int newSize);
    void paintCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index);
    void applyPalette();
    void applyRowHeight();
    void moveColumn(bool forward);

    TColumns m_columns;
    Model *m_model = nullptr;
    QPointer<pla::TDataSource> m_dataSource;
    QPointer<pla::TClientDataSet> m_dataSet;
    int m_selectedIndex = 0;
    QColor m_color;
    TCanvas m_canvas;
    bool m_syncing = false;
    bool m_inDrawHandler = false;
    int m_drawingRow = -1;
    bool m_drawSuspended = false;
};

// The index, from 0, of the grid's column bound to fieldName (exact,
// case-sensitive match), -1 when none.
PLA_FW_EXPORT int IndiceCol(const TDBGrid *grid, const QString &fieldName);

} // namespace pla::fw

Q_DECLARE_OPERATORS_FOR_FLAGS(pla::fw::TGridDrawState)
