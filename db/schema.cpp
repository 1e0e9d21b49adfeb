#include "schema.h"

#include <QDateTime>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace pla::db {

namespace {

Column code(const QString &name, int size) {
    return {name, ColumnType::VarChar, size};
}
Column text(const QString &name, int size, bool notNull = true) {
    return {name, ColumnType::VarChar, size, notNull};
}
Column flag(const QString &name, const QString &defaultValue = {}) {
    return {name, ColumnType::Char, 1, true, {u"S"_s, u"N"_s}, defaultValue};
}
Column integer(const QString &name, bool notNull = true) {
    return {name, ColumnType::Integer, 0, notNull};
}
Column bigint(const QString &name) {
    return {name, ColumnType::BigInt};
}
Column date(const QString &name, bool notNull = true) {
    return {name, ColumnType::Date, 0, notNull};
}

QList<Table> buildTables() {
    const QStringList menuKey{u"CDFILIAL"_s, u"CDSERVFILI"_s, u"DTREFECNFMES"_s};
    const QStringList columnKey = menuKey + QStringList{u"NRSEQCNFMES"_s};
    return {
        {u"SCHEMA_VERSION"_s,
         {integer(u"NRVERSAO"_s), {u"DTHRAPLIC"_s, ColumnType::Timestamp}},
         {u"NRVERSAO"_s},
         {},
         {}},
        {u"FILIAL"_s,
         {code(u"CDFILIAL"_s, 4), text(u"NMFILIAL"_s, 30), date(u"DTPROCFILI"_s),
          flag(u"IDRESCFILI"_s, u"'N'"_s)},
         {u"CDFILIAL"_s},
         {},
         {}},
        {u"SERVICO"_s,
         {code(u"CDFILIAL"_s, 4),
          code(u"CDSERVFILI"_s, 5),
          text(u"NMSERVICO"_s, 40),
          {u"IDTIPOSERV"_s, ColumnType::Char, 1}},
         {u"CDFILIAL"_s, u"CDSERVFILI"_s},
         {},
         {{{u"CDFILIAL"_s}, u"FILIAL"_s, {u"CDFILIAL"_s}}}},
        {u"OPERADOR"_s,
         {code(u"CDOPERADOR"_s, 10), text(u"NMOPERADOR"_s, 40)},
         {u"CDOPERADOR"_s},
         {},
         {}},
        {u"OPERFILI"_s,
         {code(u"CDOPERADOR"_s, 10), code(u"CDFILIAL"_s, 4)},
         {u"CDOPERADOR"_s, u"CDFILIAL"_s},
         {},
         {{{u"CDOPERADOR"_s}, u"OPERADOR"_s, {u"CDOPERADOR"_s}},
          {{u"CDFILIAL"_s}, u"FILIAL"_s, {u"CDFILIAL"_s}}}},
        // An operator's password (an Argon2id string of libsodium's, never
        // the password) and whether the operator may sign in.
        {u"SENHAOPER"_s,
         {code(u"CDOPERADOR"_s, 10), text(u"DSHASHSENHA"_s, kPasswordHashLength),
          flag(u"IDATIVO"_s, u"'S'"_s)},
         {u"CDOPERADOR"_s},
         {},
         {{{u"CDOPERADOR"_s}, u"OPERADOR"_s, {u"CDOPERADOR"_s}}}},
        // Open sessions, by the hash of their token (the token itself is
        // only ever with the client); times in ms since 1970, UTC.
        {u"SESSAO"_s,
         {code(u"CDHASHSESSAO"_s, kSessionHashLength), code(u"CDOPERADOR"_s, 10),
          bigint(u"NRINICIO"_s), bigint(u"NRULTUSO"_s), bigint(u"NREXPIRA"_s)},
         {u"CDHASHSESSAO"_s},
         {},
         {{{u"CDOPERADOR"_s}, u"OPERADOR"_s, {u"CDOPERADOR"_s}}}},
        // Failed sign-ins counted per operator code typed (O) and per client
        // address (E), known or not, so that every server slows them down
        // alike.
        {u"FALHAENTRADA"_s,
         {{u"IDTIPOCHAVE"_s, ColumnType::Char, 1, true, {u"O"_s, u"E"_s}},
          text(u"DSCHAVE"_s, kFailureKeyLength),
          integer(u"QTFALHAS"_s),
          bigint(u"NRULTFALHA"_s)},
         {u"IDTIPOCHAVE"_s, u"DSCHAVE"_s},
         {},
         {}},
        {u"TIPOPRAT"_s,
         {code(u"CDTIPOPRAT"_s, 2), text(u"NMTIPOPRAT"_s, 15)},
         {u"CDTIPOPRAT"_s},
         {},
         {}},
        {u"PRATO"_s,
         {code(u"CDFILIAL"_s, 4), code(u"CDPRATO"_s, 10), text(u"NMPRATO"_s, 40)},
         {u"CDFILIAL"_s, u"CDPRATO"_s},
         {},
         {{{u"CDFILIAL"_s}, u"FILIAL"_s, {u"CDFILIAL"_s}}}},
        {u"CNFMES"_s,
         {code(u"CDFILIAL"_s, 4), code(u"CDSERVFILI"_s, 5), date(u"DTREFECNFMES"_s)},
         menuKey,
         {},
         {{{u"CDFILIAL"_s, u"CDSERVFILI"_s}, u"SERVICO"_s, {u"CDFILIAL"_s, u"CDSERVFILI"_s}}}},
        {u"COLCNFMES"_s,
         {code(u"CDFILIAL"_s, 4), code(u"CDSERVFILI"_s, 5), date(u"DTREFECNFMES"_s),
          integer(u"NRSEQCNFMES"_s), integer(u"NRORDCNFMES"_s), code(u"CDTIPOPRAT"_s, 2),
          flag(u"IDOPCCNFMES"_s, u"'N'"_s)},
         columnKey,
         {menuKey + QStringList{u"NRORDCNFMES"_s}},
         {{menuKey, u"CNFMES"_s, menuKey}, {{u"CDTIPOPRAT"_s}, u"TIPOPRAT"_s, {u"CDTIPOPRAT"_s}}}},
        {u"DIACNFMES"_s,
         {code(u"CDFILIAL"_s, 4), code(u"CDSERVFILI"_s, 5), date(u"DTREFECNFMES"_s),
          integer(u"NRSEQCNFMES"_s), date(u"DTDIA"_s), code(u"CDPRATO"_s, 10)},
         columnKey + QStringList{u"DTDIA"_s},
         {},
         {{columnKey, u"COLCNFMES"_s, columnKey},
          {{u"CDFILIAL"_s, u"CDPRATO"_s}, u"PRATO"_s, {u"CDFILIAL"_s, u"CDPRATO"_s}}}},
        {u"COMENSDIA"_s,
         {code(u"CDFILIAL"_s, 4), code(u"CDSERVFILI"_s, 5), date(u"DTDIA"_s),
          integer(u"QTCOMENS"_s)},
         {u"CDFILIAL"_s, u"CDSERVFILI"_s, u"DTDIA"_s},
         {},
         {{{u"CDFILIAL"_s, u"CDSERVFILI"_s}, u"SERVICO"_s, {u"CDFILIAL"_s, u"CDSERVFILI"_s}}}},
        {u"PARAMETRO"_s,
         {{u"NRPARAMETRO"_s, ColumnType::Integer, 0, true, {u"1"_s}}, integer(u"QTDIASANTEC"_s)},
         {u"NRPARAMETRO"_s},
         {},
         {}},
        // The audit trail of imports: no foreign keys, so that it outlives
        // what it names.
        {u"IMPORTLOG"_s,
         {{u"NRIMPORTLOG"_s, ColumnType::Serial},
          {u"DTHRIMPORT"_s, ColumnType::Timestamp},
          code(u"CDOPERADOR"_s, 10),
          code(u"CDFILORIG"_s, 4),
          code(u"CDSERVORIG"_s, 5),
          date(u"DTINIORIG"_s),
          date(u"DTFINORIG"_s),
          code(u"CDFILDEST"_s, 4),
          code(u"CDSERVDEST"_s, 5),
          date(u"DTINIDEST"_s),
          date(u"DTFINDEST"_s),
          text(u"DSCOLUNAS"_s, 4000),
          flag(u"IDCOPCOMENS"_s),
          integer(u"QTCOLUNAS"_s),
          integer(u"QTDIAS"_s),
          integer(u"QTOBSERV"_s),
          {u"IDRESULTADO"_s, ColumnType::Char, 1, true, {u"S"_s, u"R"_s, u"F"_s}},
          text(u"DSRESULTADO"_s, 200, false),
          // The client's Idempotency-Key and the log packet it was answered
          // with, on completed imports only: a repeated key gets that answer
          // again instead of a second import.
          text(u"CDCHAVEIDEMP"_s, kIdempotencyKeyLength, false),
          {u"DSLOGIMPORT"_s, ColumnType::Text, 0, false}},
         {u"NRIMPORTLOG"_s},
         {{u"CDCHAVEIDEMP"_s}},
         {}},
    };
}

QString columnType(const Column &column, Dialect dialect) {
    switch (column.type) {
    case ColumnType::Char:
        return u"CHAR("_s + QString::number(column.size) + u')';
    case ColumnType::VarChar:
        return u"VARCHAR("_s + QString::number(column.size) + u')';
    case ColumnType::Text:
        return u"TEXT"_s;
    case ColumnType::Integer:
        return u"INTEGER"_s;
    case ColumnType::BigInt:
        return u"BIGINT"_s;
    case ColumnType::Date:
        return u"DATE"_s;
    case ColumnType::Timestamp:
        return dialect == Dialect::PostgreSQL ? u"TIMESTAMP(0)"_s : u"TIMESTAMP"_s;
    case ColumnType::Serial:
        // SQLite: an INTEGER primary key is the rowid and numbers itself.
        return dialect == Dialect::PostgreSQL ? u"BIGINT GENERATED BY DEFAULT AS IDENTITY"_s
                                              : u"INTEGER"_s;
    }
    return {};
}

// SQLite takes any value in any column: these checks hold it to what
// PostgreSQL enforces through the types (lengths, ISO dates).
QStringList columnChecks(const Column &column, Dialect dialect) {
    QStringList checks;
    if (!column.allowed.isEmpty()) {
        QStringList literals;
        for (const QString &value : column.allowed)
            literals << (column.type == ColumnType::Integer ? value : u'\'' + value + u'\'');
        checks << column.name + u" IN ("_s + literals.join(u", "_s) + u')';
    }
    if (dialect == Dialect::SQLite) {
        if (column.type == ColumnType::Char || column.type == ColumnType::VarChar)
            checks << u"length("_s + column.name + u") <= "_s + QString::number(column.size);
        // IS, not =: a text that is no date gives date() NULL, which a
        // CHECK would let through. The modifier makes date() carry an
        // impossible day over into the next month instead of keeping it.
        if (column.type == ColumnType::Date)
            checks << column.name + u" IS date("_s + column.name + u", '+0 days')"_s;
    }
    return checks;
}

QString columnDefinition(const Column &column, Dialect dialect) {
    QString line = column.name + u' ' + columnType(column, dialect);
    if (column.notNull)
        line += u" NOT NULL"_s;
    if (!column.defaultValue.isEmpty())
        line += u" DEFAULT "_s + column.defaultValue;
    for (const QString &check : columnChecks(column, dialect))
        line += u" CHECK ("_s + check + u')';
    return line;
}

QString createStatement(const Table &table, Dialect dialect) {
    QStringList parts;
    for (const Column &column : table.columns)
        parts << columnDefinition(column, dialect);
    parts << u"PRIMARY KEY ("_s + table.primaryKey.join(u", "_s) + u')';
    for (const QStringList &unique : table.unique)
        parts << u"UNIQUE ("_s + unique.join(u", "_s) + u')';
    for (const ForeignKey &fk : table.foreignKeys)
        parts << u"FOREIGN KEY ("_s + fk.columns.join(u", "_s) + u") REFERENCES "_s + fk.table +
                     u" ("_s + fk.refColumns.join(u", "_s) + u')';
    return u"CREATE TABLE "_s + table.name + u" (\n  "_s + parts.join(u",\n  "_s) + u"\n)"_s;
}

int scalar(Connection &connection, const QString &sql) {
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    if (!query.exec(sql))
        connection.fail(query);
    const int value = query.next() ? query.value(0).toInt() : 0;
    query.finish();
    return value;
}

int tableCount(Connection &connection) {
    return scalar(connection, connection.isPostgres()
                                  ? u"SELECT COUNT(*) FROM information_schema.tables "
                                    "WHERE table_schema = current_schema()"_s
                                  : u"SELECT COUNT(*) FROM sqlite_master "
                                    "WHERE type = 'table' AND name NOT LIKE 'sqlite%'"_s);
}

bool hasVersionTable(Connection &connection) {
    return scalar(connection, connection.isPostgres()
                                  ? u"SELECT COUNT(*) FROM information_schema.tables "
                                    "WHERE table_schema = current_schema() "
                                    "AND table_name = 'schema_version'"_s
                                  : u"SELECT COUNT(*) FROM sqlite_master "
                                    "WHERE type = 'table' AND upper(name) = 'SCHEMA_VERSION'"_s) >
           0;
}

// Column definition text as CREATE TABLE writes it, for ALTER TABLE.
QString columnDefinition(const Column &column, Dialect dialect);

const Table &tableNamed(const QString &name) {
    for (const Table &table : schemaTables())
        if (table.name == name)
            return table;
    throw pla::ProgrammingError(u"Tabela "_s + name + u" fora do esquema."_s);
}

const Column &columnNamed(const Table &table, const QString &name) {
    for (const Column &column : table.columns)
        if (column.name == name)
            return column;
    throw pla::ProgrammingError(u"Coluna "_s + name + u" fora da tabela "_s + table.name + u'.');
}

// Version 1 to 2: the idempotency key of completed imports and their answer.
void addImportKeys(Connection &connection) {
    const Table &log = tableNamed(u"IMPORTLOG"_s);
    for (const QString &name : {u"CDCHAVEIDEMP"_s, u"DSLOGIMPORT"_s})
        connection.exec(u"ALTER TABLE IMPORTLOG ADD COLUMN "_s +
                        columnDefinition(columnNamed(log, name), connection.dialect()));
    // A created table has the same rule as a UNIQUE constraint.
    connection.exec(u"CREATE UNIQUE INDEX IMPORTLOG_CDCHAVEIDEMP ON IMPORTLOG (CDCHAVEIDEMP)"_s);
}

// Version 2 to 3: operators' passwords, sessions and failed sign-ins.
// Operators keep their rows and have no password until one is set.
void addSignInTables(Connection &connection) {
    for (const QString &name : secretTables())
        connection.exec(createStatement(tableNamed(name), connection.dialect()));
}

struct Upgrade {
    int to;
    void (*apply)(Connection &);
};

const Upgrade kUpgrades[] = {{2, addImportKeys}, {3, addSignInTables}};

void recordVersion(Connection &connection, int version) {
    QSqlQuery &insert = connection.prepared(
        u"INSERT INTO SCHEMA_VERSION (NRVERSAO, DTHRAPLIC) VALUES (:NRVERSAO, :DTHRAPLIC)"_s);
    insert.bindValue(u":NRVERSAO"_s, version);
    insert.bindValue(u":DTHRAPLIC"_s,
                     QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
    connection.execute(insert);
}

void createAll(Connection &connection) {
    for (const QString &statement : createStatements(connection.dialect()))
        connection.exec(statement);
    recordVersion(connection, kSchemaVersion);
}

} // namespace

const QList<Table> &schemaTables() {
    static const QList<Table> tables = buildTables();
    return tables;
}

const QStringList &secretTables() {
    static const QStringList names{u"SENHAOPER"_s, u"SESSAO"_s, u"FALHAENTRADA"_s};
    return names;
}

QStringList createStatements(Dialect dialect) {
    QStringList statements;
    for (const Table &table : schemaTables())
        statements << createStatement(table, dialect);
    return statements;
}

int storedSchemaVersion(Connection &connection) {
    if (!hasVersionTable(connection))
        return 0;
    return scalar(connection, u"SELECT MAX(NRVERSAO) FROM SCHEMA_VERSION"_s);
}

int ensureSchema(Connection &connection, EmptyDatabase empty, int *upgradedFrom) {
    // One transaction, serialised against a second program starting on the
    // same empty database at the same moment.
    Transaction transaction(connection, Connection::TransactionKind::Write);
    if (connection.isPostgres())
        connection.exec(u"SELECT pg_advisory_xact_lock(812100121)"_s);

    const int stored = storedSchemaVersion(connection);
    if (stored == 0) {
        if (tableCount(connection) > 0)
            throw SchemaError(u"O banco "_s + connection.describe() +
                              u" contém tabelas mas não a tabela SCHEMA_VERSION: não é um banco "
                              "de cardápios deste sistema; confira o banco indicado."_s);
        if (empty == EmptyDatabase::Refuse)
            throw SchemaError(u"O banco "_s + connection.describe() +
                              u" está vazio, sem as tabelas de cardápios; confira o banco "
                              "indicado, ou crie as tabelas com pla-demodb (dados de "
                              "demonstração) ou pla-appserver --create-schema."_s);
        createAll(connection);
        transaction.commit();
        if (upgradedFrom)
            *upgradedFrom = 0;
        return kSchemaVersion;
    }
    if (stored > kSchemaVersion)
        throw SchemaError(
            u"O banco %1 está na versão %2 do esquema, mais nova que a "
            "versão %3 que este programa conhece; atualize o programa."_s.arg(connection.describe())
                .arg(stored)
                .arg(kSchemaVersion));
    if (upgradedFrom)
        *upgradedFrom = stored;
    for (const Upgrade &upgrade : kUpgrades)
        if (upgrade.to > stored) {
            upgrade.apply(connection);
            recordVersion(connection, upgrade.to);
        }
    transaction.commit();
    return kSchemaVersion;
}

} // namespace pla::db
