// The call log: lines keep their form, calls never wait for the writer,
// what a full queue drops is counted and reported, and the level filters.
#include <calllog.h>

#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using pla::server::CallLog;

namespace {

// Collects the lines; can be held shut to stand for a slow disk.
struct Collector {
    std::mutex mutex;
    QStringList lines;
    std::shared_future<void> open = std::async(std::launch::deferred, [] {}).share();
    std::atomic<int> entered{0}; // lines the writer has begun to write

    CallLog::Sink sink() {
        return [this](const QString &line) {
            ++entered;
            open.wait();
            std::lock_guard lock(mutex);
            lines << line;
        };
    }
};

} // namespace

class CallLogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lineHasTimeMethodDurationAndOutcome() {
        Collector collector;
        CallLog log(collector.sink());
        log.call(u"Pla00121.rdmImpTP.GetQtdeDias"_s, 1.5, u"ok"_s);
        log.call(u"Pla00121.rdmImpTP.Nope\nforged"_s, 0, u"refused -32601: method not found"_s);
        log.flush();
        QCOMPARE(collector.lines.size(), 2);
        static const QRegularExpression stamp(
            u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "_s);
        QVERIFY2(stamp.match(collector.lines[0]).hasMatch(), qPrintable(collector.lines[0]));
        QVERIFY(collector.lines[0].endsWith(u" Pla00121.rdmImpTP.GetQtdeDias 1.50 ms ok"_s));
        QVERIFY(collector.lines[1].endsWith(
            u" Pla00121.rdmImpTP.Nope\\nforged 0.00 ms refused -32601: method not found"_s));
    }

    // A writer stuck on its output holds no call: the lines beyond the
    // queue are dropped, counted, and the count is written once it moves.
    void callsNeverWaitForTheWriter() {
        Collector collector;
        std::promise<void> release;
        collector.open = release.get_future().share();
        CallLog log(collector.sink());
        const int calls = CallLog::kQueueLimit * 2;
        // The writer is held on the first line before the rest come, so
        // that it cannot take a batch while the caller still queues.
        log.call(u"M"_s, 0.1, u"ok"_s);
        QTRY_COMPARE(collector.entered.load(), 1);
        std::promise<void> finished;
        std::thread caller([&] {
            for (int i = 1; i < calls; ++i)
                log.call(u"M"_s, 0.1, u"ok"_s);
            finished.set_value();
        });
        const bool inTime =
            finished.get_future().wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        release.set_value();
        caller.join();
        QVERIFY2(inTime, "calls waited for the log writer");
        log.flush();
        QVERIFY(log.dropped() > 0);
        // The drops are reported once the writer moves again, after the
        // lines queued before them, and the notes count every line dropped.
        static const QRegularExpression note(u"call log: (\\d+) line\\(s\\) dropped"_s);
        quint64 reported = 0;
        qsizetype notes = 0;
        for (const QString &line : std::as_const(collector.lines)) {
            const QRegularExpressionMatch match = note.match(line);
            if (match.hasMatch()) {
                reported += match.captured(1).toULongLong();
                ++notes;
            }
        }
        QVERIFY(note.match(collector.lines.last()).hasMatch());
        QCOMPARE(reported, log.dropped());
        QCOMPARE(quint64(collector.lines.size() - notes) + log.dropped(), quint64(calls));
    }

    // A quiet log writes a line at once; the lines just after a write
    // wait for the delay (an hour here) unless a note (the start-up lines
    // scripts wait for), a full batch or the end of the log (the server's
    // stop on SIGTERM) comes, which carry every line queued before them.
    void waitsOnlyAfterAWriteAndNotForNotesBatchesOrTheEnd_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("lines");
        QTest::newRow("note") << u"note"_s << 3 << 1 + 3 + 1;
        QTest::newRow("full batch") << u"none"_s << CallLog::kBatchLines << 1 + CallLog::kBatchLines;
        QTest::newRow("end of the log") << u"destroy"_s << 3 << 1 + 3;
    }
    void waitsOnlyAfterAWriteAndNotForNotesBatchesOrTheEnd() {
        QFETCH(QString, trigger);
        QFETCH(int, calls);
        QFETCH(int, lines);
        Collector collector;
        const auto written = [&collector] {
            std::lock_guard lock(collector.mutex);
            return collector.lines.size();
        };
        auto log = std::make_unique<CallLog>(collector.sink(), std::chrono::hours(1));
        log->call(u"First"_s, 0.1, u"ok"_s);
        QTRY_COMPARE(written(), qsizetype(1));
        for (int i = 0; i < calls; ++i)
            log->call(u"M"_s, 0.1, u"ok"_s);
        if (trigger == u"note"_s)
            log->note(u"pla-appserver listening on 127.0.0.1:8121"_s);
        else if (trigger == u"destroy"_s)
            log.reset();
        QTRY_COMPARE(written(), qsizetype(lines));
        if (trigger == u"note"_s)
            QVERIFY(collector.lines.last().endsWith(u"listening on 127.0.0.1:8121"_s));
    }

    void levelChoosesTheLines_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("calls") << u"calls"_s << QStringList{u"ok"_s, u"refused"_s, u"note"_s};
        QTest::newRow("errors") << u"errors"_s << QStringList{u"refused"_s, u"note"_s};
        QTest::newRow("off") << u"off"_s << QStringList{u"note"_s};
    }
    void levelChoosesTheLines() {
        QFETCH(QString, level);
        QFETCH(QStringList, written);
        Collector collector;
        CallLog log(collector.sink());
        const std::optional<CallLog::Level> chosen = CallLog::levelNamed(level);
        QVERIFY(chosen);
        log.setLevel(*chosen);
        log.call(u"M"_s, 1, u"ok"_s);
        log.call(u"M"_s, 1, u"refused -32001: regra"_s);
        log.note(u"note"_s);
        log.flush();
        QStringList kinds;
        for (const QString &line : collector.lines)
            kinds << (line.endsWith(u"note"_s) ? u"note"_s : line.section(u' ', 5, 5));
        QCOMPARE(kinds, written);
    }
};

QTEST_GUILESS_MAIN(CallLogTest)
#include "tst_calllog.moc"
