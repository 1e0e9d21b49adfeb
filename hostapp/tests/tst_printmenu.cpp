// The printed month: the pages of a 31-day menu written as a PDF offscreen
// and read back with poppler's pdftotext and pdfinfo: the page size, the
// heading, the day columns repeated on every page, every dish column on
// exactly one page, in order, and the footer's numbering.

#include "menumodel.h"
#include "printmenu.h"

#include <core/dateformat.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QDate kMarch(2024, 3, 1);

// 31 days of columns dish types T01, T02 ..., a dish every day.
MenuData monthOf(int columns) {
    MenuData menu;
    menu.key = {u"0001"_s, u"00001"_s, kMarch};
    for (int column = 1; column <= columns; ++column) {
        menu.columns.append({column, column, u"T%1"_s.arg(column, 2, 10, QLatin1Char('0')),
                             u"Tipo %1"_s.arg(column), column % 7 == 0});
    }
    for (int day = 0; day < kMarch.daysInMonth(); ++day) {
        for (int column = 0; column < columns; ++column) {
            const int dish = (day * 7 + column) % 90 + 1;
            menu.cells.append(
                {u"P%1"_s.arg(dish, 4, 10, QLatin1Char('0')), u"Prato nº %1 à moda"_s.arg(dish)});
        }
        menu.diners.append(300 + day);
    }
    return menu;
}

QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestPrintMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pagesOfTheMonth_data();
    void pagesOfTheMonth();
    void unwritablePdfFails();

private:
    QTemporaryDir m_dir;
};

void TestPrintMenu::initTestCase() {
    QVERIFY(m_dir.isValid());
    pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void TestPrintMenu::pagesOfTheMonth_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("onePage");
    QTest::newRow("31 x 3, one page") << 3 << true;
    QTest::newRow("31 x 60, several pages") << 60 << false;
}

void TestPrintMenu::pagesOfTheMonth() {
    QFETCH(int, columns);
    QFETCH(bool, onePage);
    MenuModel model;
    model.setMenu(monthOf(columns));
    const MenuPrinter printer(model,
                              {u"0001 – Filial Centro"_s, u"00001 – Almoço"_s, u"Março de 2024"_s,
                               u"Maria Souza"_s, QDateTime(QDate(2024, 3, 9), QTime(10, 5))});
    const QString path = m_dir.filePath(u"month%1.pdf"_s.arg(columns));
    QVERIFY(printer.writePdf(path));

    const QString info = run(u"pdfinfo"_s, {path});
    QVERIFY2(info.contains(u"(A4)"_s), qPrintable(info));
    const QRegularExpressionMatch size =
        QRegularExpression(u"Page size:\\s+([0-9.]+) x ([0-9.]+) pts"_s).match(info);
    QVERIFY2(size.hasMatch(), qPrintable(info));
    QVERIFY2(size.captured(1).toDouble() > size.captured(2).toDouble(), "not landscape");

    QStringList pages = run(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, path, u"-"_s}).split(u'\f');
    pages.removeLast(); // after the last page's form feed
    const int count = int(pages.size());
    QVERIFY2(info.contains(QRegularExpression(u"Pages:\\s+%1\\n"_s.arg(count))), qPrintable(info));
    QCOMPARE(count == 1, onePage);

    QStringList seen;
    for (int page = 0; page < count; ++page) {
        const QString &text = pages.at(page);
        const QStringList expected{u"Cardápio de Março de 2024"_s,
                                   u"Filial 0001 – Filial Centro · Serviço 00001 – Almoço"_s,
                                   u"Data"_s,
                                   u"Dia"_s,
                                   u"Comensais"_s,
                                   u"01/03/2024"_s,
                                   u"sex"_s,
                                   u"31/03/2024"_s,
                                   u"330"_s,
                                   u"Impresso por Maria Souza em 09/03/2024 10:05"_s,
                                   u"página %1 de %2"_s.arg(page + 1).arg(count)};
        for (const QString &part : expected) {
            QVERIFY2(text.contains(part),
                     qPrintable(u"page %1 lacks \"%2\":\n%3"_s.arg(page + 1).arg(part, text)));
        }
        const QRegularExpression type(u"\\bT(\\d\\d)\\b"_s);
        for (auto match = type.globalMatch(text); match.hasNext();) {
            seen.append(match.next().captured(1));
        }
    }
    // Every dish column once, in the menu's order.
    QStringList all;
    for (int column = 1; column <= columns; ++column) {
        all.append(u"%1"_s.arg(column, 2, 10, QLatin1Char('0')));
    }
    QCOMPARE(seen, all);
}

void TestPrintMenu::unwritablePdfFails() {
    MenuModel model;
    model.setMenu(monthOf(2));
    const MenuPrinter printer(model, {});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"QPainter::begin"_s));
    QVERIFY(!printer.writePdf(m_dir.filePath(u"no/such/folder/month.pdf"_s)));
}

QTEST_MAIN(TestPrintMenu)
#include "tst_printmenu.moc"
