#pragma once

#include "menucatalog.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QSet>
#include <QStringList>

// The month's menu as a read-only table: a row per day (date, weekday,
// diner total) and a column per dish-type column of the menu in display
// order. Texts are prepared once when the menu is set, so that painting and
// scrolling only look them up.
class MenuModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The fixed columns before the menu's own.
    enum FixedColumn { DateColumn, WeekdayColumn, DinersColumn, FirstDishColumn };

    explicit MenuModel(QObject *parent = nullptr);

    // Replaces the menu; highlighted names the columns (by NRSEQCNFMES) whose
    // titles stand out, the ones the last import added.
    void setMenu(MenuData menu, QSet<int> highlighted = {});
    const MenuData &menu() const { return m_menu; }
    bool isHighlighted(int section) const;

    static QColor weekendColor();
    static QColor highlightColor();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    MenuData m_menu;
    QSet<int> m_highlighted;
    QStringList m_dayTexts;
    QStringList m_weekdayTexts;
    QStringList m_cellTexts;
    QStringList m_titles;
};
