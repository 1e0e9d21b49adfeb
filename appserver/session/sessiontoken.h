#pragma once

#include <QByteArray>
#include <string_view>

namespace pla::server {

// Session tokens: 256 random bits from libsodium, written base64url without
// padding (43 characters). The database keeps only their hash.
namespace sessiontoken {

inline constexpr int kLength = 43;

QByteArray create();
// Whether text has a token's form; anything else is refused unread.
bool wellFormed(std::string_view text);
// BLAKE2b-256 of the token, in hex (64 characters): SESSAO.CDHASHSESSAO.
QByteArray hashOf(std::string_view token);

} // namespace sessiontoken

} // namespace pla::server
