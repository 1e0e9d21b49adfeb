/*
 * Builds a packet's JSON text by appending to one byte buffer: the constructor writes the field
 * list and opens the rows, beginRow, the add methods and endRow write one row at a time, and
 * finish closes the text and hands it over. A column counter, -1 outside a row, tracks both
 * whether a row is open and which field the next cell belongs to. Calls out of order raise
 * ProgrammingError, while data that does not fit the fields raises DataError. The value writers
 * reserve their worst-case length first, write through a raw pointer and then cut the buffer to
 * what was used.
 */
#include "packetwriter.h"

#include <core/exceptions.h>

#include <QSet>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

// QJsonValue keeps an integral double of at most 2^53 as an integer, and
// QJsonDocument writes it as one ("1000000000000000", "0" for -0).
constexpr double kExactIntegerLimit = 9007199254740992.0;

// Room for a row's cells when nothing else is known; the buffer grows
// geometrically past it.
constexpr qsizetype kRowsReserved = 32;

[[noreturn]] void refuse(const QString &detail) {
    throw DataError(u"Pacote de dados inválido: "_s + detail);
}

QString fieldLabel(int index, const PacketField &field) {
    return u"campo %1 (%2)"_s.arg(index + 1).arg(field.name);
}


// Used only to size the first reservation, so a poor guess costs memory or a reallocation but
// doesn't alter the text. The cap keeps wide fields from inflating it: a size of 200 counts as 67
// bytes, a size of 15 as 18.
qsizetype cellEstimate(const PacketField &field) {
    switch (field.type) {
    case FieldType::String:
    case FieldType::FixedString:
        return std::min(field.size, 64) + 3;
    case FieldType::DateTime:
        return 13;
    case FieldType::Float:
    case FieldType::Integer:
        return 8;
    case FieldType::Boolean:
        return 6;
    }
    return 8;
}

bool acceptsText(FieldType type) {
    return isStringType(type);
}
bool acceptsAny(FieldType) {
    return true;
}
bool acceptsNumber(FieldType type) {
    return type == FieldType::Float;
}
bool acceptsInteger(FieldType type) {
    return type == FieldType::Integer || type == FieldType::Float;
}
bool acceptsDate(FieldType type) {
    return type == FieldType::DateTime;
}

constexpr char kHex[] = "0123456789abcdef";

// Continuation bytes have the bit pattern 10xxxxxx.
bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence that starts at `at` (a byte of
// 0x80 or more), or 0: overlong forms, surrogates and code points past
// U+10FFFF are not well formed (RFC 3629), as QString::fromUtf8 holds.
int sequenceLength(const unsigned char *at, const unsigned char *end) {
    const unsigned char lead = at[0];
    const qsizetype left = end - at;
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && isContinuation(at[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // The length test comes first, so that short-circuiting keeps at[1] and at[2] from being
        // read past the end of the text.
        if (left < 3 || !isContinuation(at[1]) || !isContinuation(at[2]))
            return 0;
        if (lead == 0xE0 && at[1] < 0xA0)
            return 0; // overlong
        if (lead == 0xED && at[1] > 0x9F)
            return 0; // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !isContinuation(at[1]) || !isContinuation(at[2]) || !isContinuation(at[3]))
            return 0;
        if (lead == 0xF0 && at[1] < 0x90)
            return 0; // overlong
        if (lead == 0xF4 && at[1] > 0x8F)
            return 0; // past U+10FFFF
        return 4;
    }
    // Reached by leads that can't start a sequence: 0x80 to 0xBF are continuation bytes, 0xC0 and
    // 0xC1 could only begin overlong forms, and 0xF5 upwards would pass U+10FFFF.
    return 0;
}

// Fills from the right and pads with zeros, so 7 in width 2 gives "07". Returns the position after
// the last digit, ready for the next part.
char *writeDigits(char *out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

} // namespace

PacketWriter::PacketWriter(const QList<PacketField> &fields)
    : m_fields(fields) {
    // Throws on a bad field list before any text is written.
    DataPacket::checkFields(m_fields);
    qsizetype header = 32;
    qsizetype row = 2;
    for (const PacketField &field : m_fields) {
        header += 48 + field.name.size();
        row += cellEstimate(field) + 1;
    }
    m_out.reserve(header + row * kRowsReserved);
    m_out.append("{\"fields\":[");
    for (int i = 0; i < m_fields.size(); ++i) {
        if (i > 0)
            m_out.append(',');
        writeField(m_fields.at(i));
    }
    m_out.append("],\"rows\":[");
}

// {"name":"CDFILIAL","size":4,"type":"string"}: keys in QJsonObject's order.
void PacketWriter::writeField(const PacketField &field) {
    m_out.append("{\"name\":");
    const QByteArray name = field.name.toUtf8();
    writeEscaped(std::string_view(name.constData(), size_t(name.size())));
    if (isStringType(field.type)) {
        m_out.append(",\"size\":");
        writeInteger(field.size);
    }
    m_out.append(",\"type\":\"");
    m_out.append(fieldTypeName(field.type).toLatin1());
    m_out.append("\"}");
}

// Grows the text by atMost bytes and returns where they start. Their content is undefined until
// written, so each use must end with setEnd, or a resize, to drop the unused rest. The pointer is
// good only until the buffer next grows. Doubling the capacity keeps the number of reallocations
// low over many small appends.
char *PacketWriter::tail(qsizetype atMost) {
    const qsizetype at = m_out.size();
    if (m_out.capacity() < at + atMost)
        m_out.reserve(std::max(2 * m_out.capacity(), at + atMost));
    m_out.resize(at + atMost);
    return m_out.data() + at;
}

// The pointer must come from the latest tail() call, since the new size is its distance from the
// start of the buffer.
void PacketWriter::setEnd(const char *end) {
    m_out.resize(end - m_out.constData());
}

void PacketWriter::beginRow() {
    if (m_finished || m_column >= 0)
        throw ProgrammingError(u"PacketWriter::beginRow: a row is already open"_s);
    if (m_rows > 0)
        m_out.append(',');
    m_out.append('[');
    // Zero means an open row with no cells yet, which differs from the -1 of no row.
    m_column = 0;
}

void PacketWriter::endRow() {
    if (m_column < 0)
        throw ProgrammingError(u"PacketWriter::endRow: no row is open"_s);
    // Too many cells are already refused in nextCell, so what is caught here is a row with too
    // few.
    if (m_column != m_fields.size())
        refuse(u"linha %1: %2 valores para %3 campos"_s.arg(m_rows + 1)
                   .arg(m_column)
                   .arg(m_fields.size()));
    m_out.append(']');
    m_column = -1;
    // Counted only once the row is complete; that is why messages about the open row use m_rows +
    // 1.
    ++m_rows;
}

// Each add method passes through here before writing its value. It checks that a row is open, that
// a field is left and that the field takes this kind of value, then writes the separating comma
// and advances the counter. On return m_column is therefore already past the cell, and later
// refusals must name m_column - 1.
const PacketField &PacketWriter::nextCell(bool (*accepts)(FieldType), const char *given) {
    if (m_column < 0)
        throw ProgrammingError(u"PacketWriter: a cell given outside a row"_s);
    if (m_column >= m_fields.size())
        refuse(
            u"linha %1: mais de %2 valores para %2 campos"_s.arg(m_rows + 1).arg(m_fields.size()));
    const PacketField &field = m_fields.at(m_column);
    if (!accepts(field.type))
        refuseCell(m_column, u"valor de tipo %1 incompatível com um campo %2"_s.arg(
                                 QLatin1StringView(given), fieldTypeName(field.type)));
    if (m_column > 0)
        m_out.append(',');
    ++m_column;
    return field;
}

void PacketWriter::refuseCell(int column, const QString &detail) const {
    refuse(u"linha %1, "_s.arg(m_rows + 1) + fieldLabel(column, m_fields.at(column)) + u": "_s +
           detail);
}

void PacketWriter::addString(std::string_view utf8) {
    const PacketField &field = nextCell(acceptsText, "QString");
    // The length is counted while escaping, in code points rather than bytes: "ção" is 3
    // characters in 5 bytes. A text that proves too long has already been appended when it is
    // refused.
    qsizetype characters = writeEscaped(utf8);
    // The failed attempt left nothing in the buffer, so the second one starts at the same place.
    // Its input comes from a QString and is well formed, so it can't fail again.
    if (characters < 0) {
        // Rare: what the packet would hold is the text as Qt reads it.
        const QByteArray wellFormed =
            QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toUtf8();
        characters =
            writeEscaped(std::string_view(wellFormed.constData(), size_t(wellFormed.size())));
    }
    if (characters > field.size)
        refuseCell(
            m_column - 1,
            u"texto com %1 caracteres excede o tamanho %2"_s.arg(characters).arg(field.size));
}

// As QJsonDocument escapes: the two-letter escapes for quote, backslash,
// \b \f \n \r \t, \u00XX (lower-case hex) for the other control
// characters, everything else as it is (DEL and '/' included).
qsizetype PacketWriter::writeEscaped(std::string_view utf8) {
    const auto *in = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *const end = in + utf8.size();
    const qsizetype start = m_out.size();
    char *out = tail(qsizetype(utf8.size()) * 6 + 2);
    *out++ = '"';
    qsizetype characters = 0;
    while (in != end) {
        const unsigned char c = *in;
        ++characters;
        if (c >= 0x80) {
            const int length = sequenceLength(in, end);
            if (length == 0) {
                // Takes back everything since the start of this text, the opening quote included,
                // so that the caller can write it again.
                m_out.resize(start);
                return -1;
            }
            // A multi-byte sequence is copied unescaped and has been counted as one character.
            std::memcpy(out, in, size_t(length));
            out += length;
            in += length;
            continue;
        }
        ++in;
        if (c >= 0x20 && c != '"' && c != '\\') {
            *out++ = char(c);
            continue;
        }
        *out++ = '\\';
        switch (c) {
        case '"':
            *out++ = '"';
            break;
        case '\\':
            *out++ = '\\';
            break;
        case '\b':
            *out++ = 'b';
            break;
        case '\f':
            *out++ = 'f';
            break;
        case '\n':
            *out++ = 'n';
            break;
        case '\r':
            *out++ = 'r';
            break;
        case '\t':
            *out++ = 't';
            break;
        default:
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = kHex[c >> 4];
            *out++ = kHex[c & 0xF];
        }
    }
    *out++ = '"';
    setEnd(out);
    return characters;
}

void PacketWriter::addNull() {
    nextCell(acceptsAny, "null");
    m_out.append("null");
}

void PacketWriter::addNumber(double value) {
    nextCell(acceptsNumber, "double");
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value))
        refuseCell(m_column - 1, u"número não finito"_s);
    writeDouble(value);
}

void PacketWriter::addInteger(qint64 value) {
    const PacketField &field = nextCell(acceptsInteger, "qlonglong");
    // Going through writeDouble gives the same text as addNumber would for that value, including
    // the rounding of integers too large for a double.
    if (field.type == FieldType::Float)
        writeDouble(double(value)); // the packet holds it as a double
    else
        writeInteger(value);
}

void PacketWriter::addDate(QDate date) {
    nextCell(acceptsDate, "QDate");
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    // TDateTime::fromDate's null: no date, one it cannot hold, or its day 0.
    if (!date.isValid() || year < 1 || year > 9999 || (year == 1899 && month == 12 && day == 30)) {
        m_out.append("null");
        return;
    }
    // Ten characters of date and two quotes, as in "2024-03-05"; the year check above guarantees
    // four digits.
    char *out = tail(12);
    *out++ = '"';
    out = writeDigits(out, year, 4);
    *out++ = '-';
    out = writeDigits(out, month, 2);
    *out++ = '-';
    out = writeDigits(out, day, 2);
    *out++ = '"';
    setEnd(out);
}

void PacketWriter::writeInteger(qint64 value) {
    // The longest qint64, -9223372036854775808, takes 20 characters, so to_chars has room for any
    // value.
    char *out = tail(24);
    setEnd(std::to_chars(out, out + 24, value).ptr);
}

// QJsonDocument's form of a double: an integer when QJsonValue keeps it as
// one; otherwise the shortest digits that read back the same, in fixed
// notation ("0.001", "12345678901234567000") unless the exponent form
// ("1e-04", "1e+20") is strictly shorter.
void PacketWriter::writeDouble(double value) {
    // Whole values within the limit lose their fraction and exponent: 3.0 becomes 3, and -0.0
    // becomes 0 through the integer conversion.
    if (value == std::trunc(value) && std::abs(value) <= kExactIntegerLimit) {
        writeInteger(qint64(value));
        return;
    }
    char sci[32];
    // Without a precision, to_chars gives the shortest digits that read back as the same double.
    // That is at most 17 digits, so both local arrays are large enough.
    const char *const sciEnd =
        std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    // sci: [-]d[.ddd]e(+|-)XX[X]
    const char *p = sci;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    // Splits the text into bare digits and an exponent. For 0.00125 it is 1.25e-03, which gives
    // the digits 125, count 3, exponent -3 and point -2.
    const char *const e = std::find(p, sciEnd, 'e');
    char digits[24];
    int count = 0;
    for (const char *q = p; q != e; ++q)
        if (*q != '.')
            digits[count++] = *q;
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    std::from_chars(e + 1 + (e[1] == '+'), sciEnd, exponent);
    const int point = exponent + 1; // digits before the decimal point

    const qsizetype sciLength = sciEnd - p;
    // Length in fixed notation, without the sign, for a value below 1, a whole number and a mixed
    // one. For 0.00125 it is 2 + 2 + 3 = 7 against 8 in exponent form, so fixed wins; for 0.0001
    // it is 6 against the 5 of 1e-04.
    const qsizetype fixedLength = point <= 0       ? 2 - point + count
                                  : point >= count ? point
                                                   : count + 1;
    // The extra byte is for the minus sign, which neither length includes.
    char *out = tail(qsizetype(sciLength < fixedLength ? sciLength : fixedLength) + 1);
    if (negative)
        *out++ = '-';
    // A tie goes to fixed notation: 0.001 and 1e-03 both take five characters.
    if (sciLength < fixedLength) {
        out = std::copy(p, sciEnd, out);
    } else if (point <= 0) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -point, '0');
        out = std::copy(digits, digits + count, out);
    } else if (point >= count) {
        out = std::copy(digits, digits + count, out);
        // Zeros stand in for the places beyond the known digits: 17 digits with point 20 get
        // three.
        out = std::fill_n(out, point - count, '0');
    } else {
        out = std::copy(digits, digits + point, out);
        *out++ = '.';
        out = std::copy(digits + point, digits + count, out);
    }
    setEnd(out);
}

QByteArray PacketWriter::finish() {
    if (m_finished)
        throw ProgrammingError(u"PacketWriter::finish: called twice"_s);
    if (m_column >= 0)
        throw ProgrammingError(u"PacketWriter::finish: a row is still open"_s);
    // Set before the buffer is moved out, so that a later beginRow or finish throws instead of
    // working on an emptied buffer.
    m_finished = true;
    m_out.append("]}");
    return std::move(m_out);
}

} // namespace pla::server
