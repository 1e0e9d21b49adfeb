#include "workerpool.h"

#include <db/direct/connection.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pla::server {

// One worker's view of the database: its connection, opened when the
// thread starts (so the first calls find it ready) or, after a failure,
// on the next call that needs it.
class DatabaseWorkers::Worker : public CallContext {
public:
    explicit Worker(const db::DatabaseTarget &target)
        : m_target(target) {}

    void warmUp() {
        try {
            open();
        } catch (const pla::Exception &) {
            // The first call reports it.
        }
    }

    db::direct::Connection &database() override {
        if (m_connection && m_suspect) {
            m_suspect = false;
            if (!m_connection->isUsable() || !m_connection->ping())
                m_connection.reset();
        }
        if (!m_connection || !m_connection->isUsable())
            open();
        return *m_connection;
    }

    void databaseFailed() override { m_suspect = true; }

    void close() { m_connection.reset(); }

private:
    void open() {
        m_connection.reset();
        m_connection = db::direct::open(m_target, db::direct::Connection::OpenMode::ExistingOnly);
    }

    const db::DatabaseTarget &m_target;
    std::unique_ptr<db::direct::Connection> m_connection;
    bool m_suspect = false;
};

DatabaseWorkers::DatabaseWorkers(db::DatabaseTarget target, int count)
    : m_target(std::move(target))
    // A quarter of the workers (one at least) never import, when there are
    // two or more.
    , m_maxHeavy(std::max(1, count - std::max(1, count / 4))) {
    m_threads.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        m_parkings.push_back(std::make_unique<Parking>());
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this, parking = m_parkings[size_t(i)].get()] {
            Worker worker(m_target);
            worker.warmUp();
            serve(worker, *parking);
            // One at a time: SQLite checkpoints its log and removes the
            // -wal and -shm files when the last connection closes, and
            // only if no other one is closing at that moment.
            std::lock_guard closing(m_closing);
            worker.close();
        });
}

void DatabaseWorkers::serve(Worker &worker, Parking &parking) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Ordinary calls go first, but a waiting import is taken after
        // kOrdinaryBeforeHeavy of them even while more keep coming: a
        // server kept busy with reads still imports.
        const bool heavyRunnable = !m_heavyJobs.empty() && m_heavyRunning < m_maxHeavy;
        const bool heavyDue = heavyRunnable && m_ordinarySinceHeavy >= kOrdinaryBeforeHeavy;
        const bool ordinary = !m_jobs.empty() && !heavyDue;
        if (ordinary || heavyRunnable) {
            m_ordinarySinceHeavy = ordinary ? m_ordinarySinceHeavy + 1 : 0;
            std::deque<std::function<void(CallContext &)>> &queue = ordinary ? m_jobs : m_heavyJobs;
            std::function<void(CallContext &)> job = std::move(queue.front());
            queue.pop_front();
            if (!ordinary)
                ++m_heavyRunning;
            lock.unlock();
            job(worker);
            job = nullptr; // what the job holds goes before the next wait
            lock.lock();
            if (!ordinary)
                --m_heavyRunning;
            continue;
        }
        if (m_stopping)
            return;
        parking.called = false;
        if (m_spinning.size() < kMaxSpinning) {
            // Awake for a moment first; enqueue() hands work to this
            // worker by setting `called`, and the loop above then takes it
            // (or finds it taken by a worker that finished first). The
            // wait yields the core at every turn, so that on a busy machine
            // it takes no time from threads that have work.
            m_spinning.push_back(&parking);
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + kSpinTime;
            while (!parking.called.load(std::memory_order_acquire) &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            lock.lock();
            if (!parking.called)
                std::erase(m_spinning, &parking);
            if (parking.called || m_stopping)
                continue;
        }
        m_idle.push_back(&parking);
        parking.wake.wait(lock, [&] { return parking.called || m_stopping; });
        if (!parking.called) // stopping: no longer waiting to be called
            std::erase(m_idle, &parking);
    }
}

DatabaseWorkers::~DatabaseWorkers() {
    shutdown();
}

void DatabaseWorkers::enqueue(std::function<void(CallContext &)> job, Work work) {
    Parking *called = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            throw pla::Exception(u"O servidor está encerrando."_s);
        (work == Work::Heavy ? m_heavyJobs : m_jobs).push_back(std::move(job));
        // Heavy work beyond its share waits for a worker that ends one.
        const bool runnable = work == Work::Ordinary || m_heavyRunning < m_maxHeavy;
        if (runnable && !m_spinning.empty()) {
            // Awake already: seeing `called` is enough.
            m_spinning.back()->called.store(true, std::memory_order_release);
            m_spinning.pop_back();
        } else if (runnable && !m_idle.empty()) {
            called = m_idle.back();
            m_idle.pop_back();
            called->called = true;
        }
    }
    if (called)
        called->wake.notify_one();
}

void DatabaseWorkers::shutdown() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && m_threads.empty())
            return;
        m_stopping = true;
        for (const std::unique_ptr<Parking> &parking : m_parkings)
            parking->wake.notify_all();
    }
    for (std::thread &thread : m_threads)
        if (thread.joinable())
            thread.join();
    m_threads.clear();
}

} // namespace pla::server
