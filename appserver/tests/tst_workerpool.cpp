// The database workers' hand-out order: ordinary calls go first, and an
// import still gets a worker while a steady stream of them keeps coming.
#include "serverfixture.h"

#include <workerpool.h>

#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace Qt::StringLiterals;
using namespace pla;
using namespace pla::server;

class WorkerPoolTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two workers, one of which may import. A stream of ordinary jobs keeps
    // the queue full (each one done posts another) until kTotal have run;
    // an import posted into it must run before the stream ends, after at
    // most a bounded number of ordinary jobs handed out ahead of it.
    void importRunsWhileOrdinaryCallsKeepComing() {
        test::TestDatabase database(u"sqlite"_s);
        DatabaseWorkers workers(database.target(), 2);
        QCOMPARE(workers.maxHeavyRunning(), 1);

        constexpr int kTotal = 4000;
        constexpr int kInFlight = 64;
        std::atomic<int> posted{0};
        std::atomic<int> done{0};
        std::promise<void> streamEnded;
        std::function<void(CallContext &)> ordinary = [&](CallContext &) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            const int finished = done.fetch_add(1) + 1;
            if (posted.fetch_add(1) < kTotal)
                workers.post(ordinary);
            if (finished == kTotal + kInFlight)
                streamEnded.set_value();
        };
        for (int i = 0; i < kInFlight; ++i)
            workers.post(ordinary);
        while (done.load() < kInFlight) // the stream under way
            std::this_thread::yield();

        const int doneWhenPosted = done.load();
        std::promise<int> heavyRan;
        workers.post([&](CallContext &) { heavyRan.set_value(done.load()); },
                     DatabaseWorkers::Work::Heavy);
        const int doneWhenHeavyRan = heavyRan.get_future().get();
        streamEnded.get_future().wait();

        // Before the import could jump the queue it waited for the whole
        // stream: done was kTotal + kInFlight when it ran.
        QVERIFY2(doneWhenHeavyRan < kTotal,
                 qPrintable(u"the import ran after %1 ordinary jobs"_s.arg(doneWhenHeavyRan)));
        QVERIFY2(doneWhenHeavyRan - doneWhenPosted <= DatabaseWorkers::kOrdinaryBeforeHeavy + 2,
                 qPrintable(u"%1 ordinary jobs ran between the import's post and its start"_s.arg(
                     doneWhenHeavyRan - doneWhenPosted)));
    }
};

QTEST_GUILESS_MAIN(WorkerPoolTest)
#include "tst_workerpool.moc"
