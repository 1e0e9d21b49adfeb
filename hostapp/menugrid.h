#pragma once

#include <QTableView>

// A table whose first columns (the day and its diners) stay in place while
// the rest scroll sideways: a second view over the same model and selection
// lies on the left edge and scrolls only up and down with this one.
class MenuGrid : public QTableView {
    Q_OBJECT

public:
    explicit MenuGrid(int frozenColumns, QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    void syncFrozenColumns();
    void updateSectionWidth(int logicalIndex, int oldSize, int newSize);
    void updateSectionHeight(int logicalIndex, int oldSize, int newSize);
    void updateFrozenGeometry();
    int frozenWidth() const;

    int m_frozenColumns;
    QTableView *m_frozen;
};
