// One import as a user makes it from the host window: the real dialog
// started from the window's entry over the demo data and the real menu
// server, the origin chosen, every column ticked, the import confirmed and
// the dialog closed; then the window shows the menu read again, the new
// columns highlighted; the log that import left, opened from the window's
// audit list in the real log viewer. Runs on the engine that
// PLA_TEST_ENGINE names.

#include "hostwindow.h"
#include "menucatalog.h"
#include "menumodel.h"

#include "tests/dialogfixture.h"

#include <framework/dbconnection.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>

using namespace Qt::StringLiterals;
using namespace pla00121::test;

class TestHostImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void importFromTheWindow();
    void keptLogOpensInTheViewer();
};

void TestHostImport::initTestCase() {
    if (!DemoEnvironment::unavailableReason().isEmpty()) {
        QSKIP(qPrintable(DemoEnvironment::unavailableReason()));
    }
    DemoEnvironment::instance().resetData();
    pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    auto &context = pla::fw::HostContext::instance();
    context.operatorCode = u"ADMIN"_s;
    context.singleBranch = false;
}

void TestHostImport::importFromTheWindow() {
    DemoEnvironment &environment = DemoEnvironment::instance();
    const int originColumns = environment
                                  .value(u"SELECT COUNT(*) FROM COLCNFMES WHERE CDFILIAL = '0001' "
                                         "AND CDSERVFILI = '00001' AND DTREFECNFMES = "
                                         "'2024-02-01'"_s)
                                  .toInt();
    QVERIFY(originColumns > 0);

    HostWindow window;
    pla::fw::HostContext::instance().mainForm = &window;
    QVERIFY(window.openMenu(u"0002"_s, u"00001"_s, QDate(2024, 3, 1)));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const MenuModel *model = window.menuModel();
    const int before = model->columnCount();
    // The real server answers its health check.
    window.watchServer(60000, 5000);
    QTRY_COMPARE(window.serverStatusText(),
                 u"Servidor http://127.0.0.1:%1: conectado"_s.arg(
                     pla::fw::HostContext::instance().serverPort));
    QVERIFY(window.findChild<QAction *>(u"importAction"_s)->isEnabled());

    // In the dialog: 0001/00001 as origin, its February proposed, every
    // column ticked, the 11th as first day, the import confirmed ("Sim",
    // then "Não" to the log question), and Esc.
    Boxes boxes;
    boxes.answer(pla::fw::ModalResult::Yes);
    boxes.answer(pla::fw::ModalResult::No);
    QString dialogTitle;
    ModalWatch dialog([&](QWidget *modal) {
        auto *form = qobject_cast<TfrmImpTP *>(modal);
        QVERIFY(form);
        // The modal loop runs before the dialog is active: its first
        // activation (which fills the origin) must be over before typing.
        QVERIFY(QTest::qWaitForWindowActive(form));
        QTRY_VERIFY(!form->FPrimeiraVez);
        dialogTitle = form->windowTitle();
        typeOriginCodes(form, u"0001"_s, u"00001"_s);
        pressTab(form);
        pressTab(form);
        clickInto(form->dbgPadrao);
        QTest::keyClick(form->dbgPadrao, Qt::Key_Space, Qt::ControlModifier);
        clickInto(form->depDataDest);
        typeText(form->depDataDest, u"11032024"_s);
        QTest::mouseClick(form->sbtImportExport, Qt::LeftButton);
        QTest::keyClick(form, Qt::Key_Escape);
    });
    window.findChild<QAction *>(u"importAction"_s)->trigger();
    QVERIFY(dialog.shown());
    QCOMPARE(dialogTitle, u"Importação por Tipo de Prato"_s);
    QCOMPARE(boxes.texts.size(), 2);

    QCOMPARE(model->columnCount(), before + originColumns);
    QCOMPARE(window.statusText(), u"%1 colunas acrescentadas"_s.arg(originColumns));
    for (int section = MenuModel::FirstDishColumn; section < model->columnCount(); ++section) {
        QCOMPARE(model->isHighlighted(section), section >= before);
    }
    // The first new column: empty before the 11th, the dish of the
    // database from it on.
    const QString dish =
        environment
            .rows(u"SELECT D.CDPRATO, P.NMPRATO FROM DIACNFMES D JOIN PRATO P ON P.CDFILIAL = "
                  "D.CDFILIAL AND P.CDPRATO = D.CDPRATO JOIN COLCNFMES C ON C.CDFILIAL = "
                  "D.CDFILIAL AND C.CDSERVFILI = D.CDSERVFILI AND C.DTREFECNFMES = "
                  "D.DTREFECNFMES AND C.NRSEQCNFMES = D.NRSEQCNFMES WHERE D.CDFILIAL = '0002' "
                  "AND D.CDSERVFILI = '00001' AND D.DTREFECNFMES = '2024-03-01' AND D.DTDIA = "
                  "'2024-03-11' ORDER BY C.NRORDCNFMES"_s)
            .value(before - MenuModel::FirstDishColumn)
            .join(u' ');
    QVERIFY(!dish.isEmpty());
    QCOMPARE(model->data(model->index(9, before)).toString(), QString());
    QCOMPARE(model->data(model->index(10, before)).toString(), dish);
    // The window's log of this menu reads the server's audit of it.
    const QList<ImportLogEntry> log =
        MenuCatalog(pla::fw::dtmDBGeral().database()).importLog(window.currentMenu());
    QCOMPARE(log.size(), 1);
    QVERIFY(log.at(0).when.isValid());
    QCOMPARE(log.at(0).operatorCode, u"ADMIN"_s);
    QCOMPARE(log.at(0).originStart, QDate(2024, 2, 1));
    QCOMPARE(log.at(0).destinationStart, QDate(2024, 3, 11));
    QCOMPARE(log.at(0).destinationEnd, QDate(2024, 3, 31));
    QCOMPARE(log.at(0).columnCount, originColumns);
    QCOMPARE(log.at(0).result, QChar(u'S'));
}

void TestHostImport::keptLogOpensInTheViewer() {
    // The import above had observations (dishes 0002 lacks) and was sent
    // with a key: the server kept its log.
    DemoEnvironment &environment = DemoEnvironment::instance();
    const QString observations =
        environment.value(u"SELECT QTOBSERV FROM IMPORTLOG WHERE CDFILDEST = '0002' AND "
                          "DSLOGIMPORT IS NOT NULL ORDER BY NRIMPORTLOG DESC"_s);
    QVERIFY2(observations.toInt() > 0, qPrintable(observations));

    HostWindow window;
    pla::fw::HostContext::instance().mainForm = &window;
    QVERIFY(window.openMenu(u"0002"_s, u"00001"_s, QDate(2024, 3, 1)));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QString situation;
    int rows = -1;
    QString helpPage;
    bool viewerShown = false;
    ModalWatch list([&](QWidget *modal) {
        auto *table = modal->findChild<QTableWidget *>(u"importLogTable"_s);
        QVERIFY(table);
        ModalWatch viewer([&](QWidget *logViewer) {
            QVERIFY(QTest::qWaitForWindowActive(logViewer));
            situation = logViewer->findChild<QLabel *>(u"lblSituacao"_s)->text();
            auto *grid = logViewer->findChild<QAbstractItemView *>(u"dbgLog"_s);
            rows = grid ? grid->model()->rowCount() : -1;
            ModalWatch help([&](QWidget *helpWindow) {
                helpPage = helpWindow->findChild<QTextBrowser *>(u"helpBrowser"_s)
                               ->source()
                               .fileName();
                QTest::keyClick(helpWindow, Qt::Key_Escape);
            });
            QTest::keyClick(logViewer, Qt::Key_F1);
            QTest::keyClick(logViewer, Qt::Key_Escape);
        });
        QTest::keyClick(table, Qt::Key_Return);
        viewerShown = viewer.shown();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    window.findChild<QAction *>(u"importLogAction"_s)->trigger();
    QVERIFY(list.shown());
    QVERIFY(viewerShown);
    QCOMPARE(situation, u"Consulta do log de uma importação já realizada."_s);
    QCOMPARE(rows, observations.toInt());
    QCOMPARE(helpPage, u"PLA06100.html"_s);
}

QTEST_MAIN(TestHostImport)
#include "tst_hostimport.moc"
