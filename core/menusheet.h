#pragma once

#include <core/csv.h>
#include <core/export.h>

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One month's menu of a branch and service as a spreadsheet sheet, the shape
// planners keep their menus in and the one pla-admin loads and exports:
//
//   Filial;0001;Filial Centro
//   Serviço;00001;Almoço
//   Mês;12/2026
//   Tipo de prato;;01;03;03
//   Sequência;;1;8;2
//   Opção;;N;N;S
//   Nome;;Arroz;Prato principal;Prato principal
//   Dia;Comensais
//   01/12/2026;350;ARR01;PRI03;PRI05
//
// Rows are told apart by the label in column A; a dish-type column of the
// menu is a spreadsheet column from C on, in display order. No database
// here: codes are normalised and every cell checked on its own; whether a
// code exists is the loader's business.
namespace pla::menusheet {

// Stored widths of the codes (the schema's), which "1" is fitted to.
inline constexpr int kBranchWidth = 4;
inline constexpr int kServiceWidth = 5;
inline constexpr int kDishTypeWidth = 2;
inline constexpr int kDishWidth = 10;
// The selection list writes a sequence number in three digits.
inline constexpr int kMaxSequence = 999;
inline constexpr int kMaxDiners = 999999;

// Spreadsheet columns (from 1) of a day row.
inline constexpr int kDayColumn = 1;
inline constexpr int kDinersColumn = 2;
inline constexpr int kFirstDishColumn = 3;

struct PLA_CORE_EXPORT Column {
    QString dishType; // CDTIPOPRAT
    int sequence = 0; // NRSEQCNFMES
    bool option = false;
    QString title; // the dish type's name, for people; not read back
};

struct PLA_CORE_EXPORT Day {
    QDate date;
    std::optional<int> diners; // none: the day has no diner total
    QStringList dishes;        // one per column, empty for no dish
    int line = 0;              // where it was read, for the loader's messages
};

struct PLA_CORE_EXPORT Sheet {
    QString branch;
    QString branchName; // for people; not read back
    QString service;
    QString serviceName;
    QDate month;           // its first day
    QList<Column> columns; // display order
    QList<Day> days;       // in file order
    // False when the file gave no sequence numbers and they were numbered
    // in display order.
    bool sequencesGiven = true;
    // Lines of the rows that named branch, service and month and of the
    // dish-type row, for the loader's messages.
    int branchLine = 0;
    int serviceLine = 0;
    int monthLine = 0;
    int dishTypeLine = 0;
};

// The rows of the sheet: the header rows, then one row per day of
// sheet.days in order. Codes are written as given.
PLA_CORE_EXPORT QList<QStringList> rows(const Sheet &sheet);

// The file text and bytes of the sheet in a CSV format.
PLA_CORE_EXPORT QString text(const Sheet &sheet, const csv::Format &format = {});
PLA_CORE_EXPORT QByteArray write(const Sheet &sheet, const csv::Format &format = {});

// Reads a sheet from a CSV file's records. Every fault is added to
// problems (the sheet is then incomplete and must not be loaded): a row
// whose label is unknown, a code too long, a month, date or number that is
// none, a day outside the month or given twice, a negative diner total,
// sequence numbers given twice or for some columns only, a dish in a
// column that has no dish type, a last line cut short.
PLA_CORE_EXPORT Sheet read(const csv::Document &document, csv::Problems &problems);

// A code as stored: surrounding blanks removed, upper case, a text of
// digits only left-padded with zeros to width ("1" -> "0001"). An empty
// text stays empty; one longer than width is refused with DataError.
PLA_CORE_EXPORT QString code(const QString &text, int width);

// A date as spreadsheets write it: dd/mm/aaaa (d/m/aaaa too) or
// aaaa-mm-dd. A null date for anything else, 31/02 included.
PLA_CORE_EXPORT QDate parseDate(const QString &text);

} // namespace pla::menusheet
