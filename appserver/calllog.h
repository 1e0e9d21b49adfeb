#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pla::server {

// One line per call, to stderr unless a test installs its own sink:
//   2026-12-03 10:11:12.345 Pla00121.rdmImpTP.GetCardOrigem 0.84 ms ok
// Failure details (SQL, driver texts) go here and nowhere else.
//
// A call only queues its line (the time it ended and the texts); a writer
// thread formats and writes the lines in batches, so no call waits on the
// disk. A line of a quiet server is written at once; the lines that come
// within `delay` of the last write wait for the rest of it (or for
// kBatchLines of them), and only the first line of a batch wakes the
// writer, so that a busy server writes a batch per delay instead of a line
// per call. Notes (the start-up lines scripts wait for, the stop) and
// flush() are written at once, with the lines queued before them. The queue is
// bounded: when the writer falls behind, lines are dropped and counted, and
// the count is written once it catches up. Destroying the log writes
// everything queued.
class CallLog {
public:
    // calls: every call; errors: refusals and failures only; off: no call
    // lines. Notes (start, stop, dropped lines) are written at every level.
    enum class Level { Calls, Errors, Off };
    static constexpr int kQueueLimit = 10000;
    static constexpr int kBatchLines = 1024;
    static constexpr std::chrono::milliseconds kDelay{10};

    using Sink = std::function<void(const QString &line)>;
    CallLog();
    explicit CallLog(Sink sink, std::chrono::milliseconds delay = kDelay);
    ~CallLog(); // writes what is queued
    CallLog(const CallLog &) = delete;
    CallLog &operator=(const CallLog &) = delete;

    // "calls", "errors" or "off".
    static std::optional<Level> levelNamed(const QString &name);
    void setLevel(Level level) { m_level = level; }
    Level level() const { return m_level; }

    void call(const QString &method, double milliseconds, const QString &outcome);
    void note(const QString &text);
    // Returns once every line queued before the call has reached the sink.
    void flush();
    // Lines lost to a full queue since the start.
    quint64 dropped() const { return m_dropped; }

private:
    struct Entry {
        std::chrono::system_clock::time_point time;
        QString method; // empty for a note
        double milliseconds = 0;
        QString text; // a call's outcome, or the note
    };
    void queue(Entry entry, bool urgent);
    void writeLoop();

    Sink m_sink;
    std::chrono::milliseconds m_delay;
    std::atomic<Level> m_level{Level::Calls};
    std::atomic<quint64> m_dropped{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::vector<Entry> m_queue;
    quint64 m_queued = 0;     // entries ever queued
    quint64 m_done = 0;       // entries ever handed to the sink (or dropped)
    quint64 m_unreported = 0; // dropped, not yet written as a note
    bool m_stopping = false;
    bool m_urgent = false;     // a note or a flush waits: write without delay
    bool m_writerIdle = false; // the writer waits for a first line
    std::thread m_writer;
};

} // namespace pla::server
