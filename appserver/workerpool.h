#pragma once

#include "remoteobject.h"

#include <db/database.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pla::server {

// The database side of the server: a fixed number of threads, each with
// its own connection, that run calls handed over by the HTTP threads. The
// pool size bounds the database connections whatever the number of
// clients. The HTTP side hands calls over with post() and carries on with
// other connections while they run.
class DatabaseWorkers {
public:
    DatabaseWorkers(db::DatabaseTarget target, int count);
    ~DatabaseWorkers();
    DatabaseWorkers(const DatabaseWorkers &) = delete;
    DatabaseWorkers &operator=(const DatabaseWorkers &) = delete;

    int count() const { return int(m_threads.size()); }

    // Runs task on the next free worker and waits for its result; the
    // task's exception is rethrown here. After shutdown() it raises
    // pla::Exception at once.
    template <typename Task> auto run(Task &&task) -> std::invoke_result_t<Task, CallContext &> {
        using Result = std::invoke_result_t<Task, CallContext &>;
        auto promise = std::make_shared<std::promise<Result>>();
        std::future<Result> future = promise->get_future();
        enqueue([promise, &task](CallContext &context) {
            try {
                if constexpr (std::is_void_v<Result>) {
                    task(context);
                    promise->set_value();
                } else {
                    promise->set_value(task(context));
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future.get();
    }

    // Heavy work (a request that may import) runs on at most
    // maxHeavyRunning() workers at once; the others stay free for ordinary
    // calls, which go first, so these never queue behind imports. Heavy
    // work waits for at most kOrdinaryBeforeHeavy ordinary calls handed
    // out before it, so a steady stream of them cannot hold it off.
    enum class Work { Ordinary, Heavy };
    static constexpr int kOrdinaryBeforeHeavy = 32;
    int maxHeavyRunning() const { return m_maxHeavy; }

    // Queues job for the next free worker and returns at once; the job
    // reports its own result. After shutdown() it raises pla::Exception.
    void post(std::function<void(CallContext &)> job, Work work = Work::Ordinary) {
        enqueue(std::move(job), work);
    }

    // Finishes the queued tasks, then stops the threads and closes their
    // connections.
    void shutdown();

private:
    class Worker;
    // Where an idle worker waits to be handed work: first awake for a
    // moment (kSpinTime), watching `called`, then asleep on `wake`.
    struct Parking {
        std::condition_variable wake;
        std::atomic<bool> called{false};
    };
    // A worker that runs out of work stays awake this long before it
    // sleeps, at most kMaxSpinning of them at once. Under a steady stream
    // of calls (one client's next call comes some tens of microseconds
    // after its reply) the next call then finds a worker awake, and the
    // thread handing it over does not have to wake one in the kernel: that
    // wake-up was the largest single cost of a short call.
    static constexpr auto kSpinTime = std::chrono::microseconds(100);
    static constexpr std::size_t kMaxSpinning = 2;
    void enqueue(std::function<void(CallContext &)> job, Work work = Work::Ordinary);
    void serve(Worker &worker, Parking &parking);

    db::DatabaseTarget m_target;
    std::vector<std::thread> m_threads;
    std::vector<std::unique_ptr<Parking>> m_parkings;
    std::deque<std::function<void(CallContext &)>> m_jobs;
    std::deque<std::function<void(CallContext &)>> m_heavyJobs;
    int m_maxHeavy = 1;
    int m_heavyRunning = 0;
    int m_ordinarySinceHeavy = 0; // ordinary jobs handed out since the last heavy one
    // Idle workers, the one that went idle last at the back: it is called
    // first, while its caches are still warm, so a few calls at a time keep
    // to a few threads instead of waking each in turn.
    std::vector<Parking *> m_idle;
    // Workers awake for a moment before they sleep; called before the
    // sleeping ones.
    std::vector<Parking *> m_spinning;
    std::mutex m_mutex;
    std::mutex m_closing; // the workers close their connections one by one
    bool m_stopping = false;
};

} // namespace pla::server
