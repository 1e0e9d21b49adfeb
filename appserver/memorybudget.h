#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pla::server {

// The bytes that requests in flight may hold at once: their bodies, what
// the server builds from them while it serves them, and their replies until
// they are sent. A request takes its share before its body is read and
// waits (its bytes stay in the client's socket) while the budget is spent;
// a batch's reply is charged call by call as it is built, and a batch
// waits for room before each further call (see ReplyText).
class MemoryBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit MemoryBudget(std::int64_t limit)
        : m_limit(std::max<std::int64_t>(limit, 1)) {}

    std::int64_t limit() const { return m_limit; }
    // Takes bytes if they fit under ceiling (the limit unless told; a share
    // larger than the whole budget fits when nothing else is taken); false
    // otherwise.
    bool tryTake(std::int64_t bytes) { return tryTake(bytes, m_limit); }
    // Charges bytes already spent, over the limit if need be.
    void force(std::int64_t bytes) { m_used += bytes; }
    void give(std::int64_t bytes) {
        m_used -= bytes;
        if (m_waiting.load() > 0) {
            std::lock_guard lock(m_mutex);
            m_freed.notify_all();
        }
    }

    // For a reply being built: takes bytes once they fit, waiting for
    // others to give back until deadline; false if they never fit. Replies
    // that wait could hold the budget between them and wait on each other
    // to the end: the first that has to wait takes the overdraft (one
    // reply at a time) and may go past the limit by `overdraft`, which is
    // at least the largest reply, so that it ends; it gives the overdraft
    // back with releaseOverdraft().
    bool waitToTake(std::int64_t bytes, Clock::time_point deadline, const void *reply,
                    std::int64_t overdraft) {
        if (tryTake(bytes, m_limit))
            return true;
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        const void *none = nullptr;
        m_overdraftHolder.compare_exchange_strong(none, reply);
        bool taken = false;
        for (;;) {
            const bool holder = m_overdraftHolder.load() == reply;
            if ((taken = tryTake(bytes, holder ? m_limit + overdraft : m_limit)))
                break;
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                break;
            // Woken when bytes are given back; looks again now and then
            // in any case, for the overdraft freed by another reply.
            m_freed.wait_until(lock, std::min(deadline, now + kLookAgain));
            none = nullptr;
            m_overdraftHolder.compare_exchange_strong(none, reply);
        }
        --m_waiting;
        return taken;
    }
    void releaseOverdraft(const void *reply) {
        const void *held = reply;
        if (m_overdraftHolder.compare_exchange_strong(held, nullptr)) {
            std::lock_guard lock(m_mutex);
            m_freed.notify_all();
        }
    }

private:
    static constexpr auto kLookAgain = std::chrono::milliseconds(20);

    bool tryTake(std::int64_t bytes, std::int64_t ceiling) {
        bytes = std::min(bytes, m_limit);
        std::int64_t used = m_used.load();
        do {
            if (used + bytes > ceiling)
                return false;
        } while (!m_used.compare_exchange_weak(used, used + bytes));
        return true;
    }

    const std::int64_t m_limit;
    std::atomic<std::int64_t> m_used{0};
    std::atomic<int> m_waiting{0};
    std::atomic<const void *> m_overdraftHolder{nullptr};
    std::mutex m_mutex;
    std::condition_variable m_freed;
};

} // namespace pla::server
