#pragma once

#include "loadsupport.h"
#include "tablekinds.h"

#include <db/direct/connection.h>

#include <QByteArray>
#include <QString>

// Files of one table kind: a title row naming the columns (in any order),
// then one row per table row.
namespace pla::admin::data {

// Checks every row of the file at path (values, widths, duplicate keys
// within the file, rows of other tables it names) and compares it with the
// table by key. Unless problems were found or it is a dry run, writes the
// rows added and changed in one transaction. Rows of the table that the
// file does not name are left alone.
Counts importTable(db::direct::Connection &connection, const TableKind &kind, const QString &path,
                   const LoadOptions &options, csv::Problems &problems, Progress &progress);

// Every row of the table, ordered by key, with its title row: the file
// importTable loads back unchanged.
QByteArray exportTable(db::direct::Connection &connection, const TableKind &kind,
                       const csv::Format &format);

} // namespace pla::admin::data
