#include "tlscontext.h"

#include <core/exceptions.h>

#include <QString>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

namespace net = boost::asio;

// OpenSSL's names of the TLS 1.2 suites offered, the strongest first: CBC
// suites (with SHA-1 or SHA-2) and those without ECDHE are left out.
constexpr char kTls12Suites[] = "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
                                "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256";

} // namespace

std::unique_ptr<net::ssl::context> makeTlsContext(const QByteArray &certificatePem,
                                                  const QByteArray &keyPem) {
    if (certificatePem.isEmpty())
        return nullptr;
    auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    SSL_CTX *native = context->native_handle();
    try {
        context->set_options(net::ssl::context::default_workarounds |
                             net::ssl::context::no_compression | net::ssl::context::single_dh_use);
        SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
        if (SSL_CTX_set_cipher_list(native, kTls12Suites) != 1)
            throw pla::Exception(u"O OpenSSL não oferece as cifras TLS 1.2 do servidor."_s);
        SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE);
        // An idle connection gives its read and write buffers back.
        SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
        context->set_password_callback(
            [](std::size_t, net::ssl::context::password_purpose) { return std::string(); });
        context->use_certificate_chain(
            net::buffer(certificatePem.constData(), size_t(certificatePem.size())));
        context->use_private_key(net::buffer(keyPem.constData(), size_t(keyPem.size())),
                                 net::ssl::context::pem);
    } catch (const boost::system::system_error &e) {
        throw pla::Exception(u"Certificado ou chave TLS recusados pelo OpenSSL: "_s +
                             QString::fromStdString(e.code().message()) + u'.');
    }
    return context;
}

} // namespace pla::server
