// pla-bench-month: the host's month view (MenuCatalog, MenuModel, MenuGrid)
// of 31 days by N dish-type columns (--columns) against a bare QTableView
// over a QStandardItemModel of the same cells, side by side in one run,
// offscreen.
//
// Opening: the menu read from the database, the model filled, the view
// shown at 1280x720 and painted once. The baseline reads the same cells
// with plain queries into a QStandardItemModel and shows it the same way.
// A scroll step: 150 px sideways (a column's default width) and the paint
// that follows, both views scrolling per pixel with the host's column
// widths. Offscreen, paints come from the event loop; both sides wait for
// theirs the same way.

#include "benchdata.h"
#include "benchsupport.h"

#include <hostwindow.h>
#include <menucatalog.h>
#include <menugrid.h>
#include <menumodel.h>

#include <core/exceptions.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QHash>
#include <QHeaderView>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using pla::bench::median;

namespace {

const QDate kMonth(2025, 1, 1);
constexpr int kScrollStep = 150;
constexpr int kFixedColumns = 3; // day, weekday, diners
const QSize kViewSize(1280, 720);

// Counts the paint events of a view's viewport: offscreen, a paint happens
// only when the event loop delivers it, so "painted" is waited for.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Runs the event loop until the viewport has been painted again (at most 2 s).
void waitPainted(const PaintCounter &counter, int before) {
    QElapsedTimer timer;
    timer.start();
    while (counter.count == before && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (counter.count == before)
        throw pla::DataError(u"the view was not painted"_s);
}

void configure(QTableView &view, PaintCounter &counter) {
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setWordWrap(false);
    view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.horizontalHeader()->setDefaultSectionSize(150);
    view.resize(kViewSize);
    view.viewport()->installEventFilter(&counter);
    view.show();
    waitPainted(counter, 0);
}

// The host's own path: catalog, model, frozen-column grid.
struct HostView {
    explicit HostView(const QSqlDatabase &database)
        : grid(MenuModel::FirstDishColumn) {
        MenuCatalog catalog(database);
        model.setMenu(catalog.menu({u"0001"_s, u"00001"_s, kMonth}));
        grid.setModel(&model);
        grid.fitColumnsToContents(HostWindow::kMinimumColumnWidth, HostWindow::kMaximumColumnWidth);
        configure(grid, painted);
    }
    QTableView &view() { return grid; }
    PaintCounter painted;
    MenuModel model;
    MenuGrid grid;
};

QSqlQuery bareQuery(const QSqlDatabase &database, const QString &sql) {
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw pla::DatabaseError(query.lastError().text());
    query.bindValue(0, u"0001"_s);
    query.bindValue(1, u"00001"_s);
    if (!query.exec())
        throw pla::DatabaseError(query.lastError().text());
    return query;
}

// The same cells, texts and titles through plain queries into a
// QStandardItemModel and a plain QTableView.
struct BareView {
    // widths: the host's columns, so that both views hold the same pixels.
    BareView(const QSqlDatabase &database, const QList<int> &widths) {
        const int days = kMonth.daysInMonth();
        QHash<int, int> columnOfSequence;
        QStringList titles{u"Dia"_s, u"Sem"_s, u"Comensais"_s};
        QSqlQuery columns = bareQuery(
            database, u"SELECT C.NRSEQCNFMES, C.CDTIPOPRAT, T.NMTIPOPRAT, C.IDOPCCNFMES "
                      "FROM COLCNFMES C LEFT JOIN TIPOPRAT T ON T.CDTIPOPRAT = C.CDTIPOPRAT "
                      "WHERE C.CDFILIAL = ? AND C.CDSERVFILI = ? AND C.DTREFECNFMES = '2025-01-01' "
                      "ORDER BY C.NRORDCNFMES"_s);
        while (columns.next()) {
            columnOfSequence.insert(columns.value(0).toInt(), int(titles.size()));
            titles << columns.value(1).toString() + u'\n' + columns.value(2).toString() +
                          (columns.value(3).toString() == u"S"_s ? u" (opção)"_s : QString());
        }
        model.setRowCount(days);
        model.setColumnCount(int(titles.size()));
        model.setHorizontalHeaderLabels(titles);
        for (int day = 0; day < days; ++day) {
            const QDate date = kMonth.addDays(day);
            model.setItem(day, 0, new QStandardItem(date.toString(u"dd/MM/yyyy"_s)));
            model.setItem(day, 1, new QStandardItem(date.toString(u"ddd"_s)));
        }
        QSqlQuery dishes = bareQuery(
            database, u"SELECT D.NRSEQCNFMES, D.DTDIA, D.CDPRATO, P.NMPRATO FROM DIACNFMES D "
                      "LEFT JOIN PRATO P ON P.CDFILIAL = D.CDFILIAL AND P.CDPRATO = D.CDPRATO "
                      "WHERE D.CDFILIAL = ? AND D.CDSERVFILI = ? "
                      "AND D.DTREFECNFMES = '2025-01-01'"_s);
        while (dishes.next()) {
            const int day = int(kMonth.daysTo(dishes.value(1).toDate()));
            model.setItem(
                day, columnOfSequence.value(dishes.value(0).toInt()),
                new QStandardItem(dishes.value(2).toString() + u' ' + dishes.value(3).toString()));
        }
        QSqlQuery diners = bareQuery(
            database, u"SELECT DTDIA, QTCOMENS FROM COMENSDIA WHERE CDFILIAL = ? AND "
                      "CDSERVFILI = ? AND DTDIA >= '2025-01-01' AND DTDIA <= '2025-01-31'"_s);
        while (diners.next()) {
            auto *item = new QStandardItem;
            item->setData(diners.value(1).toInt(), Qt::DisplayRole);
            model.setItem(int(kMonth.daysTo(diners.value(0).toDate())), 2, item);
        }
        table.verticalHeader()->hide();
        table.setModel(&model);
        for (int column = 0; column < widths.size(); ++column)
            table.setColumnWidth(column, widths.at(column));
        configure(table, painted);
    }
    QTableView &view() { return table; }
    PaintCounter painted;
    QStandardItemModel model;
    QTableView table;
};

double msSince(const QElapsedTimer &timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Milliseconds of each step: one column to the right (back to the start
// at the end) and the repaint.
template <typename View> QList<double> timeScroll(View &open, int steps) {
    QTableView &view = open.view();
    QScrollBar *bar = view.horizontalScrollBar();
    QList<double> times;
    for (int i = 0; i < steps; ++i) {
        QElapsedTimer timer;
        timer.start();
        const int before = open.painted.count;
        bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + kScrollStep);
        waitPainted(open.painted, before);
        times << msSince(timer);
    }
    return times;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Mede a abertura e a rolagem da visão do mês do host contra uma QTableView simples."_s);
    parser.addHelpOption();
    const QCommandLineOption runs(u"runs"_s, u"Repetições de cada medida."_s, u"n"_s, u"15"_s);
    const QCommandLineOption columnsOption(u"columns"_s, u"Colunas de pratos do cardápio."_s,
                                           u"n"_s, u"60"_s);
    parser.addOption(runs);
    parser.addOption(columnsOption);
    parser.process(app);
    const int count = std::max(1, parser.value(runs).toInt());
    const int columns = std::clamp(parser.value(columnsOption).toInt(), 1, 2000);

    try {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"bench.sqlite"_s);
        {
            pla::db::Connection connection(pla::db::DatabaseTarget::parse(path), u"bench"_s);
            pla::bench::seedMenus(connection, kMonth, {{u"00001"_s, columns, true}});
        }
        QSqlDatabase database = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"month-bench"_s);
        database.setDatabaseName(path);
        if (!database.open())
            throw pla::DatabaseError(database.lastError().text());

        QList<int> widths;
        {
            // Fonts, styles and the first query plan are made once, not counted.
            HostView host(database);
            for (int column = 0; column < host.model.columnCount(); ++column)
                widths << (column < kFixedColumns ? host.grid.frozenView()->columnWidth(column)
                                                  : host.grid.columnWidth(column));
            BareView bare(database, widths);
            if (host.model.columnCount() != bare.model.columnCount() ||
                host.model.rowCount() != bare.model.rowCount())
                throw pla::DataError(u"the two views hold different cells"_s);
        }
        QList<double> hostOpen, bareOpen, hostScroll, bareScroll;
        for (int run = 0; run < count; ++run) {
            QElapsedTimer timer;
            timer.start();
            {
                HostView host(database);
                hostOpen << msSince(timer);
                hostScroll += timeScroll(host, 20);
            }
            timer.restart();
            {
                BareView bare(database, widths);
                bareOpen << msSince(timer);
                bareScroll += timeScroll(bare, 20);
            }
        }
        QTextStream out(stdout);
        const auto line = [&](const QString &what, const QList<double> &m, const QList<double> &b) {
            out << u"%1 | host %2 ms | QTableView+QStandardItemModel %3 ms | %4\n"_s.arg(what)
                       .arg(median(m), 0, 'f', 2)
                       .arg(median(b), 0, 'f', 2)
                       .arg(median(m) / median(b), 0, 'f', 2);
        };
        line(u"month view 31x%1, open (read, model, first paint)"_s.arg(columns), hostOpen,
             bareOpen);
        line(u"month view 31x%1, scroll 150 px"_s.arg(columns), hostScroll, bareScroll);
    } catch (const pla::Exception &e) {
        std::fprintf(stderr, "pla-bench-month: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
