#include "menumodel.h"

#include <core/dateformat.h>

#include <QBrush>
#include <QFont>

using namespace Qt::StringLiterals;

namespace {

bool isWeekend(QDate day) {
    return day.dayOfWeek() >= Qt::Saturday;
}

QString dishText(const MenuDish &dish) {
    if (dish.code.isEmpty()) {
        return {};
    }
    return dish.name.isEmpty() ? dish.code : dish.code + u' ' + dish.name;
}

QString columnTitle(const MenuColumn &column) {
    QString title = column.dishType + u'\n' + column.dishTypeName;
    if (column.option) {
        title += u" (opção)"_s;
    }
    return title;
}

} // namespace

MenuModel::MenuModel(QObject *parent)
    : QAbstractTableModel(parent) {}

void MenuModel::setMenu(MenuData menu, QSet<int> highlighted) {
    beginResetModel();
    m_menu = std::move(menu);
    m_highlighted = std::move(highlighted);
    m_dayTexts.clear();
    m_weekdayTexts.clear();
    for (int day = 0; day < m_menu.dayCount(); ++day) {
        const QDate date = m_menu.day(day);
        // As the screens write them: the host's short date, "sex" not "sex.".
        const pla::TDateTime when = pla::TDateTime::fromDate(date);
        m_dayTexts.append(pla::DateToStr(when));
        m_weekdayTexts.append(pla::FormatDateTime(u"ddd"_s, when));
    }
    m_cellTexts.clear();
    m_cellTexts.reserve(m_menu.cells.size());
    for (const MenuDish &dish : std::as_const(m_menu.cells)) {
        m_cellTexts.append(dishText(dish));
    }
    m_titles.clear();
    for (const MenuColumn &column : std::as_const(m_menu.columns)) {
        m_titles.append(columnTitle(column));
    }
    endResetModel();
}

bool MenuModel::isHighlighted(int section) const {
    const int column = section - FirstDishColumn;
    return column >= 0 && column < m_menu.columns.size() &&
           m_highlighted.contains(m_menu.columns.at(column).sequence);
}

QColor MenuModel::weekendColor() {
    return QColor(0xE8, 0xE8, 0xF0);
}

QColor MenuModel::highlightColor() {
    return QColor(0xFF, 0xE0, 0x82);
}

int MenuModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_menu.dayCount();
}

int MenuModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() || m_menu.dayCount() == 0
               ? 0
               : FirstDishColumn + int(m_menu.columns.size());
}

QVariant MenuModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const int day = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case DateColumn:
            return m_dayTexts.at(day);
        case WeekdayColumn:
            return m_weekdayTexts.at(day);
        case DinersColumn:
            return m_menu.diners.at(day) < 0 ? QVariant() : QVariant(m_menu.diners.at(day));
        default:
            return m_cellTexts.at(qsizetype(day) * m_menu.columns.size() + column -
                                  FirstDishColumn);
        }
    case Qt::BackgroundRole:
        return isWeekend(m_menu.day(day)) ? QVariant(QBrush(weekendColor())) : QVariant();
    case Qt::ToolTipRole:
        // The whole dish, also where the column cuts it.
        return column >= FirstDishColumn ? data(index, Qt::DisplayRole) : QVariant();
    case Qt::TextAlignmentRole:
        return column == DinersColumn ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                      : QVariant();
    default:
        return {};
    }
}

QVariant MenuModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (role) {
    case Qt::DisplayRole:
        switch (section) {
        case DateColumn:
            return u"Data"_s;
        case WeekdayColumn:
            return u"Dia"_s;
        case DinersColumn:
            return u"Comensais"_s;
        default:
            return m_titles.value(section - FirstDishColumn);
        }
    case Qt::BackgroundRole:
        return isHighlighted(section) ? QVariant(QBrush(highlightColor())) : QVariant();
    case Qt::FontRole:
        if (isHighlighted(section)) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ToolTipRole: {
        if (section < FirstDishColumn) {
            return {};
        }
        QString tip = m_titles.value(section - FirstDishColumn).replace(u'\n', u" – "_s);
        if (isHighlighted(section)) {
            tip += u"\nColuna acrescentada pela última importação"_s;
        }
        return tip;
    }
    default:
        return {};
    }
}
