#include "hostwindow.h"

#include "abouttext.h"
#include "hostlauncher.h"
#include "importlogdialog.h"
#include "keptlog.h"
#include "menuexport.h"
#include "menugrid.h"
#include "menumodel.h"
#include "printmenu.h"
#include "printpreview.h"
#include "serverstatus.h"

#include <core/dateformat.h>
#include <core/exceptions.h>
#include <framework/dbconnection.h>
#include <framework/eventdispatcher.h>
#include <framework/helpviewer.h>
#include <framework/hostservices.h>
#include <framework/messagedlg.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

const QString HostWindow::kImportScreen = u"PLA00121"_s;
const QString HostWindow::kHelpFile = u"pla-host.html"_s;

namespace {

const QString kImportTitle = u"Importação por Tipo de Prato"_s;

QString monthText(QDate month) {
    QString name = pla::hostLocale().standaloneMonthName(month.month(), QLocale::LongFormat);
    if (!name.isEmpty()) {
        name[0] = name.at(0).toUpper();
    }
    return u"%1 de %2"_s.arg(name).arg(month.year());
}

QString addedColumnsText(qsizetype count) {
    if (count == 0) {
        return u"Nenhuma coluna acrescentada"_s;
    }
    return count == 1 ? u"1 coluna acrescentada"_s : u"%1 colunas acrescentadas"_s.arg(count);
}

// A modal window that closes leaves no active window and no focused
// widget: give the window back its activation and the control that had the
// focus (or the fallback) its focus.
class RestoreFocus {
public:
    RestoreFocus(QWidget *window, QWidget *fallback)
        : m_window(window)
        , m_focus(QApplication::focusWidget())
        , m_fallback(fallback) {}
    RestoreFocus(const RestoreFocus &) = delete;
    RestoreFocus &operator=(const RestoreFocus &) = delete;
    ~RestoreFocus() {
        if (!m_window) {
            return;
        }
        m_window->activateWindow();
        QWidget *target =
            m_focus && m_focus->window() == m_window ? m_focus.data() : m_fallback.data();
        if (target && target->isVisible()) {
            target->setFocus(Qt::OtherFocusReason);
        }
    }

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
    QPointer<QWidget> m_fallback;
};

int indexOfCode(const QList<CodeName> &list, const QString &code) {
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).code == code) {
            return i;
        }
    }
    return -1;
}

// Sets a chooser's item without running its handler.
void setCurrent(QComboBox *box, int index) {
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(index);
}

void fillBox(QComboBox *box, const QStringList &texts) {
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(texts);
    box->setCurrentIndex(-1);
}

QStringList codeNameTexts(const QList<CodeName> &list) {
    QStringList texts;
    for (const CodeName &item : list) {
        texts.append(item.code + u" – "_s + item.name);
    }
    return texts;
}

} // namespace

HostWindow::HostWindow(QWidget *parent)
    : QMainWindow(parent) {
    setWindowTitle(u"Cardápio"_s);
    createActions();
    createMenus();
    createToolBar();
    createCentralArea();
    resize(1000, 640);
}

HostWindow::~HostWindow() = default;

void HostWindow::createActions() {
    m_importAction = new QAction(u"&Importação por Tipo de Prato..."_s, this);
    m_importAction->setObjectName(u"importAction"_s);
    m_importAction->setIconText(kImportTitle);
    m_importAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    m_importAction->setStatusTip(u"Acrescenta a este cardápio colunas de outro cardápio"_s);
    connect(m_importAction, &QAction::triggered, this, &HostWindow::startImport);

    m_logAction = new QAction(u"&Log de importações..."_s, this);
    m_logAction->setObjectName(u"importLogAction"_s);
    m_logAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_logAction->setStatusTip(u"Importações feitas para este cardápio"_s);
    connect(m_logAction, &QAction::triggered, this, &HostWindow::showImportLog);

    m_reloadAction = new QAction(u"&Recarregar"_s, this);
    m_reloadAction->setObjectName(u"reloadAction"_s);
    m_reloadAction->setShortcut(QKeySequence(Qt::Key_F5));
    connect(m_reloadAction, &QAction::triggered, this, &HostWindow::reload);

    m_printAction = new QAction(u"Im&primir..."_s, this);
    m_printAction->setObjectName(u"printAction"_s);
    m_printAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_printAction->setStatusTip(u"Mostra as páginas do cardápio e as imprime"_s);
    connect(m_printAction, &QAction::triggered, this, &HostWindow::printMenu);

    m_pdfAction = new QAction(u"Exportar P&DF..."_s, this);
    m_pdfAction->setObjectName(u"pdfAction"_s);
    m_pdfAction->setStatusTip(u"Grava as páginas do cardápio num arquivo PDF"_s);
    connect(m_pdfAction, &QAction::triggered, this, &HostWindow::exportPdf);

    m_csvAction = new QAction(u"Exportar &CSV..."_s, this);
    m_csvAction->setObjectName(u"csvAction"_s);
    m_csvAction->setStatusTip(
        u"Grava o cardápio numa planilha CSV, no formato que o pla-admin carrega"_s);
    connect(m_csvAction, &QAction::triggered, this, &HostWindow::exportCsv);

    m_quitAction = new QAction(u"&Sair"_s, this);
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_quitAction, &QAction::triggered, this, &QWidget::close);

    m_helpAction = new QAction(u"&Ajuda do cardápio"_s, this);
    m_helpAction->setShortcut(QKeySequence(Qt::Key_F1));
    connect(m_helpAction, &QAction::triggered, this, &HostWindow::showHelp);

    m_aboutAction = new QAction(u"&Sobre..."_s, this);
    m_aboutAction->setObjectName(u"aboutAction"_s);
    connect(m_aboutAction, &QAction::triggered, this, &HostWindow::showAbout);
}

void HostWindow::createMenus() {
    QMenu *menu = menuBar()->addMenu(u"&Cardápio"_s);
    menu->addAction(m_importAction);
    menu->addAction(m_logAction);
    menu->addSeparator();
    menu->addAction(m_printAction);
    menu->addAction(m_pdfAction);
    menu->addAction(m_csvAction);
    menu->addSeparator();
    menu->addAction(m_reloadAction);
    menu->addSeparator();
    menu->addAction(m_quitAction);
    QMenu *help = menuBar()->addMenu(u"Aj&uda"_s);
    help->addAction(m_helpAction);
    help->addAction(m_aboutAction);
}

void HostWindow::createToolBar() {
    QToolBar *bar = addToolBar(u"Cardápio"_s);
    bar->setObjectName(u"mainToolBar"_s);
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addAction(m_importAction);
    bar->addAction(m_logAction);
}

void HostWindow::createCentralArea() {
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    auto *chooser = new QHBoxLayout;
    m_branchBox = new QComboBox(central);
    m_branchBox->setObjectName(u"branchBox"_s);
    m_branchBox->setMinimumContentsLength(24);
    m_serviceBox = new QComboBox(central);
    m_serviceBox->setObjectName(u"serviceBox"_s);
    m_serviceBox->setMinimumContentsLength(20);
    m_monthBox = new QComboBox(central);
    m_monthBox->setObjectName(u"monthBox"_s);
    m_monthBox->setMinimumContentsLength(14);
    const std::pair<QString, QComboBox *> fields[] = {
        {u"&Filial:"_s, m_branchBox}, {u"S&erviço:"_s, m_serviceBox}, {u"&Mês:"_s, m_monthBox}};
    for (const auto &[caption, box] : fields) {
        auto *label = new QLabel(caption, central);
        label->setBuddy(box);
        chooser->addWidget(label);
        chooser->addWidget(box);
    }
    chooser->addStretch();
    layout->addLayout(chooser);
    connect(m_branchBox, &QComboBox::activated, this, &HostWindow::chooseBranch);
    connect(m_serviceBox, &QComboBox::activated, this, &HostWindow::chooseService);
    connect(m_monthBox, &QComboBox::activated, this, &HostWindow::chooseMonth);

    m_model = new MenuModel(this);
    m_grid = new MenuGrid(MenuModel::FirstDishColumn, central);
    m_grid->setObjectName(u"menuGrid"_s);
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setWordWrap(false);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->horizontalHeader()->setDefaultSectionSize(150);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->horizontalHeader()->setHighlightSections(false);

    m_message = new QLabel(central);
    m_message->setObjectName(u"menuMessage"_s);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    QFont font = m_message->font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    m_message->setFont(font);

    m_stack = new QStackedWidget(central);
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_message);
    layout->addWidget(m_stack, 1);
    setCentralWidget(central);

    setTabOrder(m_branchBox, m_serviceBox);
    setTabOrder(m_serviceBox, m_monthBox);
    setTabOrder(m_monthBox, m_grid);

    createStatusBar();
    showMessage(u"Nenhum cardápio aberto."_s);
}

// The status bar: what the last import did, then one permanent field per
// fact the window always tells (the server's state, ...), added here.
void HostWindow::createStatusBar() {
    m_status = new QLabel(this);
    m_status->setObjectName(u"importStatus"_s);
    statusBar()->addWidget(m_status, 1);
    m_serverLabel = new QLabel(this);
    m_serverLabel->setObjectName(u"serverStatus"_s);
    m_serverLabel->hide();
    statusBar()->addPermanentWidget(m_serverLabel);
}

MenuCatalog HostWindow::catalog() const {
    return MenuCatalog(pla::fw::dtmDBGeral().database());
}

MenuKey HostWindow::currentMenu() const {
    return m_hasMenu ? m_key : MenuKey();
}

QString HostWindow::messageText() const {
    return m_hasMenu ? QString() : m_message->text();
}

QString HostWindow::statusText() const {
    return m_status->text();
}

QString HostWindow::firstServiceWithMenu(const QString &branch) const {
    const MenuCatalog menus = catalog();
    for (const CodeName &service : menus.services(branch)) {
        if (!menus.months(branch, service.code).isEmpty()) {
            return service.code;
        }
    }
    return {};
}

bool HostWindow::openMenu(const QString &branch, const QString &service, QDate month) {
    m_branches = catalog().branches(pla::fw::Operador());
    fillBox(m_branchBox, codeNameTexts(m_branches));
    fillBox(m_serviceBox, {});
    fillBox(m_monthBox, {});
    if (m_branches.isEmpty()) {
        showMessage(u"Nenhuma filial liberada para o operador %1."_s.arg(pla::fw::Operador()));
        return false;
    }
    QString chosen = branch;
    for (qsizetype i = 0; chosen.isEmpty() && i < m_branches.size(); ++i) {
        if (!firstServiceWithMenu(m_branches.at(i).code).isEmpty()) {
            chosen = m_branches.at(i).code;
        }
    }
    if (chosen.isEmpty()) {
        chosen = m_branches.first().code;
    }
    const int index = indexOfCode(m_branches, chosen);
    setCurrent(m_branchBox, index);
    if (index < 0) {
        const QString name = catalog().branchName(chosen);
        showMessage(name.isEmpty() ? u"Filial %1 não cadastrada."_s.arg(chosen)
                                   : u"O operador %1 não tem acesso à filial %2 – %3."_s.arg(
                                         pla::fw::Operador(), chosen, name));
        return false;
    }
    m_key.branch = chosen;
    fillServices(chosen);
    if (m_services.isEmpty()) {
        return false;
    }
    QString chosenService = service.isEmpty() ? firstServiceWithMenu(chosen) : service;
    if (chosenService.isEmpty()) {
        chosenService = m_services.first().code;
    }
    const int serviceIndex = indexOfCode(m_services, chosenService);
    setCurrent(m_serviceBox, serviceIndex);
    if (serviceIndex < 0) {
        showMessage(u"Serviço %1 não cadastrado na filial %2."_s.arg(chosenService, chosen));
        return false;
    }
    m_key.service = chosenService;
    fillMonths(catalog().months(chosen, chosenService));
    if (m_months.isEmpty()) {
        return false;
    }
    const QDate chosenMonth =
        month.isValid() ? QDate(month.year(), month.month(), 1) : m_months.first();
    const int monthIndex = int(m_months.indexOf(chosenMonth));
    setCurrent(m_monthBox, monthIndex);
    if (monthIndex < 0) {
        showMessage(u"Não há cardápio de %1 para a filial %2, serviço %3."_s.arg(
            monthText(chosenMonth).toLower(), chosen, chosenService));
        return false;
    }
    return showMenuOf({chosen, chosenService, chosenMonth});
}

void HostWindow::fillServices(const QString &branch) {
    m_services = catalog().services(branch);
    fillBox(m_serviceBox, codeNameTexts(m_services));
    fillBox(m_monthBox, {});
    m_months.clear();
    if (m_services.isEmpty()) {
        showMessage(u"A filial %1 não tem serviços cadastrados."_s.arg(branch));
    }
}

void HostWindow::fillMonths(const QList<QDate> &months) {
    m_months = months;
    QStringList texts;
    for (const QDate month : months) {
        texts.append(monthText(month));
    }
    fillBox(m_monthBox, texts);
    if (m_months.isEmpty()) {
        showMessage(u"Não há cardápio cadastrado para a filial %1, serviço %2."_s.arg(
            m_key.branch, m_key.service));
    }
}

void HostWindow::chooseBranch(int index) {
    if (index < 0 || index >= m_branches.size()) {
        return;
    }
    pla::fw::runHandler([this, index] {
        const QString branch = m_branches.at(index).code;
        m_key.branch = branch;
        fillServices(branch);
        if (m_services.isEmpty()) {
            return;
        }
        QString service = firstServiceWithMenu(branch);
        const int serviceIndex = std::max(0, indexOfCode(m_services, service));
        setCurrent(m_serviceBox, serviceIndex);
        chooseService(serviceIndex);
    });
}

void HostWindow::chooseService(int index) {
    if (index < 0 || index >= m_services.size()) {
        return;
    }
    pla::fw::runHandler([this, index] {
        m_key.service = m_services.at(index).code;
        fillMonths(catalog().months(m_key.branch, m_key.service));
        if (!m_months.isEmpty()) {
            setCurrent(m_monthBox, 0);
            chooseMonth(0);
        }
    });
}

void HostWindow::chooseMonth(int index) {
    if (index < 0 || index >= m_months.size()) {
        return;
    }
    pla::fw::runHandler([this, index] {
        showMenuOf({m_key.branch, m_key.service, m_months.at(index)});
    });
}

bool HostWindow::showMenuOf(const MenuKey &key, const QSet<int> *columnsBefore) {
    MenuData data = catalog().menu(key);
    QSet<int> added;
    if (columnsBefore) {
        for (const MenuColumn &column : std::as_const(data.columns)) {
            if (!columnsBefore->contains(column.sequence)) {
                added.insert(column.sequence);
            }
        }
    }
    m_model->setMenu(std::move(data), added);
    m_key = key;
    m_hasMenu = true;
    m_message->clear();
    m_stack->setCurrentWidget(m_grid);
    m_grid->fitColumnsToContents(kMinimumColumnWidth, kMaximumColumnWidth);
    updateActions();
    setWindowTitle(u"Cardápio %1 – %2 · %3 · %4"_s.arg(
        key.branch, m_branchBox->currentText().section(u" – "_s, 1), m_serviceBox->currentText(),
        monthText(key.month)));
    setStatusText(columnsBefore ? addedColumnsText(added.size()) : QString());
    // The columns gained are at the end: bring them into view.
    int firstAdded = -1;
    int lastAdded = -1;
    for (int section = MenuModel::FirstDishColumn; section < m_model->columnCount(); ++section) {
        if (m_model->isHighlighted(section)) {
            lastAdded = section;
            firstAdded = firstAdded < 0 ? section : firstAdded;
        }
    }
    if (firstAdded >= 0) {
        int firstDay = 0;
        while (firstDay + 1 < m_model->rowCount() &&
               m_model->data(m_model->index(firstDay, firstAdded)).toString().isEmpty()) {
            ++firstDay;
        }
        m_grid->scrollTo(m_model->index(firstDay, lastAdded), QAbstractItemView::PositionAtTop);
        m_grid->scrollTo(m_model->index(firstDay, firstAdded), QAbstractItemView::PositionAtTop);
        // The first imported cell is the current one: the focus given back
        // to the grid then keeps it in view instead of picking the first day.
        m_grid->selectionModel()->setCurrentIndex(m_model->index(firstDay, firstAdded),
                                                  QItemSelectionModel::ClearAndSelect);
    }
    return true;
}

void HostWindow::showMessage(const QString &text) {
    m_hasMenu = false;
    m_model->setMenu({});
    m_message->setText(text);
    m_stack->setCurrentWidget(m_message);
    updateActions();
    setWindowTitle(u"Cardápio"_s);
    setStatusText({});
}

void HostWindow::setStatusText(const QString &text) {
    m_status->setText(text);
}

// The menu's entries need a menu; the import needs the server too.
void HostWindow::updateActions() {
    const bool serverDown = m_server && m_server->state() == ServerStatus::State::NotAnswering;
    m_importAction->setEnabled(m_hasMenu && !serverDown);
    const QString reason =
        serverDown ? u"Indisponível: o servidor de cardápios não responde em %1 (%2)."_s.arg(
                         m_server->address(), m_server->reason())
                   : QString();
    m_importAction->setToolTip(reason.isEmpty() ? kImportTitle : reason);
    m_importAction->setStatusTip(
        reason.isEmpty() ? u"Acrescenta a este cardápio colunas de outro cardápio"_s : reason);
    for (QAction *action : {m_logAction, m_reloadAction, m_printAction, m_pdfAction, m_csvAction}) {
        action->setEnabled(m_hasMenu);
    }
}

void HostWindow::watchServer(int intervalMs, int timeoutMs) {
    const auto &context = pla::fw::HostContext::instance();
    delete m_server;
    m_server = new ServerStatus(context.serverHost, context.serverPort, context.serverTls,
                                context.serverCaFile, this);
    connect(m_server, &ServerStatus::stateChanged, this, &HostWindow::updateServerState);
    m_serverLabel->show();
    updateServerState();
    m_server->start(intervalMs, timeoutMs);
}

QString HostWindow::serverStatusText() const {
    return m_serverLabel->isVisibleTo(this) ? m_serverLabel->text() : QString();
}

void HostWindow::updateServerState() {
    m_serverLabel->setText(m_server->text());
    updateActions();
}

bool HostWindow::startScreen(const QString &screenCode) {
    if (!m_hasMenu) {
        throw pla::DataError(messageText());
    }
    const RestoreFocus restore(this, m_grid);
    const MenuKey key = m_key;
    const bool imported =
        runScreen({screenCode, key.branch, key.service, pla::TDateTime::fromDate(key.month)});
    if (imported) {
        QSet<int> before;
        for (const MenuColumn &column : m_model->menu().columns) {
            before.insert(column.sequence);
        }
        showMenuOf(key, &before);
    }
    return imported;
}

void HostWindow::startImport() {
    if (!m_hasMenu) {
        return;
    }
    const RestoreFocus restore(this, m_grid);
    try {
        startScreen(kImportScreen);
    } catch (const pla::CheckFailure &) {
        // Already shown by the screen.
    } catch (const pla::Exception &e) {
        pla::fw::MessageDlg(u"Não foi possível abrir a tela %1 (%2).\n\n%3"_s.arg(
                                kImportTitle, kImportScreen, e.message()),
                            pla::fw::MsgDlgType::Error, pla::fw::mbOK);
    } catch (const std::exception &e) {
        pla::fw::MessageDlg(u"Não foi possível abrir a tela %1 (%2).\n\n%3"_s.arg(
                                kImportTitle, kImportScreen, QString::fromLocal8Bit(e.what())),
                            pla::fw::MsgDlgType::Error, pla::fw::mbOK);
    }
}

void HostWindow::showImportLog() {
    if (!m_hasMenu) {
        return;
    }
    const RestoreFocus restore(this, m_grid);
    pla::fw::runHandler([this] {
        ImportLogDialog dialog(catalog().importLog(m_key),
                               u"%1 · %2 · %3"_s.arg(m_branchBox->currentText(),
                                                     m_serviceBox->currentText(),
                                                     monthText(m_key.month)),
                               this);
        connect(&dialog, &ImportLogDialog::logRequested, this, &HostWindow::openKeptLog);
        dialog.exec();
    });
}

void HostWindow::openKeptLog(const ImportLogEntry &entry) {
    KeptLogOpener(catalog()).open(entry);
}

PrintHeading HostWindow::printHeading() const {
    // A database whose role may not read OPERADOR: the operator's code then
    // stands for the name.
    QString planner;
    try {
        planner = catalog().operatorName(pla::fw::Operador());
    } catch (const pla::DatabaseError &) {
    }
    return {m_branchBox->currentText(), m_serviceBox->currentText(), monthText(m_key.month),
            planner.isEmpty() ? pla::fw::Operador() : planner, QDateTime::currentDateTime()};
}

void HostWindow::printMenu() {
    if (!m_hasMenu) {
        return;
    }
    const RestoreFocus restore(this, m_grid);
    pla::fw::runHandler([this] {
        const MenuPrinter pages(*m_model, printHeading());
        showPrintPreview(
            this, u"Imprimir cardápio"_s,
            [](QPagedPaintDevice &printer) { MenuPrinter::setUpPage(printer); },
            [&pages](QPagedPaintDevice &printer) { pages.print(printer); });
    });
}

// Asks where an export goes, proposed in the home folder with the menu's
// key in its name, and has write put it there; nothing when the user gives
// up. What write raises is shown.
void HostWindow::exportMenu(const QString &title, const QString &suffix, const QString &filter,
                            const std::function<void(const QString &path)> &write) {
    if (!m_hasMenu) {
        return;
    }
    const RestoreFocus restore(this, m_grid);
    pla::fw::runHandler([&] {
        const QString suggested = QDir::home().filePath(u"cardapio-%1-%2-%3.%4"_s.arg(
            m_key.branch, m_key.service, m_key.month.toString(u"yyyy-MM"_s), suffix));
        const QString path = QFileDialog::getSaveFileName(this, title, suggested, filter);
        if (path.isEmpty()) {
            return;
        }
        write(path);
        statusBar()->showMessage(u"Cardápio exportado para %1"_s.arg(path), 8000);
    });
}

void HostWindow::exportPdf() {
    exportMenu(u"Exportar PDF"_s, u"pdf"_s, u"Arquivos PDF (*.pdf)"_s, [this](const QString &path) {
        if (!MenuPrinter(*m_model, printHeading()).writePdf(path)) {
            throw pla::DataError(u"Não foi possível gravar o arquivo %1: confira se a pasta "
                                 "existe e se você pode gravar nela."_s.arg(path));
        }
    });
}

void HostWindow::exportCsv() {
    exportMenu(u"Exportar CSV"_s, u"csv"_s, u"Planilhas CSV (*.csv)"_s,
               [this](const QString &path) {
                   const int service = indexOfCode(m_services, m_key.service);
                   writeMenuSheet(menuSheet(m_model->menu(), catalog().branchName(m_key.branch),
                                            service < 0 ? QString() : m_services.at(service).name),
                                  path);
               });
}

void HostWindow::reload() {
    if (!m_hasMenu) {
        return;
    }
    pla::fw::runHandler([this] {
        const MenuKey key = m_key;
        openMenu(key.branch, key.service, key.month);
    });
}

void HostWindow::showHelp() {
    pla::fw::runHandler([this] { pla::fw::showHelp(this, 0, kHelpFile); });
}

void HostWindow::showAbout() {
    const RestoreFocus restore(this, m_grid);
    const auto &context = pla::fw::HostContext::instance();
    const QString server =
        ServerStatus::addressOf(context.serverHost, context.serverPort, context.serverTls);
    pla::fw::MessageDlg(
        aboutText(QString::fromLatin1(PLA_VERSION), pla::fw::dtmDBGeral().database(), server),
        pla::fw::MsgDlgType::Information, pla::fw::mbOK);
}
