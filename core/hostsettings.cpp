#include <core/hostsettings.h>

#include <core/exceptions.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <limits>

// Reading rules:
// - An empty value ("pg_port=") means "not given": the default stays.
// - Sections and keys that the host does not know are refused: a misspelt
//   name would otherwise be ignored without a word.
// - Booleans: true/false, yes/no, on/off, 1/0, sim/não, in any letter case.

namespace pla {

namespace {

QString userConfigFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return QDir(base).filePath(QStringLiteral("pla/host.ini"));
}

// Every name the host reads; a new key is one more entry here.
const QList<IniSection> &knownKeys() {
    static const QList<IniSection> known = {
        {QStringLiteral("host"),
         {QStringLiteral("operator"), QStringLiteral("single_branch"), QStringLiteral("locale"),
          QStringLiteral("modules_dir")}},
        {QStringLiteral("server"),
         {QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("token_file"),
          QStringLiteral("timeout_ms"), QStringLiteral("max_reply_mib"), QStringLiteral("tls"),
          QStringLiteral("ca_file")}},
        {QStringLiteral("database"),
         {QStringLiteral("driver"), QStringLiteral("sqlite_path"), QStringLiteral("pg_service"),
          QStringLiteral("pg_host"), QStringLiteral("pg_port"), QStringLiteral("pg_database"),
          QStringLiteral("pg_user")}},
    };
    return known;
}

// Reads one INI file and turns every bad value into a DataError that names
// the file and the key.
class IniReader {
public:
    explicit IniReader(const QString &path)
        : m_path(QFileInfo(path).absoluteFilePath())
        , m_folder(QFileInfo(m_path).absoluteDir())
        , m_settings(m_path, QSettings::IniFormat) {
        checkReadable();
        m_settings.allKeys(); // makes QSettings parse the file now
        if (m_settings.status() != QSettings::NoError) {
            throw DataError(
                QStringLiteral("Arquivo de configuração malformado: \"%1\".").arg(m_path));
        }
        checkKeys();
    }

    const QString &path() const { return m_path; }

    QString text(const QString &key) const {
        const QVariant value = m_settings.value(key);
        // QSettings splits an unquoted value at its commas.
        if (value.metaType().id() == QMetaType::QStringList) {
            return value.toStringList().join(u',').trimmed();
        }
        return value.toString().trimmed();
    }

    void readText(const QString &key, QString *target) const {
        const QString value = text(key);
        if (!value.isEmpty()) {
            *target = value;
        }
    }

    void readPath(const QString &key, QString *target) const {
        const QString value = text(key);
        if (!value.isEmpty()) {
            *target = QDir::cleanPath(m_folder.absoluteFilePath(value));
        }
    }

    void readBool(const QString &key, bool *target) const {
        const QString value = text(key).toLower();
        if (value.isEmpty()) {
            return;
        }
        static const QStringList yes = {QStringLiteral("true"), QStringLiteral("yes"),
                                        QStringLiteral("on"), QStringLiteral("1"),
                                        QStringLiteral("sim")};
        static const QStringList no = {QStringLiteral("false"), QStringLiteral("no"),
                                       QStringLiteral("off"),   QStringLiteral("0"),
                                       QStringLiteral("não"),   QStringLiteral("nao")};
        if (yes.contains(value)) {
            *target = true;
        } else if (no.contains(value)) {
            *target = false;
        } else {
            throw invalid(key, QStringLiteral("esperado true ou false"));
        }
    }

    template <typename Int>
    void readInt(const QString &key, Int *target, qint64 min, qint64 max,
                 const QString &expected) const {
        const QString value = text(key);
        if (value.isEmpty()) {
            return;
        }
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        if (!ok || number < min || number > max) {
            throw invalid(key, expected);
        }
        *target = static_cast<Int>(number);
    }

    DataError invalid(const QString &key, const QString &expected) const {
        return DataError(QStringLiteral("Valor inválido para %1 em \"%2\": \"%3\" (%4).")
                             .arg(key, m_path, text(key), expected));
    }

private:
    void checkReadable() const {
        const QFileInfo info(m_path);
        if (!info.exists()) {
            throw DataError(
                QStringLiteral("Arquivo de configuração não encontrado: \"%1\".").arg(m_path));
        }
        QFile file(m_path);
        if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
            throw DataError(
                QStringLiteral("Arquivo de configuração não pode ser lido: \"%1\".").arg(m_path));
        }
    }

    void checkKeys() {
        checkIniNames(m_path, knownKeys(), [](const QString &, const QString &key) {
            if (key.contains(QStringLiteral("password")) || key.contains(QStringLiteral("senha"))) {
                return QStringLiteral("Senhas não ficam neste arquivo: use o arquivo de senhas "
                                      "do PostgreSQL (~/.pgpass) ou pg_service.conf.");
            }
            if (key == QStringLiteral("token")) {
                return QStringLiteral("O token é lido do arquivo indicado em token_file.");
            }
            return QString();
        });
    }

    QString m_path;
    QDir m_folder;
    QSettings m_settings;
};

// The token is a secret: it is read from its own file, which only its owner
// may read.
QString readToken(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        throw DataError(QStringLiteral("Arquivo de token não encontrado: \"%1\".").arg(path));
    }
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        throw DataError(QStringLiteral("O arquivo de token \"%1\" pode ser lido por outros "
                                       "usuários; ele guarda um segredo: restrinja-o com "
                                       "chmod 600.")
                            .arg(path));
    }
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        throw DataError(QStringLiteral("Arquivo de token não pode ser lido: \"%1\".").arg(path));
    }
    const QString token = QString::fromUtf8(file.readAll()).trimmed();
    if (token.isEmpty()) {
        throw DataError(QStringLiteral("Arquivo de token vazio: \"%1\".").arg(path));
    }
    return token;
}

// A CA file is only named, not secret; it must hold a PEM certificate.
void checkCaFile(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        throw DataError(
            QStringLiteral("Arquivo de CA não encontrado: \"%1\" (ca_file em [server]).")
                .arg(path));
    }
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        throw DataError(
            QStringLiteral("Arquivo de CA não pode ser lido: \"%1\" (ca_file em [server]).")
                .arg(path));
    }
    if (!file.readAll().contains("-----BEGIN CERTIFICATE-----")) {
        throw DataError(QStringLiteral("O arquivo de CA \"%1\" (ca_file em [server]) não tem um "
                                       "certificado PEM (\"-----BEGIN CERTIFICATE-----\").")
                            .arg(path));
    }
}

HostSettings readFile(const QString &path) {
    const IniReader ini(path);
    HostSettings settings;
    settings.sourcePath = ini.path();

    ini.readText(QStringLiteral("host/operator"), &settings.operatorCode);
    ini.readBool(QStringLiteral("host/single_branch"), &settings.singleBranch);
    ini.readText(QStringLiteral("host/locale"), &settings.localeName);
    if (!settings.localeName.isEmpty()) {
        const QLocale locale(settings.localeName);
        const bool isC = settings.localeName == QStringLiteral("C") ||
                         settings.localeName == QStringLiteral("POSIX");
        if (locale.language() == QLocale::C && !isC) {
            throw ini.invalid(QStringLiteral("host/locale"),
                              QStringLiteral("locale desconhecido; exemplo: pt_BR"));
        }
    }
    ini.readPath(QStringLiteral("host/modules_dir"), &settings.modulesDir);

    ini.readText(QStringLiteral("server/host"), &settings.serverHost);
    ini.readInt(QStringLiteral("server/port"), &settings.serverPort, 1, 65535,
                QStringLiteral("esperada uma porta de 1 a 65535"));
    ini.readInt(QStringLiteral("server/timeout_ms"), &settings.rpcTimeoutMs, 1,
                std::numeric_limits<int>::max(),
                QStringLiteral("esperado um número positivo de milissegundos"));
    ini.readInt(QStringLiteral("server/max_reply_mib"), &settings.rpcMaxReplyMib, 1, 4096,
                QStringLiteral("esperado um número de MiB de 1 a 4096"));
    QString tokenFile;
    ini.readPath(QStringLiteral("server/token_file"), &tokenFile);
    if (!tokenFile.isEmpty()) {
        settings.serverToken = readToken(tokenFile);
    }
    ini.readBool(QStringLiteral("server/tls"), &settings.serverTls);
    ini.readPath(QStringLiteral("server/ca_file"), &settings.serverCaFile);
    if (!settings.serverCaFile.isEmpty()) {
        if (!settings.serverTls) {
            throw DataError(QStringLiteral("ca_file em [server] de \"%1\" só vale com tls=sim: "
                                           "sem TLS nenhum certificado é conferido.")
                                .arg(ini.path()));
        }
        checkCaFile(settings.serverCaFile);
    }

    DatabaseSettings &database = settings.database;
    QString driver;
    ini.readText(QStringLiteral("database/driver"), &driver);
    if (!driver.isEmpty()) {
        driver = driver.toUpper();
        if (driver != QStringLiteral("QSQLITE") && driver != QStringLiteral("QPSQL")) {
            throw ini.invalid(QStringLiteral("database/driver"),
                              QStringLiteral("esperado QSQLITE ou QPSQL"));
        }
        database.driver = driver;
    }
    ini.readPath(QStringLiteral("database/sqlite_path"), &database.sqlitePath);
    ini.readText(QStringLiteral("database/pg_service"), &database.pgService);
    ini.readText(QStringLiteral("database/pg_host"), &database.pgHost);
    ini.readInt(QStringLiteral("database/pg_port"), &database.pgPort, 1, 65535,
                QStringLiteral("esperada uma porta de 1 a 65535"));
    ini.readText(QStringLiteral("database/pg_database"), &database.pgDatabase);
    ini.readText(QStringLiteral("database/pg_user"), &database.pgUser);
    return settings;
}

QString bracketed(const QList<IniSection> &known) {
    QStringList names;
    for (const IniSection &section : known) {
        names.append(u'[' + section.name + u']');
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

void checkIniNames(const QString &path, const QList<IniSection> &known, const IniKeyHint &hint) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw DataError(
            QStringLiteral("Arquivo de configuração não pode ser lido: \"%1\".").arg(path));
    }
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) { // a byte-order mark from a Windows editor
        text.remove(0, 1);
    }
    const QStringList lines = text.split(u'\n');
    const IniSection *current = nullptr;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        const qsizetype number = i + 1;
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[')) {
            const QString name = line.mid(1, line.indexOf(u']') - 1).trimmed();
            inSection = true;
            current = nullptr;
            for (const IniSection &section : known) {
                if (section.name == name) {
                    current = &section;
                }
            }
            if (!current) {
                throw DataError(QStringLiteral("Seção desconhecida [%1] em \"%2\", linha %3; as "
                                               "seções válidas são %4.")
                                    .arg(name, path)
                                    .arg(number)
                                    .arg(bracketed(known)));
            }
            continue;
        }
        const QString key = line.left(line.indexOf(u'=')).trimmed();
        if (!inSection) {
            throw DataError(QStringLiteral("Chave %1 fora de qualquer seção em \"%2\", linha %3; "
                                           "ponha-a sob uma das seções %4.")
                                .arg(key, path)
                                .arg(number)
                                .arg(bracketed(known)));
        }
        if (current->keys.contains(key)) {
            continue;
        }
        QString message = QStringLiteral("Chave desconhecida %1/%2 em \"%3\", linha %4; as chaves "
                                         "válidas em [%1] são %5.")
                              .arg(current->name, key, path)
                              .arg(number)
                              .arg(current->keys.join(QStringLiteral(", ")));
        if (hint) {
            if (const QString why = hint(current->name, key); !why.isEmpty()) {
                message += u' ' + why;
            }
        }
        throw DataError(message);
    }
}

QLocale HostSettings::locale() const {
    return localeName.isEmpty() ? QLocale::system() : QLocale(localeName);
}

QStringList HostSettings::searchOrder(const QString &explicitPath) {
    QStringList order;
    if (!explicitPath.isEmpty()) {
        order.append(explicitPath);
    }
    const QString fromEnvironment = qEnvironmentVariable("PLA_HOST_CONFIG");
    if (!fromEnvironment.isEmpty()) {
        order.append(fromEnvironment);
    }
    order.append(userConfigFile());
    return order;
}

HostSettings HostSettings::load(const QString &explicitPath) {
    // The first candidate decides. One that was named (on the command line or
    // in PLA_HOST_CONFIG) must be readable; only the user's own file may be
    // absent, and then the defaults apply.
    const QString first = searchOrder(explicitPath).constFirst();
    const bool named =
        !explicitPath.isEmpty() || !qEnvironmentVariable("PLA_HOST_CONFIG").isEmpty();
    if (!named && !QFileInfo::exists(first)) {
        return {};
    }
    return readFile(first);
}

} // namespace pla
