/*
 * Moves tabular data between JSON text and a packet in memory, where every cell is a QVariant of
 * the one type its field's kind allows. Values come in by two routes: appendRow converts C++
 * values through toFieldValue, while fromJson reads the definitions with decodeField and then each
 * cell with decodeCell. Both routes share the same date builder and the same text length check, so
 * a packet written by toJson can be read back equal. Cell converters do not throw: they fill an
 * error string, because a null result is also a legitimate value, and the caller adds the row and
 * column before refuse throws DataError.
 */
#include <core/datapacket.h>

#include <core/exceptions.h>

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>
#include <QTime>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace pla {

namespace {

constexpr int kSecondsPerDay = 86400;
// Doubles hold every integer up to 2^53 exactly; past that a JSON number
// written as a double may already have lost digits.
constexpr double kExactIntegerLimit = 9007199254740992.0;

const QString kFieldsKey = u"fields"_s;
const QString kRowsKey = u"rows"_s;
const QString kNameKey = u"name"_s;
const QString kTypeKey = u"type"_s;
const QString kSizeKey = u"size"_s;

// Throws on every call, so the code after a call may rely on the condition that was just checked;
// callers need no return of their own.
[[noreturn]] void refuse(const QString &detail) {
    throw DataError(u"Pacote de dados inválido: "_s + detail);
}

QString fieldLabel(int index, const PacketField &field) {
    return u"campo %1 (%2)"_s.arg(index + 1).arg(field.name);
}

// Turns 0-based indexes into 1-based positions: row 0, column 1 of a field X reads "linha 1, campo
// 2 (X)".
QString cellLabel(int row, int column, const PacketField &field) {
    return u"linha %1, "_s.arg(row + 1) + fieldLabel(column, field);
}

QString expectedJsonType(FieldType type) {
    switch (type) {
    case FieldType::String:
    case FieldType::FixedString:
        return u"texto"_s;
    case FieldType::DateTime:
        return u"data em texto"_s;
    case FieldType::Float:
    case FieldType::Integer:
        return u"número"_s;
    case FieldType::Boolean:
        return u"booleano"_s;
    }
    return {};
}

// A date with whole seconds of its day. Both directions of the codec build
// values through here, so a packet read back from its text is equal to it.
// The fraction is the time of day before 1899 too (TDateTime's convention).
TDateTime makeDateTime(QDate date, int seconds) {
    // The cast to double matters: an integer division would give 0 for every time before midnight,
    // while 43200 seconds must give 0.5.
    return TDateTime::fromDate(date) + double(seconds) / kSecondsPerDay;
}

// The calendar day and the whole seconds of a date; false when it lies
// outside the years 1 to 9999 that the wire form can write.
bool splitDateTime(TDateTime value, QDate *date, int *seconds) {
    // A coarse cut made before any conversion to a date or an integer, since a NaN or a huge
    // number could not be rounded meaningfully. The exact year limits are tested further down.
    if (!std::isfinite(value.value()) || std::abs(value.value()) > 3.0e6)
        return false;
    QDate day = value.toDate();
    int secs = int(std::lround(value.timeOfDay() * kSecondsPerDay));
    // Rounding can reach the end of the day: a time of 0.999999 is 86399.9136 seconds, which
    // rounds to 86400 and so becomes second 0 of the next day.
    if (secs >= kSecondsPerDay) {
        secs -= kSecondsPerDay;
        day = day.addDays(1);
    }
    // Tested after the carry, so a moment that rounds up into the year 10000 is refused too. The
    // outputs are written only on success.
    if (!day.isValid() || day.year() < 1 || day.year() > 9999)
        return false;
    *date = day;
    *seconds = secs;
    return true;
}

// A null date wrapped in a QVariant would still count as a valid value, so it is replaced by an
// empty QVariant, the form that other cells without a value have.
QVariant dateValue(TDateTime value) {
    return value.isNull() ? QVariant() : QVariant::fromValue(value);
}

// Accepts only ASCII digits, so signs and spaces fail. The caller must make sure that the range
// lies inside the text and is short enough for an int; the calls here ask for at most four digits.
bool readDigits(const QString &text, qsizetype from, qsizetype count, int *number) {
    int result = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + (c - u'0');
    }
    *number = result;
    return true;
}

// Exactly "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS"; nothing looser.
bool parseIsoDate(const QString &text, QDate *date, int *seconds) {
    // This length test also makes every fixed index below valid: up to 9 for a plain date, up to
    // 18 with a time.
    if (text.size() != 10 && text.size() != 19)
        return false;
    int year = 0, month = 0, day = 0;
    if (!readDigits(text, 0, 4, &year) || text.at(4) != u'-' || !readDigits(text, 5, 2, &month) ||
        text.at(7) != u'-' || !readDigits(text, 8, 2, &day))
        return false;
    const QDate parsed(year, month, day);
    // QDate rejects days that do not exist, such as 30 February.
    if (!parsed.isValid() || year < 1)
        return false;
    // These stay 0 for a ten-character text, which therefore means midnight. With a time, 01:02:03
    // gives 3600 + 120 + 3 = 3723 seconds.
    int hour = 0, minute = 0, second = 0;
    if (text.size() == 19) {
        if (text.at(10) != u'T' || !readDigits(text, 11, 2, &hour) || text.at(13) != u':' ||
            !readDigits(text, 14, 2, &minute) || text.at(16) != u':' ||
            !readDigits(text, 17, 2, &second))
            return false;
        if (hour > 23 || minute > 59 || second > 59)
            return false;
    }
    *date = parsed;
    *seconds = hour * 3600 + minute * 60 + second;
    return true;
}

// Gives an empty text for a date that splitDateTime cannot split; encodeCell relies on that to
// write null instead.
QString isoText(TDateTime value) {
    QDate date;
    int seconds = 0;
    if (!splitDateTime(value, &date, &seconds))
        return {};
    // Zero padding keeps the day at exactly ten characters, as parseIsoDate demands: the year 33
    // is written 0033.
    const QString day = u"%1-%2-%3"_s.arg(date.year(), 4, 10, QLatin1Char('0'))
                            .arg(date.month(), 2, 10, QLatin1Char('0'))
                            .arg(date.day(), 2, 10, QLatin1Char('0'));
    // Midnight is written without a time. A text ending in T00:00:00 is read to the same value,
    // but is written back in this shorter form.
    if (seconds == 0)
        return day;
    return day + QLatin1Char('T') +
           QTime::fromMSecsSinceStartOfDay(seconds * 1000).toString(u"HH:mm:ss"_s);
}

// Bool and the character types are left out on purpose of the numeric conversions: a field of kind
// Float or Integer refuses them.
bool isIntegralType(int typeId) {
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Never rounds: 2.5 is an error, not 2 or 3. All three tests must come before the cast, because
// casting a double that does not fit a qint64 is undefined behaviour.
QVariant integerFromDouble(double number, QString *error) {
    if (!std::isfinite(number)) {
        *error = u"número não finito"_s;
        return {};
    }
    if (number != std::trunc(number)) {
        *error = u"número não inteiro (%1)"_s.arg(number, 0, 'g', 17);
        return {};
    }
    // The limit itself still passes; 9007199254740994 is the next double above it and is refused.
    if (std::abs(number) > kExactIntegerLimit) {
        *error = u"inteiro fora do intervalo (%1)"_s.arg(number, 0, 'g', 17);
        return {};
    }
    return QVariant::fromValue(qint64(number));
}

QVariant toFloat(const QVariant &value, QString *error) {
    const int typeId = value.typeId();
    if (typeId != QMetaType::Double && typeId != QMetaType::Float && !isIntegralType(typeId)) {
        *error = u"valor de tipo %1 incompatível com um campo float"_s.arg(
            QString::fromLatin1(value.metaType().name()));
        return {};
    }
    const double number = value.toDouble();
    if (!std::isfinite(number)) {
        *error = u"número não finito"_s;
        return {};
    }
    return number;
}

QVariant toInteger(const QVariant &value, QString *error) {
    const int typeId = value.typeId();
    if (typeId == QMetaType::Double || typeId == QMetaType::Float)
        return integerFromDouble(value.toDouble(), error);
    if (!isIntegralType(typeId)) {
        *error = u"valor de tipo %1 incompatível com um campo integer"_s.arg(
            QString::fromLatin1(value.metaType().name()));
        return {};
    }
    // Among the accepted types only unsigned 64-bit values can exceed qint64, so the range is
    // tested while the number is still unsigned: 9223372036854775808 is refused, one less passes.
    if (typeId == QMetaType::ULongLong || typeId == QMetaType::ULong) {
        const qulonglong number = value.toULongLong();
        if (number > qulonglong(std::numeric_limits<qint64>::max())) {
            *error = u"inteiro fora do intervalo (%1)"_s.arg(number);
            return {};
        }
        return QVariant::fromValue(qint64(number));
    }
    return QVariant::fromValue(value.toLongLong());
}

// Texts are not accepted here; only decodeCell reads dates from text. An invalid QDate or
// QDateTime counts as no value and gives null without an error.
QVariant toDate(const QVariant &value, QString *error) {
    TDateTime date;
    const int typeId = value.typeId();
    if (typeId == qMetaTypeId<TDateTime>()) {
        date = value.value<TDateTime>();
    } else if (typeId == QMetaType::QDate) {
        const QDate day = value.toDate();
        if (!day.isValid())
            return {};
        date = TDateTime::fromDate(day);
    } else if (typeId == QMetaType::QDateTime) {
        // Milliseconds are rounded to the nearest second: 12:00:00.500 is 43200500 ms, and adding
        // 500 before dividing by 1000 gives second 43201.
        const QDateTime moment = value.toDateTime();
        if (!moment.isValid())
            return {};
        // Its wall-clock fields, whatever its time zone.
        date = makeDateTime(moment.date(), (moment.time().msecsSinceStartOfDay() + 500) / 1000);
    } else {
        *error = u"valor de tipo %1 incompatível com um campo date"_s.arg(
            QString::fromLatin1(value.metaType().name()));
        return {};
    }
    if (date.isNull())
        return {};
    QDate day;
    int seconds = 0;
    // Splitting and rebuilding the value drops fractions of a second and checks the range, leaving
    // the same number that decodeCell would produce for that date and time.
    if (!splitDateTime(date, &day, &seconds)) {
        *error = u"data fora do intervalo dos anos 1 a 9999"_s;
        return {};
    }
    return dateValue(makeDateTime(day, seconds));
}

// Shared by toFieldValue and decodeCell. Text that is too long is refused, never cut, and other
// types are not turned into text.
QVariant toText(const PacketField &field, const QVariant &value, QString *error) {
    if (value.typeId() != QMetaType::QString) {
        *error = u"valor de tipo %1 incompatível com um campo %2"_s.arg(
            QString::fromLatin1(value.metaType().name()), fieldTypeName(field.type));
        return {};
    }
    const QString text = value.toString();
    const qsizetype length = characterCount(text);
    if (length > field.size) {
        *error = u"texto com %1 caracteres excede o tamanho %2"_s.arg(length).arg(field.size);
        return {};
    }
    return text;
}

// The value of one cell of the wire form, in its in-memory form.
QVariant decodeCell(const QJsonValue &cell, const PacketField &field, QString *error) {
    // Tested before the kind, so null is accepted in a field of any kind.
    if (cell.isNull())
        return {};
    // Fills the error and returns an empty value, so that each case can leave in a single
    // statement.
    const auto wrongType = [&] {
        *error = u"esperado %1, veio %2"_s.arg(expectedJsonType(field.type), jsonTypeName(cell));
        return QVariant();
    };
    switch (field.type) {
    case FieldType::String:
    case FieldType::FixedString:
        if (!cell.isString())
            return wrongType();
        return toText(field, cell.toString(), error);
    case FieldType::DateTime: {
        if (!cell.isString())
            return wrongType();
        QDate date;
        int seconds = 0;
        if (!parseIsoDate(cell.toString(), &date, &seconds)) {
            *error = u"data inválida \"%1\" (esperado AAAA-MM-DD ou AAAA-MM-DDTHH:MM:SS)"_s.arg(
                cell.toString());
            return {};
        }
        return dateValue(makeDateTime(date, seconds));
    }
    case FieldType::Float: {
        if (!cell.isDouble())
            return wrongType();
        const double number = cell.toDouble();
        if (!std::isfinite(number)) {
            *error = u"número não finito"_s;
            return {};
        }
        return number;
    }
    case FieldType::Integer: {
        if (!cell.isDouble())
            return wrongType();
        // The parser keeps integral numbers that fit as 64-bit integers.
        const QVariant number = cell.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QVariant::fromValue(number.toLongLong());
        // Reached by numbers the parser kept as a double, such as 2.5, which is then refused as
        // not whole.
        return integerFromDouble(cell.toDouble(), error);
    }
    case FieldType::Boolean:
        if (!cell.isBool())
            return wrongType();
        return cell.toBool();
    }
    return wrongType();
}

// Has no way to report an error. It can read each value directly because both ways of adding rows
// have already converted the cells to the type of their field.
QJsonValue encodeCell(const QVariant &value, const PacketField &field) {
    if (!value.isValid() || value.isNull())
        return QJsonValue::Null;
    switch (field.type) {
    case FieldType::String:
    case FieldType::FixedString:
        return value.toString();
    case FieldType::DateTime: {
        const QString text = isoText(value.value<TDateTime>());
        return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
    }
    case FieldType::Float:
        return value.toDouble();
    case FieldType::Integer:
        return QJsonValue(value.toLongLong());
    case FieldType::Boolean:
        return value.toBool();
    }
    return QJsonValue::Null;
}


// A misspelt key is reported instead of being silently ignored. The prefix in where must bring its
// own separator, or be empty.
void refuseUnknownKeys(const QJsonObject &object, const QStringList &known, const QString &where) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(it.key()))
            refuse(where + u"chave desconhecida \"%1\""_s.arg(it.key()));
    }
}

PacketField decodeField(const QJsonValue &value, int index) {
    if (!value.isObject())
        refuse(u"campo %1: a definição deve ser um objeto, veio %2"_s.arg(index + 1).arg(
            jsonTypeName(value)));
    const QJsonObject object = value.toObject();
    const QString position = u"campo %1: "_s.arg(index + 1);
    // The name is checked before the rest so that later messages can quote it; until then they can
    // give only the position, as in "campo 2: ".
    const QJsonValue name = object.value(kNameKey);
    if (!name.isString() || name.toString().isEmpty())
        refuse(position + u"falta o nome (texto não vazio)"_s);

    PacketField field;
    field.name = name.toString();
    const QString where = fieldLabel(index, field) + u": "_s;
    refuseUnknownKeys(object, {kNameKey, kTypeKey, kSizeKey}, where);

    const QJsonValue type = object.value(kTypeKey);
    if (!type.isString())
        refuse(where + u"falta o tipo (texto)"_s);
    // The kind must be known before the size is read, since it decides whether a size is required.
    if (!fieldTypeFromName(type.toString(), &field.type))
        refuse(where + u"tipo desconhecido \"%1\""_s.arg(type.toString()));

    const QJsonValue size = object.value(kSizeKey);
    if (isStringType(field.type)) {
        // Only a whole number held as 64-bit passes, so 1.5 and the text "10" are refused. The
        // upper bound keeps the cast to int below exact.
        const QVariant number = size.toVariant();
        if (!size.isDouble() || number.typeId() != QMetaType::LongLong ||
            number.toLongLong() <= 0 || number.toLongLong() > std::numeric_limits<int>::max())
            refuse(where + u"tamanho ausente ou inválido (inteiro maior que zero)"_s);
        field.size = int(number.toLongLong());
    } else if (!size.isUndefined() && !size.isNull() && !size.isDouble()) {
        // For the remaining kinds a size may be absent, null or any number, but it is not stored:
        // field.size stays 0, so definitions that differ only there compare equal.
        refuse(where + u"tamanho deve ser um número, veio %1"_s.arg(jsonTypeName(size)));
    }
    return field;
}

} // namespace

// These words are part of the wire form as well as of messages. Changing one makes existing
// packets that use the old word unreadable.
QString fieldTypeName(FieldType type) {
    switch (type) {
    case FieldType::String:
        return u"string"_s;
    case FieldType::FixedString:
        return u"fixedstring"_s;
    case FieldType::DateTime:
        return u"date"_s;
    case FieldType::Float:
        return u"float"_s;
    case FieldType::Integer:
        return u"integer"_s;
    case FieldType::Boolean:
        return u"boolean"_s;
    }
    return {};
}

// Inverts fieldTypeName by trying each kind, so the words are kept in one place. A new kind must
// also be added to this array, or its own name would not be recognised. The match is
// case-sensitive, and *type is untouched on failure.
bool fieldTypeFromName(const QString &name, FieldType *type) {
    static const FieldType all[] = {FieldType::String, FieldType::FixedString, FieldType::DateTime,
                                    FieldType::Float,  FieldType::Integer,     FieldType::Boolean};
    for (FieldType candidate : all) {
        if (name == fieldTypeName(candidate)) {
            *type = candidate;
            return true;
        }
    }
    return false;
}

// Starts from the UTF-16 length and takes one off for each pair: a letter followed by one emoji
// has 3 units and counts 2. A surrogate without its partner counts as one character.
qsizetype characterCount(const QString &text) {
    qsizetype count = text.size();
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate())
            --count;
    }
    return count;
}

QVariant toFieldValue(const PacketField &field, const QVariant &value, QString *error) {
    // Cleared on each call, so a caller can reuse one string for many cells. An empty error with a
    // null result means no value; only the error text tells a failure apart.
    error->clear();
    if (!value.isValid() || value.isNull())
        return {};
    switch (field.type) {
    case FieldType::String:
    case FieldType::FixedString:
        return toText(field, value, error);
    case FieldType::DateTime:
        return toDate(value, error);
    case FieldType::Float:
        return toFloat(value, error);
    case FieldType::Integer:
        return toInteger(value, error);
    case FieldType::Boolean:
        // No conversion is tried: the numbers 0 and 1 and the text "true" are refused.
        if (value.typeId() != QMetaType::Bool) {
            *error = u"valor de tipo %1 incompatível com um campo boolean"_s.arg(
                QString::fromLatin1(value.metaType().name()));
            return {};
        }
        return value.toBool();
    }
    return {};
}

// Returns the first match. Names are known to be distinct only once checkFields has passed, which
// the constructor does not do.
int DataPacket::fieldIndex(const QString &name) const {
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Works on its own copy of the row and appends it only after every cell has passed, so a refusal
// leaves the packet's rows as they were.
void DataPacket::appendRow(QVariantList row) {
    // The constructor takes the fields unchecked, so they are checked with the first row. Later
    // rows skip this, as no method changes the fields afterwards.
    if (m_rows.isEmpty())
        checkFields(m_fields);
    const int rowIndex = int(m_rows.size());
    if (row.size() != m_fields.size())
        refuse(u"linha %1: %2 valores para %3 campos"_s.arg(rowIndex + 1)
                   .arg(row.size())
                   .arg(m_fields.size()));
    QString error;
    for (int column = 0; column < row.size(); ++column) {
        const PacketField &field = m_fields.at(column);
        row[column] = toFieldValue(field, row.at(column), &error);
        if (!error.isEmpty())
            refuse(cellLabel(rowIndex, column, field) + u": "_s + error);
    }
    m_rows.append(std::move(row));
}

QJsonObject DataPacket::toJson() const {
    // A packet without rows may not have had its fields checked yet, so they are checked again
    // before anything is written.
    checkFields(m_fields);
    QJsonArray fields;
    for (const PacketField &field : m_fields) {
        QJsonObject object{{kNameKey, field.name}, {kTypeKey, fieldTypeName(field.type)}};
        if (isStringType(field.type))
            object.insert(kSizeKey, field.size);
        fields.append(object);
    }
    QJsonArray rows;
    for (const QVariantList &row : m_rows) {
        QJsonArray cells;
        // The field list sets the width, and the order of the fields gives the order of the cells,
        // which carry no names of their own.
        for (int column = 0; column < m_fields.size(); ++column)
            cells.append(encodeCell(row.value(column), m_fields.at(column)));
        rows.append(cells);
    }
    return QJsonObject{{kFieldsKey, fields}, {kRowsKey, rows}};
}

QByteArray DataPacket::toJsonText() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

// Stops at the first fault, and since it throws, no partly filled packet reaches the caller. The
// fields are decoded before the rows because each cell is read according to its column's
// definition.
DataPacket DataPacket::fromJson(const QJsonObject &object) {
    if (!object.contains(kFieldsKey))
        refuse(u"falta a chave \"fields\""_s);
    if (!object.contains(kRowsKey))
        refuse(u"falta a chave \"rows\""_s);
    refuseUnknownKeys(object, {kFieldsKey, kRowsKey}, QString());
    const QJsonValue fieldsValue = object.value(kFieldsKey);
    const QJsonValue rowsValue = object.value(kRowsKey);
    if (!fieldsValue.isArray())
        refuse(u"\"fields\" deve ser uma lista, veio %1"_s.arg(jsonTypeName(fieldsValue)));
    if (!rowsValue.isArray())
        refuse(u"\"rows\" deve ser uma lista, veio %1"_s.arg(jsonTypeName(rowsValue)));

    const QJsonArray fieldArray = fieldsValue.toArray();
    QList<PacketField> fields;
    fields.reserve(fieldArray.size());
    for (int i = 0; i < fieldArray.size(); ++i)
        fields.append(decodeField(fieldArray.at(i), i));
    // Needed after decodeField, which sees one definition at a time and so cannot notice a
    // repeated name.
    checkFields(fields);

    DataPacket packet(std::move(fields));
    const QJsonArray rowArray = rowsValue.toArray();
    packet.m_rows.reserve(rowArray.size());
    QString error;
    for (int rowIndex = 0; rowIndex < rowArray.size(); ++rowIndex) {
        const QJsonValue rowValue = rowArray.at(rowIndex);
        if (!rowValue.isArray())
            refuse(u"linha %1: deve ser uma lista de valores, veio %2"_s.arg(rowIndex + 1)
                       .arg(jsonTypeName(rowValue)));
        const QJsonArray cells = rowValue.toArray();
        // Must come before the loop over the cells, which uses the column number to index the
        // field list.
        if (cells.size() != packet.m_fields.size())
            refuse(u"linha %1: %2 valores para %3 campos"_s.arg(rowIndex + 1)
                       .arg(cells.size())
                       .arg(packet.m_fields.size()));
        QVariantList row;
        row.reserve(cells.size());
        for (int column = 0; column < cells.size(); ++column) {
            const PacketField &field = packet.m_fields.at(column);
            // Unlike toFieldValue, decodeCell does not clear the error. One string still serves
            // all cells because the first error ends the whole read.
            row.append(decodeCell(cells.at(column), field, &error));
            if (!error.isEmpty())
                refuse(cellLabel(rowIndex, column, field) + u": "_s + error);
        }
        // Added directly instead of through appendRow: the row's length and its cells have already
        // been checked here.
        packet.m_rows.append(std::move(row));
    }
    return packet;
}

DataPacket DataPacket::fromJsonText(const QByteArray &text) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        refuse(u"JSON malformado na posição %1 (%2)"_s.arg(parseError.offset)
                   .arg(parseError.errorString()));
    // Valid JSON with a list at the top level is refused as well.
    if (!document.isObject())
        refuse(u"o texto deve conter um objeto JSON"_s);
    return fromJson(document.object());
}

// A quick test that never throws. It looks only at the two outer lists, so fromJson may still
// refuse the object, for example for an unknown key or a bad cell.
bool DataPacket::looksLikePacket(const QJsonObject &object) {
    return object.value(kFieldsKey).isArray() && object.value(kRowsKey).isArray();
}

QString jsonTypeName(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return u"nulo"_s;
    case QJsonValue::Bool:
        return u"booleano"_s;
    case QJsonValue::Double:
        return u"número"_s;
    case QJsonValue::String:
        return u"texto"_s;
    case QJsonValue::Array:
        return u"lista"_s;
    case QJsonValue::Object:
        return u"objeto"_s;
    case QJsonValue::Undefined:
        break;
    }
    // An undefined value is what looking up an absent key in a QJsonObject gives.
    return u"indefinido"_s;
}

// Looks at the whole list, which may be empty. It throws at the first bad field, naming its
// position.
void DataPacket::checkFields(const QList<PacketField> &fields) {
    QSet<QString> names;
    for (int i = 0; i < fields.size(); ++i) {
        const PacketField &field = fields.at(i);
        if (field.name.isEmpty())
            refuse(u"campo %1: nome vazio"_s.arg(i + 1));
        if (isStringType(field.type) && field.size <= 0)
            refuse(fieldLabel(i, field) + u": tamanho deve ser maior que zero"_s);
        // Names are compared in upper case because fieldIndex ignores case: with both "Id" and
        // "ID" present, the second could never be found.
        const QString key = field.name.toUpper();
        if (names.contains(key))
            refuse(fieldLabel(i, field) + u": nome repetido"_s);
        names.insert(key);
    }
}

} // namespace pla
