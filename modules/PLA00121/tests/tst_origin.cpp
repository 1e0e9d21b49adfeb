// The origin rows of the dialog (branch, service, month and copy period)
// driven by real key and mouse events over the demo data and the real
// menu server.

#include "dialogfixture.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace pla00121::test;

namespace {

const QString kAlmoco = u"Almoço"_s;
const QString kCentro = u"Filial Centro"_s;
const QString kServiceMustBeGiven = u"Serviço deve ser informado."_s;
const QString kServiceUnknown = u"Serviço não cadastrado."_s;
const QString kNoAccess = u"Operador sem permissão de acesso à filial."_s;
const QString kOutsideFebruary =
    u"Data informada fora do período permitido (01/02/2024 a 29/02/2024)."_s;

pla::TDateTime day(int y, int m, int d) {
    return pla::TDateTime::fromYmd(y, m, d);
}

// Tabs from the first control until the focus reaches target.
void tabTo(TfrmImpTP *form, QWidget *target) {
    for (int i = 0; i < 8 && QApplication::focusWidget() != target; ++i) {
        pressTab(form);
    }
    QCOMPARE(QApplication::focusWidget(), target);
}

// The rows a pick list shows, one text per row with its columns joined by " | ".
QStringList pickListRows(QWidget *modal) {
    QStringList rows;
    auto *view = modal->findChild<QTableView *>(u"pickList"_s);
    if (!view || !view->isVisibleTo(modal)) {
        return rows;
    }
    const QAbstractItemModel *model = view->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c) {
            cells << model->index(r, c).data().toString();
        }
        rows << cells.join(u" | "_s);
    }
    return rows;
}

// The origin menu of February for 0001/00001, loaded straight into the
// dataset (arranging a loaded grid without leaving the panel).
void loadFebruaryMenu(TfrmImpTP *form) {
    const QVariant packet = form->netImpTP->AppServer().call(
        u"GetCardOrigem"_s, {u"0001"_s, u"00001"_s, QVariant::fromValue(day(2024, 2, 1))});
    form->cdsCardOrigem->SetData(pla::fw::CheckResultServ(packet, true, 0));
    QVERIFY(!form->cdsCardOrigem->IsEmpty());
}

} // namespace

class TestOrigin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { DemoEnvironment::instance(); }
    void init();
    void cleanup();

    // Branch and service.
    void hostBranchTakenInItsStoredForm_data();
    void hostBranchTakenInItsStoredForm();
    void serviceCheckedOnExit_data();
    void serviceCheckedOnExit();
    void emptyServiceIsNotLookedUp();
    void branchRefusedOnExit_data();
    void branchRefusedOnExit();
    void serviceExitChecksTheBranchFirst_data();
    void serviceExitChecksTheBranchFirst();
    void serviceSearchNeedsABranch();
    void branchSearch_data();
    void branchSearch();
    void serviceSearchListsTheBranchsServices_data();
    void serviceSearchListsTheBranchsServices();

    // Month and copy period.
    void monthExitSetsTheWholeMonth_data();
    void monthExitSetsTheWholeMonth();
    void startExitFillsOnlyAnEmptyEnd_data();
    void startExitFillsOnlyAnEmptyEnd();
    void invalidDateIsRefusedInPlace_data();
    void invalidDateIsRefusedInPlace();
    void originCheckedOnPanelExit_data();
    void originCheckedOnPanelExit();
    void realBoxLeavesTheFocusOnTheFault_data();
    void realBoxLeavesTheFocusOnTheFault();
    void monthPickerRefusesBeforeAskingTheServer_data();
    void monthPickerRefusesBeforeAskingTheServer();
    void monthPickerListsTheMenuMonths_data();
    void monthPickerListsTheMenuMonths();
    void monthPickerForAServiceWithoutMenus();
};

void TestOrigin::init() {
    auto &context = pla::fw::HostContext::instance();
    context.singleBranch = false;
    context.operatorCode = u"ADMIN"_s;
}

void TestOrigin::cleanup() {
    init();
    DemoEnvironment::instance().startServer();
}

void TestOrigin::hostBranchTakenInItsStoredForm_data() {
    QTest::addColumn<QString>("hostBranch");
    QTest::addColumn<QString>("storedBranch");
    QTest::addColumn<QString>("branchName");

    QTest::newRow("short code") << u"1"_s << u"0001"_s << kCentro;
    QTest::newRow("three digits") << u"002"_s << u"0002"_s << u"Restaurante São José"_s;
    QTest::newRow("stored form") << u"0001"_s << u"0001"_s << kCentro;
}

void TestOrigin::hostBranchTakenInItsStoredForm() {
    QFETCH(QString, hostBranch);
    QFETCH(QString, storedBranch);
    QFETCH(QString, branchName);

    // The host hands the code over as it has it; the dialog takes it in the
    // stored form from the start, so leaving the edit changes nothing: the
    // service and the loaded menu stay.
    Boxes boxes;
    auto opened = openDialog(hostBranch, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    QCOMPARE(form->medCdFilial->Text(), storedBranch);
    QCOMPARE(form->FCdFilial, storedBranch);
    loadFebruaryMenu(form);
    QCOMPARE(form->medCdServico->Text(), u"00001"_s);

    QCOMPARE(pressTab(form), form->medCdServico);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QCOMPARE(form->medCdFilial->Text(), storedBranch);
    QCOMPARE(form->edtNmFilial->text(), branchName);
    QCOMPARE(form->medCdServico->Text(), u"00001"_s);
    QCOMPARE(form->edtNmServico->text(), kAlmoco);
    QVERIFY(form->cdsCardOrigem->Active());
}

void TestOrigin::serviceCheckedOnExit_data() {
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("serviceName");

    QTest::newRow("short code of the branch: padded and named")
        << u"0001"_s << u"3"_s << u"00003"_s << QString() << u"Café da manhã"_s;
    QTest::newRow("service of another branch")
        << u"0002"_s << u"00003"_s << u"00003"_s << kServiceUnknown << QString();
    QTest::newRow("short code of another branch's service, padded first")
        << u"0002"_s << u"3"_s << u"00003"_s << kServiceUnknown << QString();
    QTest::newRow("service of type E")
        << u"0001"_s << u"00009"_s << u"00009"_s << kServiceUnknown << QString();
    QTest::newRow("unknown code") << u"0001"_s << u"ZZ"_s << u"ZZ   "_s << kServiceUnknown
                                  << QString();
}

void TestOrigin::serviceCheckedOnExit() {
    QFETCH(QString, branch);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    QFETCH(QString, serviceName);

    Boxes boxes;
    auto opened = openDialog(branch, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    QCOMPARE(pressTab(form), form->medCdServico);
    retypeText(form->medCdServico, typed);
    QWidget *focus = pressTab(form);

    QCOMPARE(boxes.texts, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(form->medCdServico->Text(), stored);
    QCOMPARE(form->edtNmServico->text(), serviceName);
    QCOMPARE(focus, message.isEmpty() ? static_cast<QWidget *>(form->depCardOrig)
                                      : static_cast<QWidget *>(form->medCdServico));
}

void TestOrigin::emptyServiceIsNotLookedUp() {
    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    QCOMPARE(pressTab(form), form->medCdServico);
    retypeText(form->medCdServico, QString());
    QCOMPARE(form->edtNmServico->text(), QString()); // cleared by the change
    // The first activation's lookup of "00001" is still the query's row: an
    // exit that looked up the empty code would have replaced it.
    QCOMPARE(form->qryServicoNMSERVICO->AsString(), kAlmoco);

    QCOMPARE(pressTab(form), form->depCardOrig);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QCOMPARE(form->qryServicoNMSERVICO->AsString(), kAlmoco);
    QCOMPARE(form->edtNmServico->text(), QString());
}

void TestOrigin::branchRefusedOnExit_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("operatorCode");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");

    QTest::newRow("not registered, padded first")
        << u"9"_s << u"ADMIN"_s << u"0009"_s << u"Filial não cadastrada."_s;
    QTest::newRow("rescinded contract")
        << u"0004"_s << u"ADMIN"_s << u"0004"_s << u"Filial com contrato rescindido."_s;
    QTest::newRow("operator without access") << u"0001"_s << u"JOAO"_s << u"0001"_s << kNoAccess;
}

void TestOrigin::branchRefusedOnExit() {
    QFETCH(QString, typed);
    QFETCH(QString, operatorCode);
    QFETCH(QString, stored);
    QFETCH(QString, message);

    Boxes boxes;
    auto opened = openDialog(u"0003"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    pla::fw::HostContext::instance().operatorCode = operatorCode;
    QCOMPARE(QApplication::focusWidget(), form->medCdFilial);
    retypeText(form->medCdFilial, typed);

    QCOMPARE(pressTab(form), form->medCdFilial);
    QCOMPARE(boxes.texts, QStringList{message});
    QCOMPARE(form->medCdFilial->Text(), stored);
    QCOMPARE(form->edtNmFilial->text(), QString());
    QCOMPARE(form->medCdServico->Text(), QString());
}

void TestOrigin::serviceExitChecksTheBranchFirst_data() {
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("operatorCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    // A locked branch edit cannot take the focus: the refused move keeps it
    // on the service.
    QTest::newRow("operator without access, branch editable")
        << false << u"0001"_s << u"JOAO"_s << kNoAccess << u"medCdFilial"_s;
    QTest::newRow("rescinded branch, locked")
        << true << u"0004"_s << u"ADMIN"_s << u"Filial com contrato rescindido."_s
        << u"medCdServico"_s;
    QTest::newRow("operator without access, locked")
        << true << u"0001"_s << u"JOAO"_s << kNoAccess << u"medCdServico"_s;
}

void TestOrigin::serviceExitChecksTheBranchFirst() {
    QFETCH(bool, locked);
    QFETCH(QString, branch);
    QFETCH(QString, operatorCode);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    Boxes boxes;
    pla::fw::HostContext::instance().singleBranch = locked;
    auto opened = openDialog(branch, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    if (!locked) {
        QCOMPARE(pressTab(form), form->medCdServico);
    }
    QCOMPARE(QApplication::focusWidget(), form->medCdServico);
    // From here on the branch is refused.
    pla::fw::HostContext::instance().operatorCode = operatorCode;
    // An unknown service: were it checked, its own message would follow.
    retypeText(form->medCdServico, u"99999"_s);

    QCOMPARE(pressTab(form)->objectName(), focus);
    QCOMPARE(boxes.texts, QStringList{message});
    QCOMPARE(form->medCdServico->Text(), u"99999"_s);
}

void TestOrigin::serviceSearchNeedsABranch() {
    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    retypeText(form->medCdFilial, QString());
    QCOMPARE(pressTab(form), form->medCdServico); // an empty branch passes on exit
    QVERIFY(boxes.texts.isEmpty());

    ModalWatch list([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QTest::keyClick(form->medCdServico, Qt::Key_F3);
    QTest::qWait(50); // time for a list that should not come

    QVERIFY(!list.shown());
    QCOMPARE(boxes.texts, QStringList{u"Filial deve ser informada."_s});
    QCOMPARE(QApplication::focusWidget(), form->medCdFilial);
}

void TestOrigin::branchSearch_data() {
    QTest::addColumn<bool>("byMouse");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("branchName");
    QTest::addColumn<QString>("service");

    QTest::newRow("F3, the branch shown: service kept")
        << false << u"centro"_s << u"0001"_s << kCentro << u"00001"_s;
    QTest::newRow("F3, another branch: service emptied")
        << false << u"sao jose"_s << u"0002"_s << u"Restaurante São José"_s << QString();
    QTest::newRow("click, the branch shown: service kept")
        << true << u"0001"_s << u"0001"_s << kCentro << u"00001"_s;
    QTest::newRow("click, another branch: service emptied")
        << true << u"0003"_s << u"0003"_s << u"Filial Jardim Botânico"_s << QString();
}

void TestOrigin::branchSearch() {
    QFETCH(bool, byMouse);
    QFETCH(QString, filter);
    QFETCH(QString, branch);
    QFETCH(QString, branchName);
    QFETCH(QString, service);

    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();

    QString title;
    QStringList rows;
    ModalWatch list([&](QWidget *modal) {
        title = modal->windowTitle();
        rows = pickListRows(modal);
        auto *edit = modal->findChild<QLineEdit *>(u"pickFilter"_s);
        QVERIFY(edit);
        typeText(edit, filter);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    if (byMouse) {
        QTest::mouseClick(form->btpFilial, Qt::LeftButton);
    } else {
        QTest::keyClick(form->medCdFilial, Qt::Key_F3);
    }

    QVERIFY(list.shown());
    QCOMPARE(title, u"Filial"_s);
    QCOMPARE(rows,
             (QStringList{u"0001 | Filial Centro"_s, u"0002 | Restaurante São José"_s,
                          u"0003 | Filial Jardim Botânico"_s, u"0004 | Filial Água Branca"_s}));
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QCOMPARE(form->medCdFilial->Text(), branch);
    QCOMPARE(form->edtNmFilial->text(), branchName);
    QCOMPARE(form->medCdServico->Text(), service);
    QCOMPARE(form->edtNmServico->text(), service.isEmpty() ? QString() : kAlmoco);
    // The dialog gets its activation back once the list has gone.
    QTRY_COMPARE(QApplication::focusWidget(), form->medCdFilial);
}

void TestOrigin::serviceSearchListsTheBranchsServices_data() {
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QStringList>("rows");

    // Type "E" services (00009) are left out; rows come by code.
    QTest::newRow("0001") << u"0001"_s
                          << QStringList{u"00001 | Almoço"_s, u"00002 | Jantar"_s,
                                         u"00003 | Café da manhã"_s};
    QTest::newRow("0002") << u"0002"_s << QStringList{u"00001 | Almoço"_s, u"00002 | Jantar"_s};
    QTest::newRow("0003") << u"0003"_s
                          << QStringList{u"00001 | Almoço executivo"_s, u"00003 | Café da manhã"_s};
}

void TestOrigin::serviceSearchListsTheBranchsServices() {
    QFETCH(QString, branch);
    QFETCH(QStringList, rows);

    Boxes boxes;
    auto opened = openDialog(branch, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    loadFebruaryMenu(form);
    QCOMPARE(pressTab(form), form->medCdServico);

    QStringList shown;
    QString title;
    ModalWatch list([&](QWidget *modal) {
        title = modal->windowTitle();
        shown = pickListRows(modal);
        QTest::keyClick(modal->focusWidget(), Qt::Key_Down); // from the first row to the second
        QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
    });
    QTest::mouseClick(form->btpServico, Qt::LeftButton);

    QVERIFY(list.shown());
    QCOMPARE(title, u"Serviço"_s);
    QCOMPARE(shown, rows);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    const QStringList picked = rows.at(1).split(u" | "_s);
    QCOMPARE(form->medCdServico->Text(), picked.at(0));
    QCOMPARE(form->edtNmServico->text(), picked.at(1));
    QVERIFY(!form->cdsCardOrigem->Active()); // a new service: the menu reloads later
    // The dialog gets its activation back once the list has gone.
    QTRY_COMPARE(QApplication::focusWidget(), form->medCdServico);
}

void TestOrigin::monthExitSetsTheWholeMonth_data() {
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("monthName");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QString>("firstWeekday");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QString>("lastWeekday");

    QTest::newRow("February of a leap year")
        << u"10/02/2024"_s << u"fevereiro"_s << QDate(2024, 2, 1) << u"qui"_s << QDate(2024, 2, 29)
        << u"qui"_s;
    QTest::newRow("February of a common year")
        << u"28/02/2023"_s << u"fevereiro"_s << QDate(2023, 2, 1) << u"qua"_s << QDate(2023, 2, 28)
        << u"ter"_s;
    QTest::newRow("March") << u"17/03/2024"_s << u"março"_s << QDate(2024, 3, 1) << u"sex"_s
                           << QDate(2024, 3, 31) << u"dom"_s;
    QTest::newRow("December") << u"01/12/2023"_s << u"dezembro"_s << QDate(2023, 12, 1) << u"sex"_s
                              << QDate(2023, 12, 31) << u"dom"_s;
}

void TestOrigin::monthExitSetsTheWholeMonth() {
    QFETCH(QString, month);
    QFETCH(QString, monthName);
    QFETCH(QDate, first);
    QFETCH(QString, firstWeekday);
    QFETCH(QDate, last);
    QFETCH(QString, lastWeekday);

    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    tabTo(form, form->depCardOrig);
    retypeText(form->depCardOrig, month);
    QCOMPARE(form->edtMesCardapio->text(), monthName);

    // Twice: a narrower period typed in between is replaced again.
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(pressTab(form), form->depDataIni);
        QCOMPARE(form->depDataIni->GetDate(), pla::TDateTime::fromDate(first));
        QCOMPARE(form->depDataFin->GetDate(), pla::TDateTime::fromDate(last));
        QCOMPARE(form->edtDataIni->text(), firstWeekday);
        QCOMPARE(form->edtDataFin->text(), lastWeekday);

        retypeText(form->depDataIni, first.addDays(4).toString(u"dd/MM/yyyy"_s));
        QCOMPARE(pressTab(form), form->depDataFin);
        retypeText(form->depDataFin, first.addDays(6).toString(u"dd/MM/yyyy"_s));
        QCOMPARE(pressTab(form, true), form->depDataIni);
        QCOMPARE(pressTab(form, true), form->depCardOrig);
    }
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
}

void TestOrigin::startExitFillsOnlyAnEmptyEnd_data() {
    QTest::addColumn<QString>("endBefore");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QDate>("endAfter");
    QTest::addColumn<QString>("panelMessage");
    QTest::addColumn<QString>("panelFocus");

    // Then leaving the panel checks the period against the origin month.
    QTest::newRow("empty end: the start's month end, not the origin's")
        << QString() << u"15/03/2024"_s << QDate(2024, 3, 31) << kOutsideFebruary
        << u"depDataIni"_s;
    QTest::newRow("empty end, leap February")
        << QString() << u"05/02/2024"_s << QDate(2024, 2, 29) << QString() << u"depDataDest"_s;
    QTest::newRow("given end stays")
        << u"20/02/2024"_s << u"05/03/2024"_s << QDate(2024, 2, 20)
        << u"Data inicial deve ser menor ou igual a data final."_s << u"depDataIni"_s;
}

void TestOrigin::startExitFillsOnlyAnEmptyEnd() {
    QFETCH(QString, endBefore);
    QFETCH(QString, start);
    QFETCH(QDate, endAfter);
    QFETCH(QString, panelMessage);
    QFETCH(QString, panelFocus);

    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    clickInto(form->depDataFin); // not through the month: the period stays as given
    retypeText(form->depDataFin, endBefore);
    clickInto(form->depDataIni);
    retypeText(form->depDataIni, start);
    QCOMPARE(form->edtDataIni->text(), pla::FormatDateTime(u"ddd"_s, form->depDataIni->GetDate()));

    QCOMPARE(pressTab(form), form->depDataFin);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QCOMPARE(form->depDataFin->GetDate(), pla::TDateTime::fromDate(endAfter));
    QCOMPARE(form->edtDataFin->text(), pla::FormatDateTime(u"ddd"_s, form->depDataFin->GetDate()));
    QCOMPARE(form->depCardOrig->GetDate(), day(2024, 2, 10)); // the origin month is untouched

    QCOMPARE(pressTab(form)->objectName(), panelFocus);
    QCOMPARE(boxes.texts, panelMessage.isEmpty() ? QStringList() : QStringList{panelMessage});
}

void TestOrigin::invalidDateIsRefusedInPlace_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");

    QTest::newRow("month: 31 February")
        << u"depCardOrig"_s << u"31/02/2024"_s << u"Data inválida: \"31/02/2024\"."_s;
    QTest::newRow("start: 31 February")
        << u"depDataIni"_s << u"31/02/2024"_s << u"Data inválida: \"31/02/2024\"."_s;
    QTest::newRow("end: month 13")
        << u"depDataFin"_s << u"01/13/2024"_s << u"Data inválida: \"01/13/2024\"."_s;
    QTest::newRow("start: incomplete")
        << u"depDataIni"_s << u"12/0"_s << u"Data inválida: \"12/0_/____\"."_s;
}

void TestOrigin::invalidDateIsRefusedInPlace() {
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, message);

    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    auto *target = form->findChild<pla::fw::TDateEditPlus *>(edit);
    QVERIFY(target);
    clickInto(target);
    retypeText(target, typed);

    QCOMPARE(pressTab(form), target);
    QCOMPARE(boxes.texts, QStringList{message});
    QCOMPARE(target->selectedText(), target->displayText());
    // Leaving a bad month fills no period; a bad start no end.
    QVERIFY(target == form->depDataFin || form->depDataFin->IsEmpty());
    QVERIFY(target == form->depDataIni || form->depDataIni->IsEmpty());
}

void TestOrigin::originCheckedOnPanelExit_data() {
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    const QDate feb10(2024, 2, 10);
    const QDate feb1(2024, 2, 1);
    const QDate feb29(2024, 2, 29);
    QTest::newRow("empty month") << QDate() << feb1 << feb29 << u"Data deve ser informada."_s
                                 << u"depCardOrig"_s;
    QTest::newRow("empty start") << feb10 << QDate() << feb29
                                 << u"Data inicial deve ser informada."_s << u"depDataIni"_s;
    QTest::newRow("empty end") << feb10 << feb1 << QDate() << u"Data final deve ser informada."_s
                               << u"depDataFin"_s;
    QTest::newRow("empty start and end: the start first")
        << feb10 << QDate() << QDate() << u"Data inicial deve ser informada."_s << u"depDataIni"_s;
    QTest::newRow("start after end")
        << feb10 << QDate(2024, 2, 20) << QDate(2024, 2, 10)
        << u"Data inicial deve ser menor ou igual a data final."_s << u"depDataIni"_s;
    QTest::newRow("start after end, both outside: the order wins")
        << feb10 << QDate(2024, 3, 20) << QDate(2024, 3, 10)
        << u"Data inicial deve ser menor ou igual a data final."_s << u"depDataIni"_s;
    QTest::newRow("start in the next month")
        << feb10 << QDate(2024, 3, 15) << QDate(2024, 3, 31) << kOutsideFebruary << u"depDataIni"_s;
    QTest::newRow("start in the month before")
        << feb10 << QDate(2024, 1, 31) << feb29 << kOutsideFebruary << u"depDataIni"_s;
    QTest::newRow("end in the next month")
        << feb10 << feb1 << QDate(2024, 3, 1) << kOutsideFebruary << u"depDataFin"_s;
    QTest::newRow("same day in another year")
        << feb10 << QDate(2025, 2, 1) << QDate(2025, 2, 2) << kOutsideFebruary << u"depDataIni"_s;
    QTest::newRow("start equal to end")
        << feb10 << QDate(2024, 2, 29) << QDate(2024, 2, 29) << QString() << u"depDataDest"_s;
    QTest::newRow("whole month") << feb10 << feb1 << feb29 << QString() << u"depDataDest"_s;
}

void TestOrigin::originCheckedOnPanelExit() {
    QFETCH(QDate, month);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    clickInto(form->depDataFin);
    // Set, not typed: leaving the month or the start would fill the period.
    form->depCardOrig->SetDate(pla::TDateTime::fromDate(month));
    form->depDataIni->SetDate(pla::TDateTime::fromDate(start));
    form->depDataFin->SetDate(pla::TDateTime::fromDate(end));

    QCOMPARE(pressTab(form)->objectName(), focus);
    QCOMPARE(boxes.texts, message.isEmpty() ? QStringList() : QStringList{message});
    // Only an accepted origin is loaded.
    QCOMPARE(form->cdsCardOrigem->Active(), message.isEmpty());
}

void TestOrigin::realBoxLeavesTheFocusOnTheFault_data() {
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    // Focus moved after the box (the table) and before it (DATA_FORA).
    QTest::newRow("empty month") << QDate() << QDate(2024, 2, 29) << u"Data deve ser informada."_s
                                 << u"depCardOrig"_s;
    QTest::newRow("start after end")
        << QDate(2024, 2, 10) << QDate(2024, 1, 31)
        << u"Data inicial deve ser menor ou igual a data final."_s << u"depDataIni"_s;
    QTest::newRow("end in the next month")
        << QDate(2024, 2, 10) << QDate(2024, 3, 1) << kOutsideFebruary << u"depDataFin"_s;
}

void TestOrigin::realBoxLeavesTheFocusOnTheFault() {
    QFETCH(QDate, month);
    QFETCH(QDate, end);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    // A real box, closed with a real key press: its own focus handling and
    // the dialog's must end on the control at fault.
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    clickInto(form->depDataFin);
    form->depCardOrig->SetDate(pla::TDateTime::fromDate(month));
    form->depDataIni->SetDate(day(2024, 2, 1));
    form->depDataFin->SetDate(pla::TDateTime::fromDate(end));

    QString shown;
    ModalWatch box([&shown](QWidget *modal) {
        if (auto *messageBox = qobject_cast<QMessageBox *>(modal)) {
            shown = messageBox->text();
        }
        QTest::keyClick(modal, Qt::Key_Return);
    });
    pressTab(form);

    QVERIFY(box.shown());
    QCOMPARE(shown, message);
    QTRY_COMPARE(QApplication::activeWindow(), form);
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QVERIFY(!form->cdsCardOrigem->Active());
}

void TestOrigin::monthPickerRefusesBeforeAskingTheServer_data() {
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("operatorCode");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    QTest::newRow("empty service")
        << false << u"ADMIN"_s << QString() << kServiceMustBeGiven << u"medCdServico"_s;
    QTest::newRow("service of type E")
        << false << u"ADMIN"_s << u"00009"_s << kServiceUnknown << u"medCdServico"_s;
    QTest::newRow("branch refused")
        << false << u"JOAO"_s << u"00001"_s << kNoAccess << u"medCdFilial"_s;
    QTest::newRow("locked branch refused: the focus stays")
        << true << u"JOAO"_s << u"00001"_s << kNoAccess << u"depDataIni"_s;
}

void TestOrigin::monthPickerRefusesBeforeAskingTheServer() {
    QFETCH(bool, locked);
    QFETCH(QString, operatorCode);
    QFETCH(QString, service);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    Boxes boxes;
    pla::fw::HostContext::instance().singleBranch = locked;
    auto opened = openDialog(u"0001"_s, service, kToday);
    TfrmImpTP *form = opened->form.get();
    clickInto(form->depDataIni);
    pla::fw::HostContext::instance().operatorCode = operatorCode;
    const int asked = DemoEnvironment::instance().serverCalls(u"GetTemCard"_s);

    ModalWatch list([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QTest::mouseClick(form->btpDataCard, Qt::LeftButton);
    QTest::qWait(50);

    QVERIFY(!list.shown());
    QCOMPARE(boxes.texts, QStringList{message});
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(DemoEnvironment::instance().serverCalls(u"GetTemCard"_s), asked);
}

void TestOrigin::monthPickerListsTheMenuMonths_data() {
    QTest::addColumn<bool>("pick");
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QString>("monthName");

    QTest::newRow("April picked by filter") << true << QDate(2024, 4, 1) << u"abril"_s;
    QTest::newRow("Esc changes nothing") << false << QDate(2024, 2, 10) << u"fevereiro"_s;
}

void TestOrigin::monthPickerListsTheMenuMonths() {
    QFETCH(bool, pick);
    QFETCH(QDate, month);
    QFETCH(QString, monthName);

    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    loadFebruaryMenu(form);
    clickInto(form->depDataFin);
    form->depDataIni->SetDate(day(2024, 2, 5));
    form->depDataFin->SetDate(day(2024, 2, 9));
    const int asked = DemoEnvironment::instance().serverCalls(u"GetTemCard"_s);

    QString title;
    QStringList headers;
    QStringList rows;
    ModalWatch list([&](QWidget *modal) {
        title = modal->windowTitle();
        rows = pickListRows(modal);
        if (auto *view = modal->findChild<QTableView *>(u"pickList"_s)) {
            for (int c = 0; c < view->model()->columnCount(); ++c) {
                headers << view->model()->headerData(c, Qt::Horizontal).toString();
            }
        }
        auto *filter = modal->findChild<QLineEdit *>(u"pickFilter"_s);
        if (pick) {
            typeText(filter, u"abr"_s);
            QTest::keyClick(filter, Qt::Key_Return);
        } else {
            QTest::keyClick(filter, Qt::Key_Escape);
        }
    });
    QTest::mouseClick(form->btpDataCard, Qt::LeftButton);

    QVERIFY(list.shown());
    QCOMPARE(DemoEnvironment::instance().serverCalls(u"GetTemCard"_s), asked + 1);
    QCOMPARE(title, u"Cardápios de Origem"_s);
    QCOMPARE(headers, (QStringList{u"Mês"_s, u" "_s}));
    // Month first, as the short date format puts the year last.
    QCOMPARE(rows, (QStringList{u"02/2024 | fev/2024"_s, u"03/2024 | mar/2024"_s,
                                u"04/2024 | abr/2024"_s}));
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QCOMPARE(form->depCardOrig->GetDate(), pla::TDateTime::fromDate(month));
    QCOMPARE(form->edtMesCardapio->text(), monthName);
    // A new month closes the loaded menu; the period waits for the month
    // edit to be left.
    QCOMPARE(form->cdsCardOrigem->Active(), !pick);
    QCOMPARE(form->depDataIni->GetDate(), day(2024, 2, 5));
    QCOMPARE(form->depDataFin->GetDate(), day(2024, 2, 9));
    // The dialog gets its activation back once the list has gone.
    QTRY_COMPARE(QApplication::focusWidget(), form->depCardOrig);
}

void TestOrigin::monthPickerForAServiceWithoutMenus() {
    DemoEnvironment &environment = DemoEnvironment::instance();
    environment.exec(u"INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDTIPOSERV) "
                     u"VALUES ('0001', '00004', 'Lanche da tarde', 'N')"_s);
    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00004"_s, kToday);
    TfrmImpTP *form = opened->form.get();
    clickInto(form->depCardOrig);

    QString emptyText;
    ModalWatch list([&](QWidget *modal) {
        auto *label = modal->findChild<QLabel *>(u"pickEmpty"_s);
        emptyText = label && label->isVisibleTo(modal) ? label->text() : QString();
        QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
    });
    QTest::mouseClick(form->btpDataCard, Qt::LeftButton);
    environment.exec(u"DELETE FROM SERVICO WHERE CDFILIAL = '0001' AND CDSERVFILI = '00004'"_s);

    QVERIFY(list.shown());
    QCOMPARE(emptyText, u"Não há cardápio cadastrado para o serviço informado."_s);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QCOMPARE(form->depCardOrig->GetDate(), day(2024, 2, 10));
    QCOMPARE(form->edtNmServico->text(), u"Lanche da tarde"_s);
    // The dialog gets its activation back once the list has gone.
    QTRY_COMPARE(QApplication::focusWidget(), form->depCardOrig);
}

QTEST_MAIN(TestOrigin)
#include "tst_origin.moc"
