#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pla::server {

class MemoryBudget;

// The reply body of one request, written by the dispatcher straight into
// the string that the HTTP response then sends (moved, never copied).
// With a memory budget its bytes are charged as they are written, call by
// call, and before each further call of a batch it waits for room for
// about as much as the largest call so far took. The waits of one reply
// share one deadline; once it has passed, no more room is asked for and
// the calls left are answered without being run.
class ReplyText {
public:
    // Charged nowhere, never waits.
    ReplyText() = default;
    // maxBytes: the most the text may hold before a further call (also
    // the overdraft it may take, see MemoryBudget::waitToTake).
    ReplyText(MemoryBudget &budget, std::chrono::milliseconds maxWait, std::int64_t maxBytes);
    // Gives back what is still charged (an answer never handed over).
    ~ReplyText();
    ReplyText(const ReplyText &) = delete;
    ReplyText &operator=(const ReplyText &) = delete;

    std::string &text() { return m_text; }

    // Before a call of a batch other than the first: whether it may run.
    enum class Room { Given, BudgetSpent, ReplyTooLarge };
    Room roomForNextCall();
    std::int64_t maxBytes() const { return m_maxBytes; }
    // Charges what was written since the last time: the room taken for
    // the call made good to what it wrote.
    void settle();
    // After the first call of a batch of `calls`: room in the string for
    // all of them if they are alike, so that it need not grow by copies.
    void reserveFor(std::size_t calls);
    // The bytes charged for the text, which whoever sends it now holds and
    // gives back once it is sent.
    std::int64_t handOverCharge();

private:
    MemoryBudget *m_budget = nullptr;
    std::chrono::milliseconds m_maxWait{0};
    std::chrono::steady_clock::time_point m_deadline{};
    bool m_waited = false;
    std::int64_t m_maxBytes = 0;  // 0: no bound
    Room m_refused = Room::Given; // once refused, the calls left are too
    std::string m_text;
    std::int64_t m_charged = 0; // of the budget: the text so far and the room taken
    std::int64_t m_settled = 0; // the text's size at the last settle()
    std::int64_t m_largestCall = 0;
};

} // namespace pla::server
