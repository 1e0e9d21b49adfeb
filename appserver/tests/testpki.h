#pragma once

#include <QString>
#include <QTemporaryDir>

namespace pla::test {

// Throwaway certificates for the TLS tests, made with the openssl command
// line in a temporary folder: a CA, a server certificate it signed for
// 127.0.0.1 and localhost, one it signed for another name, one that has
// expired, and a second CA unrelated to the first. Elliptic-curve keys, so
// that making them all takes a fraction of a second. Private keys are
// readable by their owner only, as the server wants them.
class TestPki {
public:
    struct Pair {
        QString certificate;
        QString key;
    };

    TestPki();

    // Empty when everything was made, else what failed (for QVERIFY2).
    const QString &error() const { return m_error; }

    QString caCertificate() const { return path(u"ca.pem"); }
    QString otherCaCertificate() const { return path(u"other-ca.pem"); }
    Pair server() const { return {path(u"server.pem"), path(u"server.key")}; }
    Pair otherName() const { return {path(u"other-name.pem"), path(u"other-name.key")}; }
    Pair expired() const { return {path(u"expired.pem"), path(u"expired.key")}; }
    // The server's key under a passphrase.
    QString encryptedKey() const { return path(u"encrypted.key"); }

    QString path(QStringView name) const { return m_dir.filePath(name.toString()); }

private:
    bool openssl(const QStringList &arguments);
    bool makeCa(const QString &name, const QString &commonName);
    bool makeLeaf(const QString &name, const QString &extensions, int days);

    QTemporaryDir m_dir;
    QString m_error;
    int m_serial = 1;
};

} // namespace pla::test
