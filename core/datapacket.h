#pragma once

#include <core/export.h>
#include <core/tdatetime.h>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace pla {

enum class FieldType { String, FixedString, DateTime, Float, Integer, Boolean };

PLA_CORE_EXPORT QString fieldTypeName(FieldType type); // "string", "fixedstring", "date", ...
PLA_CORE_EXPORT bool fieldTypeFromName(const QString &name, FieldType *type);

struct PLA_CORE_EXPORT PacketField {
    QString name{};
    FieldType type = FieldType::String;
    int size = 0; // characters, for string kinds; 0 elsewhere
    bool operator==(const PacketField &) const = default;
};

inline bool isStringType(FieldType type) {
    return type == FieldType::String || type == FieldType::FixedString;
}

// Converts a value to the in-memory form that a field of this kind holds
// (see DataPacket): integral numbers for integers, numbers for floats,
// TDateTime, QDate or QDateTime for dates (whole seconds kept), texts of at
// most `size` characters for string kinds. Null values and the null date
// give a null QVariant. On a value that does not fit, returns a null
// QVariant and puts the reason, in Portuguese, into *error.
PLA_CORE_EXPORT QVariant toFieldValue(const PacketField &field, const QVariant &value,
                                      QString *error);

// Length of a text in characters (a surrogate pair counts once), as string
// sizes are counted.
PLA_CORE_EXPORT qsizetype characterCount(const QString &text);

// The kind of a JSON value in words, for messages ("texto", "número", ...).
PLA_CORE_EXPORT QString jsonTypeName(const QJsonValue &value);

// What the menu server returns and what a client dataset takes: field
// metadata plus rows. Values in memory: QString for string kinds, TDateTime
// for dates, double, qint64, bool; a null QVariant for no value.
//
// Wire form (JSON):
//   {"fields":[{"name":"IDMARCADO","type":"fixedstring","size":1}, ...],
//    "rows":[["N","01",...], ...]}
// dates as "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS", null for no value.
// "size" is required (> 0) for the string kinds and ignored for the others.
// A fixedstring shorter than its size is kept as sent, not padded: flags
// such as "S" compare exactly. Rows and field numbers in error messages
// count from 1.
class PLA_CORE_EXPORT DataPacket {
public:
    DataPacket() = default;
    explicit DataPacket(QList<PacketField> fields)
        : m_fields(std::move(fields)) {}

    const QList<PacketField> &fields() const { return m_fields; }
    const QList<QVariantList> &rows() const { return m_rows; }
    int fieldIndex(const QString &name) const; // -1 when absent; case-insensitive
    bool isEmpty() const { return m_rows.isEmpty(); }

    // Appends a row after checking its length, types and sizes (DataError).
    void appendRow(QVariantList row);

    QJsonObject toJson() const;
    QByteArray toJsonText() const;
    // Refuses malformed input with DataError naming what is wrong.
    static DataPacket fromJson(const QJsonObject &object);
    static DataPacket fromJsonText(const QByteArray &text);
    // True when the object has the shape of a packet ("fields" and "rows").
    static bool looksLikePacket(const QJsonObject &object);
    // The checks on a field list made before a packet is written: names
    // present and distinct, sizes of text fields; DataError otherwise.
    static void checkFields(const QList<PacketField> &fields);

    bool operator==(const DataPacket &) const = default;

private:
    QList<PacketField> m_fields;
    QList<QVariantList> m_rows;
};

} // namespace pla

Q_DECLARE_METATYPE(pla::DataPacket)
