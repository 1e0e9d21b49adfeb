#pragma once

#include <core/hostsettings.h>
#include <db/database.h>

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

namespace pla::server {

// How the server runs, from an INI file (--config) and the command line,
// which wins. The INI keys, with their defaults:
//   [server]   listen=127.0.0.1:8121  threads=16  connections=  (from the machine)
//              connections_per_address=  (half)  trusted_proxies=
//              token_file=  body_limit=1048576  keep_alive_timeout=5
//              log_level=calls  tls_certificate=  tls_key=
//              plain_http_network=
//   [database] database=  lock_timeout_ms=10000  start_wait_sec=60
// A database must be named (--database or database=).
// Paths in the INI are taken from the INI's folder; on the command line,
// from the current one. The token lives in its own file, never in the INI.
struct ServerSettings {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = pla::kDefaultServerPort; // 0: any free port (the log names it)
    db::DatabaseTarget database;
    QString tokenFile;
    QString token;
    // HTTPS only when both are given. The files are read and checked at
    // start (the key must match the certificate and be its owner's only);
    // the server takes the PEM text from here.
    QString tlsCertificateFile;
    QString tlsKeyFile;
    QByteArray tlsCertificatePem; // the server's certificate, then its chain
    QByteArray tlsKeyPem;
    // Off loopback without TLS the server starts only when this network
    // (CIDR, "10.0.0.0/8") is named as trusted and holds the listen address.
    QString plainHttpNetwork;
    int threads = 16;              // database workers, one connection each
    int connections = 0;           // HTTP connections served at once; 0: from the machine
    int connectionsPerAddress = 0; // from one client address; 0: half of connections
    // Proxies in front of the server whose connections the per-address cap
    // leaves alone: addresses or networks (CIDR), comma-separated.
    QList<std::pair<QHostAddress, int>> trustedProxies;
    qint64 bodyLimit = 1024 * 1024;
    int keepAliveTimeoutSec = 5;
    QString logLevel = QStringLiteral("calls"); // calls, errors or off (CallLog::Level)
    // Create the tables on an empty (or missing SQLite) database; without
    // it the server only opens a menu database that already exists.
    bool createSchema = false;
    // At start, how long to keep trying while another program writes to
    // the database.
    int startWaitSec = 60;
    QString configFile;

    bool listensOnLoopback() const;
    bool usesTls() const { return !tlsCertificatePem.isEmpty(); }
};

// Bad settings; the message is for the operator and names the setting.
class SettingsError : public pla::Exception {
public:
    using Exception::Exception;
};

struct SettingsRequest {
    ServerSettings settings;
    bool helpRequested = false;
    QString helpText;
    bool versionRequested = false;
};

// Reads arguments (argv[0] first) and the INI they name. Raises
// SettingsError; refuses a listen address other than loopback without a
// token, or without TLS outside a trusted plain_http_network; sections and
// keys of the INI it does not know (naming the line); a token file or TLS
// key that others may read; a certificate or key that is missing,
// unreadable, not PEM, or a key that is not the certificate's.
SettingsRequest loadSettings(const QStringList &arguments);

// "HOST:PORT" or "[IPv6]:PORT".
void parseListen(const QString &text, QString *host, quint16 *port);

} // namespace pla::server
