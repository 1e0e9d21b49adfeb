#include "sessiontoken.h"

#include <db/passwords.h>

#include <sodium.h>

#include <algorithm>

namespace pla::server::sessiontoken {

namespace {
constexpr std::size_t kRandomBytes = 32;
}

QByteArray create() {
    db::requireSodium();
    unsigned char random[kRandomBytes];
    randombytes_buf(random, sizeof random);
    char text[sodium_base64_ENCODED_LEN(kRandomBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, random, sizeof random,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(random, sizeof random);
    return QByteArray(text);
}

bool wellFormed(std::string_view text) {
    return text.size() == std::size_t(kLength) && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

QByteArray hashOf(std::string_view token) {
    db::requireSodium();
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(token.data()),
                       token.size(), nullptr, 0);
    char hex[crypto_generichash_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return QByteArray(hex);
}

} // namespace pla::server::sessiontoken
