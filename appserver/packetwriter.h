#pragma once

#include <core/datapacket.h>

#include <QByteArray>
#include <QDate>
#include <QList>

#include <string_view>

namespace pla::server {

// Writes a data packet's JSON text straight from rows, byte for byte what
// DataPacket(fields) with the same rows gives through toJsonText() / the
// JSON-RPC reply today. Cells are given in field order.
//
// It refuses what DataPacket refuses, with the same DataError: a bad field
// list (at construction), a text longer than its field's size, a number
// that is not finite, a row with too few or too many cells. A cell of the
// wrong kind for its field (a text for a float) is refused too; an integer
// for a float field is written as that number. Dates outside the years 1 to
// 9999, the invalid date and 30/12/1899 (the null TDateTime) are written as
// null, as DataPacket writes them. After a DataError the text written so
// far is of no use.
//
// Nothing is allocated per cell: the text goes straight into one buffer,
// and text that is not valid UTF-8 is first read as QString::fromUtf8 reads
// it (U+FFFD for each bad sequence), which is what the packet would hold.
class PacketWriter {
public:
    explicit PacketWriter(const QList<PacketField> &fields);
    void beginRow();
    void addString(std::string_view utf8); // any UTF-8 text, escaped as JSON
    void addNull();
    void addNumber(double value);  // Float fields
    void addInteger(qint64 value); // integer fields, if any
    void addDate(QDate date);      // DateTime fields (date part only)
    void endRow();
    qsizetype rowCount() const { return m_rows; }
    QByteArray finish(); // the whole packet's JSON text

private:
    const PacketField &nextCell(bool (*accepts)(FieldType), const char *given);
    [[noreturn]] void refuseCell(int column, const QString &detail) const;
    char *tail(qsizetype atMost);
    void setEnd(const char *end);
    void writeField(const PacketField &field);
    // Appends the escaped text and returns its length in characters, or -1
    // (and appends nothing) when it is not valid UTF-8.
    qsizetype writeEscaped(std::string_view utf8);
    void writeDouble(double value);
    void writeInteger(qint64 value);

    QList<PacketField> m_fields;
    QByteArray m_out;
    qsizetype m_rows = 0;
    int m_column = -1; // cells given in the open row; -1 outside a row
    bool m_finished = false;
};

// A method result already written as JSON text; the JSON-RPC layer puts it
// in the reply's "result" as it stands.
struct RawJson {
    QByteArray text;
};

} // namespace pla::server
