#include "printmenu.h"

#include "menumodel.h"

#include <QBrush>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

using namespace Qt::StringLiterals;

namespace {

constexpr double kMarginMm = 10;
constexpr double kMinimumDishMm = 30;
constexpr double kMaximumDishMm = 60;
constexpr double kTextPoints = 7.5;
constexpr double kTitlePoints = 11;

const QColor kRuleColor(0x90, 0x90, 0x90);
const QColor kHeaderColor(0xE4, 0xE4, 0xE4);

} // namespace

struct MenuPrinter::Layout {
    QFont text;
    QFont bold;
    QFont title;
    double width = 0; // the painter's area, device pixels
    double height = 0;
    double padding = 0;
    double lineHeight = 0;
    double rowHeight = 0;
    double columnHeaderHeight = 0;
    double topHeight = 0;
    double footerHeight = 0;
    QHash<int, double> widths; // by the model's section
    QList<Page> pages;
};

MenuPrinter::MenuPrinter(const MenuModel &model, PrintHeading heading)
    : m_model(model)
    , m_heading(std::move(heading)) {}

void MenuPrinter::setUpPage(QPagedPaintDevice &device) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                     QPageLayout::Millimeter));
}

MenuPrinter::Layout MenuPrinter::layoutFor(QPagedPaintDevice &device) const {
    Layout layout;
    const QRect area = device.pageLayout().paintRectPixels(device.logicalDpiX());
    layout.width = area.width();
    layout.height = area.height();
    const double pixelsPerMm = device.logicalDpiX() / 25.4;
    layout.text.setFamily(u"DejaVu Sans"_s);
    layout.text.setPointSizeF(kTextPoints);
    layout.bold = layout.text;
    layout.bold.setBold(true);
    layout.title = layout.bold;
    layout.title.setPointSizeF(kTitlePoints);
    const QFontMetricsF text(layout.text, &device);
    const QFontMetricsF bold(layout.bold, &device);
    const QFontMetricsF title(layout.title, &device);
    layout.padding = 1.2 * pixelsPerMm;
    layout.lineHeight = text.height();
    layout.rowHeight = text.height() + layout.padding;
    layout.columnHeaderHeight = 2 * bold.height() + layout.padding;
    layout.topHeight = title.height() + text.height() + 2 * layout.padding;
    layout.footerHeight = text.height() + 2 * layout.padding;

    // Each column as wide as its title and texts; dish columns within
    // bounds, what is longer cut with "…".
    const int rows = m_model.rowCount();
    const int sections = m_model.columnCount();
    for (int section = 0; section < sections; ++section) {
        double width = 0;
        const QStringList titleLines =
            m_model.headerData(section, Qt::Horizontal).toString().split(u'\n');
        for (const QString &line : titleLines) {
            width = std::max(width, bold.horizontalAdvance(line));
        }
        for (int row = 0; row < rows; ++row) {
            width = std::max(width,
                             text.horizontalAdvance(m_model.index(row, section).data().toString()));
        }
        width += 2 * layout.padding;
        if (section >= MenuModel::FirstDishColumn) {
            width = std::clamp(width, kMinimumDishMm * pixelsPerMm, kMaximumDishMm * pixelsPerMm);
        }
        layout.widths.insert(section, width);
    }

    // Dish columns side by side until a page is full, after the fixed ones;
    // days in bands when a page cannot hold the month.
    double fixedWidth = 0;
    QList<int> fixed;
    for (int section = 0; section < std::min<int>(sections, MenuModel::FirstDishColumn);
         ++section) {
        fixed.append(section);
        fixedWidth += layout.widths.value(section);
    }
    QList<QList<int>> bands;
    QList<int> band = fixed;
    double used = fixedWidth;
    for (int section = MenuModel::FirstDishColumn; section < sections; ++section) {
        const double width = std::min(layout.widths.value(section), layout.width - fixedWidth);
        layout.widths[section] = width;
        if (band.size() > fixed.size() && used + width > layout.width) {
            bands.append(band);
            band = fixed;
            used = fixedWidth;
        }
        band.append(section);
        used += width;
    }
    bands.append(band);
    const double tableHeight =
        layout.height - layout.topHeight - layout.footerHeight - layout.columnHeaderHeight;
    const int rowsPerPage = std::max(1, int(tableHeight / layout.rowHeight));
    for (const QList<int> &sectionsOfPage : std::as_const(bands)) {
        int first = 0;
        do {
            const int count = std::min(rowsPerPage, rows - first);
            layout.pages.append({sectionsOfPage, first, count});
            first += count;
        } while (first < rows);
    }
    return layout;
}

int MenuPrinter::print(QPagedPaintDevice &device) const {
    QPainter painter;
    if (!painter.begin(&device)) {
        return 0;
    }
    const Layout layout = layoutFor(device);
    const int count = int(layout.pages.size());
    for (int page = 0; page < count; ++page) {
        if (page > 0) {
            device.newPage();
        }
        paintPage(painter, layout, layout.pages.at(page), page + 1, count);
    }
    painter.end();
    return count;
}

bool MenuPrinter::writePdf(const QString &path) const {
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setCreator(u"pla-host"_s);
    writer.setTitle(u"Cardápio de %1"_s.arg(m_heading.month));
    setUpPage(writer);
    return print(writer) > 0;
}

void MenuPrinter::paintPage(QPainter &painter, const Layout &layout, const Page &page, int number,
                            int pageCount) const {
    const double pad = layout.padding;
    // The heading.
    painter.setPen(Qt::black);
    painter.setFont(layout.title);
    const QFontMetricsF titleMetrics(layout.title, painter.device());
    painter.drawText(QRectF(0, 0, layout.width, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, u"Cardápio de %1"_s.arg(m_heading.month));
    painter.setFont(layout.text);
    painter.drawText(QRectF(0, titleMetrics.height() + pad / 2, layout.width, layout.lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     u"Filial %1 · Serviço %2"_s.arg(m_heading.branch, m_heading.service));

    // The columns' titles.
    double y = layout.topHeight;
    double x = 0;
    painter.setFont(layout.bold);
    for (const int section : page.sections) {
        const double width = layout.widths.value(section);
        const QRectF cell(x, y, width, layout.columnHeaderHeight);
        const QVariant background = m_model.headerData(section, Qt::Horizontal, Qt::BackgroundRole);
        painter.fillRect(cell,
                         background.isValid() ? background.value<QBrush>().color() : kHeaderColor);
        const QFontMetricsF metrics(layout.bold, painter.device());
        QStringList lines = m_model.headerData(section, Qt::Horizontal).toString().split(u'\n');
        for (QString &line : lines) {
            line = metrics.elidedText(line, Qt::ElideRight, width - 2 * pad);
        }
        painter.drawText(cell.adjusted(pad, pad / 2, -pad, -pad / 2),
                         Qt::AlignLeft | Qt::AlignVCenter, lines.join(u'\n'));
        x += width;
    }
    const double tableWidth = x;
    y += layout.columnHeaderHeight;

    // The days.
    painter.setFont(layout.text);
    const QFontMetricsF metrics(layout.text, painter.device());
    for (int row = page.firstRow; row < page.firstRow + page.rowCount; ++row) {
        x = 0;
        for (const int section : page.sections) {
            const double width = layout.widths.value(section);
            const QModelIndex index = m_model.index(row, section);
            const QRectF cell(x, y, width, layout.rowHeight);
            const QVariant background = index.data(Qt::BackgroundRole);
            if (background.isValid()) {
                painter.fillRect(cell, background.value<QBrush>().color());
            }
            const Qt::Alignment alignment =
                section == MenuModel::DinersColumn ? Qt::AlignRight : Qt::AlignLeft;
            painter.drawText(
                cell.adjusted(pad, 0, -pad, 0), alignment | Qt::AlignVCenter,
                metrics.elidedText(index.data().toString(), Qt::ElideRight, width - 2 * pad));
            x += width;
        }
        y += layout.rowHeight;
    }

    // The rules: every column and row of the table.
    painter.setPen(QPen(kRuleColor, 0));
    const double top = layout.topHeight;
    painter.drawLine(QPointF(0, top), QPointF(tableWidth, top));
    for (double line = top + layout.columnHeaderHeight; line <= y + 0.5; line += layout.rowHeight) {
        painter.drawLine(QPointF(0, line), QPointF(tableWidth, line));
    }
    x = 0;
    painter.drawLine(QPointF(0, top), QPointF(0, y));
    for (const int section : page.sections) {
        x += layout.widths.value(section);
        painter.drawLine(QPointF(x, top), QPointF(x, y));
    }

    // The footer.
    painter.setPen(Qt::black);
    const QRectF footer(0, layout.height - layout.lineHeight, layout.width, layout.lineHeight);
    painter.drawLine(QPointF(0, footer.top() - pad), QPointF(layout.width, footer.top() - pad));
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter,
                     u"Impresso por %1 em %2"_s.arg(
                         m_heading.planner, m_heading.printedAt.toString(u"dd/MM/yyyy HH:mm"_s)));
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                     u"página %1 de %2"_s.arg(number).arg(pageCount));
}
