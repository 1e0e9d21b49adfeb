#pragma once

#include "menucatalog.h"

#include <QMainWindow>
#include <QSet>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QStackedWidget;
class QTableView;
class MenuGrid;
class MenuModel;
class ServerStatus;
struct PrintHeading;

// The host's main window: one month's menu of a branch and service, chosen
// at the top, shown read-only below, and the screens that work on it
// (the dish-type import, the log of its imports) in the menu and toolbar.
class HostWindow : public QMainWindow {
    Q_OBJECT

public:
    // The screen module the import action starts.
    static const QString kImportScreen;
    // Dish columns are as wide as their title and dishes within these
    // bounds (pixels); what does not fit is in the cell's tooltip.
    static constexpr int kMinimumColumnWidth = 80;
    static constexpr int kMaximumColumnWidth = 240;

    explicit HostWindow(QWidget *parent = nullptr);
    ~HostWindow() override;

    // Shows the menu of branch, service and month (any day of it). An empty
    // branch means the operator's first with a menu, an empty service the
    // branch's first with a menu, an invalid month the newest. Returns
    // whether a menu is on screen; otherwise the window says why in the
    // grid's place and the actions on the menu are disabled.
    bool openMenu(const QString &branch = {}, const QString &service = {}, QDate month = {});
    bool hasMenu() const { return m_hasMenu; }
    MenuKey currentMenu() const;
    // Why no menu is shown; empty while one is.
    QString messageText() const;
    QString statusText() const;
    const MenuModel *menuModel() const { return m_model; }

    // Starts a screen module over the menu on screen (branch, service, the
    // menu's month, the address of the import flag) and returns the flag it
    // left. When set, the menu is read again and the columns it gained are
    // highlighted. What the screen raises travels on.
    bool startScreen(const QString &screenCode);

    // Watches whether the menu server of the host's settings answers: its
    // state in the status bar, the import's entry disabled with the reason
    // while it does not. Asked at once, then every intervalMs.
    void watchServer(int intervalMs = 15000, int timeoutMs = 5000);
    QString serverStatusText() const;

    // The help page F1 opens in this window.
    static const QString kHelpFile;

private:
    void createActions();
    void createMenus();
    void createToolBar();
    void createCentralArea();
    void createStatusBar();

    void chooseBranch(int index);
    void chooseService(int index);
    void chooseMonth(int index);
    void fillBranches();
    void fillServices(const QString &branch);
    void fillMonths(const QList<QDate> &months);
    bool showMenuOf(const MenuKey &key, const QSet<int> *columnsBefore = nullptr);
    void showMessage(const QString &text);
    void setStatusText(const QString &text);
    void updateActions();
    void updateServerState();
    PrintHeading printHeading() const;

    void startImport();
    void showImportLog();
    void openKeptLog(const ImportLogEntry &entry);
    void printMenu();
    void exportPdf();
    void exportCsv();
    void exportMenu(const QString &title, const QString &suffix, const QString &filter,
                    const std::function<void(const QString &path)> &write);
    void reload();
    void showHelp();
    void showAbout();

    MenuCatalog catalog() const;
    QString firstServiceWithMenu(const QString &branch) const;

    QAction *m_importAction = nullptr;
    QAction *m_logAction = nullptr;
    QAction *m_reloadAction = nullptr;
    QAction *m_printAction = nullptr;
    QAction *m_pdfAction = nullptr;
    QAction *m_csvAction = nullptr;
    QAction *m_helpAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_quitAction = nullptr;

    QComboBox *m_branchBox = nullptr;
    QComboBox *m_serviceBox = nullptr;
    QComboBox *m_monthBox = nullptr;
    QStackedWidget *m_stack = nullptr;
    MenuGrid *m_grid = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_serverLabel = nullptr;
    MenuModel *m_model = nullptr;
    ServerStatus *m_server = nullptr;

    QList<CodeName> m_branches;
    QList<CodeName> m_services;
    QList<QDate> m_months;
    MenuKey m_key;
    bool m_hasMenu = false;
};
