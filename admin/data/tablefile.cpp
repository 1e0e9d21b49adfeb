#include "tablefile.h"

#include <core/menusheet.h>

#include <QHash>
#include <QSet>
#include <optional>

using namespace Qt::StringLiterals;

namespace pla::admin::data {

namespace {

using Values = QStringList; // one per field of the kind, as stored

QString joinKey(const QStringList &parts) {
    return parts.join(QChar(0x1F));
}

QString fieldTitles(const TableKind &kind) {
    QStringList titles;
    for (const Field &field : kind.fields)
        titles << field.title;
    return titles.join(u"; "_s);
}

// The value of a cell as stored, or nullopt after adding the problem.
std::optional<QString> checkedValue(const Field &field, const QString &raw, int line, int column,
                                    csv::Problems &problems) {
    const QString value = raw.trimmed();
    if (value.isEmpty()) {
        if (!field.fallback.isEmpty())
            return field.fallback;
        problems.add(line, column, u"falta o valor de \"%1\""_s.arg(field.title));
        return std::nullopt;
    }
    switch (field.type) {
    case FieldType::Code:
        try {
            return menusheet::code(value, field.width);
        } catch (const pla::DataError &) {
            problems.add(
                line, column,
                u"o código \"%1\" tem mais de %2 caracteres"_s.arg(value).arg(field.width));
            return std::nullopt;
        }
    case FieldType::Text:
        if (value.size() > field.width) {
            problems.add(line, column,
                         u"\"%1\" tem %2 caracteres; cabem %3"_s.arg(value)
                             .arg(value.size())
                             .arg(field.width));
            return std::nullopt;
        }
        return value;
    case FieldType::Date: {
        const QDate date = menusheet::parseDate(value);
        if (!date.isValid()) {
            problems.add(line, column,
                         u"\"%1\" não é uma data: escreva dd/mm/aaaa ou aaaa-mm-dd"_s.arg(value));
            return std::nullopt;
        }
        return date.toString(Qt::ISODate);
    }
    case FieldType::Flag: {
        const QString folded = csv::foldedTitle(value);
        if (folded == u"s"_s || folded == u"sim"_s)
            return u"S"_s;
        if (folded == u"n"_s || folded == u"nao"_s)
            return u"N"_s;
        problems.add(line, column, u"\"%1\" não é S nem N"_s.arg(value));
        return std::nullopt;
    }
    case FieldType::Letter:
        if (value.size() != 1) {
            problems.add(line, column, u"\"%1\" deve ser uma só letra"_s.arg(value));
            return std::nullopt;
        }
        return value.toUpper();
    case FieldType::Integer: {
        bool ok = false;
        const int number = value.toInt(&ok);
        if (!ok)
            problems.add(line, column, u"\"%1\" não é um número inteiro"_s.arg(value));
        else if (number < 0 && field.minimum >= 0)
            problems.add(line, column, u"o número não pode ser negativo (%1)"_s.arg(number));
        else if (number < field.minimum || number > field.maximum)
            problems.add(
                line, column,
                u"%1 está fora de %2 a %3"_s.arg(number).arg(field.minimum).arg(field.maximum));
        else
            return QString::number(number);
        return std::nullopt;
    }
    }
    return std::nullopt;
}

db::direct::Param param(const Field &field, const QString &value) {
    switch (field.type) {
    case FieldType::Date:
        return QDate::fromString(value, Qt::ISODate);
    case FieldType::Integer:
        return qint64(value.toLongLong());
    default:
        return value;
    }
}

QString storedText(const db::direct::Rows &rows, int column, const Field &field) {
    switch (field.type) {
    case FieldType::Date:
        return rows.date(column).toString(Qt::ISODate);
    case FieldType::Integer:
        return QString::number(rows.integer(column));
    default:
        return rows.string(column);
    }
}

QStringList columnNames(const TableKind &kind) {
    QStringList names;
    for (const Field &field : kind.fields)
        names << field.column;
    return names;
}

QString keyOrder(const TableKind &kind) {
    QStringList keys;
    for (const Field *field : kind.keyFields())
        keys << field->column;
    return keys.join(u", "_s);
}

// The table's rows by key.
QHash<QString, Values> storedRows(db::direct::Connection &connection, const TableKind &kind) {
    const QByteArray sql =
        (u"SELECT "_s + columnNames(kind).join(u", "_s) + u" FROM "_s + kind.table).toUtf8();
    QHash<QString, Values> stored;
    const std::string text = sql.toStdString(); // the cursor keeps a view of it
    db::direct::Rows rows = connection.query(text);
    while (rows.next()) {
        Values values;
        QStringList key;
        for (qsizetype i = 0; i < kind.fields.size(); ++i) {
            values << storedText(rows, int(i), kind.fields.at(i));
            if (kind.fields.at(i).key)
                key << values.last();
        }
        stored.insert(joinKey(key), values);
    }
    return stored;
}

QSet<QString> referencedKeys(db::direct::Connection &connection, const Reference &reference) {
    const QByteArray sql =
        (u"SELECT "_s + reference.columns.join(u", "_s) + u" FROM "_s + reference.table).toUtf8();
    QSet<QString> keys;
    const std::string text = sql.toStdString(); // the cursor keeps a view of it
    db::direct::Rows rows = connection.query(text);
    while (rows.next()) {
        QStringList key;
        for (qsizetype i = 0; i < reference.columns.size(); ++i)
            key << rows.string(int(i));
        keys.insert(joinKey(key));
    }
    return keys;
}

qsizetype firstKeyField(const TableKind &kind) {
    for (qsizetype f = 0; f < kind.fields.size(); ++f)
        if (kind.fields.at(f).key)
            return f;
    return 0;
}

// Reads the file into checked rows; every fault goes to problems.
class TableReader {
public:
    TableReader(const TableKind &kind, csv::Problems &problems)
        : m_kind(kind)
        , m_problems(problems) {}

    struct Row {
        int line = 0;
        Values values;
    };
    QList<Row> read(const csv::Document &document, Progress &progress);
    // Spreadsheet column (from 1) of a field, 0 when the file leaves it out.
    int columnOf(qsizetype field) const { return int(m_positions.value(field, -1)) + 1; }

private:
    bool readTitles(const csv::Record &record);

    const TableKind &m_kind;
    csv::Problems &m_problems;
    QList<qsizetype> m_positions; // per field: index in the record, or -1
    qsizetype m_width = 0;
};

bool TableReader::readTitles(const csv::Record &record) {
    m_positions = QList<qsizetype>(m_kind.fields.size(), -1);
    m_width = record.fields.size();
    if (record.fields.size() == 1 &&
        (record.fields.first().contains(u';') || record.fields.first().contains(u','))) {
        m_problems.add(record.line, 0,
                       u"a linha de títulos tem uma só coluna: o separador do arquivo não é o "
                       "informado em --separator"_s);
        return false;
    }
    for (qsizetype i = 0; i < record.fields.size(); ++i) {
        const QString title = csv::foldedTitle(record.fields.at(i));
        if (title.isEmpty())
            continue;
        qsizetype found = -1;
        for (qsizetype f = 0; f < m_kind.fields.size(); ++f)
            if (title == csv::foldedTitle(m_kind.fields.at(f).title) ||
                title == csv::foldedTitle(m_kind.fields.at(f).column))
                found = f;
        if (found < 0)
            m_problems.add(record.line, int(i) + 1,
                           u"coluna desconhecida \"%1\": as colunas de %2 são %3"_s.arg(
                               record.fields.at(i).trimmed(), m_kind.name, fieldTitles(m_kind)));
        else if (m_positions.at(found) >= 0)
            m_problems.add(
                record.line, int(i) + 1,
                u"a coluna \"%1\" aparece duas vezes"_s.arg(m_kind.fields.at(found).title));
        else
            m_positions[found] = i;
    }
    bool complete = true;
    for (qsizetype f = 0; f < m_kind.fields.size(); ++f)
        if (m_positions.at(f) < 0 && m_kind.fields.at(f).fallback.isEmpty()) {
            m_problems.add(record.line, 0,
                           u"falta a coluna \"%1\"; as colunas de %2 são %3"_s.arg(
                               m_kind.fields.at(f).title, m_kind.name, fieldTitles(m_kind)));
            complete = false;
        }
    return complete;
}

QList<TableReader::Row> TableReader::read(const csv::Document &document, Progress &progress) {
    QList<Row> rows;
    bool titles = false;
    QHash<QString, int> keyLines;
    const qsizetype total = document.records.size();
    for (qsizetype r = 0; r < total; ++r) {
        const csv::Record &record = document.records.at(r);
        if (total > kProgressRows && r % 1000 == 0)
            progress.show(m_problems.file(), r, total, u"linhas conferidas"_s);
        if (record.isBlank())
            continue;
        if (!titles) {
            titles = true;
            if (!readTitles(record))
                return {};
            continue;
        }
        if (record.unterminated && record.fields.size() < m_width) {
            m_problems.add(record.line, int(record.fields.size()),
                           u"a última linha termina no campo %1 de %2, sem fim de linha: o arquivo "
                           "parece cortado"_s.arg(record.fields.size())
                               .arg(m_width));
            continue;
        }
        Row row{record.line, {}};
        bool valid = true;
        QStringList key;
        for (qsizetype f = 0; f < m_kind.fields.size(); ++f) {
            const qsizetype position = m_positions.at(f);
            const std::optional<QString> value =
                checkedValue(m_kind.fields.at(f), position < 0 ? QString() : record.field(position),
                             record.line, int(position) + 1, m_problems);
            valid = valid && value.has_value();
            row.values << value.value_or(QString());
            if (m_kind.fields.at(f).key)
                key << row.values.last();
        }
        for (qsizetype i = m_width; i < record.fields.size(); ++i)
            if (!record.fields.at(i).trimmed().isEmpty()) {
                m_problems.add(record.line, int(i) + 1, u"valor numa coluna sem título"_s);
                valid = false;
                break;
            }
        if (!valid)
            continue;
        const QString joined = joinKey(key);
        if (const int first = keyLines.value(joined); first > 0) {
            m_problems.add(record.line, columnOf(firstKeyField(m_kind)),
                           u"%1 já está na linha %2 do arquivo"_s.arg(key.join(u'/')).arg(first));
            continue;
        }
        keyLines.insert(joined, record.line);
        rows << std::move(row);
    }
    if (!titles)
        m_problems.add(
            0, 0,
            u"o arquivo está vazio: falta a linha de títulos (%1)"_s.arg(fieldTitles(m_kind)));
    return rows;
}

QByteArray insertStatement(const TableKind &kind) {
    QStringList marks;
    for (qsizetype i = 0; i < kind.fields.size(); ++i)
        marks << u'$' + QString::number(i + 1);
    return (u"INSERT INTO "_s + kind.table + u" ("_s + columnNames(kind).join(u", "_s) +
            u") VALUES ("_s + marks.join(u", "_s) + u')')
        .toUtf8();
}

// UPDATE with the fields in the kind's order: values first, keys after.
QByteArray updateStatement(const TableKind &kind, QList<qsizetype> &order) {
    QStringList sets;
    QStringList where;
    order.clear();
    for (qsizetype i = 0; i < kind.fields.size(); ++i)
        if (!kind.fields.at(i).key) {
            order << i;
            sets << kind.fields.at(i).column + u" = $"_s + QString::number(order.size());
        }
    for (qsizetype i = 0; i < kind.fields.size(); ++i)
        if (kind.fields.at(i).key) {
            order << i;
            where << kind.fields.at(i).column + u" = $"_s + QString::number(order.size());
        }
    return (u"UPDATE "_s + kind.table + u" SET "_s + sets.join(u", "_s) + u" WHERE "_s +
            where.join(u" AND "_s))
        .toUtf8();
}

} // namespace

Counts importTable(db::direct::Connection &connection, const TableKind &kind, const QString &path,
                   const LoadOptions &options, csv::Problems &problems, Progress &progress) {
    Counts counts;
    const std::optional<csv::Document> document = readDocument(path, options.csv, problems);
    if (!document)
        return counts;
    TableReader reader(kind, problems);
    const QList<TableReader::Row> rows = reader.read(*document, progress);

    // What the database must already hold, and what it holds of this table.
    // The write transaction is taken before reading, so that what is
    // compared is what is written over.
    db::direct::Transaction transaction(
        connection, options.dryRun ? db::direct::Connection::TransactionKind::Read
                                   : db::direct::Connection::TransactionKind::Write);
    for (const Reference &reference : kind.references) {
        const QSet<QString> keys = referencedKeys(connection, reference);
        QList<qsizetype> fields;
        for (const QString &column : reference.columns)
            for (qsizetype f = 0; f < kind.fields.size(); ++f)
                if (kind.fields.at(f).column == column)
                    fields << f;
        for (const TableReader::Row &row : rows) {
            QStringList key;
            for (const qsizetype f : fields)
                key << row.values.at(f);
            if (!keys.contains(joinKey(key)))
                problems.add(row.line, reader.columnOf(fields.first()),
                             reference.missing.arg(key.join(u'/')));
        }
    }
    const QHash<QString, Values> stored = storedRows(connection, kind);
    QList<const TableReader::Row *> added;
    QList<const TableReader::Row *> changed;
    for (const TableReader::Row &row : rows) {
        QStringList key;
        for (qsizetype f = 0; f < kind.fields.size(); ++f)
            if (kind.fields.at(f).key)
                key << row.values.at(f);
        const auto found = stored.constFind(joinKey(key));
        if (found == stored.constEnd())
            added << &row;
        else if (*found != row.values)
            changed << &row;
        else
            ++counts.unchanged;
    }
    counts.added = int(added.size());
    counts.changed = int(changed.size());
    if (!problems.isEmpty() || options.dryRun)
        return counts;

    const std::string insert = insertStatement(kind).toStdString();
    QList<qsizetype> updateOrder;
    const std::string update = updateStatement(kind, updateOrder).toStdString();
    std::vector<db::direct::Param> params;
    qsizetype written = 0;
    const qsizetype toWrite = added.size() + changed.size();
    const auto step = [&](const TableReader::Row *row, const std::string &sql,
                          const QList<qsizetype> &order) {
        params.clear();
        for (const qsizetype f : order)
            params.push_back(param(kind.fields.at(f), row->values.at(f)));
        connection.execute(sql, params);
        if (toWrite > kProgressRows && ++written % 1000 == 0)
            progress.show(problems.file(), written, toWrite, u"linhas gravadas"_s);
    };
    QList<qsizetype> insertOrder;
    for (qsizetype f = 0; f < kind.fields.size(); ++f)
        insertOrder << f;
    for (const TableReader::Row *row : added)
        step(row, insert, insertOrder);
    for (const TableReader::Row *row : changed)
        step(row, update, updateOrder);
    transaction.commit();
    progress.done();
    return counts;
}

QByteArray exportTable(db::direct::Connection &connection, const TableKind &kind,
                       const csv::Format &format) {
    QList<QStringList> lines;
    QStringList titles;
    for (const Field &field : kind.fields)
        titles << field.title;
    lines << titles;
    const QByteArray sql = (u"SELECT "_s + columnNames(kind).join(u", "_s) + u" FROM "_s +
                            kind.table + u" ORDER BY "_s + keyOrder(kind))
                               .toUtf8();
    const std::string text = sql.toStdString(); // the cursor keeps a view of it
    db::direct::Rows rows = connection.query(text);
    while (rows.next()) {
        QStringList line;
        for (qsizetype i = 0; i < kind.fields.size(); ++i) {
            const Field &field = kind.fields.at(i);
            line << (field.type == FieldType::Date ? rows.date(int(i)).toString(u"dd/MM/yyyy"_s)
                                                   : storedText(rows, int(i), field));
        }
        lines << line;
    }
    return csv::write(lines, format);
}

} // namespace pla::admin::data
