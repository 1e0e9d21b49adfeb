#include "database.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace pla::db {

namespace {

// SQLITE_BUSY and SQLITE_LOCKED; PostgreSQL lock_not_available, deadlock,
// serialization failure.
bool isBusyError(const QSqlError &error) {
    // Compared as text because PostgreSQL codes such as "55P03" contain letters.
    const QString code = error.nativeErrorCode();
    return code == u"5"_s || code == u"6"_s || code == u"55P03"_s || code == u"40P01"_s ||
           code == u"40001"_s;
}

// simplified() folds a driver message of several lines into one, and the native code, if there is
// one, follows in brackets.
QString describeError(const QSqlError &error) {
    QString text = error.text().simplified();
    if (!error.nativeErrorCode().isEmpty())
        text += u" ["_s + error.nativeErrorCode() + u']';
    return text;
}

// The likely cause of a SQLite failure to open or first use a file, from
// SQLite's primary result code.
QString sqliteCause(int code) {
    // The low byte of an extended result code is the primary code: 270 & 0xff is 14, a file that
    // cannot be opened. A code of 0 falls to the default.
    switch (code & 0xff) {
    case 26: // SQLITE_NOTADB
        return u"o arquivo não é um banco SQLite (é outro tipo de arquivo ou está danificado); "
               "indique o arquivo do banco de cardápios ou crie um com pla-demodb"_s;
    case 11: // SQLITE_CORRUPT
        return u"o arquivo está danificado; restaure-o de uma cópia de segurança"_s;
    case 14: // SQLITE_CANTOPEN
        return u"o arquivo não pôde ser aberto: verifique se a pasta existe e se há permissão "
               "de leitura e escrita nela"_s;
    case 8: // SQLITE_READONLY
        return u"o arquivo ou a sua pasta não aceita escrita: verifique as permissões"_s;
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return u"outro programa mantém o banco bloqueado; tente de novo em instantes"_s;
    case 13: // SQLITE_FULL
        return u"o disco está cheio"_s;
    case 10: // SQLITE_IOERR
        return u"erro de leitura ou escrita no disco"_s;
    default:
        return u"o SQLite recusou o arquivo (o detalhe está no log)"_s;
    }
}

// The same for libpq, from its message: it gives no code before a session
// exists.
QString postgresCause(const QString &text) {
    const auto has = [&text](const char *part) {
        return text.contains(QLatin1StringView(part), Qt::CaseInsensitive);
    };
    // The first match wins, so the order of these tests counts. A message such as 'database
    // "menus" does not exist' has none of the earlier words and reaches the database test; wording
    // that matches nothing gets the general answer at the end.
    if (has("password") || has("authentication"))
        return u"o PostgreSQL recusou a autenticação; confira o usuário e a senha em ~/.pgpass "
               "(ou PGPASSFILE)"_s;
    if (has("role") && has("does not exist"))
        return u"o usuário não existe no servidor PostgreSQL; confira user="_s;
    if (has("database") && has("does not exist"))
        return u"o banco não existe no servidor PostgreSQL; confira dbname= ou crie o banco"_s;
    if (has("service") && (has("not found") || has("definition")))
        return u"o serviço não consta no pg_service.conf; confira service= ou PGSERVICEFILE"_s;
    if (has("timeout") || has("timed out"))
        return u"o servidor PostgreSQL não respondeu a tempo; confira host= e a rede"_s;
    if (has("refused") || has("no such file") || has("could not connect") ||
        has("could not translate host"))
        return u"nenhum servidor PostgreSQL atende nesse endereço; confira host= e port= e se o "
               "servidor está no ar"_s;
    return u"o PostgreSQL recusou a conexão (o detalhe está no log)"_s;
}

// libpq keywords that carry a secret (password, sslpassword), as
// keyword=value or in a URI's query, with their values.
const QRegularExpression &secretKeyword() {
    static const QRegularExpression pattern(
        u"(^|[\\s?&])([a-z_]*password)(\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'?|[^\\s&]*)"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A URI's user and password: "postgresql://user:secret@host".
const QRegularExpression &uriPassword() {
    static const QRegularExpression pattern(u"(postgres(?:ql)?://[^:/?#@\\s]*):([^@/?#\\s]*)@"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool holdsSecret(const QString &conninfo) {
    return secretKeyword().match(conninfo).hasMatch() || uriPassword().match(conninfo).hasMatch();
}

DatabaseError qtOpenFailure(const DatabaseTarget &target, const QSqlError &error) {
    // toInt gives 0 for an empty or non-numeric code, which leads to the general SQLite cause; for
    // PostgreSQL the number is not used.
    return openFailure(target, error.nativeErrorCode().toInt(), describeError(error));
}

} // namespace

QString withoutSecrets(const QString &text) {
    QString masked = text;
    masked.replace(secretKeyword(), u"\\1\\2\\3***"_s);
    masked.replace(uriPassword(), u"\\1:***@"_s);
    return masked;
}

DatabaseError openFailure(const DatabaseTarget &target, int nativeCode, const QString &driverText) {
    qWarning("database: cannot use %s: %s", qUtf8Printable(target.describe()),
             qUtf8Printable(withoutSecrets(driverText)));
    if (target.dialect == Dialect::PostgreSQL)
        return DatabaseError(u"Não foi possível conectar ao banco "_s + target.describe() +
                             u": "_s + postgresCause(driverText) + u'.');
    return DatabaseError(u"Não foi possível abrir o banco SQLite "_s + target.sqlitePath + u": "_s +
                         sqliteCause(nativeCode) + u'.');
}

DatabaseRefusal::DatabaseRefusal(Reason reason, const QString &detail, QString object)
    : DatabaseError(detail)
    , m_reason(reason)
    , m_object(std::move(object)) {}

QString DatabaseRefusal::userMessage() const {
    switch (m_reason) {
    case Reason::DiskFull:
        return u"Não foi possível gravar: o disco do banco de dados está cheio. Nada foi "
               "alterado; libere espaço no disco do banco e tente de novo."_s;
    case Reason::ReadOnly:
        return u"Não foi possível gravar: o banco de dados não aceita escrita (arquivo somente "
               "leitura ou servidor de banco em modo de leitura). Nada foi alterado; confira as "
               "permissões do banco."_s;
    case Reason::NoPermission:
        return u"Não foi possível concluir: o papel do servidor no PostgreSQL não tem permissão "
               "em %1. Nada foi alterado; conceda ao papel os direitos que o README do servidor "
               "lista."_s.arg(m_object.isEmpty() ? u"uma tabela"_s : m_object);
    }
    return {};
}

void raiseSqliteFailure(int code, const QString &detail) {
    switch (code & 0xff) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        throw DatabaseBusy(detail);
    case 13: // SQLITE_FULL
        throw DatabaseRefusal(DatabaseRefusal::Reason::DiskFull, detail);
    case 8: // SQLITE_READONLY and its extended codes
        throw DatabaseRefusal(DatabaseRefusal::Reason::ReadOnly, detail);
    }
    if (code == 2067 || code == 1555) // SQLITE_CONSTRAINT_UNIQUE, _PRIMARYKEY
        throw UniqueViolation(detail);
    throw DatabaseError(detail);
}

void raisePostgresFailure(const char *sqlState, const QString &engineText, const QString &detail) {
    const QLatin1StringView state(sqlState ? sqlState : "");
    if (state == "55P03"_L1 || state == "40P01"_L1 || state == "40001"_L1)
        throw DatabaseBusy(detail);
    if (state == "53100"_L1) // disk_full
        throw DatabaseRefusal(DatabaseRefusal::Reason::DiskFull, detail);
    if (state == "25006"_L1) // read_only_sql_transaction
        throw DatabaseRefusal(DatabaseRefusal::Reason::ReadOnly, detail);
    if (state == "42501"_L1) { // insufficient_privilege: "permission denied for table importlog"
        static const QRegularExpression named(
            u"permission denied for (table|sequence|schema|view|relation) \"?([^\\s\"]+)"_s);
        const QRegularExpressionMatch match = named.match(engineText);
        QString object;
        if (match.hasMatch()) {
            const QString kind = match.captured(1);
            object = kind == u"sequence"_s ? u"a sequência "_s + match.captured(2)
                     : kind == u"schema"_s ? u"o esquema "_s + match.captured(2)
                                           : match.captured(2).toUpper();
        }
        throw DatabaseRefusal(DatabaseRefusal::Reason::NoPermission, detail, object);
    }
    if (state == "23505"_L1) // unique_violation
        throw UniqueViolation(detail);
    throw DatabaseError(detail);
}

void checkSqliteFile(const DatabaseTarget &target, Connection::OpenMode mode) {
    // SQLite creates a missing file: a mistyped path would become a new,
    // empty database.
    const QFileInfo file(target.sqlitePath);
    // SQLite can create a file but not its folder, so the folder must exist in either mode.
    if (!file.absoluteDir().exists())
        throw DatabaseError(u"Não foi possível abrir o banco SQLite "_s + target.sqlitePath +
                            u": a pasta "_s + file.absolutePath() +
                            u" não existe; confira o caminho."_s);
    if (file.isDir())
        throw DatabaseError(u"Não foi possível abrir o banco SQLite "_s + target.sqlitePath +
                            u": o caminho é uma pasta, não um arquivo."_s);
    // In the other mode a missing file passes, and SQLite creates it on opening.
    if (mode == Connection::OpenMode::ExistingOnly && !file.exists())
        throw DatabaseError(u"O banco SQLite "_s + target.sqlitePath +
                            u" não existe; confira o caminho ou crie o banco com pla-demodb "
                            "ou pla-appserver --create-schema."_s);
}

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
        // "postgresql://..." is a libpq URI as a whole: the secret check
        // sees it so, and the refusal below never repeats it.
        const bool uri = target.pgConninfo.startsWith(u"//"_s);
        if (uri)
            target.pgConninfo = trimmed;
        if (target.pgConninfo.isEmpty())
            throw DataError(u"Conexão PostgreSQL sem parâmetros: use por exemplo "
                            "\"postgres:service=pla\"."_s);
        if (holdsSecret(target.pgConninfo))
            throw DataError(u"Senhas do PostgreSQL (password=, sslpassword= ou a senha de um "
                            "URI usuario:senha@) não podem constar na configuração; use o "
                            "arquivo de senhas do libpq (~/.pgpass ou PGPASSFILE) ou "
                            "pg_service.conf."_s);
        // Our defaults and the server's session settings go before the
        // operator's keywords, which a URI cannot follow.
        if (uri)
            throw DataError(u"Conexão PostgreSQL em forma de URI (postgresql://...) não é "
                            "aceita; use palavras-chave do libpq, por exemplo "
                            "\"postgres:host=db.interno port=5432 dbname=pla user=pla_server\" "
                            "ou \"postgres:service=pla\"."_s);
        // Qt's PostgreSQL driver turns ';' into blanks before handing the
        // settings to libpq.
        if (target.pgConninfo.contains(u';'))
            throw DataError(u"Conexão PostgreSQL com \";\": separe os parâmetros por espaços."_s);
        return target;
    }

    // "mysql:menus" is a mistake, not a file name.
    static const QRegularExpression scheme(u"^([A-Za-z][A-Za-z0-9+.-]+):"_s);
    const QRegularExpressionMatch prefix = scheme.match(trimmed);
    if (prefix.hasMatch() && prefix.captured(1).compare(u"sqlite"_s, Qt::CaseInsensitive) != 0)
        throw DataError(u"Tipo de banco desconhecido \""_s + prefix.captured(0) + u"\" em \""_s +
                        withoutSecrets(trimmed) +
                        u"\": use sqlite:CAMINHO (ou só o caminho do arquivo) ou "
                        "postgres:CONNINFO."_s);

    QString path = trimmed;
    if (prefix.hasMatch())
        path = path.mid(prefix.capturedLength()).trimmed();
    if (path.isEmpty())
        throw DataError(u"Arquivo SQLite não informado."_s);
    target.dialect = Dialect::SQLite;
    target.sqlitePath = QDir::cleanPath(
        QDir(baseDir.isEmpty() ? QDir::currentPath() : baseDir).absoluteFilePath(path));
    return target;
}

QString DatabaseTarget::describe() const {
    if (dialect == Dialect::PostgreSQL)
        return u"PostgreSQL ("_s + withoutSecrets(pgConninfo) + u')';
    return u"SQLite ("_s + sqlitePath + u')';
}

// The destructor does not run when a constructor throws, so each failure after addDatabase removes
// the registration itself. The name must be unique among open connections, since addDatabase
// replaces one that has the same name.
Connection::Connection(const DatabaseTarget &target, const QString &name, OpenMode mode)
    : m_name(name)
    , m_description(target.describe())
    , m_dialect(target.dialect) {
    if (m_dialect == Dialect::SQLite)
        checkSqliteFile(target, mode);
    QSqlDatabase db = QSqlDatabase::addDatabase(
        m_dialect == Dialect::PostgreSQL ? u"QPSQL"_s : u"QSQLITE"_s, m_name);
    if (!db.isValid()) {
        // Qt wants no handle left when a connection is removed, so the local one is emptied first.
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
        // The error is read before the handle is dropped, as it comes from the driver behind that
        // handle.
        const DatabaseError failure = qtOpenFailure(target, db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw failure;
    }
    try {
        configure(target);
    } catch (...) {
        // Cached queries refer to the driver too and go before the connection is closed and
        // removed.
        m_statements.clear();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw;
    }
}

void Connection::configure(const DatabaseTarget &target) {
    // These settings belong to the session, so each new connection repeats them; SQLite, for one,
    // normally starts with foreign keys unenforced. WAL mode is the exception, as it is recorded
    // in the file. PostgreSQL reads a lock_timeout without a unit as milliseconds.
    const QStringList statements =
        m_dialect == Dialect::PostgreSQL
            ? QStringList{u"SET lock_timeout = "_s + QString::number(target.lockTimeoutMs),
                          u"SET client_min_messages = warning"_s}
            : QStringList{u"PRAGMA foreign_keys = ON"_s, u"PRAGMA journal_mode = WAL"_s,
                          u"PRAGMA synchronous = NORMAL"_s};
    // SQLite reads the file only here: a file that is no database fails on
    // the first statement, which is still part of opening it.
    for (const QString &statement : statements) {
        // The query lives for one round only, so none is left when the constructor cleans up after
        // an exception.
        QSqlQuery query(database());
        if (query.exec(statement))
            continue;
        // Another writer holds a file in rollback-journal mode: worth waiting.
        if (isBusyError(query.lastError()))
            throw DatabaseBusy(describeError(query.lastError()) + u" -- "_s + statement);
        throw qtOpenFailure(target, query.lastError());
    }
}

Connection::~Connection() {
    // An open transaction is rolled back while the connection still works.
    if (m_inTransaction)
        rollback();
    m_statements.clear();
    {
        // The block ends the life of this handle before removeDatabase runs. The false argument
        // keeps the lookup from opening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase Connection::database() const {
    return QSqlDatabase::database(m_name, false);
}

// Returns one shared query for each distinct SQL text. A second request for the same text gets the
// same object, with its bindings and its result, so finish reading one use before starting the
// next.
QSqlQuery &Connection::prepared(const QString &sql) {
    auto found = m_statements.constFind(sql);
    if (found != m_statements.constEnd())
        return **found;
    auto query = std::make_shared<QSqlQuery>(database());
    // Must be set before the statement runs. The driver then need not keep rows already read, and
    // the result can be walked forwards only.
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        fail(*query);
    // Reached only after a successful prepare, because fail throws. The cache holds shared
    // pointers, so adding further statements does not move queries already handed out.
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

// Ends in an exception on each path, so callers need no return after it. Lock conflicts become
// DatabaseBusy, which lets a caller tell a passing conflict from a lasting error.
void Connection::fail(const QSqlQuery &query) {
    const QSqlError error = query.lastError();
    // A lost connection marks the object as unusable; an ordinary statement error, such as a
    // broken constraint, leaves the mark alone.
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
    // Recorded only after setUp returns, so one that throws is run again on the next call with
    // this key.
    m_setUp.insert(key);
}

void Connection::begin(TransactionKind kind) {
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so a competing writer shows up here and
    // not at the first write in mid-transaction.
    if (m_dialect == Dialect::SQLite && kind == TransactionKind::Write)
        exec(u"BEGIN IMMEDIATE"_s);
    else
        exec(u"BEGIN"_s);
    m_inTransaction = true;
}

void Connection::commit() {
    // If COMMIT fails, exec throws and the flag stays set, so a rollback can still follow.
    exec(u"COMMIT"_s);
    m_inTransaction = false;
}

// Also called from destructors, so a failure is not thrown. The flag is cleared in either case,
// which keeps the destructor from trying again.
void Connection::rollback() noexcept {
    QSqlQuery query(database());
    if (!query.exec(u"ROLLBACK"_s) && m_dialect == Dialect::PostgreSQL && !database().isOpen())
        m_usable = false;
    m_inTransaction = false;
}

Transaction::Transaction(Connection &connection, Connection::TransactionKind kind)
    : m_connection(connection) {
    // If begin throws, the Transaction was never built and its destructor does not run, so nothing
    // is rolled back.
    m_connection.begin(kind);
}

Transaction::~Transaction() {
    // Leaving the scope without a commit, by return or by exception, undoes the work.
    if (m_open)
        m_connection.rollback();
}

void Transaction::commit() {
    m_connection.commit();
    // Cleared only after a successful commit; if that throws, the destructor still rolls back.
    m_open = false;
}

void Transaction::rollback() {
    // A call after a commit or an earlier rollback does nothing.
    if (m_open)
        m_connection.rollback();
    m_open = false;
}

QVariant dateValue(QDate date) {
    // Dates are bound as ISO text, 5 February 2026 as "2026-02-05"; an invalid date becomes a null
    // value, which is stored as NULL.
    return date.isValid() ? QVariant(date.toString(Qt::ISODate)) : QVariant();
}

QDate dateFrom(const QVariant &value) {
    // The reverse of dateValue: a null value gives an invalid date.
    if (value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    default:
        // Text is cut to its date part, so "2026-02-05T10:30:00" reads as "2026-02-05"; text that
        // is no ISO date gives an invalid date.
        return QDate::fromString(value.toString().left(10), Qt::ISODate);
    }
}

} // namespace pla::db
