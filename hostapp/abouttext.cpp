#include "abouttext.h"

#include <QSqlDatabase>
#include <QStringList>

using namespace Qt::StringLiterals;

QString databaseText(const QSqlDatabase &database) {
    if (!database.isValid()) {
        return u"nenhum"_s;
    }
    if (database.driverName() != u"QPSQL"_s) {
        return u"SQLite, arquivo %1"_s.arg(database.databaseName());
    }
    // Of the connection options only the service: anything else there
    // (a password among them) stays out.
    for (const QString &option : database.connectOptions().split(u';')) {
        const QString trimmed = option.trimmed();
        if (trimmed.startsWith(u"service="_s)) {
            return u"PostgreSQL, serviço %1"_s.arg(trimmed.mid(8));
        }
    }
    QStringList parts{u"PostgreSQL"_s};
    if (!database.databaseName().isEmpty()) {
        parts.append(u"banco %1"_s.arg(database.databaseName()));
    }
    if (!database.hostName().isEmpty()) {
        parts.append(database.port() > 0
                         ? u"em %1:%2"_s.arg(database.hostName()).arg(database.port())
                         : u"em %1"_s.arg(database.hostName()));
    }
    if (!database.userName().isEmpty()) {
        parts.append(u"usuário %1"_s.arg(database.userName()));
    }
    return parts.join(u", "_s);
}

QString aboutText(const QString &version, const QSqlDatabase &database,
                  const QString &serverAddress) {
    return u"Planejamento de Cardápios\nVersão %1\n\nBanco de dados: %2\nServidor de "
           "cardápios: %3"_s.arg(version, databaseText(database), serverAddress);
}
