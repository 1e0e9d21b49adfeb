// Loading the origin menu when the focus leaves the origin panel, and the
// dish-type grid it fills (ticks by mouse and keyboard, pictures), over the
// demo data and the real menu server.

#include "dialogfixture.h"
#include "rpcrecorder.h"

#include <QApplication>
#include <QHeaderView>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace pla00121::test;

namespace {

// Compared letter for letter with the text of the box the dialog shows, so a change of wording in
// the dialog has to be repeated here.
const QString kNoMenu = u"Não há cardápio cadastrado para o mês informado."_s;
const QString kTick = u"IDMARCADO"_s;
// Like kTick this is a dataset field name, and the tests also pass either one to IndiceCol to find
// the grid column bound to that field.
const QString kOption = u"IDOPCCNFMES"_s;
// openWithMenu checks the loaded menu against this count, and kRows - 1, the last row, is where
// the current record is expected after an action that sets all rows.
constexpr int kRows = 8; // the lunch layout of the demo data

// The tests take this count before the step under test and compare the difference afterwards, so
// requests made by earlier steps or earlier tests don't matter.
int menuRequests() {
    return DemoEnvironment::instance().serverCalls(u"GetCardOrigem"_s);
}

// The arguments of each origin menu request that went through the recorder,
// as JSON text: ["0001","00001","2024-02-01"].
QStringList sentMenuRequests(const RpcRecorder &recorder) {
    QStringList sent;
    for (const QJsonArray &params : recorder.calls(u"GetCardOrigem"_s)) {
        // Compact output has no spaces or line breaks, which is what lets the text match the
        // string menuRequest builds, character for character.
        sent << QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
    }
    return sent;
}

// The arguments the dialog sends for a menu: branch, service and the first
// day of the origin month.
QString menuRequest(const QString &branch, const QString &service, const QString &firstDay) {
    return uR"(["%1","%2","%3"])"_s.arg(branch, service, firstDay);
}

// The values of a field over the rows, in the dataset's order, one
// character each ("_" for an empty value).
QString column(const TfrmImpTP *form, const QString &field) {
    QString values;
    const pla::TClientDataSet *data = form->cdsCardOrigem;
    // A closed dataset gives an empty string, which can't be confused with rows holding empty
    // values: eight of those give "________".
    if (!data->Active()) {
        return values;
    }
    const int index = data->FieldByName(field)->Index();
    for (int row = 0; row < data->RecordCount(); ++row) {
        // Read by row number and not through the current record, since callers check RecNo after
        // calling this. The position in the result is the row number, so the helper suits only
        // fields with values of at most one character; a longer one would shift the rows behind
        // it.
        const QString value = data->valueAt(row, index).toString().trimmed();
        values += value.isEmpty() ? u"_"_s : value;
    }
    return values;
}

// The texts the grid shows in one of its columns, top to bottom.
QStringList gridTexts(const pla::fw::TDBGrid *grid, int gridColumn) {
    // Goes through the grid's model and not the dataset, so the comparison covers the display text
    // of the cells.
    QStringList texts;
    const QAbstractItemModel *model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        texts << model->index(row, gridColumn).data().toString();
    }
    return texts;
}

// Writes through the dataset, with no mouse or key event reaching the grid. It leaves the written
// row as the current record, so a test that depends on the current row has to move afterwards.
void setField(TfrmImpTP *form, int row, const QString &field, const QString &value) {
    form->cdsCardOrigem->MoveTo(row);
    form->cdsCardOrigem->Edit();
    form->cdsCardOrigem->FieldByName(field)->SetAsString(value);
    form->cdsCardOrigem->Post();
}

// Takes the notation column() returns, with "_" written as an empty value: "SN_" sets row 0 to S,
// row 1 to N and empties row 2. The last row written stays current.
void setTicks(TfrmImpTP *form, const QString &ticks) {
    for (int row = 0; row < ticks.size(); ++row) {
        setField(form, row, kTick, ticks.at(row) == u'_' ? QString() : QString(ticks.at(row)));
    }
}

// The rectangle is in viewport coordinates, which is why the mouse events built from this point go
// to grid->viewport() and not to the grid.
QPoint cellCentre(const pla::fw::TDBGrid *grid, int row, int gridColumn) {
    return grid->cellRect(row, gridColumn).center();
}

void clickCell(pla::fw::TDBGrid *grid, int row, int gridColumn) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      cellCentre(grid, row, gridColumn));
}

void clickTitle(pla::fw::TDBGrid *grid, int gridColumn) {
    QHeaderView *header = grid->horizontalHeader();
    // The viewport position already takes horizontal scrolling into account. Half the section's
    // width keeps the click away from its edges, where a header may take it for a resize.
    const QPoint at(header->sectionViewportPosition(gridColumn) +
                        header->sectionSize(gridColumn) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// The caption of every busy animation shown while it lives.
class BusyWatch : public QObject {
public:
    // The filter sits on the application, so it sees the Show event of each window without knowing
    // the indicator's widget. Tests create the watch just before the step they examine, to leave
    // out whatever was shown while the dialog opened.
    BusyWatch() { qApp->installEventFilter(this); }
    ~BusyWatch() override { qApp->removeEventFilter(this); }
    QStringList captions;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // isWidgetType() has to come before the cast, because the filter also receives events of
        // objects that aren't widgets. A different window shown while the indicator is still up
        // adds another caption, so a list with one entry also tells that no such window appeared.
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow() && pla::fw::isBusyIndicatorVisible())
            captions << pla::fw::busyIndicatorCaption();
        // False passes the event on; true would swallow it and the window would not be shown
        // properly.
        return false;
    }
};

const QString kWorking = u"Processando..."_s;

// The dialog for 0001/00001 with February's menu loaded the user's way:
// the month left (the whole month as period), then a click into the grid.
std::unique_ptr<OpenedDialog> openWithMenu() {
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    // Entering the month field and leaving it with Tab is what fills the period. Without that the
    // exit by the click into the grid is refused for a missing start date and no menu is loaded.
    clickInto(form->depCardOrig);
    pressTab(form);
    clickInto(form->dbgPadrao);
    // Only a warning, because QVERIFY and QCOMPARE return without a value and so can't be used in
    // a function that returns the dialog. The calling test goes on and fails at its own
    // comparisons, with this line in the log as the reason.
    if (!form->cdsCardOrigem->Active() || form->cdsCardOrigem->RecordCount() != kRows) {
        qWarning("the February menu did not load");
    }
    return opened;
}

} // namespace

class TestSelection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { DemoEnvironment::instance(); }
    void init();
    void cleanup();

    // Loading the origin menu.
    void panelExitLoadsTheOriginMenu_data();
    void panelExitLoadsTheOriginMenu();
    void reloadsOnlyAfterAnOriginChange_data();
    void reloadsOnlyAfterAnOriginChange();
    void monthWithoutMenuIsRefusedEveryTime();
    void refusedOriginAsksNothing_data();
    void refusedOriginAsksNothing();
    void serverFailureLeavesTheMenuAsItWas_data();
    void serverFailureLeavesTheMenuAsItWas();

    // The grid.
    void doubleClickTogglesOnlyTheTickColumn_data();
    void doubleClickTogglesOnlyTheTickColumn();
    void spaceKeys_data();
    void spaceKeys();
    void tickTitleSetsAllRowsAfterTheFirst_data();
    void tickTitleSetsAllRowsAfterTheFirst();
    void nothingHappensWithoutRows_data();
    void nothingHappensWithoutRows();
    void tickColumnIsFoundByItsField();
    void picturesTakeTheCellBackground_data();
    void picturesTakeTheCellBackground();
};

// Qt Test runs this before each data row, not just once per test function. The context is shared
// by the whole process, so an operator set by one row would otherwise still be in force in the
// next.
void TestSelection::init() {
    auto &context = pla::fw::HostContext::instance();
    context.singleBranch = false;
    context.operatorCode = u"ADMIN"_s;
}

// Runs even when a comparison has failed and the test returned early, which may leave the server
// killed or another operator set. It mostly finds the server still running, so startServer has to
// accept that.
void TestSelection::cleanup() {
    init();
    DemoEnvironment::instance().startServer();
}

void TestSelection::panelExitLoadsTheOriginMenu_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QList<int>>("sequences");
    QTest::addColumn<QString>("firstDay"); // of the origin month, as sent

    // Rows in the menu's column order; a column added later keeps its
    // higher sequence number (8 at the fourth place).
    const QStringList lunchCodes{u"01"_s, u"02"_s, u"03"_s, u"03"_s,
                                 u"04"_s, u"05"_s, u"06"_s, u"07"_s};
    const QStringList lunchNames{u"Arroz"_s,           u"Feijão"_s,    u"Prato principal"_s,
                                 u"Prato principal"_s, u"Guarnição"_s, u"Salada"_s,
                                 u"Sobremesa"_s,       u"Suco"_s};
    // The second "Prato principal" stands at row 3 with sequence 8, and it is also the one row
    // whose option is S: position 3 of "NNNSNNNN". A load sorted by sequence number would put it
    // last and fail both comparisons.
    const QList<int> lunchSequences{1, 2, 3, 8, 4, 5, 6, 7};
    QTest::newRow("lunch, month as proposed (the 10th)")
        << u"00001"_s << QString() << lunchCodes << lunchNames << u"NNNSNNNN"_s << lunchSequences
        << u"2024-02-01"_s;
    QTest::newRow("lunch, another day of the month: the same menu")
        << u"00001"_s << u"29/02/2024"_s << lunchCodes << lunchNames << u"NNNSNNNN"_s
        << lunchSequences << u"2024-02-01"_s;
    // Another set of codes, and a gap in the sequence numbers (4, then 6), so numbers made up from
    // the row position would not pass.
    QTest::newRow("dinner") << u"00002"_s << QString()
                            << QStringList{u"09"_s, u"03"_s, u"08"_s, u"05"_s, u"06"_s}
                            << QStringList{u"Sopa"_s, u"Prato principal"_s, u"Vegetariano"_s,
                                           u"Salada"_s, u"Sobremesa"_s}
                            << u"NNSNN"_s << QList<int>{1, 2, 3, 4, 6} << u"2024-02-01"_s;
}

void TestSelection::panelExitLoadsTheOriginMenu() {
    QFETCH(QString, service);
    QFETCH(QString, month);
    QFETCH(QStringList, codes);
    QFETCH(QStringList, names);
    QFETCH(QString, options);
    QFETCH(QList<int>, sequences);
    QFETCH(QString, firstDay);

    Boxes boxes;
    // The recorder stands between the dialog and the real server: it is given the server's port,
    // and the redirect then points to the recorder's own. Both exist before the dialog opens.
    // Locals are destroyed in reverse order, so the dialog goes first and the redirect never
    // outlives the recorder.
    RpcRecorder recorder(DemoEnvironment::instance().port());
    ServerPortRedirect redirect(recorder.port());
    auto opened = openDialog(u"0001"_s, service, kToday);
    TfrmImpTP *form = opened->form.get();
    // Taken once the dialog is open, so only requests caused by the walk through the fields count.
    const int asked = menuRequests();
    QCOMPARE(pressTab(form), form->medCdServico);
    QCOMPARE(pressTab(form), form->depCardOrig);
    if (!month.isEmpty()) {
        retypeText(form->depCardOrig, month);
    }
    QCOMPARE(pressTab(form), form->depDataIni);
    QCOMPARE(pressTab(form), form->depDataFin);
    // Moving between the fields of the origin panel loads nothing. The next Tab goes from the end
    // date to depDataDest, outside the panel, and that is the exit that loads.
    QVERIFY(!form->cdsCardOrigem->Active());

    BusyWatch busy;
    QCOMPARE(pressTab(form), form->depDataDest);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QCOMPARE(menuRequests(), asked + 1);
    // The month's first day, whatever day of it the user gave.
    QCOMPARE(sentMenuRequests(recorder), QStringList{menuRequest(u"0001"_s, service, firstDay)});
    QCOMPARE(busy.captions, QStringList{kWorking});
    // The caption list tells that the indicator was shown, this line that it is gone again by the
    // time the focus has moved.
    QVERIFY(!pla::fw::isBusyIndicatorVisible());
    QCOMPARE(gridTexts(form->dbgPadrao, 1), codes);
    QCOMPARE(gridTexts(form->dbgPadrao, 2), names);
    QCOMPARE(column(form, kOption), options);
    // A fresh menu comes up with N in each row, an explicit value and not an empty one, which
    // column() would show as "_".
    QCOMPARE(column(form, kTick), QString(codes.size(), u'N'));
    QList<int> loadedSequences;
    const int sequenceField = form->cdsCardOrigem->FieldByName(u"NRSEQCNFMES"_s)->Index();
    for (int row = 0; row < form->cdsCardOrigem->RecordCount(); ++row) {
        loadedSequences << form->cdsCardOrigem->valueAt(row, sequenceField).toInt();
    }
    QCOMPARE(loadedSequences, sequences);
    // RecNo counts from 0 here, so the first row is current after loading.
    QCOMPARE(form->cdsCardOrigem->RecNo(), 0);
}

// The ticks serve as a marker: a menu that wasn't loaded again keeps the two set by hand
// ("NSNNNNNS"), a reloaded one shows only N. Dinner has five rows, hence the shorter "NNNNN".
void TestSelection::reloadsOnlyAfterAnOriginChange_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<QStringList>("sent"); // the reload's arguments

    QTest::newRow("nothing changed")
        << u"depDataFin"_s << QString() << 0 << u"NSNNNNNS"_s << QStringList();
    QTest::newRow("period narrowed")
        << u"depDataIni"_s << u"05/02/2024"_s << 0 << u"NSNNNNNS"_s << QStringList();
    QTest::newRow("another service")
        << u"medCdServico"_s << u"00002"_s << 1 << u"NNNNN"_s
        << QStringList{menuRequest(u"0001"_s, u"00002"_s, u"2024-02-01"_s)};
    QTest::newRow("another month")
        << u"depCardOrig"_s << u"15/03/2024"_s << 1 << u"NNNNNNNN"_s
        << QStringList{menuRequest(u"0001"_s, u"00001"_s, u"2024-03-01"_s)};
    // The arguments are the same as for the first load, since both dates give 2024-02-01, yet a
    // request is expected: a new date counts as a change even within the same month, and the ticks
    // are lost.
    QTest::newRow("another day of the month")
        << u"depCardOrig"_s << u"20/02/2024"_s << 1 << u"NNNNNNNN"_s
        << QStringList{menuRequest(u"0001"_s, u"00001"_s, u"2024-02-01"_s)};
}

void TestSelection::reloadsOnlyAfterAnOriginChange() {
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(int, requests);
    QFETCH(QString, ticks);
    QFETCH(QStringList, sent);

    Boxes boxes;
    RpcRecorder recorder(DemoEnvironment::instance().port());
    ServerPortRedirect redirect(recorder.port());
    auto opened = openWithMenu();
    TfrmImpTP *form = opened->form.get();
    pla::fw::TDBGrid *grid = form->dbgPadrao;
    // Rows 1 and 7 go from N to S, which gives positions 1 and 7 of the string compared below.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(grid, 1, 0));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(grid, 7, 0));
    QCOMPARE(column(form, kTick), u"NSNNNNNS"_s);
    // openWithMenu has already made one request. Both the server's count and the recorder's list
    // are therefore given a new starting point, so that only the second exit is measured.
    const int asked = menuRequests();
    recorder.clear();

    // The data rows name the field by its object name. findChild gives null for an unknown name or
    // a widget that isn't a QLineEdit, so it is checked before use.
    auto *target = form->findChild<QLineEdit *>(edit);
    QVERIFY(target);
    // Clicking the field brings the focus back into the origin panel, and the later click into the
    // grid leaves it once more. Without this return there would be no second exit to test, not
    // even for the row where nothing is typed.
    clickInto(target);
    if (!typed.isEmpty()) {
        retypeText(target, typed);
    }
    clickInto(grid);

    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QCOMPARE(QApplication::focusWidget(), grid);
    QCOMPARE(menuRequests(), asked + requests);
    QCOMPARE(sentMenuRequests(recorder), sent);
    QCOMPARE(column(form, kTick), ticks);
}

void TestSelection::monthWithoutMenuIsRefusedEveryTime() {
    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    clickInto(form->depCardOrig);
    retypeText(form->depCardOrig, u"15/01/2024"_s);
    QCOMPARE(pressTab(form), form->depDataIni);
    QCOMPARE(pressTab(form), form->depDataFin);
    const int asked = menuRequests();
    BusyWatch busy;

    // The second round shows that an empty answer isn't remembered as a loaded menu: the same exit
    // asks the server again and shows the box again. Boxes and captions pile up over the rounds,
    // so each list is compared with one entry per attempt.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The refused move keeps the focus on the control left.
        QCOMPARE(pressTab(form), form->depDataFin);
        QCOMPARE(boxes.texts, QStringList(attempt, kNoMenu));
        QCOMPARE(busy.captions, QStringList(attempt, kWorking));
        QVERIFY(!pla::fw::isBusyIndicatorVisible());
        QCOMPARE(menuRequests(), asked + attempt);
        // The empty answer leaves the dataset open with no rows, a state different from never
        // loaded. The tests on server failure and on an empty grid bring it about in the same way.
        QVERIFY(form->cdsCardOrigem->Active());
        QVERIFY(form->cdsCardOrigem->IsEmpty());
        QCOMPARE(form->dbgPadrao->model()->rowCount(), 0);
        // The month's whole text is left selected although the focus stays on the end date.
        QCOMPARE(form->depCardOrig->selectedText(), u"15/01/2024"_s);
    }
}

// Each row breaks a single condition and names the field that should have the focus afterwards.
// The start date is the first day of the period, whose end the test sets ten days later: 1 March
// gives 1 to 11 March, outside February, while 1 February gives 1 to 11 February, inside it.
void TestSelection::refusedOriginAsksNothing_data() {
    QTest::addColumn<QString>("operatorCode");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    QTest::newRow("empty service") << u"ADMIN"_s << QString() << QDate(2024, 2, 1)
                                   << u"Serviço deve ser informado."_s << u"medCdServico"_s;
    QTest::newRow("branch refused")
        << u"JOAO"_s << u"00001"_s << QDate(2024, 2, 1)
        << u"Operador sem permissão de acesso à filial."_s << u"medCdFilial"_s;
    QTest::newRow("period outside the month")
        << u"ADMIN"_s << u"00001"_s << QDate(2024, 3, 1)
        << u"Data informada fora do período permitido (01/02/2024 a 29/02/2024)."_s
        << u"depDataIni"_s;
}

void TestSelection::refusedOriginAsksNothing() {
    QFETCH(QString, operatorCode);
    QFETCH(QString, service);
    QFETCH(QDate, start);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    Boxes boxes;
    auto opened = openDialog(u"0001"_s, service, kToday);
    TfrmImpTP *form = opened->form.get();
    // Going straight to the end date skips leaving the month field, so the dialog doesn't fill the
    // period itself and the dates set next are the ones it checks.
    clickInto(form->depDataFin);
    form->depDataIni->SetDate(pla::TDateTime::fromDate(start));
    form->depDataFin->SetDate(pla::TDateTime::fromDate(start.addDays(10)));
    // Switched only once the dialog is open, so that it is the exit from the panel that meets the
    // other operator. cleanup() puts the usual one back.
    pla::fw::HostContext::instance().operatorCode = operatorCode;
    const int asked = menuRequests();

    BusyWatch busy;
    QCOMPARE(pressTab(form)->objectName(), focus);
    QCOMPARE(boxes.texts, QStringList{message});
    // No caption and no new request together mean the refusal comes before the load begins, not
    // from an answer of the server.
    QCOMPARE(busy.captions, QStringList());
    QCOMPARE(menuRequests(), asked);
    QVERIFY(!form->cdsCardOrigem->Active());
}

// The month decides the state before the failure and the outcome after the restart: February has a
// menu, so the dataset is still closed and later gets kRows rows; January has none, so it is open
// and empty both before and after.
void TestSelection::serverFailureLeavesTheMenuAsItWas_data() {
    QTest::addColumn<QString>("month");
    QTest::addColumn<bool>("openBefore");

    QTest::newRow("closed") << u"10/02/2024"_s << false;
    QTest::newRow("open without rows") << u"15/01/2024"_s << true;
}

void TestSelection::serverFailureLeavesTheMenuAsItWas() {
    QFETCH(QString, month);
    QFETCH(bool, openBefore);

    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    clickInto(form->depCardOrig);
    retypeText(form->depCardOrig, month);
    pressTab(form);
    QCOMPARE(pressTab(form), form->depDataFin);
    if (openBefore) {
        QCOMPARE(pressTab(form), form->depDataFin); // no menu that month
        QCOMPARE(boxes.texts, QStringList{kNoMenu});
        boxes.clear();
    }
    // Makes sure the intended starting state was reached, as the comparison after the failure
    // would mean nothing without it.
    QCOMPARE(form->cdsCardOrigem->Active(), openBefore);

    DemoEnvironment::instance().killServer();
    BusyWatch busy;
    QCOMPARE(pressTab(form), form->depDataFin);
    QCOMPARE(boxes.texts.size(), 1);
    // The message is only searched for the server's address and port, since the rest of its
    // wording depends on the kind of connection error.
    const QString address = u"127.0.0.1:%1"_s.arg(DemoEnvironment::instance().port());
    QVERIFY2(boxes.last().contains(address), qPrintable(boxes.last()));
    QCOMPARE(busy.captions, QStringList{kWorking});
    QVERIFY(!pla::fw::isBusyIndicatorVisible());
    QCOMPARE(form->cdsCardOrigem->Active(), openBefore);
    // Reads as "if it was open before, it is still empty"; IsEmpty() is not called on a closed
    // dataset.
    QVERIFY(!openBefore || form->cdsCardOrigem->IsEmpty());
    QCOMPARE(form->depCardOrig->selectedText(), month);

    // Once the server is back the same exit asks again.
    DemoEnvironment::instance().startServer();
    boxes.clear();
    // The failed attempt must not count as a load of this origin. If it did, this exit would pass
    // without a request and the February row would find no rows.
    pressTab(form);
    QCOMPARE(boxes.texts, openBefore ? QStringList{kNoMenu} : QStringList());
    QCOMPARE(form->cdsCardOrigem->RecordCount(), openBefore ? 0 : kRows);
}

// Only an exact S turns into N; anything else, be it empty, X or a lower-case s, becomes S. Grid
// columns 1 to 3 are code, name and option, where the value has to stay as it was.
void TestSelection::doubleClickTogglesOnlyTheTickColumn_data() {
    QTest::addColumn<int>("gridColumn");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("tick: S to N") << 0 << u"S"_s << u"N"_s;
    QTest::newRow("tick: N to S") << 0 << u"N"_s << u"S"_s;
    QTest::newRow("tick: empty to S") << 0 << QString() << u"S"_s;
    QTest::newRow("tick: other value to S") << 0 << u"X"_s << u"S"_s;
    QTest::newRow("tick: lower-case s to S") << 0 << u"s"_s << u"S"_s;
    QTest::newRow("code cell: nothing") << 1 << u"S"_s << u"S"_s;
    QTest::newRow("name cell: nothing") << 2 << u"N"_s << u"N"_s;
    QTest::newRow("option cell: nothing") << 3 << u"S"_s << u"S"_s;
}

void TestSelection::doubleClickTogglesOnlyTheTickColumn() {
    QFETCH(int, gridColumn);
    QFETCH(QString, before);
    QFETCH(QString, after);

    Boxes boxes;
    auto opened = openWithMenu();
    TfrmImpTP *form = opened->form.get();
    setField(form, 2, kTick, before);
    // setField has left row 2 current. Moving to row 0 first means that RecNo 2 after the double
    // click can only come from the click itself.
    form->cdsCardOrigem->MoveTo(0);

    QTest::mouseDClick(form->dbgPadrao->viewport(), Qt::LeftButton, Qt::NoModifier,
                       cellCentre(form->dbgPadrao, 2, gridColumn));
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QCOMPARE(form->cdsCardOrigem->FieldByName(kTick)->AsString().trimmed(), after);
    QCOMPARE(form->cdsCardOrigem->RecNo(), 2);
    // Taking out the character at position 2 leaves the seven rows that weren't clicked, so one
    // string serves for all values of the clicked row.
    QCOMPARE(column(form, kTick).remove(2, 1), u"NNNNNNN"_s); // the other rows untouched
}

// Plain Space works on the current row and only in the tick column. Ctrl+Space ticks all rows
// whatever the column and ends on the last one, row 7. With Shift, Alt or Ctrl+Shift the key does
// nothing, so the modifiers have to match exactly.
void TestSelection::spaceKeys_data() {
    QTest::addColumn<int>("gridColumn");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<int>("currentRow");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("Space in the tick column") << 0 << none << u"NNSNNNNN"_s << 2;
    QTest::newRow("Space in the name column") << 2 << none << u"NNNNNNNN"_s << 2;
    QTest::newRow("Shift+Space") << 0 << Qt::KeyboardModifiers(Qt::ShiftModifier) << u"NNNNNNNN"_s
                                 << 2;
    QTest::newRow("Alt+Space") << 0 << Qt::KeyboardModifiers(Qt::AltModifier) << u"NNNNNNNN"_s << 2;
    QTest::newRow("Ctrl+Shift+Space")
        << 0 << (Qt::ControlModifier | Qt::ShiftModifier) << u"NNNNNNNN"_s << 2;
    QTest::newRow("Ctrl+Space in the tick column")
        << 0 << Qt::KeyboardModifiers(Qt::ControlModifier) << u"SSSSSSSS"_s << kRows - 1;
    QTest::newRow("Ctrl+Space in the option column")
        << 3 << Qt::KeyboardModifiers(Qt::ControlModifier) << u"SSSSSSSS"_s << kRows - 1;
}

void TestSelection::spaceKeys() {
    QFETCH(int, gridColumn);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, ticks);
    QFETCH(int, currentRow);

    Boxes boxes;
    auto opened = openWithMenu();
    TfrmImpTP *form = opened->form.get();
    // A single click selects the cell without changing its tick, so all rows still hold N when the
    // key is pressed.
    clickCell(form->dbgPadrao, 2, gridColumn);
    QCOMPARE(form->dbgPadrao->SelectedIndex(), gridColumn);

    QTest::keyClick(form->dbgPadrao, Qt::Key_Space, modifiers);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QCOMPARE(column(form, kTick), ticks);
    QCOMPARE(form->cdsCardOrigem->RecNo(), currentRow);
    // The dataset's current record and the grid's current index are checked separately, as the two
    // have to stay in step after the rows were walked through.
    QCOMPARE(form->dbgPadrao->currentIndex().row(), currentRow);
}

// The first row alone decides: S there sets all rows to N, anything else sets them all to S.
// "NSNX_SNN" starts with N and so becomes "SSSSSSSS", whatever the mixed values behind it. The
// current record ends on the last row, while a click on another title leaves it on row 2.
void TestSelection::tickTitleSetsAllRowsAfterTheFirst_data() {
    QTest::addColumn<int>("gridColumn");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("currentRow");

    QTest::newRow("first ticked: all unticked") << 0 << u"SNSNNSN_"_s << u"NNNNNNNN"_s << kRows - 1;
    QTest::newRow("first unticked: all ticked") << 0 << u"NSNX_SNN"_s << u"SSSSSSSS"_s << kRows - 1;
    QTest::newRow("first empty: all ticked") << 0 << u"_SSSSSSS"_s << u"SSSSSSSS"_s << kRows - 1;
    QTest::newRow("Código title: nothing") << 1 << u"SNSNNSNN"_s << u"SNSNNSNN"_s << 2;
    QTest::newRow("Nome title: nothing") << 2 << u"NSNNNNNN"_s << u"NSNNNNNN"_s << 2;
    QTest::newRow("Opção title: nothing") << 3 << u"SNNNNNNS"_s << u"SNNNNNNS"_s << 2;
}

void TestSelection::tickTitleSetsAllRowsAfterTheFirst() {
    QFETCH(int, gridColumn);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, currentRow);

    Boxes boxes;
    auto opened = openWithMenu();
    TfrmImpTP *form = opened->form.get();
    setTicks(form, before);
    // setTicks stops on the last row, which is also where the tick title is expected to end. Going
    // to row 2 first makes that move visible, and for the other titles shows that the row isn't
    // touched.
    clickCell(form->dbgPadrao, 2, 2);
    const QStringList names = gridTexts(form->dbgPadrao, 2);

    clickTitle(form->dbgPadrao, gridColumn);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QCOMPARE(column(form, kTick), after);
    QCOMPARE(form->cdsCardOrigem->RecNo(), currentRow);
    QCOMPARE(form->dbgPadrao->currentIndex().row(), currentRow);
    QCOMPARE(gridTexts(form->dbgPadrao, 2), names); // no sorting either
}

void TestSelection::nothingHappensWithoutRows_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("focus");

    // Keys and the double click are sent to the grid itself, so that the
    // focus stays in the origin panel. A title click focuses the grid, which
    // leaves the panel: that exit's own refusal is all that may be told.
    const QStringList keys{u"double click"_s, u"Space"_s, u"Ctrl+Space"_s};
    for (const QString &action : keys) {
        // The name is built in a temporary string, which is enough because Qt Test copies the
        // row's name.
        QTest::newRow(qPrintable(u"closed, "_s + action))
            << false << action << QStringList() << u"depDataFin"_s;
        QTest::newRow(qPrintable(u"open without rows, "_s + action))
            << true << action << QStringList() << u"depDataFin"_s;
    }
    // The period is still empty here, so the exit is refused before the server is asked and the
    // focus goes to the start date. In the row below the period is filled, and the exit asks for
    // January's menu again.
    QTest::newRow("closed, tick title")
        << false << u"tick title"_s << QStringList{u"Data inicial deve ser informada."_s}
        << u"depDataIni"_s;
    QTest::newRow("open without rows, tick title")
        << true << u"tick title"_s << QStringList{kNoMenu} << u"depDataFin"_s;
}

void TestSelection::nothingHappensWithoutRows() {
    QFETCH(bool, open);
    QFETCH(QString, action);
    QFETCH(QStringList, messages);
    QFETCH(QString, focus);

    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    if (open) {
        // The three Tabs go from the month to the start date, on to the end date and then out of
        // the panel. The third is refused, which leaves the focus on the end date and the dataset
        // open and empty.
        clickInto(form->depCardOrig);
        retypeText(form->depCardOrig, u"15/01/2024"_s);
        pressTab(form);
        pressTab(form);
        pressTab(form); // refused: no menu in January
        QCOMPARE(boxes.texts, QStringList{kNoMenu});
        boxes.clear();
    } else {
        clickInto(form->depDataFin); // the period stays empty
    }
    QCOMPARE(QApplication::focusWidget(), form->depDataFin);
    QCOMPARE(form->cdsCardOrigem->Active(), open);

    pla::fw::TDBGrid *grid = form->dbgPadrao;
    if (action == u"double click"_s) {
        // A fixed point inside the viewport, because a grid without rows has no cell whose centre
        // could be used.
        const QPoint at(10, 10);
        QMouseEvent event(QEvent::MouseButtonDblClick, at, grid->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &event);
    } else if (action == u"Space"_s) {
        QTest::keyClick(grid, Qt::Key_Space);
    } else if (action == u"Ctrl+Space"_s) {
        QTest::keyClick(grid, Qt::Key_Space, Qt::ControlModifier);
    } else {
        clickTitle(grid, 0);
    }

    QCOMPARE(boxes.texts, messages);
    QCOMPARE(form->cdsCardOrigem->Active(), open);
    QVERIFY(!open || form->cdsCardOrigem->IsEmpty());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
}

void TestSelection::tickColumnIsFoundByItsField() {
    Boxes boxes;
    auto opened = openWithMenu();
    TfrmImpTP *form = opened->form.get();
    pla::fw::TDBGrid *grid = form->dbgPadrao;

    // Code, name, tick, option.
    pla::fw::TColumns &columns = grid->Columns();
    // A copy and not a reference: the next line overwrites columns[0], and the tick column would
    // be lost before it reaches its new place.
    const pla::fw::TColumn tick = columns[0];
    columns[0] = columns[1];
    columns[1] = columns[2];
    columns[2] = tick;
    // The columns are swapped directly in the collection, so the grid has to be told before it is
    // asked for positions or clicked.
    columns.Changed();
    QCOMPARE(pla::fw::IndiceCol(grid, kTick), 2);

    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(grid, 1, 2));
    QCOMPARE(column(form, kTick), u"NSNNNNNN"_s);
    // Column 0 is where the tick column used to stand and now shows the code. Code that relied on
    // the fixed position would tick row 3 here.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(grid, 3, 0));
    QCOMPARE(column(form, kTick), u"NSNNNNNN"_s);

    clickCell(grid, 4, 2);
    QTest::keyClick(grid, Qt::Key_Space);
    QCOMPARE(column(form, kTick), u"NSNNSNNN"_s);
    clickCell(grid, 5, 0);
    QTest::keyClick(grid, Qt::Key_Space);
    QCOMPARE(column(form, kTick), u"NSNNSNNN"_s);

    // Pressed with the code column selected, so all rows are ticked from outside the tick column.
    // The first row is then S, and the title click that follows turns them all to N.
    QTest::keyClick(grid, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(column(form, kTick), u"SSSSSSSS"_s);
    clickTitle(grid, 2);
    QCOMPARE(column(form, kTick), u"NNNNNNNN"_s);
    // All rows hold N at this point, so a title still tied to position 0 would be noticed at once:
    // it would tick every row.
    clickTitle(grid, 0); // the code's title now
    QCOMPARE(column(form, kTick), u"NNNNNNNN"_s);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));

    // The box is drawn where the tick column now stands, the code as text
    // where the box was.
    const QImage shot = grid->viewport()->grab().toImage();
    // Row 6 isn't the current one, as the tick title left that on row 7, so its background is the
    // normal colour and not the highlight. The offset (3, 1) is pixel (1, 1) of the picture, which
    // is drawn 2 pixels in from the left, and lies on the box's black edge.
    const QRect tickCell = grid->cellRect(6, 2);
    QCOMPARE(shot.pixelColor(tickCell.topLeft() + QPoint(3, 1)), QColor(Qt::black));
    const QRect codeCell = grid->cellRect(6, 0);
    QCOMPARE(shot.pixelColor(codeCell.topLeft() + QPoint(3, 1)), pla::fw::clInfoBk());
}

void TestSelection::picturesTakeTheCellBackground_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("selected");

    for (const bool selected : {true, false}) {
        const QString where = selected ? u", selected row"_s : u", other row"_s;
        QTest::newRow(qPrintable(u"ticked"_s + where)) << kTick << u"S"_s << selected;
        QTest::newRow(qPrintable(u"unticked"_s + where)) << kTick << u"N"_s << selected;
        QTest::newRow(qPrintable(u"tick empty"_s + where)) << kTick << QString() << selected;
        QTest::newRow(qPrintable(u"option S"_s + where)) << kOption << u"S"_s << selected;
        QTest::newRow(qPrintable(u"option N"_s + where)) << kOption << u"N"_s << selected;
        QTest::newRow(qPrintable(u"option empty"_s + where)) << kOption << QString() << selected;
    }
}

void TestSelection::picturesTakeTheCellBackground() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, selected);

    Boxes boxes;
    auto opened = openWithMenu();
    TfrmImpTP *form = opened->form.get();
    pla::fw::TDBGrid *grid = form->dbgPadrao;
    constexpr int row = 3;
    setField(form, row, field, value);
    // Has to come after setField, which makes the written row current. For the unselected case the
    // record moves on to row 5, so row 3 is drawn as an ordinary row.
    form->cdsCardOrigem->MoveTo(selected ? row : 5);

    // Stays null for an option other than S, and the cell is then expected to be plain background.
    // The tick column has a picture for each value: an empty tick shows the unticked box, just as
    // N does.
    QImage picture;
    if (field == kTick) {
        picture = (value == u"S"_s ? form->imgCheck : form->imgUncheck)->Picture();
    } else if (value == u"S"_s) {
        picture = form->imgX->Picture();
    }
    // The pictures themselves: a black-edged white box, a red cross.
    if (!picture.isNull()) {
        const QColor mark = field == kTick ? QColor(Qt::black) : QColor(255, 0, 0);
        QCOMPARE(picture.pixelColor(field == kTick ? QPoint(1, 1) : QPoint(2, 3)), mark);
    }

    const QColor background = selected
                                  ? grid->palette().color(QPalette::Active, QPalette::Highlight)
                                  : pla::fw::clInfoBk();
    // Olive is the colour the drawing replaces. Were the background olive too, replaced and
    // unreplaced pixels would look alike and the comparison below would prove nothing.
    QVERIFY(background != QColor(128, 128, 0));
    const int gridColumn = pla::fw::IndiceCol(grid, field);
    const QRect cell = grid->cellRect(row, gridColumn);
    // Grabbing the viewport and not the grid keeps the image in the same coordinates as cellRect.
    // Cell positions are then used directly as image pixels, which fits a device pixel ratio of 1.
    const QImage shot = grid->viewport()->grab().toImage();

    // Every pixel of the cell: the picture 2 pixels in from the left and
    // flush with the top, its olive pixels in the cell's background; the
    // rest background (the flag's text is covered).
    int mismatches = 0;
    QString first;
    for (int y = 0; y < cell.height(); ++y) {
        for (int x = 0; x < cell.width(); ++x) {
            // Cell pixel (3, 1) is picture pixel (1, 1). For x = 0 and x = 1 the result is
            // negative and so outside the picture's rectangle, which makes that strip count as
            // background.
            const QPoint inPicture(x - 2, y);
            QColor expected = background;
            if (!picture.isNull() && picture.rect().contains(inPicture)) {
                const QColor own = picture.pixelColor(inPicture);
                expected = own == QColor(128, 128, 0) ? background : own;
            }
            const QColor shown = shot.pixelColor(cell.topLeft() + QPoint(x, y));
            // The increment runs only for a pixel that differs, and its old value is 0 only once.
            // All differences are counted but just the first is described, which keeps the failure
            // message short.
            if (shown != expected && mismatches++ == 0) {
                first = u"(%1, %2): %3 instead of %4"_s.arg(x).arg(y).arg(shown.name(),
                                                                          expected.name());
            }
        }
    }
    QVERIFY2(mismatches == 0, qPrintable(u"%1 pixels differ, first at "_s.arg(mismatches) + first));
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
}

// Supplies main() with an application object for the widgets. The test class is declared in this
// source file, so the moc output has to be included here as well, or its meta-object code would be
// missing at link time.
QTEST_MAIN(TestSelection)
#include "tst_selection.moc"
