#include "database.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlError>

using namespace Qt::StringLiterals;

namespace pla::db {

namespace {

// SQLITE_BUSY and SQLITE_LOCKED; PostgreSQL lock_not_available, deadlock,
// serialization failure.
bool isBusyError(const QSqlError &error) {
    const QString code = error.nativeErrorCode();
    return code == u"5"_s || code == u"6"_s || code == u"55P03"_s || code == u"40P01"_s ||
           code == u"40001"_s;
}

QString describeError(const QSqlError &error) {
    QString text = error.text().simplified();
    if (!error.nativeErrorCode().isEmpty())
        text += u" ["_s + error.nativeErrorCode() + u']';
    return text;
}

} // namespace

DatabaseTarget DatabaseTarget::parse(const QString &text, const QString &baseDir) {
    const QString trimmed = text.trimmed();
    DatabaseTarget target;
    if (trimmed.isEmpty())
        throw DataError(u"Banco de dados não informado."_s);

    static const QRegularExpression pgPrefix(u"^postgres(ql)?:"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch pg = pgPrefix.match(trimmed);
    if (pg.hasMatch()) {
        target.dialect = Dialect::PostgreSQL;
        target.pgConninfo = trimmed.mid(pg.capturedLength()).trimmed();
        if (target.pgConninfo.isEmpty())
            throw DataError(u"Conexão PostgreSQL sem parâmetros: use por exemplo "
                            "\"postgres:service=pla\"."_s);
        static const QRegularExpression password(u"(^|\\s)password\\s*="_s,
                                                 QRegularExpression::CaseInsensitiveOption);
        if (password.match(target.pgConninfo).hasMatch())
            throw DataError(u"A senha do PostgreSQL não pode constar na configuração; use o "
                            "arquivo de senhas do libpq (~/.pgpass ou PGPASSFILE) ou "
                            "pg_service.conf."_s);
        // Qt's PostgreSQL driver turns ';' into blanks before handing the
        // settings to libpq.
        if (target.pgConninfo.contains(u';'))
            throw DataError(u"Conexão PostgreSQL com \";\": separe os parâmetros por espaços."_s);
        return target;
    }

    QString path = trimmed;
    if (path.startsWith(u"sqlite:"_s, Qt::CaseInsensitive))
        path = path.mid(7).trimmed();
    if (path.isEmpty())
        throw DataError(u"Arquivo SQLite não informado."_s);
    target.dialect = Dialect::SQLite;
    target.sqlitePath = QDir::cleanPath(
        QDir(baseDir.isEmpty() ? QDir::currentPath() : baseDir).absoluteFilePath(path));
    return target;
}

QString DatabaseTarget::describe() const {
    if (dialect == Dialect::PostgreSQL)
        return u"PostgreSQL ("_s + pgConninfo + u')';
    return u"SQLite ("_s + sqlitePath + u')';
}

Connection::Connection(const DatabaseTarget &target, const QString &name)
    : m_name(name)
    , m_dialect(target.dialect) {
    QSqlDatabase db = QSqlDatabase::addDatabase(
        m_dialect == Dialect::PostgreSQL ? u"QPSQL"_s : u"QSQLITE"_s, m_name);
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw DatabaseError(u"Driver de banco de dados indisponível para "_s + target.describe());
    }
    if (m_dialect == Dialect::PostgreSQL) {
        // Later keywords win in libpq, so the operator's settings override ours.
        db.setConnectOptions(u"connect_timeout=10 application_name=pla "_s + target.pgConninfo);
    } else {
        db.setDatabaseName(target.sqlitePath);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT="_s + QString::number(target.lockTimeoutMs));
    }
    if (!db.open()) {
        const QString detail = describeError(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw DatabaseError(u"Não foi possível abrir o banco "_s + target.describe() + u": "_s +
                            detail);
    }
    try {
        configure(target);
    } catch (...) {
        m_statements.clear();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw;
    }
}

void Connection::configure(const DatabaseTarget &target) {
    if (m_dialect == Dialect::PostgreSQL) {
        exec(u"SET lock_timeout = "_s + QString::number(target.lockTimeoutMs));
        exec(u"SET client_min_messages = warning"_s);
    } else {
        exec(u"PRAGMA foreign_keys = ON"_s);
        exec(u"PRAGMA journal_mode = WAL"_s);
        exec(u"PRAGMA synchronous = NORMAL"_s);
    }
}

Connection::~Connection() {
    if (m_inTransaction)
        rollback();
    m_statements.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase Connection::database() const {
    return QSqlDatabase::database(m_name, false);
}

QSqlQuery &Connection::prepared(const QString &sql) {
    auto found = m_statements.constFind(sql);
    if (found != m_statements.constEnd())
        return **found;
    auto query = std::make_shared<QSqlQuery>(database());
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        fail(*query);
    m_statements.insert(sql, query);
    return *query;
}

void Connection::execute(QSqlQuery &query) {
    if (!query.exec())
        fail(query);
}

void Connection::exec(const QString &sql) {
    QSqlQuery query(database());
    if (!query.exec(sql))
        fail(query);
}

void Connection::fail(const QSqlQuery &query) {
    const QSqlError error = query.lastError();
    if (error.type() == QSqlError::ConnectionError || !database().isOpen())
        m_usable = false;
    const QString detail = describeError(error) + u" -- "_s + query.lastQuery().simplified();
    if (isBusyError(error))
        throw DatabaseBusy(detail);
    throw DatabaseError(detail);
}

void Connection::setUpOnce(const QString &key, const std::function<void()> &setUp) {
    if (m_setUp.contains(key))
        return;
    setUp();
    m_setUp.insert(key);
}

void Connection::begin(TransactionKind kind) {
    if (m_dialect == Dialect::SQLite && kind == TransactionKind::Write)
        exec(u"BEGIN IMMEDIATE"_s);
    else
        exec(u"BEGIN"_s);
    m_inTransaction = true;
}

void Connection::commit() {
    exec(u"COMMIT"_s);
    m_inTransaction = false;
}

void Connection::rollback() noexcept {
    QSqlQuery query(database());
    if (!query.exec(u"ROLLBACK"_s) && m_dialect == Dialect::PostgreSQL && !database().isOpen())
        m_usable = false;
    m_inTransaction = false;
}

Transaction::Transaction(Connection &connection, Connection::TransactionKind kind)
    : m_connection(connection) {
    m_connection.begin(kind);
}

Transaction::~Transaction() {
    if (m_open)
        m_connection.rollback();
}

void Transaction::commit() {
    m_connection.commit();
    m_open = false;
}

void Transaction::rollback() {
    if (m_open)
        m_connection.rollback();
    m_open = false;
}

QVariant dateValue(QDate date) {
    return date.isValid() ? QVariant(date.toString(Qt::ISODate)) : QVariant();
}

QDate dateFrom(const QVariant &value) {
    if (value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    default:
        return QDate::fromString(value.toString().left(10), Qt::ISODate);
    }
}

} // namespace pla::db
