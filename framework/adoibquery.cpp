#include <framework/adoibquery.h>

#include <framework/dbconnection.h>

#include <core/datapacket.h>
#include <core/exceptions.h>
#include <core/tdatetime.h>

#include <QDate>
#include <QDateTime>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace pla::fw {

namespace {

// Names of the ":NAME" placeholders of a statement, upper-case, each once, in
// order. Literals, quoted names, comments and PostgreSQL's "::" casts are skipped.
QStringList placeholders(const QString &sql) {
    QStringList names;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            for (++i; i < n && sql.at(i) != c; ++i) {
            }
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            while (i < n && sql.at(i) != u'\n')
                ++i;
        } else if (c == u':' && i + 1 < n && sql.at(i + 1) == u':') {
            ++i;
        } else if (c == u':' && i + 1 < n && (sql.at(i + 1).isLetter() || sql.at(i + 1) == u'_')) {
            qsizetype end = i + 1;
            while (end < n && (sql.at(end).isLetterOrNumber() || sql.at(end) == u'_'))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1).toUpper();
            if (!names.contains(name))
                names.append(name);
            i = end - 1;
        }
    }
    return names;
}

// Whether sql begins, after blanks and opening parentheses, with the word
// SELECT or WITH (any case).
bool isReadOnlyStatement(const QString &sql) {
    qsizetype i = 0;
    while (i < sql.size() && sql.at(i).isSpace())
        ++i;
    while (i < sql.size() && sql.at(i) == u'(')
        ++i;
    while (i < sql.size() && sql.at(i).isSpace())
        ++i;
    const QStringView rest = QStringView(sql).mid(i);
    for (const QLatin1StringView word : {QLatin1StringView("SELECT"), QLatin1StringView("WITH")}) {
        if (!rest.startsWith(word, Qt::CaseInsensitive))
            continue;
        const QChar next = rest.size() > word.size() ? rest.at(word.size()) : QChar();
        const bool wordGoesOn = next.isLetterOrNumber() || next == u'_';
        if (!wordGoesOn)
            return true;
    }
    return false;
}

int columnOf(const QSqlRecord &record, const QString &fieldName) {
    // QPSQL hands column names back in lower case.
    for (int i = 0; i < record.count(); ++i) {
        if (record.fieldName(i).compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

pla::FieldType typeOfColumn(const QMetaType &type) {
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return pla::FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return pla::FieldType::Float;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return pla::FieldType::DateTime;
    case QMetaType::Bool:
        return pla::FieldType::Boolean;
    default:
        return pla::FieldType::String;
    }
}

[[noreturn]] void badValue(const pla::FieldDef &field, const QVariant &value) {
    throw pla::DataError(QStringLiteral("Valor inválido para o campo %1: \"%2\".")
                             .arg(field.name, value.toString()));
}

// A database value in the form the dataset keeps for the field's type.
QVariant convert(const pla::FieldDef &field, const QVariant &value) {
    if (value.isNull())
        return {};
    switch (field.type) {
    case pla::FieldType::String:
    case pla::FieldType::FixedString: {
        QString text = value.toString();
        // A wider CHAR column pads with blanks that carry no meaning.
        if (field.size > 0 && text.size() > field.size) {
            qsizetype end = text.size();
            while (end > field.size && text.at(end - 1) == u' ')
                --end;
            text.truncate(end);
        }
        if (field.size > 0 && text.size() > field.size)
            throw pla::DataError(
                QStringLiteral("O valor \"%1\" excede o tamanho do campo %2 (%3 caracteres).")
                    .arg(text, field.name)
                    .arg(field.size));
        return text;
    }
    case pla::FieldType::DateTime: {
        bool ok = false;
        const pla::TDateTime date = sqlDate(value, &ok);
        if (!ok)
            badValue(field, value);
        if (date.isNull())
            return {};
        return QVariant::fromValue(date);
    }
    case pla::FieldType::Float: {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok)
            badValue(field, value);
        return number;
    }
    case pla::FieldType::Integer: {
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        if (!ok)
            badValue(field, value);
        return number;
    }
    case pla::FieldType::Boolean: {
        const QString text = value.toString().trimmed().toUpper();
        if (value.metaType().id() == QMetaType::Bool)
            return value.toBool();
        if (text == u"S" || text == u"1" || text == u"TRUE")
            return true;
        if (text == u"N" || text == u"0" || text == u"FALSE")
            return false;
        badValue(field, value);
    }
    }
    badValue(field, value);
}

} // namespace

TADOIBQuery::TADOIBQuery(QObject *parent)
    : pla::TClientDataSet(parent) {}

TADOIBQuery::~TADOIBQuery() = default;

void TADOIBQuery::SetParam(const QString &name, const QString &value) {
    QString key = name.trimmed().toUpper();
    if (key.startsWith(u':'))
        key.remove(0, 1);
    m_params.insert(key, value);
}

QString TADOIBQuery::Param(const QString &name) const {
    QString key = name.trimmed().toUpper();
    if (key.startsWith(u':'))
        key.remove(0, 1);
    return m_params.value(key);
}

QString TADOIBQuery::statementFor(const QString &driverName) const {
    const QString driver = driverName.toUpper();
    const QString *variant = nullptr;
    if (driver.startsWith(u"QOCI"))
        variant = &SQL_ORACLE;
    else if (driver.startsWith(u"QODBC"))
        variant = &SQL_MSSQL;
    else if (driver.startsWith(u"QIBASE"))
        variant = &SQL_IB;
    // An engine variant left blank falls back to the common statement.
    if (variant && !variant->trimmed().isEmpty())
        return *variant;
    return SQL;
}

void TADOIBQuery::Open() {
    const QSqlDatabase db = dtmDBGeral().database();
    const QString sql = statementFor(db.driverName());
    const QString queryName = objectName().isEmpty() ? QStringLiteral("consulta") : objectName();
    if (!isReadOnlyStatement(sql))
        throw pla::ProgrammingError(QStringLiteral("A %1 só executa consultas (SELECT): \"%2\".")
                                        .arg(queryName, sql.simplified()));

    const QStringList names = placeholders(sql);
    for (const QString &name : names) {
        if (!m_params.contains(name))
            throw pla::ProgrammingError(
                QStringLiteral("Parâmetro %1 não informado na %2.").arg(name, queryName));
    }

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw pla::DatabaseError(describeSqlError(query.lastError()));
    for (const QString &name : names)
        query.bindValue(u':' + name, m_params.value(name));
    if (!query.exec())
        throw pla::DatabaseError(describeSqlError(query.lastError()));

    QList<QVariantList> raw;
    while (query.next()) {
        QVariantList row;
        const QSqlRecord record = query.record();
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row.append(record.value(i));
        raw.append(row);
    }
    if (query.lastError().isValid())
        throw pla::DatabaseError(describeSqlError(query.lastError()));
    const QSqlRecord columns = query.record();

    if (Fields().isEmpty()) {
        // No persistent fields: one field per column, as wide as the column
        // (or its longest value when the engine does not say).
        for (int c = 0; c < columns.count(); ++c) {
            pla::FieldDef def;
            def.name = columns.fieldName(c).toUpper();
            def.type = typeOfColumn(columns.field(c).metaType());
            if (def.type == pla::FieldType::String) {
                int width = columns.field(c).length() > 0 ? columns.field(c).length() : 255;
                for (const QVariantList &row : std::as_const(raw))
                    width = std::max(width, int(row.at(c).toString().size()));
                def.size = width;
            }
            addField(def);
        }
    }

    QList<pla::PacketField> packetFields;
    QList<int> sourceColumn;
    QList<pla::FieldDef> defs;
    for (const pla::TField *field : Fields()) {
        if (field->Calculated())
            continue;
        const pla::FieldDef &def = field->definition();
        const int column = columnOf(columns, def.name);
        if (column < 0)
            throw pla::ProgrammingError(
                QStringLiteral("A %1 não devolve a coluna %2.").arg(queryName, def.name));
        const bool sized =
            def.type == pla::FieldType::String || def.type == pla::FieldType::FixedString;
        packetFields.append({def.name, def.type, sized ? def.size : 0});
        sourceColumn.append(column);
        defs.append(def);
    }

    pla::DataPacket packet(packetFields);
    for (const QVariantList &row : std::as_const(raw)) {
        QVariantList values;
        values.reserve(defs.size());
        for (qsizetype f = 0; f < defs.size(); ++f)
            values.append(convert(defs.at(f), row.at(sourceColumn.at(f))));
        packet.appendRow(std::move(values));
    }
    SetData(packet);
}

} // namespace pla::fw
