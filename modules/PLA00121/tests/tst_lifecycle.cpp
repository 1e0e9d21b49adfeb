// The dialog's creation, first and later activations, connection and close,
// its masks and its keyboard path, over the demo data and the real server.

#include "dialogfixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace pla00121::test;

namespace {

// The screen's message catalogue, key and text, in its order.
const QList<QPair<QString, QString>> kCatalogue{
    {u"SERV_DEVE"_s, u"Serviço deve ser informado."_s},
    {u"SERV_NAO_CAD"_s, u"Serviço não cadastrado."_s},
    {u"MESMO_CARD"_s, u"Cardápio de origem não pode ser igual ao cardápio de destino."_s},
    {u"IMP"_s, u"Importando:"_s},
    {u"NAO_HA_CARD"_s, u"Não há cardápio cadastrado para o mês informado."_s},
    {u"BASE"_s, u"Atualizando banco de dados"_s},
    {u"FILI_DEVE"_s, u"Filial deve ser informada."_s},
    {u"FILI_NAO_CAD"_s, u"Filial não cadastrada."_s},
    {u"FILI_RESC"_s, u"Filial com contrato rescindido."_s},
    {u"Padrao"_s, u"Cardápio padronizado"_s},
    {u"Data_inf"_s, u"Data deve ser informada."_s},
    {u"CARD_VAZIO"_s, u"Não há tipo de prato marcado para ser importado."_s},
    {u"SUCESSO"_s, u"A importação foi realizada com sucesso."_s},
    {u"cardapios"_s, u"Cardápios de Origem"_s},
    {u"DATA_FORA"_s, u"Data informada fora do período permitido (%s a %s)."_s},
    {u"PRAT_N_EQUIV"_s,
     u"A importação foi interrompida pois há pratos na filial origem que não existem ou são "
     u"diferentes na filial destino. Deseja visualizá-los?"_s},
    {u"CONFIRMA"_s, u"ATENÇÃO!! O sistema acrescentará as colunas selecionadas ao final do "
                    u"cardápio atual. A operação não poderá ser desfeita. Confirma importação?"_s},
    {u"CONFIRMA_2"_s,
     u"ATENÇÃO!! O sistema acrescentará as colunas selecionadas ao final do cardápio atual. Os "
     u"dias com total de comensais igual a zero não serão considerados. A operação não poderá "
     u"ser desfeita. Confirma importação?"_s},
    {u"serv_sem_comens"_s, u"Comensais padrão do serviço devem ser maiores que zero."_s},
    {u"verlog"_s,
     u"Exportação realizada, com observações. Deseja visualizar o log da integração?"_s},
    {u"DT_PROC"_s, u"Data inicial destino deve ser maior que a data de processamento."_s},
    {u"DATA_ERRO"_s, u"Data inicial deve ser menor ou igual a data final."_s},
    {u"DATA_INI"_s, u"Data inicial deve ser informada."_s},
    {u"DATA_FIN"_s, u"Data final deve ser informada."_s},
    {u"DATA_INI_INF"_s, u"Data inicial destino deve ser informada."_s},
};

} // namespace

class TestLifecycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { DemoEnvironment::instance(); }
    void init() { pla::fw::HostContext::instance().singleBranch = false; }
    void cleanup();

    void firstActivation_data();
    void firstActivation();
    void singleBranchLocksTheBranch();
    void singleBranchLockSurvivesAFailedLookUp();
    void laterActivationsDoNothing();
    void dayCountIsKeptWhole();
    void closeDisconnects();
    void unreachableServerFailsOnFirstCall();
    void masks_data();
    void masks();
    void keyboardPathAndPanelExit();
    void keyboardEntrySelectsTheWholeField_data();
    void keyboardEntrySelectsTheWholeField();
    void focusComesBackAfterAMessageBox();
    void catalogue();
    void layout();
    void f1ShowsTheScreensHelp();
};

void TestLifecycle::cleanup() {
    DemoEnvironment::instance().startServer();
    DemoEnvironment::instance().exec(u"UPDATE PARAMETRO SET QTDIASANTEC = 2"_s);
}

void TestLifecycle::firstActivation_data() {
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QDate>("menuDate");
    QTest::addColumn<QDate>("originMonth");
    QTest::addColumn<QString>("monthName");
    QTest::addColumn<QString>("branchName");
    QTest::addColumn<QString>("serviceName");

    QTest::newRow("March") << u"0001"_s << u"00001"_s << QDate(2024, 3, 10) << QDate(2024, 2, 10)
                           << u"fevereiro"_s << u"Filial Centro"_s << u"Almoço"_s;
    QTest::newRow("January gives December before")
        << u"0001"_s << u"00002"_s << QDate(2024, 1, 31) << QDate(2023, 12, 31) << u"dezembro"_s
        << u"Filial Centro"_s << u"Jantar"_s;
    QTest::newRow("31 March gives the end of February")
        << u"0002"_s << u"00001"_s << QDate(2024, 3, 31) << QDate(2024, 2, 29) << u"fevereiro"_s
        << u"Restaurante São José"_s << u"Almoço"_s;
    QTest::newRow("service of another type")
        << u"0001"_s << u"00009"_s << QDate(2024, 3, 1) << QDate(2024, 2, 1) << u"fevereiro"_s
        << u"Filial Centro"_s << QString();
    QTest::newRow("unknown branch")
        << u"0099"_s << u"00001"_s << QDate(2024, 3, 1) << QDate(2024, 2, 1) << u"fevereiro"_s
        << QString() << QString();
}

void TestLifecycle::firstActivation() {
    QFETCH(QString, branch);
    QFETCH(QString, service);
    QFETCH(QDate, menuDate);
    QFETCH(QDate, originMonth);
    QFETCH(QString, monthName);
    QFETCH(QString, branchName);
    QFETCH(QString, serviceName);

    Boxes boxes;
    auto opened = openDialog(branch, service, menuDate);
    TfrmImpTP *form = opened->form.get();

    QVERIFY(!form->FPrimeiraVez);
    QCOMPARE(opened->importou, false);
    QCOMPARE(form->medCdFilial->Text(), branch);
    QCOMPARE(form->medCdServico->Text(), service);
    QCOMPARE(form->depCardOrig->GetDate(), pla::TDateTime::fromDate(originMonth));
    QCOMPARE(form->edtMesCardapio->text(), monthName);
    QCOMPARE(form->edtNmFilial->text(), branchName);
    QCOMPARE(form->edtNmServico->text(), serviceName);
    QVERIFY(form->depDataIni->IsEmpty());
    QVERIFY(form->depDataFin->IsEmpty());
    QVERIFY(form->depDataDest->IsEmpty());
    QCOMPARE(form->FQtdeDias, qint64(2));
    QVERIFY(form->medCdFilial->isEnabled());
    QCOMPARE(form->medCdFilial->selectedText(), branch);
    QVERIFY(!form->cdsCardOrigem->Active());
    // Codes that are not found are told only when they are checked.
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
}

void TestLifecycle::singleBranchLocksTheBranch() {
    pla::fw::HostContext::instance().singleBranch = true;
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    TfrmImpTP *form = opened->form.get();
    QVERIFY(!form->medCdFilial->isEnabled());
    QVERIFY(!form->btpFilial->isEnabled());
    QCOMPARE(form->medCdFilial->Text(), u"0001"_s);
    QCOMPARE(form->medCdServico->selectedText(), u"00001"_s);
    // The locked edit takes no focus: the keyboard starts on the service.
    QCOMPARE(QApplication::focusWidget(), form->medCdServico);
}

void TestLifecycle::singleBranchLockSurvivesAFailedLookUp() {
    // The service name cannot be read: the first activation ends there.
    pla::fw::HostContext::instance().singleBranch = true;
    DemoEnvironment &environment = DemoEnvironment::instance();
    environment.exec(u"ALTER TABLE SERVICO RENAME TO SERVICO_FORA"_s);
    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    environment.exec(u"ALTER TABLE SERVICO_FORA RENAME TO SERVICO"_s);
    TfrmImpTP *form = opened->form.get();
    QCOMPARE(boxes.texts.size(), 1); // the database error, told once
    QVERIFY(!form->FPrimeiraVez);
    QVERIFY(!form->medCdFilial->isEnabled());
    QVERIFY(!form->btpFilial->isEnabled());
    QCOMPARE(form->medCdFilial->Text(), u"0001"_s);
}

void TestLifecycle::laterActivationsDoNothing() {
    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    TfrmImpTP *form = opened->form.get();
    DemoEnvironment::instance().exec(u"UPDATE PARAMETRO SET QTDIASANTEC = 9"_s);
    form->depDataIni->SetDate(pla::TDateTime::fromYmd(2024, 2, 5));
    opened->importou = true;

    // Another window takes the activation, then the dialog gets it back.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));

    QCOMPARE(form->FQtdeDias, qint64(2));
    QCOMPARE(form->depDataIni->GetDate(), pla::TDateTime::fromYmd(2024, 2, 5));
    QCOMPARE(opened->importou, true);
    QVERIFY(boxes.texts.isEmpty());
}

void TestLifecycle::dayCountIsKeptWhole() {
    DemoEnvironment::instance().exec(u"UPDATE PARAMETRO SET QTDIASANTEC = 200"_s);
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    QCOMPARE(opened->form->FQtdeDias, qint64(200));
}

void TestLifecycle::closeDisconnects() {
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    TfrmImpTP *form = opened->form.get();
    QVERIFY(form->netImpTP->Connected());
    form->medCdServico->SetText(u"zz"_s); // whatever state the origin is in
    form->reject();
    QVERIFY(!form->netImpTP->Connected());
    QVERIFY(!form->isVisible());
}

void TestLifecycle::unreachableServerFailsOnFirstCall() {
    Boxes boxes;
    DemoEnvironment::instance().stopServer();
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    TfrmImpTP *form = opened->form.get();

    // Creation does not raise; the day count call reports the address once.
    QVERIFY(!form->netImpTP->Connected());
    QCOMPARE(boxes.texts.size(), 1);
    const QString address = u"127.0.0.1:%1"_s.arg(DemoEnvironment::instance().port());
    QVERIFY2(boxes.last().contains(address), qPrintable(boxes.last()));
    QCOMPARE(form->FQtdeDias, qint64(0));
    QVERIFY(!pla::fw::isBusyIndicatorVisible());
    // The steps before the call were done.
    QCOMPARE(form->edtNmFilial->text(), u"Filial Centro"_s);
    QCOMPARE(opened->importou, false);
}

void TestLifecycle::masks_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("branch: letters upper-cased") << u"medCdFilial"_s << u"ab1c"_s << u"AB1C"_s;
    QTest::newRow("branch: at most four") << u"medCdFilial"_s << u"123456"_s << u"1234"_s;
    QTest::newRow("branch: letters and digits only") << u"medCdFilial"_s << u"a-b.1"_s << u"AB1"_s;
    QTest::newRow("service: any character") << u"medCdServico"_s << u"a-b.1"_s << u"a-b.1"_s;
    QTest::newRow("service: at most five") << u"medCdServico"_s << u"çãé123"_s << u"çãé12"_s;
}

void TestLifecycle::masks() {
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    auto *target = opened->form->findChild<pla::fw::TMaskEdit *>(edit);
    QVERIFY(target);
    target->setFocus();
    target->clear();
    typeText(target, typed);
    QCOMPARE(target->Text(), shown);
}

void TestLifecycle::keyboardPathAndPanelExit() {
    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    TfrmImpTP *form = opened->form.get();
    QCOMPARE(QApplication::focusWidget(), form->medCdFilial);

    const QList<QWidget *> path{form->medCdServico, form->depCardOrig, form->depDataIni,
                                form->depDataFin,   form->depDataDest, form->chbCopComens,
                                form->dbgPadrao};
    for (QWidget *expected : path) {
        QCOMPARE(pressTab(form), expected);
    }
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    // Leaving the month filled the whole month as period; leaving the panel
    // loaded February's menu into the grid.
    QCOMPARE(form->depDataIni->GetDate(), pla::TDateTime::fromYmd(2024, 2, 1));
    QCOMPARE(form->depDataFin->GetDate(), pla::TDateTime::fromYmd(2024, 2, 29));
    QVERIFY(form->cdsCardOrigem->Active());
    QCOMPARE(form->cdsCardOrigem->RecordCount(), 8);
}

void TestLifecycle::keyboardEntrySelectsTheWholeField_data() {
    QTest::addColumn<int>("tabs"); // from the branch, the first control
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");

    QTest::newRow("service, Tab") << 1 << false << u"medCdServico"_s << u"00001"_s << u"00002"_s
                                  << u"00002"_s;
    // Leaving the month writes the period after the focus reached it.
    QTest::newRow("period start, Tab from the month")
        << 3 << false << u"depDataIni"_s << u"01/02/2024"_s << u"15022024"_s << u"15/02/2024"_s;
    QTest::newRow("branch, Shift+Tab from the service")
        << 1 << true << u"medCdFilial"_s << u"0001"_s << u"2"_s << u"2"_s;
}

void TestLifecycle::keyboardEntrySelectsTheWholeField() {
    QFETCH(int, tabs);
    QFETCH(bool, backwards);
    QFETCH(QString, edit);
    QFETCH(QString, selected);
    QFETCH(QString, typed);
    QFETCH(QString, result);

    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    TfrmImpTP *form = opened->form.get();
    QCOMPARE(QApplication::focusWidget(), form->medCdFilial);
    for (int i = 0; i < tabs; ++i) {
        pressTab(form);
    }
    if (backwards) {
        pressTab(form, true);
    }
    auto *target = form->findChild<QLineEdit *>(edit);
    QVERIFY(target);
    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(target->selectedText(), selected);

    typeText(target, typed);
    QCOMPARE(target->displayText(), result);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
}

void TestLifecycle::focusComesBackAfterAMessageBox() {
    // A real box this time, answered with a real key press.
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    TfrmImpTP *form = opened->form.get();
    form->medCdServico->setFocus();
    form->medCdServico->SetText(u"99999"_s);

    QString shown;
    QTimer::singleShot(100, this, [&shown] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    pressTab(form);

    QCOMPARE(shown, u"Serviço não cadastrado."_s);
    QTRY_COMPARE(QApplication::activeWindow(), form);
    QCOMPARE(QApplication::focusWidget(), form->medCdServico);
    QCOMPARE(form->edtNmServico->text(), QString());
}

void TestLifecycle::catalogue() {
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    const pla::TMessages &messages = opened->form->msgPadrao;
    QStringList expected;
    for (const auto &[key, text] : kCatalogue) {
        expected << key + u'|' + text;
    }
    QCOMPARE(messages.rows(), expected);
    // The handlers spell some keys otherwise ("DATA_INF" for "Data_inf"):
    // every key finds its own row in any case.
    for (const auto &[key, text] : kCatalogue) {
        for (const QString &spelling : {key, key.toUpper(), key.toLower()}) {
            QVERIFY2(messages.contains(spelling), qPrintable(spelling));
            QCOMPARE(messages.Msg(spelling), text);
        }
    }
}

void TestLifecycle::layout() {
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    TfrmImpTP *form = opened->form.get();
    QCOMPARE(form->windowTitle(), u"Importação por Tipo de Prato"_s);
    QCOMPARE(form->size(), QSize(536, 415));
    QCOMPARE(form->lblCodTela->text(), u"PLA00121"_s);
    QCOMPARE(form->grbDadosRel->title(), u"Origem"_s);
    QCOMPARE(form->sbtImportExport->Hint(), u"Importar"_s);
    QCOMPARE(form->HelpContext(), 12300121);
    QVERIFY(form->chbCopComens->focusPolicy() != Qt::NoFocus);
    QVERIFY(form->chbCopComens->isChecked());

    // Display fields can be neither focused nor typed into.
    for (QLineEdit *display : {form->edtNmFilial, form->edtNmServico, form->edtMesCardapio,
                               form->edtDataIni, form->edtDataFin, form->edtDataDest}) {
        QVERIFY2(!display->isEnabled(), qPrintable(display->objectName()));
        QCOMPARE(display->focusPolicy(), Qt::NoFocus);
    }
    for (pla::fw::TBtnPesquisa *button : {form->btpFilial, form->btpServico, form->btpDataCard}) {
        QCOMPARE(button->Hint(), u"Pesquisar"_s);
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(form->btpFilial->Title, u"Filial"_s);
    QCOMPARE(form->btpServico->EmptyError, u"Não há serviço cadastrado para a filial informada."_s);
    QCOMPARE(form->btpDataCard->EmptyError,
             u"Não há cardápio cadastrado para o serviço informado."_s);
    QVERIFY(!form->depCardOrig->ShowDia());
    QCOMPARE(form->depCardOrig->EditStyle(), pla::fw::TDateEditStyle::desUpDown);
    QVERIFY(form->depDataIni->ShowDia());
    QCOMPARE(form->depDataDest->NomeSemana().first(), u"Domingo"_s);

    // The grid's columns, their titles from the fields and the pictures.
    const pla::fw::TColumns &columns = form->dbgPadrao->Columns();
    QCOMPARE(columns.Count(), 4);
    const QStringList fields{u"IDMARCADO"_s, u"CDTIPOPRAT"_s, u"NMTIPOPRAT"_s, u"IDOPCCNFMES"_s};
    const QList<int> widths{20, 66, 210, 40};
    for (int i = 0; i < columns.Count(); ++i) {
        QCOMPARE(columns[i].FieldName, fields.at(i));
        QCOMPARE(columns[i].Width, widths.at(i));
    }
    QCOMPARE(columns[0].Title.Caption, QString(QChar(0x2713)));
    QCOMPARE(form->imgCheck->Picture().size(), QSize(16, 16));
    QCOMPARE(form->imgUncheck->Picture().size(), QSize(16, 16));
    QCOMPARE(form->imgX->Picture().size(), QSize(15, 16));
    QCOMPARE(form->imgCheck->Picture().pixelColor(0, 0), QColor(128, 128, 0));
    QVERIFY(form->imgCheck->Picture() != form->imgUncheck->Picture());
    QVERIFY(!form->imgCheck->isVisible());
}

void TestLifecycle::f1ShowsTheScreensHelp()
{
    Boxes boxes;
    auto opened = openDialog(u"0001"_s, u"00001"_s, QDate(2024, 3, 10));
    QString shown;
    QTimer::singleShot(100, this, [&shown] {
        if (QWidget *viewer = QApplication::activeModalWidget()) {
            if (auto *browser = viewer->findChild<QTextBrowser *>()) {
                shown = browser->toPlainText();
            }
            QTest::keyClick(viewer, Qt::Key_Escape);
        }
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QVERIFY2(shown.contains(u"PLA00121 — Importação por Tipo de Prato"_s), qPrintable(shown));
    QVERIFY(boxes.texts.isEmpty());
    QTRY_COMPARE(QApplication::activeWindow(), opened->form.get());
}

QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
