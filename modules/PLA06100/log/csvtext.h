#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace pla06100 {

// The CSV form the log is saved in, for spreadsheets set to Portuguese:
// fields separated by semicolons (the comma is their decimal separator),
// records ending in CR LF, a field in double quotes (its quotes doubled)
// when it holds a semicolon, a quote or a line break. A field beginning
// with "=", "+", "-", "@", a tab or a carriage return, which a spreadsheet
// would run as a formula, begins with an apostrophe in the file; every
// other field is written as it is.
QString csvRecord(const QStringList &fields);

// The whole file: a UTF-8 byte order mark, then one record per entry. The
// mark is what makes spreadsheets on the users' desktops read the file as
// UTF-8 rather than their 8-bit code page, which would garble "ç", "ã"...
QByteArray csvDocument(const QList<QStringList> &records);

} // namespace pla06100
