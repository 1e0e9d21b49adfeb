#pragma once

#include "loadsupport.h"

#include <db/direct/connection.h>

#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTextStream>
#include <optional>

// Menu files: one month's menu of a branch and service per file, in the
// sheet shape of core/menusheet.h.
namespace pla::admin::data {

// What one command has already read of the database about dishes, so that
// a few hundred menu files do not each read a branch's dishes again. It
// holds one set per branch named, which stays small.
class DishCatalog {
public:
    explicit DishCatalog(db::direct::Connection &connection)
        : m_connection(connection) {}
    bool hasDishType(const QString &code);
    bool hasDish(const QString &branch, const QString &dish);
    // Another branch that has the dish, empty when none has.
    QString branchWithDish(const QString &dish);

private:
    db::direct::Connection &m_connection;
    std::optional<QSet<QString>> m_dishTypes;
    QHash<QString, QSet<QString>> m_dishes;
};

enum class MenuOutcome { Added, Replaced, Unchanged, NotLoaded };

struct MenuResult {
    MenuOutcome outcome = MenuOutcome::NotLoaded;
    QString menu; // "filial 0001, serviço 00001, 12/2026"
    int columns = 0;
    int cells = 0;
    int diners = 0;
};

// Checks the menu file at path on its own and against the database (the
// branch and its service, the dish types, every dish one of the branch's)
// and compares it with the menu stored. A menu that already has columns or
// diner totals and differs is refused unless options.replace; an equal one
// is left as it is. Unless a problem or a dry run, writes the menu in one
// transaction: its columns, day cells and the month's diner totals. No
// other menu is touched.
MenuResult importMenu(db::direct::Connection &connection, const QString &path,
                      const LoadOptions &options, DishCatalog &catalog, csv::Problems &problems);

struct MenuFilter {
    QString branch;  // empty: every branch
    QString service; // empty: every service
    QDate month;     // invalid: every month
};

// Writes one file per stored menu that passes the filter into directory,
// named cardapio-FILIAL-SERVICO-AAAA-MM.csv, every day of the month a row;
// each one loads back unchanged. Returns the paths written.
QStringList exportMenus(db::direct::Connection &connection, const MenuFilter &filter,
                        const QString &directory, const csv::Format &format, Progress &progress);

} // namespace pla::admin::data
