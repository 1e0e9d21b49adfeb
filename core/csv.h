#pragma once

#include <core/exceptions.h>
#include <core/export.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// CSV files as spreadsheet programs read and write them: ";" or ","
// between fields, UTF-8 (with or without a byte-order mark) or
// Windows-1252, quoted fields, CRLF or LF line ends.
namespace pla::csv {

enum class Encoding { Utf8, Windows1252 };

// How a file is (or is to be) written.
struct PLA_CORE_EXPORT Format {
    QChar separator = u';';
    Encoding encoding = Encoding::Utf8;
    // UTF-8 only: spreadsheet programs take a file with it as UTF-8 at once.
    bool byteOrderMark = true;
    bool crlf = true;
};

// One record and the physical line it starts on (from 1). A quoted field
// may hold line breaks, so records and lines differ.
struct PLA_CORE_EXPORT Record {
    int line = 0;
    QStringList fields;
    // The record ended at the end of the file without a line break.
    bool unterminated = false;

    // The field at index (from 0), empty past the end: spreadsheet programs
    // leave trailing empty cells out of some rows.
    QString field(qsizetype index) const {
        return index < fields.size() ? fields.at(index) : QString();
    }
    // True when every field is blank: an empty spreadsheet row.
    bool isBlank() const;
};

struct PLA_CORE_EXPORT Document {
    Format format; // what the reader found
    QList<Record> records;
};

// A file that cannot be read as CSV: the line and column (from 1; column 0
// when the fault is not in one field) and the reason, in Portuguese.
class PLA_CORE_EXPORT CsvError : public pla::DataError {
public:
    CsvError(int line, int column, const QString &reason);
    int line() const noexcept { return m_line; }
    int column() const noexcept { return m_column; }
    const QString &reason() const noexcept { return m_reason; }

private:
    int m_line;
    int m_column;
    QString m_reason;
};

// What the reader is told instead of detecting it.
struct PLA_CORE_EXPORT ReadOptions {
    std::optional<QChar> separator;
    std::optional<Encoding> encoding;
};

// Decodes and splits a whole file. Without options, a byte-order mark or
// text that is valid UTF-8 is taken as UTF-8, anything else as
// Windows-1252; the separator is ";" when the first non-blank record holds
// one outside quotes, else ",". A field written with the formula defence
// ("'=SOMA(A1)") reads back without its quote. Raises CsvError: UTF-16, a
// byte that is not UTF-8 when UTF-8 was asked for, a quote that is never
// closed, text after a closing quote, a first record with one field only
// (no separator of either kind).
PLA_CORE_EXPORT Document read(const QByteArray &bytes, const ReadOptions &options = {});

// The text of one field as a spreadsheet program takes it back unchanged:
// quoted when it holds the separator, a quote or a line break; a leading
// "'" when it begins with =, +, -, @, tab or CR (spreadsheets would run it
// as a formula), and also when it already begins with "'" followed by one
// of those, so that reading it strips exactly the quote added here.
PLA_CORE_EXPORT QString field(const QString &value, QChar separator = u';');

// The text of a whole file: each row's fields through field(), rows ended
// by CRLF or LF as the format says.
PLA_CORE_EXPORT QString text(const QList<QStringList> &rows, const Format &format = {});

// The bytes of a file's text in the format's encoding (and byte-order
// mark). A character that Windows-1252 has not raises DataError naming it.
PLA_CORE_EXPORT QByteArray encode(const QString &text, const Format &format = {});

// Both steps at once.
PLA_CORE_EXPORT QByteArray write(const QList<QStringList> &rows, const Format &format = {});

// The spreadsheet's name of a column from 1: 1 "A", 27 "AA".
PLA_CORE_EXPORT QString columnName(int column);

// A column title or row label as people type it, for comparing: lower
// case, without accents, blanks simplified, a colon at the end dropped
// ("Serviço:" -> "servico").
PLA_CORE_EXPORT QString foldedTitle(const QString &text);

// A fault in a file's content: where (line and column from 1; column 0 for
// the whole line, line 0 for the whole file) and why, in Portuguese.
struct PLA_CORE_EXPORT Problem {
    int line = 0;
    int column = 0;
    QString reason;
};

// Every fault found in one file, kept up to a bound so that a file of the
// wrong kind does not flood the terminal; the rest are only counted.
class PLA_CORE_EXPORT Problems {
public:
    explicit Problems(QString file, int bound = 100);

    void add(int line, int column, const QString &reason);
    void add(const CsvError &error) { add(error.line(), error.column(), error.reason()); }
    bool isEmpty() const { return m_total == 0; }
    int total() const { return m_total; }
    const QList<Problem> &kept() const { return m_kept; }
    const QString &file() const { return m_file; }

    // "FILE, linha L, coluna C: reason", one per kept fault, then how many
    // more there were.
    QStringList messages() const;

private:
    QString m_file;
    int m_bound;
    int m_total = 0;
    QList<Problem> m_kept;
};

} // namespace pla::csv
