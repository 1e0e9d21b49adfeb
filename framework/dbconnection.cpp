#include <framework/dbconnection.h>

#include <core/exceptions.h>

#include <QFileInfo>
#include <QStringList>

namespace pla::fw {

DatabaseConnection::DatabaseConnection(QString connectionName)
    : m_name(std::move(connectionName)) {
    // Touch QtSql's connection registry first, so that it is destroyed after
    // a static connection like dtmDBGeral's, whose destructor still uses it.
    QSqlDatabase::contains(m_name);
}

DatabaseConnection::~DatabaseConnection() {
    close();
}

void DatabaseConnection::open(const pla::DatabaseSettings &settings) {
    close();
    if (!QSqlDatabase::isDriverAvailable(settings.driver))
        throw pla::DatabaseError(
            QStringLiteral("Driver de banco de dados indisponível: %1.").arg(settings.driver));

    QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, m_name);
    if (settings.isPostgres()) {
        QStringList options{QStringLiteral("connect_timeout=10")};
        if (!settings.pgService.isEmpty())
            options.append(QStringLiteral("service=") + settings.pgService);
        db.setConnectOptions(options.join(u';'));
        if (!settings.pgHost.isEmpty())
            db.setHostName(settings.pgHost);
        if (settings.pgPort > 0 && (!settings.pgHost.isEmpty() || settings.pgService.isEmpty()))
            db.setPort(settings.pgPort);
        if (!settings.pgDatabase.isEmpty())
            db.setDatabaseName(settings.pgDatabase);
        if (!settings.pgUser.isEmpty())
            db.setUserName(settings.pgUser);
    } else {
        // QSQLITE would create a missing file empty and fail later on "no such table".
        if (settings.sqlitePath.isEmpty() || !QFileInfo(settings.sqlitePath).isFile()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw pla::DatabaseError(
                QStringLiteral("Banco de dados não encontrado: %1").arg(settings.sqlitePath));
        }
        db.setDatabaseName(settings.sqlitePath);
        // The menu server writes the same file: wait for its locks.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }

    if (!db.open()) {
        const QString text = describeSqlError(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw pla::DatabaseError(
            QStringLiteral("Não foi possível abrir o banco de dados: %1").arg(text));
    }
}

void DatabaseConnection::close() {
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool DatabaseConnection::isOpen() const {
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QString DatabaseConnection::driverName() const {
    return isOpen() ? QSqlDatabase::database(m_name, false).driverName() : QString();
}

QSqlDatabase DatabaseConnection::database() const {
    if (!isOpen())
        throw pla::DatabaseError(QStringLiteral("A conexão com o banco de dados não está aberta."));
    return QSqlDatabase::database(m_name, false);
}

DatabaseConnection &dtmDBGeral() {
    static DatabaseConnection connection(QStringLiteral("dtmDBGeral"));
    return connection;
}

QString describeSqlError(const QSqlError &error) {
    QString text = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (text.isEmpty())
        text = driver;
    else if (!driver.isEmpty() && !text.contains(driver))
        text = driver + QStringLiteral(": ") + text;
    return text.isEmpty() ? QStringLiteral("erro desconhecido do banco de dados") : text;
}

pla::TDateTime sqlDate(const QVariant &value, bool *ok) {
    *ok = true;
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDate)
        return pla::TDateTime::fromDate(value.toDate());
    if (value.metaType().id() == QMetaType::QDateTime)
        return pla::TDateTime::fromDateTime(value.toDateTime());
    QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    return pla::TDateTime::fromIsoString(text.left(19).replace(u' ', u'T'), ok);
}

} // namespace pla::fw
