#pragma once

#include "database.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pla::db {

// The version of the tables below, recorded in SCHEMA_VERSION. A change to
// the tables raises it and gives ensureSchema the step from the previous one.
inline constexpr int kSchemaVersion = 3;

// IMPORTLOG.CDCHAVEIDEMP: a client's Idempotency-Key (a UUID is 36).
inline constexpr int kIdempotencyKeyLength = 64;
// SENHAOPER.DSHASHSENHA: libsodium's crypto_pwhash_str text (under 128).
inline constexpr int kPasswordHashLength = 128;
// SESSAO.CDHASHSESSAO: a session token's BLAKE2b-256 hash in hex.
inline constexpr int kSessionHashLength = 64;
// FALHAENTRADA.DSCHAVE: an operator code or a client address.
inline constexpr int kFailureKeyLength = 64;

// BigInt: 64-bit whole numbers (times in milliseconds since 1970, UTC).
enum class ColumnType { Char, VarChar, Text, Integer, BigInt, Date, Timestamp, Serial };

struct Column {
    Column(QString name, ColumnType type, int size = 0, bool notNull = true,
           QStringList allowed = {}, QString defaultValue = {})
        : name(std::move(name))
        , type(type)
        , size(size)
        , notNull(notNull)
        , allowed(std::move(allowed))
        , defaultValue(std::move(defaultValue)) {}

    QString name;
    ColumnType type = ColumnType::VarChar;
    int size = 0; // characters, for Char and VarChar
    bool notNull = true;
    QStringList allowed;  // the only values accepted, when not empty
    QString defaultValue; // an SQL literal, when not empty
};

struct ForeignKey {
    QStringList columns;
    QString table;
    QStringList refColumns;
};

struct Table {
    QString name;
    QList<Column> columns;
    QStringList primaryKey;
    QList<QStringList> unique;
    QList<ForeignKey> foreignKeys;
};

// The menu database, host tables included, in creation order (a table
// comes after those it refers to). db/README.md describes each table.
const QList<Table> &schemaTables();

// The tables of operators' secrets and sessions (passwords, sessions,
// failed sign-ins): the server's role reads them, the hosts' role never.
const QStringList &secretTables();

// CREATE TABLE statements for one engine, from the one definition above.
QStringList createStatements(Dialect dialect);

// The database cannot be used by this program; the message says why.
class SchemaError : public pla::Exception {
public:
    using Exception::Exception;
};

// The version recorded in the database; 0 when it has no version table.
int storedSchemaVersion(Connection &connection);

// What to do with a database that holds no tables at all.
enum class EmptyDatabase { CreateSchema, Refuse };

// Makes the database ready: creates every table on an empty database (or
// refuses it, as the server does unless told to create), accepts one at
// kSchemaVersion, brings an older one forward step by step in the same
// transaction (each step recorded in SCHEMA_VERSION), and refuses
// (SchemaError) a newer one, or one that holds tables but no version of
// ours. Messages name the database. Returns the version now stored;
// `upgradedFrom`, when given, gets the version found before (0 for a
// database created now).
int ensureSchema(Connection &connection, EmptyDatabase empty = EmptyDatabase::CreateSchema,
                 int *upgradedFrom = nullptr);

} // namespace pla::db
