#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace pla::server {

// The bytes that requests in flight may hold at once: their bodies, what
// the server builds from them while it serves them, and their replies until
// they are sent. A request takes its share before its body is read and
// waits (its bytes stay in the client's socket) while the budget is spent;
// a reply, already made, is charged whatever is left.
class MemoryBudget {
public:
    explicit MemoryBudget(std::int64_t limit)
        : m_limit(std::max<std::int64_t>(limit, 1)) {}

    std::int64_t limit() const { return m_limit; }

    // Takes bytes if they fit (a share larger than the whole budget fits
    // when nothing else is taken); false otherwise.
    bool tryTake(std::int64_t bytes) {
        bytes = std::min(bytes, m_limit);
        std::int64_t used = m_used.load();
        do {
            if (used + bytes > m_limit)
                return false;
        } while (!m_used.compare_exchange_weak(used, used + bytes));
        return true;
    }
    // Charges bytes already spent, over the limit if need be.
    void force(std::int64_t bytes) { m_used += bytes; }
    void give(std::int64_t bytes) { m_used -= bytes; }

private:
    const std::int64_t m_limit;
    std::atomic<std::int64_t> m_used{0};
};

} // namespace pla::server
