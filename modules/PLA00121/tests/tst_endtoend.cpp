// A whole import as a user makes it, from the dialog to the database: the
// origin chosen, every column ticked, the destination date typed, the
// import confirmed; then the destination menu, its diner totals, the
// server's audit and the log are read back. Runs on the engine that
// PLA_TEST_ENGINE names (SQLite or PostgreSQL).

#include "dialogfixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace pla00121::test;

namespace {

DemoEnvironment &environment() {
    return DemoEnvironment::instance();
}

const QString kConfirm =
    u"ATENÇÃO!! O sistema acrescentará as colunas selecionadas ao final do "
    u"cardápio atual. A operação não poderá ser desfeita. Confirma importação?"_s;
const QString kSeeLog =
    u"Exportação realizada, com observações. Deseja visualizar o log da integração?"_s;

// The destination: 0002/00001 in March 2024, filled from 0001/00001's
// February (29 days) from the 11th on, so the period is cut at the 31st:
// origin days 1 to 21 land on the 11th to the 31st.
const QString kOriginMonth = u"2024-02-01"_s;
const QString kDestinationMonth = u"2024-03-01"_s;
constexpr int kShiftDays = 39;
constexpr int kDaysCopied = 21;

QString menuKey(const QString &branch, const QString &month) {
    return u"CDFILIAL = '%1' AND CDSERVFILI = '00001' AND DTREFECNFMES = '%2'"_s.arg(branch, month);
}

// Columns of a menu in display order: sequence, dish type, option flag.
QList<QStringList> columnsOf(const QString &branch, const QString &month) {
    return environment().rows(
        u"SELECT NRSEQCNFMES, CDTIPOPRAT, IDOPCCNFMES FROM COLCNFMES WHERE "_s +
        menuKey(branch, month) + u" ORDER BY NRORDCNFMES"_s);
}

// Dish of each day of one column: day -> dish code.
QHash<QString, QString> daysOf(const QString &branch, const QString &month,
                               const QString &sequence) {
    QHash<QString, QString> days;
    const auto rows =
        environment().rows(u"SELECT DTDIA, CDPRATO FROM DIACNFMES WHERE "_s +
                           menuKey(branch, month) + u" AND NRSEQCNFMES = "_s + sequence);
    for (const QStringList &row : rows) {
        days.insert(row[0], row[1]);
    }
    return days;
}

QHash<QString, QString> dinersOf(const QString &branch) {
    QHash<QString, QString> diners;
    const auto rows = environment().rows(
        u"SELECT DTDIA, QTCOMENS FROM COMENSDIA WHERE CDFILIAL = '%1' AND CDSERVFILI = '00001'"_s
            .arg(branch));
    for (const QStringList &row : rows) {
        diners.insert(row[0], row[1]);
    }
    return diners;
}

QSet<QString> dishesOf(const QString &branch) {
    QSet<QString> dishes;
    const auto rows =
        environment().rows(u"SELECT CDPRATO FROM PRATO WHERE CDFILIAL = '%1'"_s.arg(branch));
    for (const QStringList &row : rows) {
        dishes.insert(row[0]);
    }
    return dishes;
}

QString shifted(const QString &isoDay, int days) {
    return QDate::fromString(isoDay, Qt::ISODate).addDays(days).toString(Qt::ISODate);
}

// The log rows of the dialog's dataset, in its order: code, day, dish.
QStringList logRows(const TfrmImpTP *form) {
    QStringList rows;
    const pla::TClientDataSet *log = form->cdsLogIntCard;
    const int code = log->FieldByName(u"IDNUMERRO"_s)->Index();
    const int day = log->FieldByName(u"DTCARDESTLOG"_s)->Index();
    const int dish = log->FieldByName(u"CDPRATLOG"_s)->Index();
    for (int row = 0; row < log->RecordCount(); ++row) {
        rows << log->valueAt(row, code).toString() + u' ' +
                    log->valueAt(row, day).value<pla::TDateTime>().toDate().toString(Qt::ISODate) +
                    u' ' + log->valueAt(row, dish).toString();
    }
    return rows;
}

// The dialog for 0002/00001 in March with 0001/00001's February chosen as
// origin, every column ticked and the 11th typed as destination start.
std::unique_ptr<OpenedDialog> prepareImport(bool copyDiners) {
    auto opened = openDialog(u"0002"_s, u"00001"_s, QDate(2024, 3, 10));
    TfrmImpTP *form = opened->form.get();
    typeOriginCodes(form, u"0001"_s, u"00001"_s);
    pressTab(form); // the month as proposed: February
    pressTab(form); // the whole month as period
    clickInto(form->dbgPadrao);
    QTest::keyClick(form->dbgPadrao, Qt::Key_Space, Qt::ControlModifier);
    if (!copyDiners) {
        QTest::mouseClick(form->chbCopComens, Qt::LeftButton, Qt::NoModifier,
                          QPoint(6, form->chbCopComens->height() / 2));
    }
    clickInto(form->depDataDest);
    typeText(form->depDataDest, u"11032024"_s);
    return opened;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { environment().resetData(); }

    void wholeImport_data();
    void wholeImport();
    void logViewerFromTheLogQuestion();
};

void TestEndToEnd::initTestCase() {
    if (!DemoEnvironment::unavailableReason().isEmpty()) {
        QSKIP(qPrintable(DemoEnvironment::unavailableReason()));
    }
    environment();
    auto &context = pla::fw::HostContext::instance();
    context.operatorCode = u"ADMIN"_s;
    context.singleBranch = false;
}

void TestEndToEnd::wholeImport_data() {
    QTest::addColumn<bool>("copyDiners");
    QTest::newRow("with the diner totals") << true;
    QTest::newRow("without the diner totals") << false;
}

void TestEndToEnd::wholeImport() {
    QFETCH(bool, copyDiners);

    const QList<QStringList> origin = columnsOf(u"0001"_s, kOriginMonth);
    const QList<QStringList> destinationBefore = columnsOf(u"0002"_s, kDestinationMonth);
    const QHash<QString, QString> dinersBefore = dinersOf(u"0002"_s);
    const QSet<QString> destinationDishes = dishesOf(u"0002"_s);
    QVERIFY(!origin.isEmpty());

    Boxes boxes;
    auto opened = prepareImport(copyDiners);
    TfrmImpTP *form = opened->form.get();
    boxes.clear();
    boxes.answer(pla::fw::ModalResult::Yes);
    boxes.answer(pla::fw::ModalResult::No); // no log viewer here
    QTest::mouseClick(form->sbtImportExport, Qt::LeftButton);
    QCOMPARE(boxes.texts, (QStringList{kConfirm, kSeeLog}));
    QCOMPARE(opened->importou, true);

    // The origin's columns appended in the origin's order, numbered on.
    const QList<QStringList> destination = columnsOf(u"0002"_s, kDestinationMonth);
    QCOMPARE(destination.size(), destinationBefore.size() + origin.size());
    QCOMPARE(destination.mid(0, destinationBefore.size()), destinationBefore);
    int lastSequence = 0;
    for (const QStringList &column : destinationBefore) {
        lastSequence = qMax(lastSequence, column[0].toInt());
    }

    // Each day's dish on the shifted day; a dish 0002 lacks leaves its day
    // empty and is logged.
    QStringList expectedLog;
    for (int i = 0; i < origin.size(); ++i) {
        const QStringList &added = destination.at(destinationBefore.size() + i);
        QCOMPARE(added[0].toInt(), lastSequence + i + 1);
        QCOMPARE(added.mid(1), origin.at(i).mid(1)); // dish type and option flag

        const QHash<QString, QString> originDays = daysOf(u"0001"_s, kOriginMonth, origin.at(i)[0]);
        QHash<QString, QString> expectedDays;
        for (auto it = originDays.cbegin(); it != originDays.cend(); ++it) {
            if (it.key() > u"2024-02-21"_s) {
                continue; // beyond the destination month
            }
            if (destinationDishes.contains(it.value())) {
                expectedDays.insert(shifted(it.key(), kShiftDays), it.value());
            } else {
                expectedLog << u"1 "_s + shifted(it.key(), kShiftDays) + u' ' + it.value();
            }
        }
        QCOMPARE(daysOf(u"0002"_s, kDestinationMonth, added[0]), expectedDays);
    }
    QVERIFY2(!expectedLog.isEmpty(), "the demo data should make 0002 lack a dish of 0001");

    // The log: a row per missing dish and day, then the renamed dishes.
    const QStringList log = logRows(form);
    QStringList missing = log.filter(QRegularExpression(u"^1 "_s));
    expectedLog.removeDuplicates();
    expectedLog.sort();
    QCOMPARE(missing, expectedLog);
    QVERIFY(!log.filter(QRegularExpression(u"^2 "_s)).isEmpty());
    QCOMPARE(log.first().left(1), u"1"_s); // index order: the code first

    // Diner totals of the 11th to the 31st, only when asked for.
    const QHash<QString, QString> origins = dinersOf(u"0001"_s);
    QHash<QString, QString> expectedDiners = dinersBefore;
    if (copyDiners) {
        for (int day = 0; day < kDaysCopied; ++day) {
            const QString from = QDate(2024, 2, 1).addDays(day).toString(Qt::ISODate);
            expectedDiners.insert(shifted(from, kShiftDays), origins.value(from));
        }
    }
    QCOMPARE(dinersOf(u"0002"_s), expectedDiners);

    // The server's audit of the import.
    const QStringList audit = environment()
                                  .rows(u"SELECT IDRESULTADO, CDOPERADOR, QTCOLUNAS, QTDIAS, "
                                        "QTOBSERV, IDCOPCOMENS, DTINIDEST, DTFINDEST FROM "
                                        "IMPORTLOG ORDER BY NRIMPORTLOG DESC"_s)
                                  .value(0);
    QCOMPARE(audit, (QStringList{u"S"_s, u"ADMIN"_s, QString::number(origin.size()),
                                 QString::number(kDaysCopied), QString::number(log.size()),
                                 copyDiners ? u"S"_s : u"N"_s, u"2024-03-11"_s, u"2024-03-31"_s}));
}

void TestEndToEnd::logViewerFromTheLogQuestion() {
    Boxes boxes;
    auto opened = prepareImport(true);
    TfrmImpTP *form = opened->form.get();
    boxes.clear();

    QString title;
    int shownRows = -1;
    ModalWatch viewer([&](QWidget *modal) {
        title = modal->windowTitle();
        // The viewer's grid: the view with the most rows.
        for (const QAbstractItemView *view : modal->findChildren<QAbstractItemView *>()) {
            if (view->model()) {
                shownRows = qMax(shownRows, view->model()->rowCount());
            }
        }
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    boxes.answer(pla::fw::ModalResult::Yes);
    boxes.answer(pla::fw::ModalResult::Yes);
    QTest::mouseClick(form->sbtImportExport, Qt::LeftButton);

    QCOMPARE(boxes.texts, (QStringList{kConfirm, kSeeLog}));
    QVERIFY(viewer.shown());
    QVERIFY2(title.startsWith(u"Log da Integração de Cardápios"_s), qPrintable(title));
    QCOMPARE(shownRows, form->cdsLogIntCard->RecordCount());
    QCOMPARE(opened->importou, true);
    // Back in the dialog, which stays open.
    QVERIFY(form->isVisible());
    QVERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == form);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
