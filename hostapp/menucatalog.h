#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// Which menu: a branch, one of its services and the month (its first day).
struct MenuKey {
    QString branch;
    QString service;
    QDate month;

    bool isValid() const { return !branch.isEmpty() && !service.isEmpty() && month.isValid(); }
    friend bool operator==(const MenuKey &, const MenuKey &) = default;
};

struct CodeName {
    QString code;
    QString name;
};

// A column of a menu: one dish type, in the menu's display order.
struct MenuColumn {
    int sequence = 0; // NRSEQCNFMES, the column's key
    int order = 0;    // NRORDCNFMES
    QString dishType;
    QString dishTypeName;
    bool option = false;
};

struct MenuDish {
    QString code;
    QString name;
};

// A whole month's menu as the window shows it, read in a few set-based
// queries: columns in display order, a cell per day and column (an empty
// dish where the day has none) and the diner total of each day.
struct MenuData {
    MenuKey key;
    QList<MenuColumn> columns;
    QList<MenuDish> cells; // day-major: cells[day * columns.size() + column]
    QList<int> diners;     // per day; -1 where the day has no total

    int dayCount() const { return int(diners.size()); }
    QDate day(int index) const { return key.month.addDays(index); }
    const MenuDish &dish(int day, int column) const {
        return cells.at(qsizetype(day) * columns.size() + column);
    }
};

// One row of the import audit (IMPORTLOG).
struct ImportLogEntry {
    QDateTime when;
    QString operatorCode;
    QString originBranch;
    QString originService;
    QString destinationBranch;
    QDate originStart;
    QDate originEnd;
    QDate destinationStart;
    QDate destinationEnd;
    QString columns; // the list as sent
    bool copiedDiners = false;
    int columnCount = 0;
    int dayCount = 0;
    int observations = 0;
    QChar result; // S done, R refused, F failed
    QString resultText;
    qint64 number = 0;       // NRIMPORTLOG
    bool hasKeptLog = false; // the server kept the log packet it answered with
};

// Reads what the host window shows from the host's database. Every query
// binds its values; nothing here writes. Failures raise pla::DatabaseError
// with the driver's text.
class MenuCatalog {
public:
    explicit MenuCatalog(QSqlDatabase database);

    // Branches the operator may see (OPERFILI), by code.
    QList<CodeName> branches(const QString &operatorCode) const;
    // The operator's name; empty when the operator is not registered.
    QString operatorName(const QString &operatorCode) const;
    // The log packet kept with an import, as JSON text; empty when none.
    QByteArray keptLog(qint64 importNumber) const;
    // The branch's name; empty when the branch is not registered.
    QString branchName(const QString &branch) const;
    QList<CodeName> services(const QString &branch) const;
    // Months of the branch and service that have a menu, newest first.
    QList<QDate> months(const QString &branch, const QString &service) const;
    bool menuExists(const MenuKey &key) const;
    // The menu of key; pla::DataError when there is none.
    MenuData menu(const MenuKey &key) const;
    // Imports whose destination is this menu, newest first.
    QList<ImportLogEntry> importLog(const MenuKey &key) const;

private:
    QSqlDatabase m_database;
};
