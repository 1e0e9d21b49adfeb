#pragma once

#include <boost/asio/ssl/context.hpp>

#include <QByteArray>
#include <memory>

namespace pla::server {

// The server's TLS set-up: TLS 1.2 or later; under TLS 1.2 only suites with
// forward secrecy and an AEAD cipher (ECDHE with AES-GCM or
// ChaCha20-Poly1305), TLS 1.3's own suites as OpenSSL offers them. Takes PEM
// text the settings have checked already; null when no certificate is
// given (plain HTTP). Raises pla::Exception when OpenSSL refuses them.
std::unique_ptr<boost::asio::ssl::context> makeTlsContext(const QByteArray &certificatePem,
                                                          const QByteArray &keyPem);

} // namespace pla::server
