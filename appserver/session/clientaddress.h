#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <string_view>
#include <utility>

namespace pla::server {

// The address of the client a request comes from: the peer's own, or,
// when the peer is a trusted proxy (in one of the networks of
// trustedProxies), the one its X-Forwarded-For names: read from the right,
// past every trusted proxy, up to the first hop that is none. A hop that
// is no address stops the walk at the proxy that wrote it.
QString clientAddress(std::string_view peer, std::string_view forwardedFor,
                      const QList<std::pair<QHostAddress, int>> &trustedProxies);

} // namespace pla::server
