#include "calllog.h"

#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

// Method names and refused values come from clients: a line break in them
// must not start a line of its own in the log.
QString oneLine(const QString &text) {
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\n')
            line += u"\\n"_s;
        else if (c == u'\r')
            line += u"\\r"_s;
        else if (c.category() == QChar::Other_Control)
            line += u'?';
        else
            line += c;
    }
    return line;
}

// "yyyy-MM-dd HH:mm:ss.zzz" in local time; the date and time part is
// worked out once per second.
class Stamper {
public:
    QString operator()(std::chrono::system_clock::time_point time) {
        using namespace std::chrono;
        const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
        const std::time_t seconds = std::time_t(ms / 1000);
        if (seconds != m_second) {
            std::tm local{};
            localtime_r(&seconds, &local);
            char text[32];
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
            m_prefix = QString::fromLatin1(text);
            m_second = seconds;
        }
        return m_prefix + u'.' + QString::number(ms % 1000).rightJustified(3, u'0');
    }

private:
    std::time_t m_second = -1;
    QString m_prefix;
};

} // namespace

CallLog::CallLog()
    : CallLog(Sink()) {}

CallLog::CallLog(Sink sink, std::chrono::milliseconds delay)
    : m_sink(std::move(sink))
    , m_delay(delay) {
    m_writer = std::thread([this] { writeLoop(); });
}

CallLog::~CallLog() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_writer.join();
}

std::optional<CallLog::Level> CallLog::levelNamed(const QString &name) {
    if (name == u"calls"_s)
        return Level::Calls;
    if (name == u"errors"_s)
        return Level::Errors;
    if (name == u"off"_s)
        return Level::Off;
    return std::nullopt;
}

void CallLog::call(const QString &method, double milliseconds, const QString &outcome) {
    const Level level = m_level;
    if (level == Level::Off || (level == Level::Errors && outcome.startsWith(u"ok"_s)))
        return;
    queue({std::chrono::system_clock::now(), method, milliseconds, outcome}, false);
}

void CallLog::note(const QString &text) {
    queue({std::chrono::system_clock::now(), QString(), 0, text}, true);
}

void CallLog::queue(Entry entry, bool urgent) {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (!urgent && m_queue.size() >= size_t(kQueueLimit)) {
            ++m_dropped;
            ++m_unreported;
            return;
        }
        m_queue.push_back(std::move(entry));
        ++m_queued;
        // The writer is woken by the first line of a batch, by a full batch
        // and by a note; the lines in between only queue.
        m_urgent = m_urgent || urgent;
        wake = urgent || m_writerIdle || m_queue.size() == size_t(kBatchLines);
        if (m_writerIdle)
            m_writerIdle = false;
    }
    if (wake)
        m_wake.notify_one();
}

void CallLog::flush() {
    std::unique_lock lock(m_mutex);
    const quint64 target = m_queued;
    m_urgent = true;
    m_wake.notify_one();
    m_written.wait(lock, [&] { return m_done >= target; });
}

void CallLog::writeLoop() {
    Stamper stamp;
    std::optional<std::chrono::steady_clock::time_point> lastWrite;
    std::vector<Entry> batch;
    QByteArray bytes;
    for (;;) {
        quint64 lost = 0;
        bool last = false;
        {
            std::unique_lock lock(m_mutex);
            m_writerIdle = true;
            m_wake.wait(lock, [this] { return m_stopping || m_urgent || !m_queue.empty(); });
            m_writerIdle = false;
            // Lines that come within m_delay of the last write wait for the
            // rest of it: a quiet server writes each line at once, a busy
            // one a batch per delay.
            if (lastWrite)
                m_wake.wait_until(lock, *lastWrite + m_delay, [this] {
                    return m_stopping || m_urgent || m_queue.size() >= size_t(kBatchLines);
                });
            m_urgent = false;
            batch.swap(m_queue);
            lost = std::exchange(m_unreported, 0);
            last = m_stopping && batch.empty();
        }
        if (lost > 0)
            batch.push_back({std::chrono::system_clock::now(), QString(), 0,
                             u"call log: %1 line(s) dropped, the writer fell behind"_s.arg(lost)});
        for (const Entry &entry : batch) {
            QString line = stamp(entry.time) + u' ';
            if (entry.method.isEmpty())
                line += oneLine(entry.text);
            else
                line += oneLine(entry.method + u' ' + QString::number(entry.milliseconds, 'f', 2) +
                                u" ms "_s + entry.text);
            if (m_sink) {
                m_sink(line);
            } else {
                bytes += line.toUtf8();
                bytes += '\n';
            }
        }
        if (!bytes.isEmpty()) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
            bytes.clear();
        }
        lastWrite = std::chrono::steady_clock::now();
        const quint64 written = quint64(batch.size()) - (lost > 0 ? 1 : 0);
        batch.clear();
        {
            std::lock_guard lock(m_mutex);
            m_done += written;
        }
        m_written.notify_all();
        if (last)
            return;
    }
}

} // namespace pla::server
