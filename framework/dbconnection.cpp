#include <framework/dbconnection.h>

#include <core/exceptions.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStringList>

#include <unistd.h>

namespace pla::fw {

namespace {

// The database as the user named it in the settings; there is never a
// password in them.
QString describeTarget(const pla::DatabaseSettings &settings) {
    if (!settings.isPostgres())
        return QStringLiteral("SQLite %1").arg(settings.sqlitePath);
    if (!settings.pgService.isEmpty())
        return QStringLiteral("PostgreSQL (serviço %1)").arg(settings.pgService);
    QStringList parts;
    if (!settings.pgHost.isEmpty())
        parts << QStringLiteral("host=") + settings.pgHost;
    parts << QStringLiteral("port=%1").arg(settings.pgPort);
    if (!settings.pgDatabase.isEmpty())
        parts << QStringLiteral("dbname=") + settings.pgDatabase;
    if (!settings.pgUser.isEmpty())
        parts << QStringLiteral("user=") + settings.pgUser;
    return QStringLiteral("PostgreSQL (%1)").arg(parts.join(u' '));
}

// The likely cause, in the user's words, of a database that would not open;
// the driver's own text goes to the log.
QString likelyCause(const pla::DatabaseSettings &settings, const QSqlError &error) {
    const QString text = error.text();
    const auto has = [&text](const char *part) {
        return text.contains(QLatin1StringView(part), Qt::CaseInsensitive);
    };
    if (!settings.isPostgres()) {
        switch (error.nativeErrorCode().toInt() & 0xff) {
        case 26: // SQLITE_NOTADB
            return QStringLiteral("o arquivo não é um banco SQLite (é outro tipo de arquivo ou "
                                  "está danificado); confira sqlite_path em [database]");
        case 11: // SQLITE_CORRUPT
            return QStringLiteral("o arquivo está danificado; restaure-o de uma cópia de "
                                  "segurança");
        case 14: // SQLITE_CANTOPEN
            return QStringLiteral("o arquivo não pôde ser aberto; verifique as permissões");
        default:
            return QStringLiteral("o SQLite recusou o arquivo (o detalhe está no log)");
        }
    }
    if (has("password") || has("authentication"))
        return QStringLiteral("o PostgreSQL recusou a autenticação; confira o usuário (pg_user) e "
                              "a senha em ~/.pgpass");
    if (has("role") && has("does not exist"))
        return QStringLiteral("o usuário não existe no servidor PostgreSQL; confira pg_user");
    if (has("database") && has("does not exist"))
        return QStringLiteral("o banco não existe no servidor PostgreSQL; confira pg_database");
    if (has("service"))
        return QStringLiteral("o serviço não consta no pg_service.conf; confira pg_service");
    if (has("refused") || has("could not connect") || has("could not translate host") ||
        has("timeout"))
        return QStringLiteral("nenhum servidor PostgreSQL atende nesse endereço; confira pg_host "
                              "e pg_port e se o servidor está no ar");
    return QStringLiteral("o PostgreSQL recusou a conexão (o detalhe está no log)");
}

// The first folder on the way to path that this user may not enter, or
// empty when every existing one opens: a file behind such a folder looks
// missing, though it is only out of reach.
QString closedFolderOnTheWay(const QString &path) {
    const QString folder = QFileInfo(path).absolutePath();
    QString prefix;
    for (const QString &part : folder.split(u'/', Qt::SkipEmptyParts)) {
        prefix += u'/' + part;
        if (!QFileInfo(prefix).isDir())
            return {};
        if (::access(QFile::encodeName(prefix).constData(), X_OK) != 0)
            return prefix;
    }
    return {};
}

const char kJoinGroup[] = "confira se o usuário está no grupo pla (sudo adduser \"$USER\" pla, "
                          "depois saia e entre de novo na sessão) ou sqlite_path em [database] "
                          "nas configurações do host";

// Why a SQLite file named in the settings cannot be used before opening it.
QString sqliteFileFault(const QString &path) {
    if (path.isEmpty())
        return QStringLiteral("Banco de dados não configurado: informe sqlite_path em "
                              "[database] nas configurações do host.");
    const QFileInfo file(path);
    if (!file.isFile()) {
        const QString closed = closedFolderOnTheWay(path);
        if (!closed.isEmpty())
            return QStringLiteral("Banco de dados %1 sem permissão de leitura: este usuário não "
                                  "pode abrir a pasta %2; %3.")
                .arg(path, closed, QLatin1StringView(kJoinGroup));
        return QStringLiteral("Banco de dados não encontrado: %1 não existe; confira "
                              "sqlite_path em [database] nas configurações do host.")
            .arg(path);
    }
    if (!file.isReadable())
        return QStringLiteral("Banco de dados %1 sem permissão de leitura para este usuário; %2.")
            .arg(path, QLatin1StringView(kJoinGroup));
    return {};
}

} // namespace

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
        if (const QString fault = sqliteFileFault(settings.sqlitePath); !fault.isEmpty()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw pla::DatabaseError(fault);
        }
        db.setDatabaseName(settings.sqlitePath);
        // The menu server writes the same file: wait for its locks.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }

    // SQLite reads the file only on the first statement: a file that is no
    // database opens without a word and fails on the first screen.
    QSqlError error;
    if (!db.open()) {
        error = db.lastError();
    } else if (!settings.isPostgres()) {
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")))
            error = probe.lastError();
    }
    if (error.type() != QSqlError::NoError) {
        qWarning("database: cannot use %s: %s", qUtf8Printable(describeTarget(settings)),
                 qUtf8Printable(describeSqlError(error)));
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw pla::DatabaseError(QStringLiteral("Não foi possível abrir o banco de dados %1: %2.")
                                     .arg(describeTarget(settings), likelyCause(settings, error)));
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
