#pragma once

#include "database.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace pla::db {

struct DemoOptions {
    QDate today = QDate::currentDate(); // the months are counted from this day's month
    bool force = false;                 // replace the data of a database that has some
};

struct DemoSummary {
    int branches = 0;
    int services = 0;
    int dishes = 0;
    int menus = 0;
    int columns = 0;
    int dayCells = 0;
    int dinerDays = 0;
};

// Fills the database with a demonstration data set: four branches (one with
// its contract rescinded), services of type "N" and "E", dish types, dishes
// that differ between branches, menus for the previous, current and next
// month with every day filled, diner totals, operators with and without
// access to every branch, and processing dates that leave part of the
// current month and all of the next one open. Creates the schema when the
// database is empty; refuses (DataError) one that already holds data,
// unless options.force, which replaces it. One transaction.
DemoSummary createDemoData(Connection &connection, const DemoOptions &options);

// The demo's operators and their passwords, known and printed by
// pla-demodb: "admin-demo", "maria-demo", "joao-demo". Never for a real
// database.
QStringList demoOperators();
QString demoPassword(const QString &operatorCode);

} // namespace pla::db
