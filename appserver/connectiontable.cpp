#include "connectiontable.h"

#include <sys/resource.h>

#include <algorithm>

namespace pla::server {

double TrackedConnection::sendingRate(Clock::time_point now) const {
    const Clock::time_point start{Clock::duration(m_windowStart.load())};
    const double seconds = std::max(1e-6, std::chrono::duration<double>(now - start).count());
    const std::uint64_t sent =
        std::max(m_received.load() - m_windowBase.load(), m_waitingAtAccept.load());
    return double(sent + 1) / seconds;
}

void TrackedConnection::startRequestWindow() {
    m_windowBase = m_received.load();
    if (m_windowBase > 0) // the bytes waiting at the accept have been read
        m_waitingAtAccept = 0;
    m_windowStart = Clock::now().time_since_epoch().count();
}

ConnectionTable::ConnectionTable(ConnectionCaps caps)
    : m_caps(std::move(caps)) {
    if (m_caps.total <= 0)
        m_caps.total = defaultTotal();
    if (m_caps.perAddress <= 0)
        m_caps.perAddress = defaultPerAddress(m_caps.total);
}

int ConnectionTable::defaultTotal() {
    // Each connection is a descriptor; a refused newcomer takes one for a
    // moment too, and the database, the log and the listener need some.
    rlimit files{};
    const rlim_t soft = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    const std::int64_t usable = (std::int64_t(std::min<rlim_t>(soft, 1 << 20)) - 128) / 2;
    return int(std::clamp<std::int64_t>(usable, 64, 4096));
}

int ConnectionTable::defaultPerAddress(int total) {
    return std::max(1, total / 2);
}

bool ConnectionTable::trusted(const std::string &address) const {
    if (m_caps.trustedProxies.isEmpty())
        return false;
    const QHostAddress peer(QString::fromStdString(address));
    return std::any_of(m_caps.trustedProxies.begin(), m_caps.trustedProxies.end(),
                       [&](const auto &network) { return peer.isInSubnet(network); });
}

TrackedConnection *ConnectionTable::pickVictim(const std::string *address) const {
    const auto now = TrackedConnection::Clock::now();
    TrackedConnection *best = nullptr;
    bool bestClosing = false;
    double bestRate = 0;
    for (TrackedConnection *connection : m_connections) {
        if (!connection->m_counted || (address && connection->address() != *address))
            continue;
        const Phase phase = connection->phase();
        if (phase == Phase::Working || phase == Phase::Writing)
            continue;
        const bool closing = phase == Phase::Closing;
        const double rate = connection->sendingRate(now);
        if (!best || (closing && !bestClosing) || (closing == bestClosing && rate < bestRate)) {
            best = connection;
            bestClosing = closing;
            bestRate = rate;
        }
    }
    return best;
}

void ConnectionTable::release(TrackedConnection &connection) {
    if (!connection.m_counted)
        return;
    connection.m_counted = false;
    --m_counted;
    if (--m_perAddress[connection.address()] <= 0)
        m_perAddress.erase(connection.address());
}

bool ConnectionTable::admit(TrackedConnection &connection,
                            std::vector<std::shared_ptr<TrackedConnection>> *victims) {
    const std::string &address = connection.address();
    std::lock_guard lock(m_mutex);
    auto makeRoom = [&](const std::string *from) {
        TrackedConnection *victim = pickVictim(from);
        if (!victim)
            return false;
        release(*victim);
        if (auto alive = victim->weak_from_this().lock())
            victims->push_back(std::move(alive));
        return true;
    };
    bool admitted = true;
    if (m_counted >= m_caps.total)
        admitted = makeRoom(&address) || makeRoom(nullptr);
    if (admitted && !trusted(address) && m_perAddress[address] >= m_caps.perAddress)
        admitted = makeRoom(&address);
    m_connections.insert(&connection);
    if (admitted) {
        connection.m_counted = true;
        ++m_counted;
        ++m_perAddress[address];
    } else if (m_perAddress[address] == 0) {
        m_perAddress.erase(address);
    }
    return admitted;
}

bool ConnectionTable::forget(TrackedConnection &connection) {
    std::lock_guard lock(m_mutex);
    release(connection);
    m_connections.erase(&connection);
    return m_connections.empty();
}

std::vector<std::shared_ptr<TrackedConnection>> ConnectionTable::open() const {
    std::vector<std::shared_ptr<TrackedConnection>> alive;
    std::lock_guard lock(m_mutex);
    for (TrackedConnection *connection : m_connections)
        if (auto held = connection->weak_from_this().lock())
            alive.push_back(std::move(held));
    return alive;
}

} // namespace pla::server
