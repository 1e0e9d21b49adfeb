#pragma once

#include <QString>
#include <functional>
#include <mutex>

namespace pla::server {

// One line per call, to stderr unless a test installs its own sink:
//   2026-12-03 10:11:12.345 Pla00121.rdmImpTP.GetCardOrigem 0.84 ms ok
// Failure details (SQL, driver texts) go here and nowhere else.
class CallLog {
public:
    using Sink = std::function<void(const QString &line)>;
    CallLog();
    explicit CallLog(Sink sink);

    void call(const QString &method, double milliseconds, const QString &outcome);
    void note(const QString &text);

private:
    void write(const QString &text);

    Sink m_sink;
    std::mutex m_mutex;
};

} // namespace pla::server
