// The host's main window over the demo database (made for 2024-03-10): the
// chooser, the month's grid, the import screen's start and the reload it
// causes, the refusal of menus that do not exist and the import log.

#include "abouttext.h"
#include "hostwindow.h"
#include "importlogdialog.h"
#include "menugrid.h"
#include "menumodel.h"

#include <core/csv.h>
#include <core/dateformat.h>
#include <core/exceptions.h>
#include <core/menusheet.h>
#include <framework/dbconnection.h>
#include <framework/hostservices.h>
#include <framework/messagedlg.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QDate kMarch(2024, 3, 1);

struct Box {
    QString text;
    pla::fw::MsgDlgType type = pla::fw::MsgDlgType::Information;
};

QStringList comboTexts(const QComboBox *box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) {
        texts.append(box->itemText(i));
    }
    return texts;
}

void execOrFail(const QString &statement) {
    QSqlQuery query(pla::fw::dtmDBGeral().database());
    QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
}

// Runs check on the modal window that action opens, then closes it with Esc
// unless check closed it.
void onModal(const std::function<void(QWidget *)> &check, const std::function<void()> &action) {
    bool seen = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || seen) {
            return;
        }
        seen = true;
        const QPointer<QWidget> open(modal);
        check(modal);
        if (open && open->isVisible()) {
            QTest::keyClick(modal, Qt::Key_Escape);
        }
    });
    timer.start();
    action();
    QVERIFY2(seen, "no modal window opened");
}

// For onModal: in the file dialog, checks the name proposed and types path
// over it, then Enter, as a user would.
std::function<void(QWidget *)> saveAs(const QString &path, const QString &proposed) {
    return [path, proposed](QWidget *modal) {
        QVERIFY(qobject_cast<QFileDialog *>(modal));
        auto *name = modal->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(name);
        QVERIFY2(name->text().endsWith(proposed), qPrintable(name->text()));
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    };
}

} // namespace

class TestHostWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // First: the module of the import screen must not be loaded yet for
    // the "module missing" row.
    void screenFailureIsShown_data();
    void screenFailureIsShown();

    void gridOfKnownMenu_data();
    void gridOfKnownMenu();
    void titlesInDisplayOrder();
    void chooserLists_data();
    void chooserLists();
    void firstMenuOfOperator_data();
    void firstMenuOfOperator();
    void missingMenuIsRefused_data();
    void missingMenuIsRefused();
    void importReloadsAndHighlights_data();
    void importReloadsAndHighlights();
    void noReloadWithoutImport();
    void keyboard();
    void dayColumnsStayInView_data();
    void dayColumnsStayInView();
    void importKeepsNewColumnsInView();
    void tabLeavesTheGrid_data();
    void tabLeavesTheGrid();
    void longTextsFitWithinBound();
    void importLog();
    void logOfARowSaysWhyNone_data();
    void logOfARowSaysWhyNone();
    void helpButtonIsPortuguese();
    void serverStateInStatusBar_data();
    void serverStateInStatusBar();
    void aboutNamesDatabaseAndServer();
    void databaseText_data();
    void databaseText();
    void printAndExport();
    void csvExportLoadsBack();

private:
    QAction *action(const QString &name) const;
    MenuGrid *shownGrid(QDate month);
    QString screenModules() const { return qEnvironmentVariable("PLA_HOST_TEST_MODULES"); }

    QTemporaryDir m_dir;
    int m_run = 0;
    std::unique_ptr<HostWindow> m_window;
    QList<Box> m_boxes;
};

void TestHostWindow::initTestCase() {
    QVERIFY(m_dir.isValid());
    pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QVERIFY2(pla::fw::installTranslations(*qApp), "qtbase_pt_BR.qm not found");
    pla::fw::setMessageBoxResponder([this](const QString &text, pla::fw::MsgDlgType type) {
        m_boxes.append({text, type});
        return pla::fw::ModalResult::OK;
    });
}

// Every test gets a fresh demo database and window, the operator ADMIN and
// the stand-in screen.
void TestHostWindow::init() {
    const QString path = m_dir.filePath(u"demo%1.sqlite"_s.arg(++m_run));
    QProcess demo;
    demo.start(qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-demodb"_s,
               {u"--database"_s, path, u"--today"_s, u"2024-03-10"_s, u"--force"_s});
    QVERIFY(demo.waitForFinished(60000));
    QCOMPARE(demo.exitCode(), 0);
    pla::DatabaseSettings settings;
    settings.sqlitePath = path;
    pla::fw::dtmDBGeral().open(settings);

    auto &context = pla::fw::HostContext::instance();
    context.operatorCode = u"ADMIN"_s;
    context.modulesDir = screenModules();
    context.helpDir = m_dir.path();
    context.serverHost = u"127.0.0.1"_s;
    context.serverPort = pla::kDefaultServerPort;
    qApp->setProperty("hostTestScreen", QVariant());
    qApp->setProperty("hostTestParams", QVariant());
    m_boxes.clear();
    m_window = std::make_unique<HostWindow>();
    context.mainForm = m_window.get();
}

void TestHostWindow::cleanup() {
    m_window.reset();
    pla::fw::dtmDBGeral().close();
}

QAction *TestHostWindow::action(const QString &name) const {
    auto *found = m_window->findChild<QAction *>(name);
    if (!found) {
        qFatal("no action %s", qPrintable(name));
    }
    return found;
}

void TestHostWindow::screenFailureIsShown_data() {
    QTest::addColumn<bool>("moduleThere");
    QTest::addColumn<QString>("reason");
    QTest::newRow("module missing") << false << u"não encontrado"_s;
    QTest::newRow("screen raises") << true << u"Servidor de cardápios fora do ar."_s;
}

void TestHostWindow::screenFailureIsShown() {
    QFETCH(bool, moduleThere);
    QFETCH(QString, reason);
    if (!moduleThere) {
        pla::fw::HostContext::instance().modulesDir = m_dir.filePath(u"nowhere"_s);
    }
    qApp->setProperty("hostTestScreen", u"raise"_s);
    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, kMarch));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    action(u"importAction"_s)->trigger();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.at(0).type, pla::fw::MsgDlgType::Error);
    QVERIFY2(m_boxes.at(0).text.startsWith(
                 u"Não foi possível abrir a tela Importação por Tipo de Prato (PLA00121)."_s),
             qPrintable(m_boxes.at(0).text));
    QVERIFY2(m_boxes.at(0).text.contains(reason), qPrintable(m_boxes.at(0).text));
    // The window stays on its menu, unchanged, with the focus back.
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->hasMenu());
    QCOMPARE(m_window->menuModel()->columnCount(), MenuModel::FirstDishColumn + 8);
    QCOMPARE(m_window->statusText(), QString());
    QVERIFY(QApplication::focusWidget() != nullptr);
}

void TestHostWindow::gridOfKnownMenu_data() {
    // A column's day emptied and a day's diners removed by the fixture.
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("section");
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<bool>("shaded");

    const int first = MenuModel::FirstDishColumn;
    QTest::newRow("date of the 1st")
        << 1 << int(MenuModel::DateColumn) << QVariant(u"01/03/2024"_s) << false;
    QTest::newRow("Friday") << 1 << int(MenuModel::WeekdayColumn) << QVariant(u"sex"_s) << false;
    QTest::newRow("diners of the 1st")
        << 1 << int(MenuModel::DinersColumn) << QVariant(443) << false;
    QTest::newRow("first column, 1st") << 1 << first << QVariant(u"ARR02 Arroz à grega"_s) << false;
    QTest::newRow("option column shown 4th, 1st")
        << 1 << first + 3 << QVariant(u"PRI04 Carne assada com batatas"_s) << false;
    QTest::newRow("Saturday shaded")
        << 9 << int(MenuModel::WeekdayColumn) << QVariant(u"sáb"_s) << true;
    QTest::newRow("diners of a Saturday")
        << 9 << int(MenuModel::DinersColumn) << QVariant(271) << true;
    QTest::newRow("day without a dish") << 5 << first + 1 << QVariant(QString()) << false;
    QTest::newRow("day without diners") << 6 << int(MenuModel::DinersColumn) << QVariant() << false;
    QTest::newRow("last day, Sunday")
        << 31 << first + 7 << QVariant(u"SUC01 Suco de laranja"_s) << true;
    QTest::newRow("date of the 31st")
        << 31 << int(MenuModel::DateColumn) << QVariant(u"31/03/2024"_s) << true;
}

void TestHostWindow::gridOfKnownMenu() {
    QFETCH(int, day);
    QFETCH(int, section);
    QFETCH(QVariant, text);
    QFETCH(bool, shaded);
    execOrFail(u"DELETE FROM DIACNFMES WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' "
               "AND DTREFECNFMES = '2024-03-01' AND NRSEQCNFMES = 2 AND DTDIA = '2024-03-05'"_s);
    execOrFail(u"DELETE FROM COMENSDIA WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' "
               "AND DTDIA = '2024-03-06'"_s);

    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, QDate(2024, 3, 17)));
    const MenuModel *model = m_window->menuModel();
    QCOMPARE(model->rowCount(), 31);
    QCOMPARE(model->columnCount(), MenuModel::FirstDishColumn + 8);
    const QModelIndex index = model->index(day - 1, section);
    QCOMPARE(model->data(index), text);
    const QVariant background = model->data(index, Qt::BackgroundRole);
    QCOMPARE(background.isValid(), shaded);
    if (shaded) {
        QCOMPARE(background.value<QBrush>().color(), MenuModel::weekendColor());
    }
    QVERIFY(!(model->flags(index) & Qt::ItemIsEditable));
}

void TestHostWindow::titlesInDisplayOrder() {
    // Sequence 8 (the option column) is displayed 4th.
    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, kMarch));
    const MenuModel *model = m_window->menuModel();
    QStringList titles;
    for (int section = 0; section < model->columnCount(); ++section) {
        titles.append(model->headerData(section, Qt::Horizontal).toString());
    }
    QCOMPARE(titles,
             (QStringList{u"Data"_s, u"Dia"_s, u"Comensais"_s, u"01\nArroz"_s, u"02\nFeijão"_s,
                          u"03\nPrato principal"_s, u"03\nPrato principal (opção)"_s,
                          u"04\nGuarnição"_s, u"05\nSalada"_s, u"06\nSobremesa"_s, u"07\nSuco"_s}));
    QCOMPARE(m_window->menuModel()->menu().dayCount(), 31);

    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, QDate(2024, 2, 1)));
    QCOMPARE(model->rowCount(), 29); // 2024 is a leap year
}

void TestHostWindow::chooserLists_data() {
    QTest::addColumn<QString>("operatorCode");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QStringList>("branches");
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<QStringList>("months");
    QTest::addColumn<QDate>("newest");

    const QStringList maria{u"0001 – Filial Centro"_s, u"0002 – Restaurante São José"_s};
    QTest::newRow("three months, newest first")
        << u"MARIA"_s << u"0001"_s << u"00001"_s << maria
        << QStringList{u"00001 – Almoço"_s, u"00002 – Jantar"_s, u"00003 – Café da manhã"_s,
                       u"00009 – Eventos corporativos"_s}
        << QStringList{u"Abril de 2024"_s, u"Março de 2024"_s, u"Fevereiro de 2024"_s}
        << QDate(2024, 4, 1);
    QTest::newRow("one month only")
        << u"MARIA"_s << u"0002"_s << u"00009"_s << maria
        << QStringList{u"00001 – Almoço"_s, u"00002 – Jantar"_s, u"00009 – Eventos"_s}
        << QStringList{u"Março de 2024"_s} << kMarch;
    QTest::newRow("rescinded branch, previous month only")
        << u"ADMIN"_s << u"0004"_s << u"00001"_s
        << QStringList{u"0001 – Filial Centro"_s, u"0002 – Restaurante São José"_s,
                       u"0003 – Filial Jardim Botânico"_s, u"0004 – Filial Água Branca"_s}
        << QStringList{u"00001 – Almoço"_s} << QStringList{u"Fevereiro de 2024"_s}
        << QDate(2024, 2, 1);
}

void TestHostWindow::chooserLists() {
    QFETCH(QString, operatorCode);
    QFETCH(QString, branch);
    QFETCH(QString, service);
    QFETCH(QStringList, branches);
    QFETCH(QStringList, services);
    QFETCH(QStringList, months);
    QFETCH(QDate, newest);
    pla::fw::HostContext::instance().operatorCode = operatorCode;
    QVERIFY(m_window->openMenu(branch, service));
    QCOMPARE(comboTexts(m_window->findChild<QComboBox *>(u"branchBox"_s)), branches);
    QCOMPARE(comboTexts(m_window->findChild<QComboBox *>(u"serviceBox"_s)), services);
    auto *monthBox = m_window->findChild<QComboBox *>(u"monthBox"_s);
    QCOMPARE(comboTexts(monthBox), months);
    // Without a month the newest is shown.
    QCOMPARE(monthBox->currentIndex(), 0);
    QCOMPARE(m_window->currentMenu().month, newest);
}

void TestHostWindow::firstMenuOfOperator_data() {
    QTest::addColumn<QString>("operatorCode");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QDate>("month");
    QTest::newRow("ADMIN") << u"ADMIN"_s << u"0001"_s << u"00001"_s << QDate(2024, 4, 1);
    QTest::newRow("JOAO sees 0003 only")
        << u"JOAO"_s << u"0003"_s << u"00001"_s << QDate(2024, 4, 1);
}

void TestHostWindow::firstMenuOfOperator() {
    QFETCH(QString, operatorCode);
    QFETCH(QString, branch);
    QFETCH(QString, service);
    QFETCH(QDate, month);
    pla::fw::HostContext::instance().operatorCode = operatorCode;
    QVERIFY(m_window->openMenu());
    QCOMPARE(m_window->currentMenu(), (MenuKey{branch, service, month}));
    QVERIFY(action(u"importAction"_s)->isEnabled());
}

void TestHostWindow::missingMenuIsRefused_data() {
    QTest::addColumn<QString>("operatorCode");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown branch")
        << u"ADMIN"_s << u"9999"_s << u"00001"_s << kMarch << u"Filial 9999 não cadastrada."_s;
    QTest::newRow("branch the operator may not see")
        << u"MARIA"_s << u"0003"_s << u"00001"_s << kMarch
        << u"O operador MARIA não tem acesso à filial 0003 – Filial Jardim Botânico."_s;
    QTest::newRow("unknown service") << u"ADMIN"_s << u"0001"_s << u"00077"_s << kMarch
                                     << u"Serviço 00077 não cadastrado na filial 0001."_s;
    QTest::newRow("month without a menu")
        << u"ADMIN"_s << u"0003"_s << u"00003"_s << QDate(2024, 4, 20)
        << u"Não há cardápio de abril de 2024 para a filial 0003, serviço 00003."_s;
    QTest::newRow("operator without branches")
        << u"NINGUEM"_s << u""_s << u""_s << QDate()
        << u"Nenhuma filial liberada para o operador NINGUEM."_s;
}

void TestHostWindow::missingMenuIsRefused() {
    QFETCH(QString, operatorCode);
    QFETCH(QString, branch);
    QFETCH(QString, service);
    QFETCH(QDate, month);
    QFETCH(QString, message);
    pla::fw::HostContext::instance().operatorCode = operatorCode;
    qApp->setProperty("hostTestScreen", u"flag"_s);
    QVERIFY(!m_window->openMenu(branch, service, month));
    QVERIFY(!m_window->hasMenu());
    QCOMPARE(m_window->messageText(), message);
    QVERIFY(m_window->findChild<QLabel *>(u"menuMessage"_s)->isVisibleTo(m_window.get()));
    QVERIFY(!m_window->findChild<QTableView *>(u"menuGrid"_s)->isVisibleTo(m_window.get()));
    QCOMPARE(m_window->menuModel()->rowCount(), 0);
    QVERIFY(!action(u"importAction"_s)->isEnabled());
    QVERIFY(!action(u"importLogAction"_s)->isEnabled());

    // The screen is not opened over nothing.
    QVERIFY_THROWS_EXCEPTION(pla::DataError, m_window->startScreen(HostWindow::kImportScreen));
    QVERIFY(!qApp->property("hostTestParams").isValid());
}

void TestHostWindow::importReloadsAndHighlights_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<int>("added");
    QTest::addColumn<QString>("status");
    QTest::newRow("one column") << u"add:1"_s << 1 << u"1 coluna acrescentada"_s;
    QTest::newRow("three columns") << u"add:3"_s << 3 << u"3 colunas acrescentadas"_s;
    QTest::newRow("flag without columns") << u"flag"_s << 0 << u"Nenhuma coluna acrescentada"_s;
}

void TestHostWindow::importReloadsAndHighlights() {
    QFETCH(QString, screen);
    QFETCH(int, added);
    QFETCH(QString, status);
    qApp->setProperty("hostTestScreen", screen);
    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, QDate(2024, 3, 10)));
    const MenuModel *model = m_window->menuModel();
    const int before = model->columnCount();

    action(u"importAction"_s)->trigger();
    QCOMPARE(m_boxes.size(), 0);

    // The screen got the menu on screen: branch, service, its month as a
    // day count, and the address of a flag.
    const QVariantList params = qApp->property("hostTestParams").toList();
    QCOMPARE(params.size(), 4);
    QCOMPARE(params.at(0).toString(), u"0001"_s);
    QCOMPARE(params.at(1).toString(), u"00001"_s);
    QCOMPARE(params.at(2).toDouble(), pla::TDateTime::fromDate(kMarch).value());
    QVERIFY(params.at(3).toULongLong() != 0);

    QCOMPARE(model->columnCount(), before + added);
    QCOMPARE(m_window->statusText(), status);
    for (int section = MenuModel::FirstDishColumn; section < model->columnCount(); ++section) {
        const bool isNew = section >= before;
        QCOMPARE(model->isHighlighted(section), isNew);
        const QVariant background = model->headerData(section, Qt::Horizontal, Qt::BackgroundRole);
        QCOMPARE(background.isValid(), isNew);
        if (isNew) {
            QCOMPARE(background.value<QBrush>().color(), MenuModel::highlightColor());
            QCOMPARE(model->headerData(section, Qt::Horizontal).toString(),
                     u"06\nSobremesa (opção)"_s);
            QCOMPARE(model->data(model->index(0, section)).toString(), u"SOB05 Arroz-doce"_s);
            QCOMPARE(model->data(model->index(3, section)).toString(), QString());
        }
    }

    // The next reload ends the highlight and the status line.
    action(u"reloadAction"_s)->trigger();
    QCOMPARE(model->columnCount(), before + added);
    QCOMPARE(m_window->statusText(), QString());
    for (int section = 0; section < model->columnCount(); ++section) {
        QVERIFY(!model->isHighlighted(section));
    }
}

void TestHostWindow::noReloadWithoutImport() {
    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, kMarch));
    const int before = m_window->menuModel()->columnCount();
    // A column that appears meanwhile shows only if the window reads again.
    execOrFail(u"INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, "
               "NRORDCNFMES, CDTIPOPRAT, IDOPCCNFMES) VALUES ('0001', '00001', '2024-03-01', "
               "90, 90, '09', 'N')"_s);
    qApp->setProperty("hostTestScreen", u"none"_s);
    QCOMPARE(m_window->startScreen(HostWindow::kImportScreen), false);
    QVERIFY(qApp->property("hostTestParams").isValid());
    QCOMPARE(m_window->menuModel()->columnCount(), before);
    QCOMPARE(m_window->statusText(), QString());

    qApp->setProperty("hostTestScreen", u"flag"_s);
    QCOMPARE(m_window->startScreen(HostWindow::kImportScreen), true);
    QCOMPARE(m_window->menuModel()->columnCount(), before + 1);
    QCOMPARE(m_window->statusText(), u"1 coluna acrescentada"_s);
}

void TestHostWindow::keyboard() {
    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, QDate(2024, 4, 1)));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *branchBox = m_window->findChild<QComboBox *>(u"branchBox"_s);
    auto *serviceBox = m_window->findChild<QComboBox *>(u"serviceBox"_s);
    auto *monthBox = m_window->findChild<QComboBox *>(u"monthBox"_s);
    auto *grid = m_window->findChild<QTableView *>(u"menuGrid"_s);

    // Tab order: the chooser, then the grid.
    branchBox->setFocus(Qt::TabFocusReason);
    const QList<QWidget *> order{serviceBox, monthBox, grid};
    for (QWidget *expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }

    // Alt+M reaches the month; Down picks the next (older) one.
    QTest::keyClick(m_window.get(), Qt::Key_M, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), monthBox);
    QTest::keyClick(monthBox, Qt::Key_Down);
    QCOMPARE(m_window->currentMenu().month, kMarch);
    QCOMPARE(m_window->menuModel()->rowCount(), 31);

    // Ctrl+T starts the import screen over that month.
    qApp->setProperty("hostTestScreen", u"none"_s);
    QTest::keyClick(grid, Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(qApp->property("hostTestParams").toList().value(2).toDouble(),
             pla::TDateTime::fromDate(kMarch).value());
}

// The grid in a small window, shown and active, with the focus.
MenuGrid *TestHostWindow::shownGrid(QDate month) {
    if (!m_window->openMenu(u"0001"_s, u"00001"_s, month)) {
        return nullptr;
    }
    m_window->resize(800, 420);
    m_window->show();
    if (!QTest::qWaitForWindowActive(m_window.get())) {
        return nullptr;
    }
    auto *grid = m_window->findChild<MenuGrid *>(u"menuGrid"_s);
    grid->setFocus(Qt::OtherFocusReason);
    return grid;
}

// Where a cell is in the grid's own coordinates, beside the frozen view.
static QRect cellInGrid(const MenuGrid *grid, const QModelIndex &index) {
    return grid->visualRect(index).translated(grid->viewport()->pos());
}

void TestHostWindow::dayColumnsStayInView_data() {
    QTest::addColumn<bool>("byClick");
    QTest::newRow("Home") << false;
    QTest::newRow("click on a date") << true;
}

void TestHostWindow::dayColumnsStayInView() {
    QFETCH(bool, byClick);
    MenuGrid *grid = shownGrid(kMarch);
    QVERIFY(grid);
    QTableView *frozen = grid->findChild<QTableView *>(u"frozenColumns"_s);
    QVERIFY(frozen && frozen->isVisible());
    const QAbstractItemModel *model = grid->model();
    for (int column = 0; column < MenuModel::FirstDishColumn; ++column) {
        QVERIFY(!frozen->isColumnHidden(column));
    }
    QVERIFY(frozen->isColumnHidden(MenuModel::FirstDishColumn));

    // Down to the 21st and far right, then back.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(grid, Qt::Key_Down);
    }
    QTest::keyClick(grid, Qt::Key_End);
    QVERIFY(grid->horizontalScrollBar()->value() > 0);
    QCOMPARE(frozen->verticalScrollBar()->value(), grid->verticalScrollBar()->value());
    if (byClick) {
        // Where a user clicks: whatever widget is on top at the date.
        const QPoint date = frozen->viewport()->mapTo(
            grid, frozen->visualRect(model->index(20, MenuModel::DateColumn)).center());
        QWidget *hit = grid->childAt(date);
        QCOMPARE(hit, frozen->viewport());
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(grid, date));
    } else {
        QTest::keyClick(grid, Qt::Key_Home);
    }
    const QModelIndex first = model->index(20, MenuModel::FirstDishColumn);
    // The first dish column comes out whole beside the day columns.
    const QRect cell = cellInGrid(grid, first);
    QVERIFY2(cell.left() > frozen->geometry().right(),
             qPrintable(u"cell at x %1, day columns end at %2"_s.arg(cell.left())
                            .arg(frozen->geometry().right())));
    QCOMPARE(grid->horizontalScrollBar()->value(), 0);
    QCOMPARE(grid->currentIndex(), first);
    QCOMPARE(QApplication::focusWidget(), grid);
    // Beside the viewport, never over it.
    QCOMPARE(frozen->geometry().right() + 1, grid->viewport()->geometry().left());
}

void TestHostWindow::importKeepsNewColumnsInView() {
    // Two columns whose dishes start on the 21st, imported from the grid.
    qApp->setProperty("hostTestScreen", u"add:2@20"_s);
    MenuGrid *grid = shownGrid(kMarch);
    QVERIFY(grid);
    const MenuModel *model = m_window->menuModel();
    const int firstNew = model->columnCount();
    QTest::keyClick(grid, Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(model->columnCount(), firstNew + 2);
    QVERIFY(model->isHighlighted(firstNew));

    // The focus is back on the grid, on the first imported cell, and that
    // cell is still in view once the events of the return have run.
    QTRY_COMPARE(QApplication::focusWidget(), grid);
    QTest::qWait(50);
    const QModelIndex cell = model->index(20, firstNew);
    QVERIFY2(grid->viewport()->rect().contains(grid->visualRect(cell)),
             qPrintable(u"top row %1, first new column at x %2"_s.arg(grid->rowAt(0))
                            .arg(grid->visualRect(cell).left())));
    QCOMPARE(grid->currentIndex(), cell);
    const QTableView *frozen = grid->findChild<QTableView *>(u"frozenColumns"_s);
    QCOMPARE(frozen->verticalScrollBar()->value(), grid->verticalScrollBar()->value());
}

void TestHostWindow::tabLeavesTheGrid_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("next");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << u"branchBox"_s;
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << u"monthBox"_s;
    QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << u"branchBox"_s;
    QTest::newRow("Ctrl+Shift+Tab")
        << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier) << u"monthBox"_s;
}

void TestHostWindow::tabLeavesTheGrid() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, next);
    MenuGrid *grid = shownGrid(kMarch);
    QVERIFY(grid);
    QTest::keyClick(grid, Qt::Key_Right);
    const QModelIndex current = grid->currentIndex();
    QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), next);
    // The grid's cell stays where it was.
    QCOMPARE(grid->currentIndex(), current);
}

void TestHostWindow::longTextsFitWithinBound() {
    // A long title on a column the import adds (bold) and a long dish in it.
    const QString dish = u"Canjica cozida no leite de coco com paçoca"_s.left(40);
    execOrFail(u"UPDATE TIPOPRAT SET NMTIPOPRAT = 'Sobremesa fria' WHERE CDTIPOPRAT = '06'"_s);
    execOrFail(u"UPDATE PRATO SET NMPRATO = '%1' WHERE CDPRATO = 'SOB05'"_s.arg(dish));
    qApp->setProperty("hostTestScreen", u"add:1"_s);
    MenuGrid *grid = shownGrid(kMarch);
    QVERIFY(grid);
    const MenuModel *model = m_window->menuModel();
    action(u"importAction"_s)->trigger();
    const int added = model->columnCount() - 1;
    QVERIFY(model->isHighlighted(added));

    QHeaderView *header = grid->horizontalHeader();
    for (int column = MenuModel::FirstDishColumn; column < model->columnCount(); ++column) {
        const QString title = model->headerData(column, Qt::Horizontal).toString();
        QVERIFY2(grid->columnWidth(column) >=
                     std::min(header->sectionSizeHint(column), HostWindow::kMaximumColumnWidth),
                 qPrintable(u"%1: %2 < %3"_s.arg(title)
                                .arg(grid->columnWidth(column))
                                .arg(header->sectionSizeHint(column))));
        QVERIFY(grid->columnWidth(column) <= HostWindow::kMaximumColumnWidth);
    }
    // The long dish is cut at the bound and whole in its tooltip.
    QCOMPARE(grid->columnWidth(added), HostWindow::kMaximumColumnWidth);
    const QModelIndex cell = model->index(0, added);
    QCOMPARE(model->data(cell, Qt::ToolTipRole).toString(), u"SOB05 "_s + dish);
    QVERIFY2(model->headerData(added, Qt::Horizontal, Qt::ToolTipRole)
                 .toString()
                 .startsWith(u"06 – Sobremesa fria (opção)"_s),
             qPrintable(model->headerData(added, Qt::Horizontal, Qt::ToolTipRole).toString()));
}

void TestHostWindow::importLog() {
    // Two imports into March of 0001/00001, one into April and one into
    // another service: only the first two are listed, newest first.
    const QString insert =
        u"INSERT INTO IMPORTLOG (DTHRIMPORT, CDOPERADOR, CDFILORIG, CDSERVORIG, DTINIORIG, "
        "DTFINORIG, CDFILDEST, CDSERVDEST, DTINIDEST, DTFINDEST, DSCOLUNAS, IDCOPCOMENS, "
        "QTCOLUNAS, QTDIAS, QTOBSERV, IDRESULTADO, DSRESULTADO) VALUES "_s;
    execOrFail(insert +
               u"('2024-03-08 09:15:00', 'MARIA', '0002', '00001', '2024-02-01', '2024-02-29', "
               "'0001', '00001', '2024-03-12', '2024-03-31', '1,3', 'N', 2, 20, 3, 'S', NULL), "
               "('2024-03-09 10:00:00', 'ADMIN', '0001', '00001', '2024-02-01', '2024-02-29', "
               "'0001', '00001', '2024-03-05', '2024-03-31', '2', 'S', 1, 0, 0, 'R', "
               "'Dia fechado.'), "
               "('2024-03-09 11:00:00', 'ADMIN', '0001', '00001', '2024-03-01', '2024-03-31', "
               "'0001', '00001', '2024-04-01', '2024-04-30', '1', 'N', 1, 30, 0, 'S', NULL), "
               "('2024-03-09 12:00:00', 'ADMIN', '0001', '00001', '2024-02-01', '2024-02-29', "
               "'0001', '00002', '2024-03-12', '2024-03-31', '1', 'N', 1, 20, 0, 'S', NULL)"_s);
    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, kMarch));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *grid = m_window->findChild<QTableView *>(u"menuGrid"_s);
    grid->setFocus();

    QStringList firstRow;
    QString secondResult;
    int rows = -1;
    onModal(
        [&](QWidget *modal) {
            QCOMPARE(modal->windowTitle(), u"Log de importações"_s);
            auto *table = modal->findChild<QTableWidget *>(u"importLogTable"_s);
            QVERIFY(table);
            rows = table->rowCount();
            for (int column = 0; column < table->columnCount() && rows > 0; ++column) {
                firstRow.append(table->item(0, column)->text());
            }
            if (rows > 1) {
                secondResult = table->item(1, ImportLogDialog::ResultColumn)->text();
            }
        },
        [&] { action(u"importLogAction"_s)->trigger(); });
    QCOMPARE(rows, 2);
    QCOMPARE(firstRow,
             (QStringList{u"09/03/2024 10:00:00"_s, u"ADMIN"_s, u"0001 / 00001"_s,
                          u"01/02/2024 a 29/02/2024"_s, u"05/03/2024 a 31/03/2024"_s, u"1 (2)"_s,
                          u"0"_s, u"Sim"_s, u"0"_s, u"Recusada: Dia fechado."_s}));
    QCOMPARE(secondResult, u"Feita"_s);
    // The window gets back its activation and the grid its focus.
    QVERIFY(!QApplication::activeModalWidget());
    QTRY_COMPARE(QApplication::activeWindow(), m_window.get());
    QCOMPARE(QApplication::focusWidget(), grid);

    // A menu without imports says so.
    QVERIFY(m_window->openMenu(u"0002"_s, u"00001"_s, kMarch));
    QString caption;
    onModal(
        [&](QWidget *modal) {
            caption = modal->findChild<QLabel *>(u"logCaption"_s)->text();
            QCOMPARE(modal->findChild<QTableWidget *>(u"importLogTable"_s)->rowCount(), 0);
        },
        [&] { action(u"importLogAction"_s)->trigger(); });
    QVERIFY2(caption.startsWith(u"Nenhuma importação registrada"_s), qPrintable(caption));
}

void TestHostWindow::helpButtonIsPortuguese() {
    // The system locale is C here: the button's text comes from the
    // translation of the host's locale. F1 opens the window's own page, the
    // one built into the help folder.
    QCOMPARE(QLocale::system().language(), QLocale::C);
    pla::fw::HostContext::instance().helpDir =
        qEnvironmentVariable("PLA_BINARY_DIR") + u"/modules/help"_s;
    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, kMarch));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    QStringList buttons;
    QString page;
    QString title;
    onModal(
        [&](QWidget *modal) {
            for (const QPushButton *button :
                 modal->findChild<QDialogButtonBox *>()->findChildren<QPushButton *>()) {
                buttons.append(button->text());
            }
            auto *browser = modal->findChild<QTextBrowser *>(u"helpBrowser"_s);
            page = browser->source().fileName();
            title = browser->documentTitle();
        },
        [&] { QTest::keyClick(m_window.get(), Qt::Key_F1); });
    QCOMPARE(buttons, QStringList{u"Fechar"_s});
    QCOMPARE(page, HostWindow::kHelpFile);
    QCOMPARE(title, u"Cardápio do mês"_s);
}

void TestHostWindow::logOfARowSaysWhyNone_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("observations");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QString>("message");
    QTest::newRow("refused, Enter")
        << u"R"_s << 0 << false << u"Esta importação não foi realizada"_s;
    QTest::newRow("without observations, double click")
        << u"S"_s << 0 << true << u"Esta importação não teve observações"_s;
    QTest::newRow("log not kept, Enter")
        << u"S"_s << 3 << false << u"O log desta importação (3 observações) não foi guardado"_s;
}

void TestHostWindow::logOfARowSaysWhyNone() {
    QFETCH(QString, result);
    QFETCH(int, observations);
    QFETCH(bool, doubleClick);
    QFETCH(QString, message);
    execOrFail(u"INSERT INTO IMPORTLOG (DTHRIMPORT, CDOPERADOR, CDFILORIG, CDSERVORIG, "
               "DTINIORIG, DTFINORIG, CDFILDEST, CDSERVDEST, DTINIDEST, DTFINDEST, DSCOLUNAS, "
               "IDCOPCOMENS, QTCOLUNAS, QTDIAS, QTOBSERV, IDRESULTADO) VALUES "
               "('2024-03-08 09:15:00', 'MARIA', '0002', '00001', '2024-02-01', '2024-02-29', "
               "'0001', '00001', '2024-03-12', '2024-03-31', '1', 'N', 1, 20, %1, '%2')"_s
                   .arg(observations)
                   .arg(result));
    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, kMarch));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    onModal(
        [&](QWidget *modal) {
            auto *table = modal->findChild<QTableWidget *>(u"importLogTable"_s);
            QCOMPARE(table->rowCount(), 1);
            if (doubleClick) {
                const QRect cell = table->visualItemRect(table->item(0, 0));
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
                QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            } else {
                QTest::keyClick(table, Qt::Key_Return);
            }
            // The list stays open on its row.
            QVERIFY(modal->isVisible());
            QCOMPARE(QApplication::focusWidget(), table);
        },
        [&] { action(u"importLogAction"_s)->trigger(); });
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.at(0).text.startsWith(message), qPrintable(m_boxes.at(0).text));
}

void TestHostWindow::serverStateInStatusBar_data() {
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing on the port") << false << u"conexão recusada"_s;
    QTest::newRow("accepts and never answers") << true << u"sem resposta no tempo limite"_s;
}

void TestHostWindow::serverStateInStatusBar() {
    QFETCH(bool, listening);
    QFETCH(QString, reason);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const quint16 port = silent.serverPort();
    if (!listening) {
        silent.close();
    }
    auto &context = pla::fw::HostContext::instance();
    context.serverHost = u"127.0.0.1"_s;
    context.serverPort = port;
    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, kMarch));
    const QString address = u"http://127.0.0.1:%1"_s.arg(port);

    // The check is asked and not waited for: the call returns at once.
    m_window->watchServer(60000, 300);
    QCOMPARE(m_window->serverStatusText(), u"Servidor %1: verificando…"_s.arg(address));
    QVERIFY(action(u"importAction"_s)->isEnabled());

    QTRY_COMPARE(m_window->serverStatusText(),
                 u"Servidor %1: não responde (%2)"_s.arg(address, reason));
    QAction *import = action(u"importAction"_s);
    QVERIFY(!import->isEnabled());
    QVERIFY2(import->toolTip().contains(u"não responde em %1"_s.arg(address)),
             qPrintable(import->toolTip()));
    // Another menu keeps the entry disabled while the server is away.
    QVERIFY(m_window->openMenu(u"0002"_s, u"00001"_s, kMarch));
    QVERIFY(!import->isEnabled());
    QVERIFY(action(u"importLogAction"_s)->isEnabled());
}

void TestHostWindow::aboutNamesDatabaseAndServer() {
    auto &context = pla::fw::HostContext::instance();
    context.serverHost = u"127.0.0.1"_s;
    context.serverPort = 8199;
    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, kMarch));
    action(u"aboutAction"_s)->trigger();
    QCOMPARE(m_boxes.size(), 1);
    const QString &text = m_boxes.at(0).text;
    for (const QString &part : {u"Versão "_s,
                                u"Banco de dados: SQLite, arquivo %1"_s.arg(
                                    m_dir.filePath(u"demo%1.sqlite"_s.arg(m_run))),
                                u"Servidor de cardápios: http://127.0.0.1:8199"_s}) {
        QVERIFY2(text.contains(part), qPrintable(text));
    }
}

void TestHostWindow::databaseText_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("expected");
    QTest::newRow("service") << u"pla"_s << u"PostgreSQL, serviço pla"_s;
    QTest::newRow("host, database and user")
        << QString() << u"PostgreSQL, banco cardapio, em db.local:5433, usuário planner"_s;
}

void TestHostWindow::databaseText() {
    QFETCH(QString, service);
    QFETCH(QString, expected);
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(u"QPSQL"_s, u"about-text"_s);
        database.setConnectOptions(u"connect_timeout=10;password=segredo"_s +
                                   (service.isEmpty() ? QString() : u";service="_s + service));
        if (service.isEmpty()) {
            database.setHostName(u"db.local"_s);
            database.setPort(5433);
            database.setDatabaseName(u"cardapio"_s);
            database.setUserName(u"planner"_s);
        }
        database.setPassword(u"segredo"_s);
        const QString text = aboutText(u"1.0"_s, database, u"http://127.0.0.1:8121"_s);
        QVERIFY2(text.contains(u"Banco de dados: "_s + expected + u'\n'), qPrintable(text));
        QVERIFY(!text.contains(u"segredo"_s));
    }
    QSqlDatabase::removeDatabase(u"about-text"_s);
}

void TestHostWindow::printAndExport() {
    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, kMarch));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    // Ctrl+P: the preview, A4 landscape.
    QString previewTitle;
    QPageLayout layout;
    onModal(
        [&](QWidget *modal) {
            auto *preview = qobject_cast<QPrintPreviewDialog *>(modal);
            QVERIFY(preview);
            previewTitle = preview->windowTitle();
            layout = preview->printer()->pageLayout();
            // Esc where the focus is closes it, as every dialog.
            QVERIFY(QTest::qWaitForWindowActive(preview));
            QWidget *focus = preview->focusWidget();
            QTest::keyClick(focus ? focus : preview, Qt::Key_Escape);
            QVERIFY2(!preview->isVisible(), focus ? focus->metaObject()->className() : "none");
        },
        [&] { QTest::keyClick(m_window.get(), Qt::Key_P, Qt::ControlModifier); });
    QCOMPARE(previewTitle, u"Imprimir cardápio"_s);
    QCOMPARE(layout.pageSize().id(), QPageSize::A4);
    QCOMPARE(layout.orientation(), QPageLayout::Landscape);

    // "Exportar PDF...": the file chosen gets the same pages.
    const QString path = m_dir.filePath(u"marco.pdf"_s);
    onModal(saveAs(path, u"cardapio-0001-00001-2024-03.pdf"_s),
            [&] { action(u"pdfAction"_s)->trigger(); });
    QVERIFY2(QFile::exists(path), qPrintable(m_boxes.value(0).text));
    QProcess text;
    text.start(u"pdftotext"_s, {path, u"-"_s});
    QVERIFY(text.waitForFinished(30000));
    const QString pages = QString::fromUtf8(text.readAllStandardOutput());
    QSqlQuery name(pla::fw::dtmDBGeral().database());
    QVERIFY(name.exec(u"SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = 'ADMIN'"_s));
    QVERIFY(name.next());
    for (const QString &part :
         {u"Cardápio de Março de 2024"_s, u"Filial 0001 – Filial Centro · Serviço 00001 – Almoço"_s,
          u"ARR02 Arroz à grega"_s, u"Impresso por %1 em"_s.arg(name.value(0).toString()),
          u"página 1 de "_s}) {
        QVERIFY2(pages.contains(part), qPrintable(pages));
    }
    QCOMPARE(m_boxes.size(), 0);
}

void TestHostWindow::csvExportLoadsBack() {
    // A dish code a spreadsheet would take for a formula, and a day
    // without diners.
    execOrFail(u"INSERT INTO PRATO (CDFILIAL, CDPRATO, NMPRATO) VALUES ('0001', '=SOMA', "
               "'Pudim')"_s);
    execOrFail(u"UPDATE DIACNFMES SET CDPRATO = '=SOMA' WHERE CDFILIAL = '0001' AND "
               "CDSERVFILI = '00001' AND DTREFECNFMES = '2024-03-01' AND NRSEQCNFMES = 1 "
               "AND DTDIA = '2024-03-02'"_s);
    execOrFail(u"DELETE FROM COMENSDIA WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' "
               "AND DTDIA = '2024-03-06'"_s);
    QVERIFY(m_window->openMenu(u"0001"_s, u"00001"_s, kMarch));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    const QString path = m_dir.filePath(u"marco.csv"_s);
    onModal(saveAs(path, u"cardapio-0001-00001-2024-03.csv"_s),
            [&] { action(u"csvAction"_s)->trigger(); });
    QCOMPARE(m_boxes.size(), 0);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray bytes = file.readAll();
    // As the log viewer writes such a text: a leading quote.
    QVERIFY2(bytes.contains(";'=SOMA;"), bytes.constData());

    // Read back as pla-admin reads it: the same cells.
    pla::csv::Problems problems(path);
    const pla::menusheet::Sheet sheet = pla::menusheet::read(pla::csv::read(bytes), problems);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.messages().join(u'\n')));
    const MenuData &menu = m_window->menuModel()->menu();
    QCOMPARE(sheet.branch, u"0001"_s);
    QCOMPARE(sheet.service, u"00001"_s);
    QCOMPARE(sheet.month, kMarch);
    QCOMPARE(sheet.columns.size(), menu.columns.size());
    for (int column = 0; column < menu.columns.size(); ++column) {
        QCOMPARE(sheet.columns.at(column).dishType, menu.columns.at(column).dishType);
        QCOMPARE(sheet.columns.at(column).sequence, menu.columns.at(column).sequence);
        QCOMPARE(sheet.columns.at(column).option, menu.columns.at(column).option);
    }
    QCOMPARE(sheet.days.size(), menu.dayCount());
    for (int day = 0; day < menu.dayCount(); ++day) {
        const pla::menusheet::Day &row = sheet.days.at(day);
        QCOMPARE(row.date, menu.day(day));
        QCOMPARE(row.diners.value_or(-1), menu.diners.at(day));
        QStringList dishes;
        for (int column = 0; column < menu.columns.size(); ++column) {
            dishes.append(menu.dish(day, column).code);
        }
        QCOMPARE(row.dishes, dishes);
    }
    QCOMPARE(sheet.days.at(1).dishes.at(0), u"=SOMA"_s);
    QVERIFY(!sheet.days.at(5).diners.has_value());
}

QTEST_MAIN(TestHostWindow)
#include "tst_hostwindow.moc"
