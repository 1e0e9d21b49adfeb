#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <boost/beast/core/rate_policy.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pla::server {

// What a connection is doing, for picking one to close when the server is
// full: never one whose call runs or whose reply goes.
enum class Phase { Handshake, Idle, ReadingHeader, ReadingBody, Working, Writing, Closing };

// Counts the bytes a connection receives into its TrackedConnection, as
// they arrive: a Boost.Beast rate policy for its TCP stream that limits
// nothing, so that a client trickling its request is seen while the read
// is still under way.
class ReceivedBytes {
public:
    explicit ReceivedBytes(std::atomic<std::uint64_t> &total)
        : m_total(&total) {}

private:
    friend class boost::beast::rate_policy_access;
    static std::size_t available_read_bytes() { return std::size_t(-1); }
    static std::size_t available_write_bytes() { return std::size_t(-1); }
    void transfer_read_bytes(std::size_t n) { m_total->fetch_add(n, std::memory_order_relaxed); }
    static void transfer_write_bytes(std::size_t) {}
    static void on_timer() {}

    std::atomic<std::uint64_t> *m_total;
};

// One open connection as the table sees it: its client's address, its
// phase, and how much it has sent since its current request began (since
// it connected, for the first).
class TrackedConnection : public std::enable_shared_from_this<TrackedConnection> {
public:
    using Clock = std::chrono::steady_clock;

    explicit TrackedConnection(std::string address)
        : m_address(std::move(address)) {}
    virtual ~TrackedConnection() = default;
    TrackedConnection(const TrackedConnection &) = delete;
    TrackedConnection &operator=(const TrackedConnection &) = delete;

    const std::string &address() const { return m_address; }
    Phase phase() const { return m_phase; }
    // Bytes per second since the current request began; one byte more than
    // received, so that a client that has just connected counts as fast.
    double sendingRate(Clock::time_point now) const;
    // Bytes that had come before the connection was accepted (a hello
    // sent at once): they count as sent until the stream reads them.
    void creditWaitingBytes(std::uint64_t bytes) { m_waitingAtAccept = bytes; }

protected:
    void setPhase(Phase phase) { m_phase = phase; }
    // A new request begins: what came before counts no more.
    void startRequestWindow();

    // For the connection's stream.
    ReceivedBytes receivedCounter() { return ReceivedBytes(m_received); }

private:
    friend class ConnectionTable;
    std::string m_address;
    std::atomic<Phase> m_phase{Phase::Idle};
    std::atomic<Clock::rep> m_windowStart{Clock::now().time_since_epoch().count()};
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_windowBase{0};
    std::atomic<std::uint64_t> m_waitingAtAccept{0};
    bool m_counted = false; // guarded by the table's mutex
};

struct ConnectionCaps {
    int total = 0;      // open connections in all
    int perAddress = 0; // from one client address
    // Networks whose addresses are proxies in front of the server: many
    // clients each, so only the total holds for them.
    QList<std::pair<QHostAddress, int>> trustedProxies;
};

// The caps on open connections, in all and per client address (the
// addresses of trusted proxies exempt), as one design for direct clients
// and clients behind a load balancer. At a cap a newcomer takes the place
// of the connection, of its own address first, that has sent the least
// in the most time (closing ones first, then idle and slow ones, whatever
// their age); with every candidate busy on a call, the newcomer is refused.
class ConnectionTable {
public:
    explicit ConnectionTable(ConnectionCaps caps);

    // The caps this machine can hold when none are set: from the number of
    // open files the process may have.
    static int defaultTotal();
    static int defaultPerAddress(int total);

    const ConnectionCaps &caps() const { return m_caps; }

    // Registers a new connection. True if it is admitted, with the
    // connections to close to make room for it in victims; false if it is
    // to be refused (it stays registered until forgotten).
    bool admit(TrackedConnection &connection,
               std::vector<std::shared_ptr<TrackedConnection>> *victims);
    // Unregisters one; true if it was the last.
    bool forget(TrackedConnection &connection);
    std::vector<std::shared_ptr<TrackedConnection>> open() const;

private:
    bool trusted(const std::string &address) const;
    // Under m_mutex: the connection to close to make room, or null.
    TrackedConnection *pickVictim(const std::string *address) const;
    void release(TrackedConnection &connection);

    ConnectionCaps m_caps;
    mutable std::mutex m_mutex;
    std::unordered_set<TrackedConnection *> m_connections;
    std::map<std::string, int> m_perAddress;
    int m_counted = 0;
};

} // namespace pla::server
