#include "replytext.h"

#include "memorybudget.h"

#include <algorithm>
#include <utility>

namespace pla::server {

namespace {

// The least room asked for a call, whatever the calls before it wrote.
constexpr std::int64_t kLeastCallRoom = 1024;
// A batch's text is never reserved beyond this at once: past it, it
// grows as it comes.
constexpr std::int64_t kMostReserved = 8 * 1024 * 1024;

} // namespace

ReplyText::ReplyText(MemoryBudget &budget, std::chrono::milliseconds maxWait, std::int64_t maxBytes)
    : m_budget(&budget)
    , m_maxWait(maxWait)
    , m_maxBytes(maxBytes) {}

ReplyText::~ReplyText() {
    if (m_budget && m_charged)
        m_budget->give(m_charged);
    if (m_budget && m_waited) // only a reply that waited may hold the overdraft
        m_budget->releaseOverdraft(this);
}

ReplyText::Room ReplyText::roomForNextCall() {
    if (m_refused != Room::Given)
        return m_refused;
    const std::int64_t room = std::max(m_largestCall, kLeastCallRoom);
    if (m_maxBytes > 0 && std::int64_t(m_text.size()) + room > m_maxBytes)
        return m_refused = Room::ReplyTooLarge;
    if (!m_budget)
        return Room::Given;
    if (m_budget->tryTake(room)) {
        m_charged += room;
        return Room::Given;
    }
    if (!m_waited) { // the waits of the whole batch end together
        m_waited = true;
        m_deadline = std::chrono::steady_clock::now() + m_maxWait;
    }
    if (!m_budget->waitToTake(room, m_deadline, this, m_maxBytes))
        return m_refused = Room::BudgetSpent;
    m_charged += room;
    return Room::Given;
}

void ReplyText::settle() {
    const std::int64_t size = std::int64_t(m_text.size());
    m_largestCall = std::max(m_largestCall, size - m_settled);
    m_settled = size;
    if (!m_budget)
        return;
    if (size > m_charged)
        m_budget->force(size - m_charged);
    else
        m_budget->give(m_charged - size);
    m_charged = size;
}

void ReplyText::reserveFor(std::size_t calls) {
    // Some slack: the calls' ids, say, grow longer.
    const std::int64_t whole = m_largestCall * std::int64_t(calls) * 17 / 16 + 64;
    m_text.reserve(std::size_t(std::min(whole, kMostReserved)));
}

std::int64_t ReplyText::handOverCharge() {
    settle();
    if (m_budget && m_waited)
        m_budget->releaseOverdraft(this);
    return std::exchange(m_charged, 0);
}

} // namespace pla::server
