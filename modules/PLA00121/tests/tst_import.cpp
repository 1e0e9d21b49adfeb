// The first destination date and the import command, driven by real key
// and mouse events over the demo data and the real menu server. What the
// server received is read back from its audit table.

#include "dialogfixture.h"
#include "rpcrecorder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace pla00121::test;

namespace {

const QString kTooEarly = u"Data inicial destino deve ser maior que a data de processamento."_s;
const QString kConfirm =
    u"ATENÇÃO!! O sistema acrescentará as colunas selecionadas ao final do "
    u"cardápio atual. A operação não poderá ser desfeita. Confirma importação?"_s;
const QString kSuccess = u"A importação foi realizada com sucesso."_s;
const QString kSeeLog =
    u"Exportação realizada, com observações. Deseja visualizar o log da integração?"_s;
const QString kSameMenu = u"Cardápio de origem não pode ser igual ao cardápio de destino."_s;
const QString kNoMenu = u"Não há cardápio cadastrado para o mês informado."_s;
const QString kNoDate = u"Data inicial destino deve ser informada."_s;
const QString kNothingTicked = u"Não há tipo de prato marcado para ser importado."_s;
const QString kTickedFilter = u"IDMARCADO  = 'S'"_s;
const QString kViewerTitle = u"Log da Integração de Cardápios"_s;

QString outsidePeriod(const QString &from, const QString &to) {
    return u"Data informada fora do período permitido (%1 a %2)."_s.arg(from, to);
}

QString noDayOpen(const QString &processed, int leadDays) {
    return u"Não há dia deste cardápio aberto para importação: a filial 0001 foi processada em "
           "%1 e a antecedência é de %2 dia(s)."_s.arg(processed)
               .arg(leadDays);
}

DemoEnvironment &environment() {
    return DemoEnvironment::instance();
}

// ExportaCardapio calls the server has logged since the test began.
int g_importCallsBefore = 0;
int importCalls() {
    return environment().serverCalls(u"ExportaCardapio"_s) - g_importCallsBefore;
}

void setProcessing(const QString &branch, QDate date, int leadDays) {
    environment().exec(u"UPDATE FILIAL SET DTPROCFILI = '%1' WHERE CDFILIAL = '%2'"_s.arg(
        date.toString(Qt::ISODate), branch));
    environment().exec(u"UPDATE PARAMETRO SET QTDIASANTEC = %1"_s.arg(leadDays));
}

// The tick column over the rows in the dataset's order ("NSN...").
QString ticks(const TfrmImpTP *form) {
    QString values;
    const pla::TClientDataSet *data = form->cdsCardOrigem;
    if (!data->Active()) {
        return values;
    }
    const int index = data->FieldByName(u"IDMARCADO"_s)->Index();
    for (int row = 0; row < data->RecordCount(); ++row) {
        values += data->valueAt(row, index).toString();
    }
    return values;
}

// Everything the user has entered, to compare before and after a command.
QStringList inputs(const TfrmImpTP *form) {
    return {form->medCdFilial->Text(),
            form->medCdServico->Text(),
            form->depCardOrig->Text(),
            form->depDataIni->Text(),
            form->depDataFin->Text(),
            form->depDataDest->Text(),
            form->chbCopComens->isChecked() ? u"marcado"_s : u"desmarcado"_s,
            ticks(form)};
}

void clickTickCell(pla::fw::TDBGrid *grid, int row) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->cellRect(row, 0).center());
}

void tickRows(TfrmImpTP *form, const QList<int> &rows) {
    for (int row : rows) {
        clickTickCell(form->dbgPadrao, row);
        QTest::keyClick(form->dbgPadrao, Qt::Key_Space);
    }
}

// The origin as the user sets it: the month (as proposed, or typed), the
// period (the whole month, or typed), then a click into the grid, which
// leaves the origin panel and loads the menu.
void chooseOrigin(TfrmImpTP *form, const QString &month = {}, const QString &from = {},
                  const QString &to = {}) {
    clickInto(form->depCardOrig);
    if (!month.isEmpty()) {
        retypeText(form->depCardOrig, month);
    }
    pressTab(form);
    if (!from.isEmpty()) {
        retypeText(form->depDataIni, from);
    }
    pressTab(form);
    if (!to.isEmpty()) {
        retypeText(form->depDataFin, to);
    }
    clickInto(form->dbgPadrao);
}

void typeDestination(TfrmImpTP *form, const QString &date) {
    clickInto(form->depDataDest);
    retypeText(form->depDataDest, date);
}

void pressImport(TfrmImpTP *form) {
    QTest::mouseClick(form->sbtImportExport, Qt::LeftButton);
}

// The newest audit row of the server: what ExportaCardapio received.
struct AuditRow {
    QString originBranch, originService, originStart, originEnd;
    QString destinationBranch, destinationService, destinationStart, destinationEnd;
    QString columns, copyDiners, operatorCode, outcome;
};

AuditRow lastAudit() {
    const QList<QStringList> found = environment().rows(
        u"SELECT CDFILORIG, CDSERVORIG, DTINIORIG, DTFINORIG, CDFILDEST, CDSERVDEST, DTINIDEST, "
        "DTFINDEST, DSCOLUNAS, IDCOPCOMENS, CDOPERADOR, IDRESULTADO FROM IMPORTLOG "
        "ORDER BY NRIMPORTLOG DESC"_s);
    if (found.isEmpty()) {
        return {};
    }
    const QStringList &r = found.first();
    return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11]};
}

int auditRows() {
    return environment().value(u"SELECT COUNT(*) FROM IMPORTLOG"_s).toInt();
}

// The captions the busy animation showed while the server worked: the
// server call runs a local event loop, in which this timer looks.
class BusyDuringCall {
public:
    BusyDuringCall() {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const QString caption = pla::fw::busyIndicatorCaption();
            if (pla::fw::isBusyIndicatorVisible() && !m_captions.contains(caption)) {
                m_captions << caption;
            }
        });
        m_timer.start(1);
    }
    const QStringList &captions() const { return m_captions; }

private:
    QTimer m_timer;
    QStringList m_captions;
};

// The dialog for 0001/00001 in March 2024 with February's menu loaded.
std::unique_ptr<OpenedDialog> openWithFebruary() {
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    chooseOrigin(opened->form.get());
    return opened;
}

// The dialog with February loaded, three columns ticked, March 14 as the
// first destination day and the import command given (the boxes cleared
// just before it).
std::unique_ptr<OpenedDialog> importThreeFebruaryColumns(Boxes &boxes) {
    auto opened = openWithFebruary();
    TfrmImpTP *form = opened->form.get();
    tickRows(form, {4, 0, 3});
    typeDestination(form, u"14/03/2024"_s);
    boxes.clear();
    pressImport(form);
    return opened;
}

} // namespace

class TestImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { environment(); }
    void init();
    void cleanup();

    // The first destination date.
    void destinationDateRule_data();
    void destinationDateRule();
    void weekdayOfTheDestinationDate_data();
    void weekdayOfTheDestinationDate();

    // The import command.
    void checksComeBeforeTheConfirmation_data();
    void checksComeBeforeTheConfirmation();
    void importSendsTheTickedColumnsAndThePeriod_data();
    void importSendsTheTickedColumnsAndThePeriod();
    void importSendsThirteenArgumentsInOrder_data();
    void importSendsThirteenArgumentsInOrder();
    void answeringNoSendsNothing_data();
    void answeringNoSendsNothing();
    void failedCallKeepsEverything_data();
    void failedCallKeepsEverything();
    void logQuestion_data();
    void logQuestion();
    void secondImportReplacesTheLog();
    void answerLostAfterTheCommitImportsOnce();
    void sameImportConfirmedAgainAfterALostAnswerKeepsItsKey();
    void importThatNeverReachedTheServerIsSaidNotDone();
    void hostCodesAreTakenAsTheOriginFieldsHoldThem_data();
    void hostCodesAreTakenAsTheOriginFieldsHoldThem();
    void unreadableLogStillSaysTheImportWasDone();
};

void TestImport::init() {
    environment().startServer();
    environment().resetData();
    auto &context = pla::fw::HostContext::instance();
    context.singleBranch = false;
    context.operatorCode = u"ADMIN"_s;
    context.modulesDir = qEnvironmentVariable("PLA_BINARY_DIR") + u"/modules"_s;
    g_importCallsBefore = environment().serverCalls(u"ExportaCardapio"_s);
}

void TestImport::cleanup() {
    environment().startServer();
}

void TestImport::destinationDateRule_data() {
    QTest::addColumn<QDate>("processing");
    QTest::addColumn<int>("leadDays");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: the date passes

    const QDate d(2024, 3, 9);
    const QString march = outsidePeriod(u"01/03/2024"_s, u"31/03/2024"_s);
    QTest::newRow("lead 2: D + 2 is too early") << d << 2 << u"11/03/2024"_s << kTooEarly;
    QTest::newRow("lead 2: D + 3 passes") << d << 2 << u"12/03/2024"_s << QString();
    QTest::newRow("lead 0: D itself is too early") << d << 0 << u"09/03/2024"_s << kTooEarly;
    QTest::newRow("lead 0: D + 1 passes") << d << 0 << u"10/03/2024"_s << QString();
    QTest::newRow("lead -3: D - 3 is too early") << d << -3 << u"06/03/2024"_s << kTooEarly;
    QTest::newRow("lead -3: D - 2 passes") << d << -3 << u"07/03/2024"_s << QString();
    QTest::newRow("too early and outside the month: the first test only")
        << d << 2 << u"28/02/2024"_s << kTooEarly;
    QTest::newRow("next month: the period open in the destination month")
        << d << 2 << u"01/04/2024"_s << outsidePeriod(u"12/03/2024"_s, u"31/03/2024"_s);
    QTest::newRow("first permitted day the month's last")
        << QDate(2024, 3, 28) << 2 << u"01/04/2024"_s
        << outsidePeriod(u"31/03/2024"_s, u"31/03/2024"_s);
    // Past the month's end no day of it is open: no period is offered.
    QTest::newRow("first permitted day in the next month: no day open, a day after")
        << QDate(2024, 3, 30) << 2 << u"05/04/2024"_s << noDayOpen(u"30/03/2024"_s, 2);
    QTest::newRow("first permitted day in the next month: no day open, a day in it")
        << QDate(2024, 3, 30) << 2 << u"15/03/2024"_s << noDayOpen(u"30/03/2024"_s, 2);
    QTest::newRow("last day of the month closed by lead 0")
        << QDate(2024, 3, 31) << 0 << u"31/03/2024"_s << noDayOpen(u"31/03/2024"_s, 0);
    QTest::newRow("first permitted day in an earlier month: the whole month")
        << QDate(2024, 1, 20) << 2 << u"01/04/2024"_s << march;
    QTest::newRow("first permitted day in March a year later: no day open")
        << QDate(2025, 3, 6) << 2 << u"10/03/2025"_s << noDayOpen(u"06/03/2025"_s, 2);
    QTest::newRow("first permitted day in March a year earlier: the whole month")
        << QDate(2023, 3, 6) << 2 << u"01/04/2024"_s << march;
    QTest::newRow("empty passes") << d << 2 << QString() << QString();
    QTest::newRow("no date") << d << 2 << u"31/02/2024"_s << u"Data inválida: \"31/02/2024\"."_s;
}

void TestImport::destinationDateRule() {
    QFETCH(QDate, processing);
    QFETCH(int, leadDays);
    QFETCH(QString, typed);
    QFETCH(QString, message);

    setProcessing(u"0001"_s, processing, leadDays);
    Boxes boxes;
    auto opened = openWithFebruary();
    TfrmImpTP *form = opened->form.get();
    typeDestination(form, typed);
    const QString shown = form->depDataDest->Text();
    boxes.clear();

    QWidget *reached = pressTab(form);
    if (message.isEmpty()) {
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
        QCOMPARE(reached, form->chbCopComens);
    } else {
        QCOMPARE(boxes.texts, QStringList{message});
        QCOMPARE(reached, form->depDataDest);
    }
    QCOMPARE(form->depDataDest->Text(), shown); // kept as typed
    QCOMPARE(importCalls(), 0);
}

void TestImport::weekdayOfTheDestinationDate_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("weekday");
    QTest::newRow("a Tuesday") << u"12/03/2024"_s << u"ter"_s;
    QTest::newRow("a Sunday") << u"31/03/2024"_s << u"dom"_s;
    QTest::newRow("cleared") << QString() << QString();
    QTest::newRow("incomplete") << u"12/03"_s << QString();
}

void TestImport::weekdayOfTheDestinationDate() {
    QFETCH(QString, typed);
    QFETCH(QString, weekday);

    Boxes boxes;
    auto opened = openWithFebruary();
    TfrmImpTP *form = opened->form.get();
    typeDestination(form, u"15/03/2024"_s);
    QCOMPARE(form->edtDataDest->text(), u"sex"_s);

    // Entering the edit from the keyboard selects the whole date, which
    // typing then replaces.
    QCOMPARE(pressTab(form), form->chbCopComens);
    QCOMPARE(pressTab(form, true), form->depDataDest);
    QCOMPARE(form->depDataDest->selectedText(), u"15/03/2024"_s);
    if (typed.isEmpty()) {
        QTest::keyClick(form->depDataDest, Qt::Key_Backspace);
    } else {
        typeText(form->depDataDest, QString(typed).remove(u'/'));
    }
    QCOMPARE(form->edtDataDest->text(), weekday);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
}

void TestImport::checksComeBeforeTheConfirmation_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus"); // object name of the control that has it after

    QTest::newRow("origin month as the destination's, part of the month")
        << u"same menu"_s << kSameMenu << u"depDataDest"_s;
    QTest::newRow("origin menu closed by a change of the month")
        << u"closed menu"_s << kNoMenu << u"depCardOrig"_s;
    QTest::newRow("no destination date") << u"no date"_s << kNoDate << u"depDataDest"_s;
    QTest::newRow("destination date too early") << u"early"_s << kTooEarly << u"depDataDest"_s;
    QTest::newRow("nothing ticked") << u"nothing ticked"_s << kNothingTicked << u"depDataDest"_s;
    // Only the origin's re-check sees it: every field was left long before.
    QTest::newRow("origin branch rescinded after the menu loaded")
        << u"rescinded"_s << u"Filial com contrato rescindido."_s << u"medCdFilial"_s;
}

void TestImport::checksComeBeforeTheConfirmation() {
    QFETCH(QString, situation);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    if (situation == u"same menu"_s) {
        // The host's menu date is the 10th: the months are what count.
        chooseOrigin(form, u"01/03/2024"_s, u"05/03/2024"_s, u"08/03/2024"_s);
    } else {
        chooseOrigin(form);
    }
    if (situation != u"nothing ticked"_s) {
        tickRows(form, {1, 2});
    }
    typeDestination(form, situation == u"no date"_s ? QString()
                          : situation == u"early"_s ? u"11/03/2024"_s
                                                    : u"12/03/2024"_s);
    if (situation == u"closed menu"_s) {
        // Another day of the same month closes the loaded menu; the import
        // is pressed before the panel is left again.
        clickInto(form->depCardOrig);
        retypeText(form->depCardOrig, u"15/02/2024"_s);
        QVERIFY(!form->cdsCardOrigem->Active());
    }
    if (situation == u"no date"_s) {
        clickInto(form->dbgPadrao);
    }
    if (situation == u"rescinded"_s) {
        environment().exec(u"UPDATE FILIAL SET IDRESCFILI = 'S' WHERE CDFILIAL = '0001'"_s);
    }
    const QStringList before = inputs(form);
    const int row = form->cdsCardOrigem->Active() ? form->cdsCardOrigem->RecNo() : -1;
    boxes.clear();

    pressImport(form);
    QCOMPARE(boxes.texts, QStringList{message});
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(importCalls(), 0);
    QCOMPARE(opened->importou, false);
    QCOMPARE(inputs(form), before);
    if (form->cdsCardOrigem->Active()) {
        // Every row still shown; the selection pass puts the first current.
        QVERIFY(!form->cdsCardOrigem->Filtered());
        QCOMPARE(form->cdsCardOrigem->RecordCount(), 8);
        QCOMPARE(form->cdsCardOrigem->RecNo(), situation == u"nothing ticked"_s ? 0 : row);
        QCOMPARE(form->dbgPadrao->currentIndex().row(), form->cdsCardOrigem->RecNo());
        QVERIFY(!form->cdsCardOrigem->ControlsDisabled());
    }
}

void TestImport::importSendsTheTickedColumnsAndThePeriod_data() {
    QTest::addColumn<QDate>("menuDate");
    // month, period start, period end (empty: as proposed), service (none: 00001)
    QTest::addColumn<QStringList>("origin");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<bool>("extraColumn");
    QTest::addColumn<bool>("copyDiners");
    QTest::addColumn<QString>("destinationStart");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QStringList>("sent"); // origin start, end, destination start, end

    // February's lunch columns hold the sequence numbers 1, 2, 3, 8, 4, 5,
    // 6, 7 in display order.
    const QStringList february{QString(), QString(), QString()};
    QTest::newRow("three columns in display order, the end cut at the month's end")
        << kToday << february << QList<int>{4, 0, 3} << false << true << u"12/03/2024"_s
        << u"001_008_004_"_s
        << QStringList{u"2024-02-01"_s, u"2024-02-29"_s, u"2024-03-12"_s, u"2024-03-31"_s};
    QTest::newRow("sequence numbers 1, 4 and 12")
        << kToday << february << QList<int>{0, 4, 8} << true << true << u"12/03/2024"_s
        << u"001_004_012_"_s
        << QStringList{u"2024-02-01"_s, u"2024-02-29"_s, u"2024-03-12"_s, u"2024-03-31"_s};
    QTest::newRow("10th to 20th onto the 25th of a 30-day month")
        << QDate(2024, 4, 15) << QStringList{QString(), u"10/03/2024"_s, u"20/03/2024"_s}
        << QList<int>{1} << false << true << u"25/04/2024"_s << u"002_"_s
        << QStringList{u"2024-03-10"_s, u"2024-03-20"_s, u"2024-04-25"_s, u"2024-04-30"_s};
    QTest::newRow("one day, diners not copied")
        << QDate(2024, 4, 15) << QStringList{QString(), u"10/03/2024"_s, u"10/03/2024"_s}
        << QList<int>{7} << false << false << u"25/04/2024"_s << u"007_"_s
        << QStringList{u"2024-03-10"_s, u"2024-03-10"_s, u"2024-04-25"_s, u"2024-04-25"_s};
    // Not the same menu: the service differs.
    QTest::newRow("another service of the same branch and month")
        << kToday << QStringList{u"01/03/2024"_s, QString(), QString(), u"00002"_s} << QList<int>{4}
        << false << true << u"12/03/2024"_s << u"006_"_s
        << QStringList{u"2024-03-01"_s, u"2024-03-31"_s, u"2024-03-12"_s, u"2024-03-31"_s};
}

void TestImport::importSendsTheTickedColumnsAndThePeriod() {
    QFETCH(QDate, menuDate);
    QFETCH(QStringList, origin);
    QFETCH(QList<int>, rows);
    QFETCH(bool, extraColumn);
    QFETCH(bool, copyDiners);
    QFETCH(QString, destinationStart);
    QFETCH(QString, columns);
    QFETCH(QStringList, sent);

    if (extraColumn) {
        // A column added last to February's menu, numbered 12.
        environment().exec(
            u"INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, "
            "NRORDCNFMES, CDTIPOPRAT, IDOPCCNFMES) VALUES ('0001', '00001', '2024-02-01', 12, 99, "
            "'08', 'N')"_s);
    }
    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, menuDate);
    TfrmImpTP *form = opened->form.get();
    const QString originService = origin.value(3, u"00001"_s);
    if (originService != u"00001"_s) {
        typeOriginCodes(form, u"0001"_s, originService);
    }
    chooseOrigin(form, origin[0], origin[1], origin[2]);
    tickRows(form, rows);
    if (!copyDiners) {
        form->chbCopComens->setFocus();
        QTest::keyClick(form->chbCopComens, Qt::Key_Space);
    }
    typeDestination(form, destinationStart);
    const QStringList before = inputs(form);
    boxes.clear();

    BusyDuringCall busy;
    pressImport(form);
    QCOMPARE(boxes.texts, (QStringList{kConfirm, kSuccess}));
    QCOMPARE(busy.captions(), QStringList{u"Processando..."_s}); // kind 1, as the menu load
    QVERIFY(!pla::fw::isBusyIndicatorVisible());
    QCOMPARE(opened->importou, true);
    QCOMPARE(importCalls(), 1);

    const AuditRow audit = lastAudit();
    QCOMPARE(audit.outcome, u"S"_s);
    QCOMPARE(audit.columns, columns);
    QCOMPARE((QStringList{audit.originStart, audit.originEnd, audit.destinationStart,
                          audit.destinationEnd}),
             sent);
    QCOMPARE((QStringList{audit.originBranch, audit.originService, audit.destinationBranch,
                          audit.destinationService, audit.operatorCode}),
             (QStringList{u"0001"_s, originService, u"0001"_s, u"00001"_s, u"ADMIN"_s}));
    QCOMPARE(audit.copyDiners, copyDiners ? u"S"_s : u"N"_s);

    // The dialog stays open as it was, the rows unfiltered on the first.
    QVERIFY(form->isVisible());
    QCOMPARE(inputs(form), before);
    QVERIFY(!form->cdsCardOrigem->Filtered());
    QCOMPARE(form->cdsCardOrigem->Filter(), kTickedFilter);
    QCOMPARE(form->cdsCardOrigem->RecNo(), 0);
    QVERIFY(!form->cdsCardOrigem->ControlsDisabled());
    QVERIFY(form->cdsLogIntCard->IsEmpty());
}

void TestImport::importSendsThirteenArgumentsInOrder_data() {
    QTest::addColumn<QString>("operatorCode");
    QTest::addColumn<bool>("singleBranch");
    QTest::newRow("ADMIN, every branch") << u"ADMIN"_s << false;
    QTest::newRow("MARIA, inside one branch") << u"MARIA"_s << true;
}

void TestImport::importSendsThirteenArgumentsInOrder() {
    QFETCH(QString, operatorCode);
    QFETCH(bool, singleBranch);

    auto &context = pla::fw::HostContext::instance();
    context.operatorCode = operatorCode;
    context.singleBranch = singleBranch;
    RpcRecorder recorder(environment().port());
    ServerPortRedirect redirect(recorder.port());
    Boxes boxes;
    const auto opened = importThreeFebruaryColumns(boxes);
    QCOMPARE(boxes.texts, (QStringList{kConfirm, kSuccess}));

    const QList<QJsonArray> sent = recorder.calls(u"ExportaCardapio"_s);
    QCOMPARE(sent.size(), 1);
    const QJsonArray expected{u"0001"_s,         u"00001"_s, u"2024-02-01"_s, u"2024-02-29"_s,
                              u"0001"_s,         u"00001"_s, u"2024-03-14"_s, u"2024-03-31"_s,
                              u"001_008_004_"_s, u"S"_s,     u"N"_s,          operatorCode,
                              singleBranch};
    QCOMPARE(sent.first(), expected);
}

void TestImport::answeringNoSendsNothing_data() {
    QTest::addColumn<bool>("byShortcut");
    QTest::newRow("the button") << false;
    QTest::newRow("Ctrl+I") << true;
}

void TestImport::answeringNoSendsNothing() {
    QFETCH(bool, byShortcut);

    Boxes boxes;
    auto opened = openWithFebruary();
    TfrmImpTP *form = opened->form.get();
    tickRows(form, {2, 5});
    typeDestination(form, u"12/03/2024"_s);
    clickTickCell(form->dbgPadrao, 6);
    const QStringList before = inputs(form);
    const int audits = auditRows();
    boxes.clear();

    boxes.answer(pla::fw::ModalResult::No);
    if (byShortcut) {
        QTest::keyClick(form->dbgPadrao, Qt::Key_I, Qt::ControlModifier);
    } else {
        pressImport(form);
    }
    QCOMPARE(boxes.texts, QStringList{kConfirm});
    QCOMPARE(importCalls(), 0);
    QCOMPARE(auditRows(), audits);
    QCOMPARE(opened->importou, false);
    QVERIFY(!pla::fw::isBusyIndicatorVisible());
    QCOMPARE(inputs(form), before);
    QVERIFY(!form->cdsCardOrigem->Filtered());
    QCOMPARE(form->cdsCardOrigem->RecNo(), 0);
    QCOMPARE(QApplication::focusWidget(), form->dbgPadrao);
}

void TestImport::failedCallKeepsEverything_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("the server refuses")
        << u"refused"_s << u"A coluna 004 não existe no cardápio de origem de 02/2024."_s;
    QTest::newRow("the server is down") << u"down"_s << u"127.0.0.1"_s;
}

void TestImport::failedCallKeepsEverything() {
    QFETCH(QString, failure);
    QFETCH(QString, message);

    Boxes boxes;
    auto opened = openWithFebruary();
    TfrmImpTP *form = opened->form.get();
    tickRows(form, {1, 4});
    typeDestination(form, u"12/03/2024"_s);
    const QStringList before = inputs(form);
    if (failure == u"refused"_s) {
        // The column disappears from the origin menu after it was loaded.
        environment().exec(u"DELETE FROM DIACNFMES WHERE CDFILIAL = '0001' AND CDSERVFILI = "
                           "'00001' AND DTREFECNFMES = '2024-02-01' AND NRSEQCNFMES = 4"_s);
        environment().exec(u"DELETE FROM COLCNFMES WHERE CDFILIAL = '0001' AND CDSERVFILI = "
                           "'00001' AND DTREFECNFMES = '2024-02-01' AND NRSEQCNFMES = 4"_s);
    } else {
        environment().killServer();
    }
    boxes.clear();

    pressImport(form);
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts.first(), kConfirm);
    QVERIFY2(boxes.texts.last().contains(message), qPrintable(boxes.texts.last()));
    QVERIFY(!pla::fw::isBusyIndicatorVisible());
    QCOMPARE(opened->importou, false);
    QVERIFY(form->isVisible());
    QCOMPARE(inputs(form), before);
    QVERIFY(!form->cdsLogIntCard->Active());
}

void TestImport::logQuestion_data() {
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("viewerInstalled");
    QTest::addColumn<QString>("viewerTitle"); // empty: no viewer shown
    QTest::addColumn<QString>("error");

    // The viewer missing first: once loaded, a module stays loaded.
    QTest::newRow("Yes, viewer missing: the import is said to be done")
        << true << false << QString()
        << u"A importação foi realizada, mas o log da integração não pôde ser exibido: "
           u"Módulo da tela PLA06100 não encontrado em"_s;
    QTest::newRow("No: no viewer") << false << true << QString() << QString();
    QTest::newRow("Yes: the viewer") << true << true << kViewerTitle << QString();
}

void TestImport::logQuestion() {
    QFETCH(bool, answerYes);
    QFETCH(bool, viewerInstalled);
    QFETCH(QString, viewerTitle);
    QFETCH(QString, error);

    QTemporaryDir noModules;
    if (!viewerInstalled) {
        pla::fw::HostContext::instance().modulesDir = noModules.path();
    }
    Boxes boxes;
    // Branch 0002 lacks some of 0001's dishes and names others otherwise.
    auto opened = openDialog(u"0002"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    typeOriginCodes(form, u"0001"_s, u"00001"_s);
    chooseOrigin(form);
    QTest::keyClick(form->dbgPadrao, Qt::Key_Space, Qt::ControlModifier); // every row
    typeDestination(form, u"11/03/2024"_s);
    boxes.clear();

    // What the viewer made of the array it was given: the log (its rows),
    // the origin and destination branches, and "just imported".
    QString shownTitle;
    QStringList shownHeader;
    int shownRows = -1;
    ModalWatch viewer([&](QWidget *modal) {
        shownTitle = modal->windowTitle();
        for (const QString &name : {u"lblSituacao"_s, u"lblOrigem"_s, u"lblDestino"_s}) {
            const auto *label = modal->findChild<QLabel *>(name);
            shownHeader << (label ? label->text() : QString());
        }
        if (const auto *grid = modal->findChild<QAbstractItemView *>(u"dbgLog"_s)) {
            shownRows = grid->model()->rowCount();
        }
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    boxes.answer(pla::fw::ModalResult::Yes);
    boxes.answer(answerYes ? pla::fw::ModalResult::Yes : pla::fw::ModalResult::No);
    pressImport(form);

    QStringList expected{kConfirm, kSeeLog};
    if (!error.isEmpty()) {
        QCOMPARE(boxes.texts.size(), 3);
        QVERIFY2(boxes.texts.last().startsWith(error), qPrintable(boxes.texts.last()));
        boxes.texts.removeLast();
    }
    QCOMPARE(boxes.texts, expected);
    QCOMPARE(shownTitle.startsWith(kViewerTitle), !viewerTitle.isEmpty());
    if (!viewerTitle.isEmpty()) {
        QCOMPARE(shownHeader.size(), 3);
        QCOMPARE(shownHeader.at(0), u"Importação concluída agora, com observações."_s);
        QVERIFY2(shownHeader.at(1).startsWith(u"0001 - "_s), qPrintable(shownHeader.at(1)));
        QVERIFY2(shownHeader.at(2).startsWith(u"0002 - "_s), qPrintable(shownHeader.at(2)));
        QCOMPARE(shownRows, form->cdsLogIntCard->RecordCount());
    }
    QCOMPARE(opened->importou, true);
    QVERIFY(!form->cdsLogIntCard->IsEmpty());
    QCOMPARE(lastAudit().outcome, u"S"_s);
    QVERIFY(form->isVisible());
}

void TestImport::secondImportReplacesTheLog() {
    Boxes boxes;
    auto opened = openDialog(u"0002"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    typeOriginCodes(form, u"0001"_s, u"00001"_s);
    chooseOrigin(form);
    QTest::keyClick(form->dbgPadrao, Qt::Key_Space, Qt::ControlModifier);
    typeDestination(form, u"11/03/2024"_s);
    boxes.answer(pla::fw::ModalResult::Yes);
    boxes.answer(pla::fw::ModalResult::No);
    pressImport(form);
    QCOMPARE(boxes.texts, (QStringList{kConfirm, kSeeLog}));
    QVERIFY(!form->cdsLogIntCard->IsEmpty());
    QCOMPARE(opened->importou, true);

    // Then from 0002's own February: every dish is known, no log.
    typeOriginCodes(form, u"0002"_s, u"00001"_s);
    chooseOrigin(form);
    tickRows(form, {0});
    boxes.clear();
    pressImport(form);
    QCOMPARE(boxes.texts, (QStringList{kConfirm, kSuccess}));
    QVERIFY(form->cdsLogIntCard->Active());
    QVERIFY(form->cdsLogIntCard->IsEmpty());
    QCOMPARE(opened->importou, true);
    QCOMPARE(importCalls(), 2);
}

// The server commits the import and is killed before its answer reaches the
// dialog; for a moment nothing answers at its address, then another server
// on the same database does. The dialog's client sends the import again
// under the same key and gets the first run's answer: the columns are there
// once, and the user is told it worked.
void TestImport::answerLostAfterTheCommitImportsOnce() {
    const QString program = qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-appserver"_s;
    const QString database = environment().databaseTarget();
    auto first = std::make_unique<pla::test::MenuServerProcess>(program, database);
    auto second = std::make_unique<pla::test::MenuServerProcess>(program, database);
    RpcRecorder recorder(first->port());
    bool lost = false;
    recorder.loseNextAnswerTo(u"ExportaCardapio"_s, [&] {
        first->kill();
        lost = true;
        recorder.setTargetPort(second->port());
        recorder.refuseConnectionsFor(300);
    });
    ServerPortRedirect redirect(recorder.port());
    const QString columnsSql = u"SELECT COUNT(*) FROM COLCNFMES WHERE CDFILIAL = '0001' AND "
                               "CDSERVFILI = '00001' AND DTREFECNFMES = '2024-03-01'"_s;
    const int columnsBefore = environment().value(columnsSql).toInt();
    const int auditsBefore = auditRows();

    Boxes boxes;
    auto opened = importThreeFebruaryColumns(boxes);
    TfrmImpTP *form = opened->form.get();

    QVERIFY(lost);
    QCOMPARE(boxes.texts, (QStringList{kConfirm, kSuccess}));
    QCOMPARE(opened->importou, true);
    QCOMPARE(environment().value(columnsSql).toInt(), columnsBefore + 3);
    QCOMPARE(auditRows(), auditsBefore + 1);

    QList<RpcRecorder::Call> sent;
    for (const RpcRecorder::Call &call : recorder.calls()) {
        if (call.method == u"ExportaCardapio"_s) {
            sent << call;
        }
    }
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(1).params, sent.at(0).params);
    QCOMPARE(sent.at(0).idempotencyKey.size(), 36);
    QCOMPARE(sent.at(1).idempotencyKey, sent.at(0).idempotencyKey);
    QCOMPARE(environment().value(u"SELECT CDCHAVEIDEMP FROM IMPORTLOG WHERE IDRESULTADO = 'S'"_s),
             sent.at(0).idempotencyKey);
    const QStringList secondLog = second->takeLines();
    QVERIFY2(secondLog.filter(u"answered again for its Idempotency-Key"_s).size() == 1,
             qPrintable(secondLog.join(u'\n')));

    // The next import is another one.
    boxes.clear();
    pressImport(form);
    QCOMPARE(boxes.texts, (QStringList{kConfirm, kSuccess}));
    QCOMPARE(environment().value(columnsSql).toInt(), columnsBefore + 6);
    const QList<QJsonArray> all = recorder.calls(u"ExportaCardapio"_s);
    QCOMPARE(all.size(), 3);
    QVERIFY(recorder.calls().last().idempotencyKey != sent.at(0).idempotencyKey);
}

// Nothing answers at the server's address for longer than the client's one
// retry: the user is told the import may have been done. Confirming the
// same import again, once the server is back, sends the same key: the
// columns are not imported twice.
void TestImport::sameImportConfirmedAgainAfterALostAnswerKeepsItsKey() {
    RpcRecorder recorder(environment().port());
    recorder.loseNextAnswerTo(u"ExportaCardapio"_s, [&] {
        environment().killServer();
        recorder.refuseConnectionsFor(1500);
    });
    ServerPortRedirect redirect(recorder.port());
    const QString columnsSql = u"SELECT COUNT(*) FROM COLCNFMES WHERE CDFILIAL = '0001' AND "
                               "CDSERVFILI = '00001' AND DTREFECNFMES = '2024-03-01'"_s;
    const int columnsBefore = environment().value(columnsSql).toInt();

    Boxes boxes;
    auto opened = importThreeFebruaryColumns(boxes);
    TfrmImpTP *form = opened->form.get();
    QCOMPARE(boxes.texts.size(), 2);
    QVERIFY2(boxes.texts.last().contains(u"conexão recusada. A importação pode ter sido realizada "
                                         "antes da falha: confira o cardápio de destino, ou "
                                         "confirme de novo esta mesma importação, que não será "
                                         "repetida."_s),
             qPrintable(boxes.texts.last()));
    QCOMPARE(opened->importou, false);
    QCOMPARE(environment().value(columnsSql).toInt(), columnsBefore + 3);

    QTRY_VERIFY_WITH_TIMEOUT(recorder.acceptsConnections(), 5000);

    // Confirmed again while nothing answers at all: the first send may
    // still have imported, so the user is not told otherwise.
    recorder.refuseConnections();
    recorder.closeClientConnections();
    QTRY_COMPARE(recorder.openConnections(), 0);
    boxes.clear();
    pressImport(form);
    QCOMPARE(boxes.texts.size(), 2);
    QVERIFY2(boxes.texts.last().contains(u"conexão recusada. A importação pode ter sido realizada "
                                         "antes da falha"_s),
             qPrintable(boxes.texts.last()));
    QCOMPARE(opened->importou, false);
    recorder.acceptConnections();

    environment().startServer();
    recorder.setTargetPort(environment().port());
    boxes.clear();
    pressImport(form);
    QCOMPARE(boxes.texts, (QStringList{kConfirm, kSuccess}));
    QCOMPARE(opened->importou, true);
    QCOMPARE(environment().value(columnsSql).toInt(), columnsBefore + 3);
    QList<QString> keys;
    for (const RpcRecorder::Call &call : recorder.calls()) {
        if (call.method == u"ExportaCardapio"_s) {
            keys << call.idempotencyKey;
        }
    }
    QCOMPARE(keys.size(), 2); // the refused confirmation reached no server
    QCOMPARE(keys.at(1), keys.at(0));
}

// The server goes away between the dialog's last call and the import, and
// nothing listens at its address on the first try nor on the retry: no
// byte of the import reached a server, and the user is told it was not
// done.
void TestImport::importThatNeverReachedTheServerIsSaidNotDone() {
    RpcRecorder recorder(environment().port());
    ServerPortRedirect redirect(recorder.port());
    Boxes boxes;
    auto opened = openWithFebruary();
    TfrmImpTP *form = opened->form.get();
    tickRows(form, {4, 0, 3});
    typeDestination(form, u"14/03/2024"_s);
    const int audits = auditRows();
    recorder.refuseConnections();
    recorder.closeClientConnections();
    QTRY_COMPARE(recorder.openConnections(), 0);
    boxes.clear();

    pressImport(form);
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts.last(),
             u"Não foi possível conectar ao servidor de aplicação em "
             "http://127.0.0.1:%1/Pla00121.rdmImpTP: conexão recusada. A importação não foi "
             "realizada: o pedido não chegou ao servidor. Quando a conexão voltar, confirme a "
             "importação de novo."_s.arg(recorder.port()));
    QCOMPARE(opened->importou, false);
    QCOMPARE(importCalls(), 0);
    QCOMPARE(auditRows(), audits);
    QVERIFY(!pla::fw::isBusyIndicatorVisible());
}

void TestImport::hostCodesAreTakenAsTheOriginFieldsHoldThem_data() {
    QTest::addColumn<QString>("originMonth"); // empty: as proposed, February
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("February: imported into 0001/00001")
        << QString() << QStringList{kConfirm, kSuccess};
    QTest::newRow("March: the same menu as 0001/00001")
        << u"01/03/2024"_s << QStringList{kSameMenu};
}

// The host names the menu "1" / "1", a form the origin fields accept for
// 0001 / 00001: the dialog works on that menu as if named in full.
void TestImport::hostCodesAreTakenAsTheOriginFieldsHoldThem() {
    QFETCH(QString, originMonth);
    QFETCH(QStringList, messages);

    Boxes boxes;
    auto opened = openDialog(u"1"_s, u"1"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    QCOMPARE(form->medCdFilial->Text(), u"0001"_s);
    QCOMPARE(form->medCdServico->Text(), u"00001"_s);
    chooseOrigin(form, originMonth);
    tickRows(form, {1});
    typeDestination(form, u"12/03/2024"_s);
    // Leaving the date applies the rule with the branch's processing date.
    QCOMPARE(pressTab(form), form->chbCopComens);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));

    pressImport(form);
    QCOMPARE(boxes.texts, messages);
    if (messages.size() > 1) {
        const AuditRow audit = lastAudit();
        QCOMPARE((QStringList{audit.destinationBranch, audit.destinationService, audit.outcome}),
                 (QStringList{u"0001"_s, u"00001"_s, u"S"_s}));
    } else {
        QCOMPARE(importCalls(), 0);
    }
}

// The import is done but its log packet does not fit the log dataset (a
// server of another version, here one field fewer): the user is told the
// import was done, not only that a packet was bad, and so is the host.
void TestImport::unreadableLogStillSaysTheImportWasDone() {
    RpcRecorder recorder(environment().port());
    recorder.rewriteNextAnswerTo(u"ExportaCardapio"_s, [](const QByteArray &body) {
        QJsonObject response = QJsonDocument::fromJson(body).object();
        QJsonObject packet = response.value("result"_L1).toObject();
        QJsonArray fields = packet.value("fields"_L1).toArray();
        qsizetype dropped = -1;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (fields.at(i).toObject().value("name"_L1) == u"NMPRATDEST"_s) {
                dropped = i;
            }
        }
        fields.removeAt(dropped);
        QJsonArray rows;
        for (const QJsonValue &row : packet.value("rows"_L1).toArray()) {
            QJsonArray cells = row.toArray();
            cells.removeAt(dropped);
            rows << cells;
        }
        packet.insert("fields"_L1, fields);
        packet.insert("rows"_L1, rows);
        response.insert("result"_L1, packet);
        return QJsonDocument(response).toJson(QJsonDocument::Compact);
    });
    ServerPortRedirect redirect(recorder.port());
    Boxes boxes;
    auto opened = openDialog(u"0002"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    typeOriginCodes(form, u"0001"_s, u"00001"_s);
    chooseOrigin(form);
    QTest::keyClick(form->dbgPadrao, Qt::Key_Space, Qt::ControlModifier); // every row
    typeDestination(form, u"11/03/2024"_s);
    boxes.clear();

    pressImport(form);
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts.first(), kConfirm);
    QCOMPARE(boxes.texts.last(), u"A importação foi realizada, mas o log da integração não pôde "
                                 "ser lido: Pacote de dados sem o campo NMPRATDEST"_s);
    QCOMPARE(opened->importou, true);
    QCOMPARE(lastAudit().outcome, u"S"_s);
    QCOMPARE(importCalls(), 1);
    QVERIFY(!pla::fw::isBusyIndicatorVisible());
    QVERIFY(form->isVisible());
}

QTEST_MAIN(TestImport)
#include "tst_import.moc"
