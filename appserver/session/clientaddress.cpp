#include "clientaddress.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

bool trusted(const QHostAddress &address, const QList<std::pair<QHostAddress, int>> &proxies) {
    // An IPv4 peer may come as "::ffff:10.0.0.1".
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    const QHostAddress peer = isV4 ? QHostAddress(v4) : address;
    for (const std::pair<QHostAddress, int> &network : proxies)
        if (peer.isInSubnet(network))
            return true;
    return false;
}

// An IPv4 address mapped into IPv6 ("::ffff:10.0.0.1") as IPv4.
QString plain(const QHostAddress &address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

QString clientAddress(std::string_view peer, std::string_view forwardedFor,
                      const QList<std::pair<QHostAddress, int>> &trustedProxies) {
    QHostAddress hop(QString::fromLatin1(peer.data(), qsizetype(peer.size())));
    if (hop.isNull())
        return QString::fromLatin1(peer.data(), qsizetype(peer.size()));
    const QStringList hops =
        QString::fromLatin1(forwardedFor.data(), qsizetype(forwardedFor.size()))
            .split(u',', Qt::SkipEmptyParts);
    for (qsizetype i = hops.size() - 1; i >= 0 && trusted(hop, trustedProxies); --i) {
        const QHostAddress previous(hops.at(i).trimmed());
        if (previous.isNull())
            break;
        hop = previous;
    }
    return plain(hop);
}

} // namespace pla::server
