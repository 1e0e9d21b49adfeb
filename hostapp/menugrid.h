#pragma once

#include <QTableView>

// A table whose first columns (the day and its diners) stay in place while
// the rest scroll sideways. The frozen columns are a second view over the
// same model and selection, set in a margin left of the viewport, never
// over it: the viewport then scrolls by moving its pixels, and the second
// view only follows the rows. The grid hides those columns itself; an index
// in them means the row's first scrolling column.
class MenuGrid : public QTableView {
    Q_OBJECT

public:
    explicit MenuGrid(int frozenColumns, QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    // Sizes the frozen columns to their texts and each scrolling column to
    // its title and texts, between the bounds, in pixels.
    void fitColumnsToContents(int minimumWidth, int maximumWidth);
    int frozenColumns() const { return m_frozenColumns; }
    QTableView *frozenView() const { return m_frozen; }

protected:
    void updateGeometries() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void syncFrozenColumns();
    void pressFrozenCell(const QModelIndex &index);
    void updateSectionHeight(int logicalIndex, int oldSize, int newSize);
    void placeFrozenView();
    int frozenWidth() const;

    int m_frozenColumns;
    QTableView *m_frozen;
};
