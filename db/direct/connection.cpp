#include "connection.h"

#include "postgres.h"
#include "sqlite.h"

#include <charconv>
#include <cstdlib>

namespace pla::db::direct {

Param::Param(QDate date) {
    if (!date.isValid())
        return;
    m_kind = Kind::Text;
    m_text = date.toString(Qt::ISODate).toUtf8();
}

QByteArray Param::text() const {
    switch (m_kind) {
    case Kind::Null:
        return {};
    case Kind::Integer:
        return QByteArray::number(m_integer);
    case Kind::Text:
        return m_text;
    }
    return {};
}

qint64 Cursor::integer(int column) const {
    const std::string_view cell = text(column);
    qint64 value = 0;
    std::from_chars(cell.data(), cell.data() + cell.size(), value);
    return value;
}

double Cursor::number(int column) const {
    const std::string_view cell = text(column);
    double value = 0;
    std::from_chars(cell.data(), cell.data() + cell.size(), value);
    return value;
}

QString Rows::string(int column) const {
    const std::string_view cell = text(column);
    return QString::fromUtf8(cell.data(), qsizetype(cell.size()));
}

QDate Rows::date(int column) const {
    if (isNull(column))
        return {};
    // YYYY-MM-DD, possibly followed by a time.
    const std::string_view cell = text(column);
    if (cell.size() < 10 || cell[4] != '-' || cell[7] != '-')
        return {};
    int year = 0, month = 0, day = 0;
    std::from_chars(cell.data(), cell.data() + 4, year);
    std::from_chars(cell.data() + 5, cell.data() + 7, month);
    std::from_chars(cell.data() + 8, cell.data() + 10, day);
    return QDate(year, month, day);
}

void Connection::setUpOnce(const QString &key, const std::function<void()> &setUp) {
    if (m_setUp.contains(key))
        return;
    setUp();
    m_setUp.insert(key);
}

std::unique_ptr<Connection> open(const DatabaseTarget &target, Connection::OpenMode mode) {
    if (target.dialect == Dialect::PostgreSQL)
        return std::make_unique<PostgresConnection>(target);
    return std::make_unique<SqliteConnection>(target, mode);
}

} // namespace pla::db::direct
