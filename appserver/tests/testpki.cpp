/*
 * Makes the certificates and keys of the TLS tests by running the openssl program in a temporary
 * folder. The constructor does all the work, and the first step to fail stops the rest and leaves
 * its message in m_error. The accessors only build file names, so a test has to check error()
 * before using them.
 */
#include "testpki.h"

#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace pla::test {

namespace {

// Extensions given here in full, so that the system's openssl.cnf has no say.
const QByteArray kConfig = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
[other_name]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.example
)";

// Without -nodes openssl would ask for a passphrase. The one encrypted key is derived from
// server.key afterwards.
const QStringList kNewKey{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:P-256"_s,
                          u"-nodes"_s};

} // namespace

TestPki::TestPki() {
    // Written first because the req and x509 commands name it relative to their working folder,
    // which is this one.
    QFile config(path(u"openssl.cnf"));
    if (!m_dir.isValid() || !config.open(QIODevice::WriteOnly) || config.write(kConfig) < 0) {
        m_error = u"cannot write the openssl configuration"_s;
        return;
    }
    config.close();
    // A certificate whose end lies before its start: expired from the
    // moment it is made.
    if (makeCa(u"ca"_s, u"PLA Test CA"_s) && makeCa(u"other-ca"_s, u"Unrelated Test CA"_s) &&
        makeLeaf(u"server"_s, u"server"_s, 2) && makeLeaf(u"other-name"_s, u"other_name"_s, 2) &&
        makeLeaf(u"expired"_s, u"server"_s, -1) &&
        openssl({u"pkey"_s, u"-in"_s, u"server.key"_s, u"-aes256"_s, u"-passout"_s,
                 u"pass:secret"_s, u"-out"_s, u"encrypted.key"_s})) {
        // The two CA keys are left out: they only sign here and have no accessor.
        for (const QString &key :
             {u"server.key"_s, u"other-name.key"_s, u"expired.key"_s, u"encrypted.key"_s})
            QFile::setPermissions(path(key), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

// Succeeds only on a normal exit with code 0 within 20 seconds. Merging the channels puts what
// openssl writes to standard error into the message.
bool TestPki::openssl(const QStringList &arguments) {
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"openssl"_s, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error =
            u"openssl "_s + arguments.join(u' ') + u": "_s +
            (process.error() == QProcess::FailedToStart ? u"the openssl program is missing"_s
                                                        : QString::fromUtf8(process.readAll()));
        return false;
    }
    return true;
}

bool TestPki::makeCa(const QString &name, const QString &commonName) {
    return openssl(QStringList{u"req"_s, u"-x509"_s, u"-config"_s, u"openssl.cnf"_s,
                               u"-extensions"_s, u"ca"_s, u"-subj"_s, u"/CN="_s + commonName,
                               u"-days"_s, u"2"_s, u"-keyout"_s, name + u".key"_s, u"-out"_s,
                               name + u".pem"_s} +
                   kNewKey);
}

// Makes a key and request, then signs the request with the first CA. The extensions are read from
// the named section at signing, not from the request. Serials must differ under one CA; counting
// up from 1 gives server 2, other-name 3 and expired 4.
bool TestPki::makeLeaf(const QString &name, const QString &extensions, int days) {
    return openssl(QStringList{u"req"_s, u"-new"_s, u"-config"_s, u"openssl.cnf"_s, u"-subj"_s,
                               u"/CN="_s + name, u"-keyout"_s, name + u".key"_s, u"-out"_s,
                               name + u".csr"_s} +
                   kNewKey) &&
           openssl({u"x509"_s, u"-req"_s, u"-in"_s, name + u".csr"_s, u"-CA"_s, u"ca.pem"_s,
                    u"-CAkey"_s, u"ca.key"_s, u"-set_serial"_s, QString::number(++m_serial),
                    u"-days"_s, QString::number(days), u"-extfile"_s, u"openssl.cnf"_s,
                    u"-extensions"_s, extensions, u"-out"_s, name + u".pem"_s});
}

} // namespace pla::test
