#include "settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QScopeGuard>
#include <QSettings>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

// Every section and key the INI may hold; a new key is one more name here.
const QList<pla::IniSection> &iniNames() {
    static const QList<pla::IniSection> names = {
        {u"server"_s,
         {u"listen"_s, u"threads"_s, u"connections"_s, u"token_file"_s, u"body_limit"_s,
          u"keep_alive_timeout"_s, u"log_level"_s, u"tls_certificate"_s, u"tls_key"_s,
          u"plain_http_network"_s, u"connections_per_address"_s, u"trusted_proxies"_s}},
        {u"database"_s, {u"database"_s, u"lock_timeout_ms"_s, u"start_wait_sec"_s}},
    };
    return names;
}

// "10.0.0.5, 10.1.0.0/16, ::1": a bare address is a network of one.
QList<std::pair<QHostAddress, int>> proxyNetworks(const QString &text) {
    QList<std::pair<QHostAddress, int>> networks;
    for (const QString &item : text.split(u',', Qt::SkipEmptyParts)) {
        const QString entry = item.trimmed();
        std::pair<QHostAddress, int> network = QHostAddress::parseSubnet(entry);
        if (!entry.contains(u'/')) {
            const QHostAddress single(entry);
            network = {single, single.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
        }
        if (network.first.isNull())
            throw SettingsError(u"Valor inválido em trusted_proxies: \""_s + entry +
                                u"\"; use endereços IP ou redes CIDR separados por vírgula, "
                                "ex. 10.0.0.5, 10.1.0.0/16."_s);
        networks.append(network);
    }
    return networks;
}

QString secretHint(const QString &, const QString &key) {
    if (key == u"token"_s || key.contains(u"password"_s) || key.contains(u"senha"_s))
        return u"Segredos não ficam no arquivo INI: use token_file para o token "
               "e os arquivos do libpq para a senha do banco."_s;
    return {};
}

// QSettings splits values at commas; a conninfo may hold one.
QString iniText(const QSettings &ini, const QString &key) {
    const QVariant value = ini.value(key);
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(u","_s);
    return value.toString().trimmed();
}

// Where a key is set in the INI, for messages: "server.ini, linha 3". The
// last line that sets it counts, as for QSettings.
QString iniLocation(const QString &path, const QString &sectionAndKey) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return path;
    const QString section = sectionAndKey.section(u'/', 0, 0);
    const QString key = sectionAndKey.section(u'/', 1);
    QString current;
    int found = 0;
    int number = 0;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        ++number;
        QString line = QString::fromUtf8(raw).trimmed();
        if (number == 1 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (line.startsWith(u'['))
            current = line.mid(1, line.indexOf(u']') - 1).trimmed();
        else if (current == section && line.contains(u'=') &&
                 line.left(line.indexOf(u'=')).trimmed() == key)
            found = number;
    }
    return found ? u"%1, linha %2"_s.arg(path).arg(found) : path;
}

// name is the setting as the operator wrote it ("threads", "--threads");
// where, when the INI set it, its file and line.
int intSetting(const QString &text, const QString &name, int low, int high,
               const QString &where = {}) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high)
        throw SettingsError(
            u"Valor inválido para %1%5: \"%2\" (esperado de %3 a %4)."_s.arg(name, text)
                .arg(low)
                .arg(high)
                .arg(where.isEmpty() ? QString() : u" ("_s + where + u')'));
    return value;
}

// A token file holds a few dozen characters; anything larger is a mistake.
constexpr qint64 kMaxTokenFileBytes = 4096;

// The token file is opened once and checked on what was opened (no race
// between a check and the read): a regular file of the server's own user,
// closed to group and others, and small. Opening does not wait for a
// writer, so a FIFO named by mistake is refused instead of hanging the
// start.
QString readToken(const QString &path, const QString &setting) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw SettingsError(u"Não foi possível ler o arquivo do token %1 (%2): %3."_s.arg(
            path, setting, QString::fromLocal8Bit(std::strerror(errno))));
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw SettingsError(
            u"Não foi possível ler o arquivo do token %1 (%2)."_s.arg(path, setting));
    if (S_ISDIR(info.st_mode))
        throw SettingsError(u"O arquivo do token %1 (%2) é uma pasta; informe o arquivo que "
                            "guarda o token."_s.arg(path, setting));
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode) ||
        S_ISBLK(info.st_mode))
        throw SettingsError(
            u"O arquivo do token %1 (%2) não é um arquivo comum (é um pipe, "
            "soquete ou dispositivo); informe um arquivo comum com o token."_s.arg(path, setting));
    if (!S_ISREG(info.st_mode))
        throw SettingsError(
            u"O arquivo do token %1 (%2) não é um arquivo comum."_s.arg(path, setting));
    if (info.st_uid != ::geteuid())
        throw SettingsError(
            u"O arquivo do token %1 (%2) pertence a outro usuário (uid %3); ele "
            "deve pertencer ao usuário do servidor (uid %4): chown o arquivo."_s.arg(path, setting)
                .arg(info.st_uid)
                .arg(::geteuid()));
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        throw SettingsError(
            u"O arquivo do token %1 (%2) pode ser alterado por outros usuários; "
            "ele guarda um segredo: restrinja-o com chmod 600 %1."_s.arg(path, setting));
    if (info.st_mode & (S_IRGRP | S_IROTH | S_IXGRP | S_IXOTH))
        throw SettingsError(
            u"O arquivo do token %1 (%2) pode ser lido por outros usuários; ele "
            "guarda um segredo: restrinja-o com chmod 600 %1."_s.arg(path, setting));
    if (info.st_size > kMaxTokenFileBytes)
        throw SettingsError(u"O arquivo do token %1 (%2) tem %3 bytes; um token cabe em %4: "
                            "confira se o arquivo é o certo."_s.arg(path, setting)
                                .arg(info.st_size)
                                .arg(kMaxTokenFileBytes));
    // Read at most one byte past the bound: the size may have changed.
    QByteArray bytes(kMaxTokenFileBytes + 1, Qt::Uninitialized);
    qsizetype used = 0;
    while (used < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw SettingsError(u"Não foi possível ler o arquivo do token %1 (%2): %3."_s.arg(
                path, setting, QString::fromLocal8Bit(std::strerror(errno))));
        if (got == 0)
            break;
        used += got;
    }
    if (used > kMaxTokenFileBytes)
        throw SettingsError(u"O arquivo do token %1 (%2) passa de %3 bytes; confira se o arquivo "
                            "é o certo."_s.arg(path, setting)
                                .arg(kMaxTokenFileBytes));
    bytes.truncate(used);
    const QString token = QString::fromUtf8(bytes).trimmed();
    if (token.isEmpty())
        throw SettingsError(u"O arquivo do token %1 (%2) está vazio."_s.arg(path, setting));
    if (token.size() < 16)
        throw SettingsError(u"O token de acesso em %1 (%2) tem %3 caractere(s); são necessários "
                            "ao menos 16."_s.arg(path, setting)
                                .arg(token.size()));
    return token;
}

// The whole file, or SettingsError naming it and the setting that named it.
QByteArray readTlsFile(const QString &path, const QString &what, const QString &setting) {
    const QFileInfo info(path);
    if (!info.exists())
        throw SettingsError(u"Arquivo %1 não encontrado: %2 (%3)."_s.arg(what, path, setting));
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        throw SettingsError(
            u"Não foi possível ler o arquivo %1: %2 (%3)."_s.arg(what, path, setting));
    return file.readAll();
}

struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<BIO, BioFree> memoryBio(const QByteArray &bytes) {
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// A key protected by a passphrase is refused rather than prompted for: the
// server runs unattended.
int noPassphrase(char *, int, int, void *) {
    return -1;
}

// Reads the certificate and its private key and checks that they belong
// together, so that a wrong pair stops the start instead of every
// handshake.
void loadTls(ServerSettings &s) {
    const QFileInfo keyInfo(s.tlsKeyFile);
    if (keyInfo.exists() &&
        (keyInfo.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)))
        throw SettingsError(u"A chave privada TLS "_s + s.tlsKeyFile +
                            u" pode ser lida por outros usuários; ela guarda um segredo: "
                            "restrinja-a com chmod 600 "_s +
                            s.tlsKeyFile + u'.');
    s.tlsCertificatePem =
        readTlsFile(s.tlsCertificateFile, u"do certificado TLS"_s, u"tls_certificate"_s);
    s.tlsKeyPem = readTlsFile(s.tlsKeyFile, u"da chave privada TLS"_s, u"tls_key"_s);

    const std::unique_ptr<X509, X509Free> certificate(
        PEM_read_bio_X509(memoryBio(s.tlsCertificatePem).get(), nullptr, noPassphrase, nullptr));
    const std::unique_ptr<EVP_PKEY, KeyFree> key(
        PEM_read_bio_PrivateKey(memoryBio(s.tlsKeyPem).get(), nullptr, noPassphrase, nullptr));
    ERR_clear_error();
    if (!certificate)
        throw SettingsError(u"O arquivo do certificado TLS "_s + s.tlsCertificateFile +
                            u" não contém um certificado PEM (\"-----BEGIN CERTIFICATE-----\")."_s);
    if (!key)
        throw SettingsError(u"O arquivo da chave privada TLS "_s + s.tlsKeyFile +
                            u" não contém uma chave privada PEM sem senha (\"-----BEGIN PRIVATE "
                            "KEY-----\")."_s);
    const bool matches = X509_check_private_key(certificate.get(), key.get()) == 1;
    ERR_clear_error();
    if (!matches)
        throw SettingsError(u"A chave privada TLS "_s + s.tlsKeyFile +
                            u" não corresponde ao certificado "_s + s.tlsCertificateFile +
                            u": informe a chave com que o certificado foi gerado."_s);
}

// The /24 (IPv4) or /64 (IPv6) around an address, as an example network.
QString networkHolding(const QHostAddress &address) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return QHostAddress(address.toIPv4Address() & 0xffffff00u).toString() + u"/24"_s;
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(bytes.c + 8, bytes.c + 16, quint8(0));
    return QHostAddress(bytes).toString() + u"/64"_s;
}

// The rest of the refusal of plain HTTP off loopback: a network that holds
// the listen address, so that the example given is one the server accepts.
QString plainNetworkExample(const QString &host) {
    const QHostAddress address(host);
    if (address.isEqual(QHostAddress::AnyIPv4, QHostAddress::ConvertV4MappedToIPv4) ||
        address == QHostAddress::AnyIPv6)
        return u"plain_http_network=%1 (confia em todas as redes) ou, melhor, escute no endereço "
               "da rede privada e nomeie essa rede, por exemplo listen=10.0.0.5:8121 com "
               "plain_http_network=10.0.0.0/8"_s.arg(
                   address.protocol() == QAbstractSocket::IPv6Protocol ? u"::/0"_s
                                                                       : u"0.0.0.0/0"_s);
    return u"plain_http_network com a rede que contém "_s + host + u" (por exemplo "_s +
           networkHolding(address) + u" se for essa a rede privada)"_s;
}

// Plain HTTP off loopback is allowed only inside a network named as
// trusted, and that network must hold the address listened on.
void checkPlainHttpNetwork(const ServerSettings &s) {
    const QString &network = s.plainHttpNetwork;
    if (s.usesTls())
        throw SettingsError(u"plain_http_network="_s + network +
                            u" não se aplica com TLS: com tls_certificate e tls_key o servidor "
                            "atende só HTTPS; retire plain_http_network."_s);
    const std::pair<QHostAddress, int> subnet = QHostAddress::parseSubnet(network);
    if (!network.contains(u'/') || subnet.first.isNull() || subnet.second < 0)
        throw SettingsError(u"Valor inválido para plain_http_network: \""_s + network +
                            u"\" (esperada uma rede em CIDR, por exemplo 10.0.0.0/8)."_s);
    const QHostAddress address(
        s.host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 ? u"127.0.0.1"_s : s.host);
    if (!address.isInSubnet(subnet))
        throw SettingsError(u"O endereço de escuta "_s + s.host +
                            u" não está na rede plain_http_network="_s + network +
                            u"; informe a rede confiável que o contém (por exemplo "_s +
                            networkHolding(address) + u" se for essa a rede privada)."_s);
}

QString helpText(const QCommandLineParser &parser) {
    return parser.helpText() +
           u"\nArquivo INI (--config), com os valores padrão:\n"
           "  [server]\n"
           "  listen=127.0.0.1:8121      endereço e porta (porta 0: qualquer livre)\n"
           "  threads=16                 conexões ao banco, uma por thread de trabalho\n"
           "  connections=               conexões HTTP abertas ao mesmo tempo (padrão: metade\n"
           "                             do limite de arquivos abertos menos 128, de 64 a 4096)\n"
           "  connections_per_address=   conexões de um mesmo endereço (padrão: metade de\n"
           "                             connections)\n"
           "  trusted_proxies=           proxies à frente do servidor (IPs ou redes CIDR,\n"
           "                             separados por vírgula), isentos do limite por endereço\n"
           "  token_file=                arquivo com o token de acesso (Bearer)\n"
           "  body_limit=1048576         tamanho máximo de uma requisição, em bytes\n"
           "  keep_alive_timeout=5       segundos que uma conexão ociosa fica aberta\n"
           "  log_level=calls            registro de chamadas: calls (todas), errors (recusas\n"
           "                             e falhas) ou off (nenhuma)\n"
           "  tls_certificate=           certificado do servidor (PEM, com a cadeia): HTTPS\n"
           "  tls_key=                   chave privada do certificado (PEM, chmod 600)\n"
           "  plain_http_network=        rede confiável (CIDR, ex. 10.0.0.0/8) onde se aceita\n"
           "                             HTTP sem TLS fora do loopback\n"
           "  [database]\n"
           "  database=                  um arquivo SQLite existente, ou postgres:CONNINFO\n"
           "  lock_timeout_ms=10000      espera máxima por outra importação\n"
           "  start_wait_sec=60          ao iniciar, quanto tempo tentar de novo enquanto\n"
           "                             outro programa grava no banco (0: não tentar)\n"
           "\nO PostgreSQL é acessado só pelas configurações do libpq (service=, host=,\n"
           "dbname=, user=...); a senha fica em ~/.pgpass, PGPASSFILE ou pg_service.conf.\n"
           "Fora do loopback o servidor só inicia com token, e com TLS ou numa rede\n"
           "plain_http_network que contenha o endereço de escuta. O servidor só abre um banco\n"
           "de cardápios que já existe: crie-o com pla-demodb ou com --create-schema.\n"
           "Saída: 0 ao parar, 1 se não puder iniciar, 2 para configuração errada.\n"_s;
}

} // namespace

bool ServerSettings::listensOnLoopback() const {
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void parseListen(const QString &text, QString *host, quint16 *port) {
    const QString value = text.trimmed();
    const qsizetype colon = value.lastIndexOf(u':');
    QString hostPart = colon > 0 ? value.left(colon) : QString();
    if (hostPart.startsWith(u'[') && hostPart.endsWith(u']'))
        hostPart = hostPart.mid(1, hostPart.size() - 2);
    bool ok = false;
    const uint number = colon > 0 ? value.mid(colon + 1).toUInt(&ok) : 0;
    const bool validHost = hostPart.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 ||
                           !QHostAddress(hostPart).isNull();
    if (!ok || number > 65535 || !validHost)
        throw SettingsError(u"Endereço de escuta inválido: \""_s + text +
                            u"\" (esperado HOST:PORTA, por exemplo 127.0.0.1:8121)."_s);
    *host = hostPart;
    *port = quint16(number);
}

SettingsRequest loadSettings(const QStringList &arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Servidor de aplicação de cardápios: objeto Pla00121.rdmImpTP em JSON-RPC 2.0 "
        "sobre HTTP (POST /Pla00121.rdmImpTP, GET /health)."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Mostra esta ajuda."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Mostra a versão."_s);
    const QCommandLineOption createSchema(
        u"create-schema"_s,
        u"Cria as tabelas de cardápios num banco vazio (ou num arquivo SQLite novo)."_s);
    const QCommandLineOption config(u"config"_s, u"Arquivo INI de configuração."_s, u"ARQUIVO"_s);
    const QCommandLineOption listen(u"listen"_s, u"Endereço de escuta (padrão 127.0.0.1:8121)."_s,
                                    u"HOST:PORTA"_s);
    const QCommandLineOption database(
        u"database"_s, u"Banco: arquivo SQLite (ou sqlite:CAMINHO) ou postgres:CONNINFO."_s,
        u"BANCO"_s);
    const QCommandLineOption tokenFile(
        u"token-file"_s, u"Arquivo com o token de acesso exigido dos clientes."_s, u"ARQUIVO"_s);
    const QCommandLineOption threads(u"threads"_s,
                                     u"Threads de trabalho com o banco (padrão 16)."_s, u"N"_s);
    const QCommandLineOption tlsCertificate(
        u"tls-certificate"_s, u"Certificado do servidor (PEM, com a cadeia): atende só HTTPS."_s,
        u"ARQUIVO"_s);
    const QCommandLineOption tlsKey(
        u"tls-key"_s, u"Chave privada do certificado (PEM sem senha, legível só pelo dono)."_s,
        u"ARQUIVO"_s);
    const QCommandLineOption plainHttpNetwork(
        u"plain-http-network"_s,
        u"Rede confiável (CIDR) onde se aceita HTTP sem TLS fora do loopback."_s, u"REDE"_s);
    parser.addOptions({help, version, config, listen, database, tokenFile, threads, createSchema,
                       tlsCertificate, tlsKey, plainHttpNetwork});

    SettingsRequest request;
    if (!parser.parse(arguments))
        throw SettingsError(parser.errorText() + u" (veja pla-appserver --help)"_s);
    if (!parser.positionalArguments().isEmpty())
        throw SettingsError(u"Argumento inesperado: "_s + parser.positionalArguments().first());
    if (parser.isSet(help)) {
        request.helpRequested = true;
        request.helpText = helpText(parser);
        return request;
    }
    if (parser.isSet(version)) {
        request.versionRequested = true;
        return request;
    }

    ServerSettings &s = request.settings;
    QString databaseText;
    QString databaseBase = QDir::currentPath();
    int lockTimeoutMs = 10000;
    QString tokenSetting; // which setting named the token file, for messages
    if (parser.isSet(config)) {
        const QString path = QFileInfo(parser.value(config)).absoluteFilePath();
        if (!QFileInfo(path).isReadable())
            throw SettingsError(u"Arquivo de configuração não encontrado: "_s + path + u'.');
        QSettings ini(path, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw SettingsError(u"Arquivo de configuração inválido: "_s + path + u'.');
        try {
            pla::checkIniNames(path, iniNames(), secretHint);
        } catch (const pla::DataError &e) {
            throw SettingsError(e.message());
        }
        s.configFile = path;
        const QString base = QFileInfo(path).absolutePath();
        const auto at = [&path](const QString &key) { return iniLocation(path, key); };
        if (const QString v = iniText(ini, u"server/listen"_s); !v.isEmpty())
            parseListen(v, &s.host, &s.port);
        if (const QString v = iniText(ini, u"server/threads"_s); !v.isEmpty())
            s.threads = intSetting(v, u"threads"_s, 1, 256, at(u"server/threads"_s));
        if (const QString v = iniText(ini, u"server/connections"_s); !v.isEmpty())
            s.connections = intSetting(v, u"connections"_s, 1, 4096, at(u"server/connections"_s));
        if (const QString v = iniText(ini, u"server/connections_per_address"_s); !v.isEmpty())
            s.connectionsPerAddress = intSetting(v, u"connections_per_address"_s, 1, 4096,
                                                 at(u"server/connections_per_address"_s));
        if (const QString v = iniText(ini, u"server/trusted_proxies"_s); !v.isEmpty())
            s.trustedProxies = proxyNetworks(v);
        if (const QString v = iniText(ini, u"server/token_file"_s); !v.isEmpty()) {
            s.tokenFile = QDir(base).absoluteFilePath(v);
            tokenSetting = u"token_file em "_s + at(u"server/token_file"_s);
        }
        if (const QString v = iniText(ini, u"server/body_limit"_s); !v.isEmpty())
            s.bodyLimit =
                intSetting(v, u"body_limit"_s, 1024, 64 * 1024 * 1024, at(u"server/body_limit"_s));
        if (const QString v = iniText(ini, u"server/keep_alive_timeout"_s); !v.isEmpty())
            s.keepAliveTimeoutSec =
                intSetting(v, u"keep_alive_timeout"_s, 1, 300, at(u"server/keep_alive_timeout"_s));
        if (const QString v = iniText(ini, u"database/database"_s); !v.isEmpty()) {
            databaseText = v;
            databaseBase = base;
        }
        if (const QString v = iniText(ini, u"server/log_level"_s); !v.isEmpty()) {
            if (v != u"calls"_s && v != u"errors"_s && v != u"off"_s)
                throw SettingsError(u"Valor inválido para log_level: \""_s + v +
                                    u"\" (esperado calls, errors ou off)."_s);
            s.logLevel = v;
        }
        if (const QString v = iniText(ini, u"database/lock_timeout_ms"_s); !v.isEmpty())
            lockTimeoutMs =
                intSetting(v, u"lock_timeout_ms"_s, 0, 600000, at(u"database/lock_timeout_ms"_s));
        if (const QString v = iniText(ini, u"database/start_wait_sec"_s); !v.isEmpty())
            s.startWaitSec =
                intSetting(v, u"start_wait_sec"_s, 0, 3600, at(u"database/start_wait_sec"_s));
        if (const QString v = iniText(ini, u"server/tls_certificate"_s); !v.isEmpty())
            s.tlsCertificateFile = QDir(base).absoluteFilePath(v);
        if (const QString v = iniText(ini, u"server/tls_key"_s); !v.isEmpty())
            s.tlsKeyFile = QDir(base).absoluteFilePath(v);
        s.plainHttpNetwork = iniText(ini, u"server/plain_http_network"_s);
    }
    if (parser.isSet(listen))
        parseListen(parser.value(listen), &s.host, &s.port);
    if (parser.isSet(threads))
        s.threads = intSetting(parser.value(threads), u"--threads"_s, 1, 256);
    if (parser.isSet(tokenFile)) {
        s.tokenFile = QFileInfo(parser.value(tokenFile)).absoluteFilePath();
        tokenSetting = u"--token-file"_s;
    }
    if (parser.isSet(database)) {
        databaseText = parser.value(database);
        databaseBase = QDir::currentPath();
    }
    if (parser.isSet(tlsCertificate))
        s.tlsCertificateFile = QFileInfo(parser.value(tlsCertificate)).absoluteFilePath();
    if (parser.isSet(tlsKey))
        s.tlsKeyFile = QFileInfo(parser.value(tlsKey)).absoluteFilePath();
    if (parser.isSet(plainHttpNetwork))
        s.plainHttpNetwork = parser.value(plainHttpNetwork).trimmed();

    if (!s.tokenFile.isEmpty())
        s.token = readToken(s.tokenFile, tokenSetting);
    if (s.token.isEmpty() && !s.listensOnLoopback())
        throw SettingsError(u"Recusado: escutar em "_s + s.host +
                            u" (fora do loopback) exige um token de acesso; informe "
                            "--token-file ou token_file no INI."_s);
    if (s.tlsCertificateFile.isEmpty() != s.tlsKeyFile.isEmpty())
        throw SettingsError(u"HTTPS exige o certificado e a sua chave privada: informe "
                            "tls_certificate e tls_key (ou --tls-certificate e --tls-key)."_s);
    if (!s.tlsCertificateFile.isEmpty())
        loadTls(s);
    if (!s.plainHttpNetwork.isEmpty())
        checkPlainHttpNetwork(s);
    else if (!s.usesTls() && !s.listensOnLoopback())
        throw SettingsError(u"Recusado: escutar em "_s + s.host +
                            u" (fora do loopback) sem TLS deixaria o token passar aberto pela "
                            "rede; informe tls_certificate e tls_key (HTTPS) ou, numa rede "
                            "confiável, "_s +
                            plainNetworkExample(s.host) + u'.');
    s.createSchema = parser.isSet(createSchema);
    if (databaseText.trimmed().isEmpty())
        throw SettingsError(u"Banco de dados não informado: use --database CAMINHO (um arquivo "
                            "SQLite criado com pla-demodb) ou postgres:CONNINFO, ou database= em "
                            "[database] no INI."_s);
    try {
        s.database = db::DatabaseTarget::parse(databaseText, databaseBase);
    } catch (const pla::DataError &e) {
        throw SettingsError(e.message());
    }
    s.database.lockTimeoutMs = lockTimeoutMs;
    return request;
}

} // namespace pla::server
