// Times the host window over a 31-day month with 60 columns: reading the
// menu, filling the grid and scrolling it cell by cell. Run by hand:
//   pla-demodb --database /tmp/t.sqlite --today 2024-03-10 --force
//   QT_QPA_PLATFORM=offscreen tests/hostmenu-timing /tmp/t.sqlite
// It adds the menu 0001/00001 of May 2024 to that database.

#include "hostwindow.h"
#include "menumodel.h"

#include <core/dateformat.h>
#include <framework/dbconnection.h>
#include <framework/hostservices.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

void exec(const QString &statement) {
    QSqlQuery query(pla::fw::dtmDBGeral().database());
    if (!query.exec(statement)) {
        qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    }
}

void addWideMenu() {
    exec(u"INSERT INTO CNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES) VALUES ('0001', '00001', "
         "'2024-05-01')"_s);
    exec(u"WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 60) "
         "INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, "
         "CDTIPOPRAT, IDOPCCNFMES) SELECT '0001', '00001', '2024-05-01', I, 61 - I, "
         "printf('%02d', 1 + I % 12), CASE WHEN I % 5 = 0 THEN 'S' ELSE 'N' END FROM N"_s);
    exec(u"WITH RECURSIVE D(K) AS (SELECT 0 UNION ALL SELECT K + 1 FROM D WHERE K < 30), "
         "P AS (SELECT CDPRATO, ROW_NUMBER() OVER (ORDER BY CDPRATO) AS R FROM PRATO "
         "WHERE CDFILIAL = '0001') "
         "INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, CDPRATO) "
         "SELECT '0001', '00001', '2024-05-01', C.NRSEQCNFMES, date('2024-05-01', '+' || K || "
         "' days'), (SELECT CDPRATO FROM P WHERE R = 1 + (C.NRSEQCNFMES * 7 + K) % "
         "(SELECT COUNT(*) FROM P)) FROM COLCNFMES C, D WHERE C.CDFILIAL = '0001' AND "
         "C.CDSERVFILI = '00001' AND C.DTREFECNFMES = '2024-05-01'"_s);
    exec(u"WITH RECURSIVE D(K) AS (SELECT 0 UNION ALL SELECT K + 1 FROM D WHERE K < 30) "
         "INSERT INTO COMENSDIA (CDFILIAL, CDSERVFILI, DTDIA, QTCOMENS) SELECT '0001', '00001', "
         "date('2024-05-01', '+' || K || ' days'), 300 + K FROM D WHERE NOT EXISTS (SELECT 1 "
         "FROM COMENSDIA WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' AND DTDIA = "
         "date('2024-05-01', '+' || K || ' days'))"_s);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc < 2) {
        out << "usage: hostmenu-timing DEMO.sqlite" << Qt::endl;
        return 2;
    }
    pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    pla::DatabaseSettings settings;
    settings.sqlitePath = QString::fromLocal8Bit(argv[1]);
    pla::fw::dtmDBGeral().open(settings);
    pla::fw::HostContext::instance().operatorCode = u"ADMIN"_s;
    addWideMenu();

    HostWindow window;
    window.resize(1280, 800);
    window.show();
    app.processEvents();

    QElapsedTimer timer;
    constexpr int kOpenings = 20;
    timer.start();
    for (int i = 0; i < kOpenings; ++i) {
        window.openMenu(u"0001"_s, u"00001"_s, QDate(2024, 5, 1));
    }
    const double openMs = double(timer.nsecsElapsed()) / 1e6 / kOpenings;
    const MenuModel *model = window.menuModel();
    out << "menu: " << model->rowCount() << " days x "
        << model->columnCount() - MenuModel::FirstDishColumn << " columns" << Qt::endl;
    out << "openMenu (queries + model + chooser): " << openMs << " ms" << Qt::endl;

    auto *grid = window.findChild<QTableView *>(u"menuGrid"_s);
    timer.restart();
    grid->viewport()->repaint();
    out << "first paint of the grid: " << double(timer.nsecsElapsed()) / 1e6 << " ms" << Qt::endl;

    // Scroll as the keyboard does: a cell at a time across every column,
    // then down every day, painting after each step.
    QScrollBar *horizontal = grid->horizontalScrollBar();
    QScrollBar *vertical = grid->verticalScrollBar();
    qint64 worst = 0;
    int steps = 0;
    timer.restart();
    for (int column = 0; column < model->columnCount(); ++column) {
        QElapsedTimer step;
        step.start();
        grid->scrollTo(model->index(0, column));
        grid->viewport()->repaint();
        worst = std::max(worst, step.nsecsElapsed());
        ++steps;
    }
    for (int day = 0; day < model->rowCount(); ++day) {
        QElapsedTimer step;
        step.start();
        grid->scrollTo(model->index(day, model->columnCount() - 1));
        grid->viewport()->repaint();
        worst = std::max(worst, step.nsecsElapsed());
        ++steps;
    }
    const double total = double(timer.nsecsElapsed()) / 1e6;
    out << "scroll: " << steps << " steps, " << total / steps << " ms per step (scroll + paint), "
        << "worst " << double(worst) / 1e6 << " ms; scroll ranges " << horizontal->maximum()
        << " x " << vertical->maximum() << Qt::endl;
    return 0;
}
