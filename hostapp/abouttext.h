#pragma once

#include <QString>

class QSqlDatabase;

// The host's "Sobre…" text: its version, the database in use (a SQLite
// file, or a PostgreSQL service or host, database and user; never a
// password) and the menu server's address.
QString aboutText(const QString &version, const QSqlDatabase &database,
                  const QString &serverAddress);

// The database alone, as aboutText names it.
QString databaseText(const QSqlDatabase &database);
