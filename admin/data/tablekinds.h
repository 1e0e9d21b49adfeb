#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The kinds of file pla-admin loads into one table each, described once:
// the columns of the file (by their titles), the table's columns they fill,
// how each value is checked, and the rows of other tables they refer to.
// Loading, checking and exporting are written once against these.
namespace pla::admin::data {

enum class FieldType {
    Code,    // fitted to its width: "1" -> "0001"
    Text,    // a name: up to width characters, not empty
    Date,    // dd/mm/aaaa or aaaa-mm-dd; stored ISO
    Flag,    // S or N
    Letter,  // one character, upper case
    Integer, // a whole number from minimum to maximum
};

struct Field {
    Field(QString title, QString column, FieldType type, int width = 0, bool key = false,
          QString fallback = {}, int minimum = 0, int maximum = 0)
        : title(std::move(title))
        , column(std::move(column))
        , type(type)
        , width(width)
        , key(key)
        , fallback(std::move(fallback))
        , minimum(minimum)
        , maximum(maximum) {}

    QString title;  // the file's column title ("Data de processamento")
    QString column; // the table's column (DTPROCFILI); also accepted as title
    FieldType type = FieldType::Text;
    int width = 0;    // Code, Text
    bool key = false; // part of the table's primary key
    QString fallback; // for a column the file leaves out or a cell left empty
    int minimum = 0;  // Integer
    int maximum = 0;  // Integer
};

// Rows of the file name a row of another table, which must exist.
struct Reference {
    QStringList columns; // of this table, equal to the other table's key
    QString table;
    QString missing; // the message when it does not: %1 is the value
};

struct TableKind {
    QString name;        // on the command line: "filiais"
    QStringList aliases; // other spellings: "serviços"
    QString table;
    QString description; // for --help
    QList<Field> fields;
    QList<Reference> references;

    QList<const Field *> keyFields() const;
};

// Every table kind, in the order a new database is loaded (a kind after
// those it refers to).
const QList<TableKind> &tableKinds();

// The kind named so on the command line, or nullptr.
const TableKind *findTableKind(const QString &name);

} // namespace pla::admin::data
