/*
 * Runs posted tasks on worker threads that share one mutex, one condition variable and a deque
 * capped at kQueueLimit; every change to the queue or the busy count wakes all waiters, and each
 * waiter re-checks its own condition.
 */
#include "entries/WorkPool.h"

namespace tb {

namespace {
constexpr size_t kQueueLimit = 256;
}

// Zero becomes one, since with no worker the tasks would never run and Wait would block forever.
WorkPool::WorkPool(unsigned threads) : threads_(threads == 0 ? 1 : threads) {}

WorkPool::~WorkPool() {
    {
        std::unique_lock lock(mutex_);
        // Queued tasks are drained before the workers are told to stop, so none is dropped.
        changed_.wait(lock, [this] { return tasks_.empty() && busy_ == 0; });
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) {
        t.join();
    }
}

void WorkPool::Post(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    // Threads start with the first task: a walk that has nothing to do starts none.
    if (workers_.empty()) {
        for (unsigned i = 0; i < threads_; ++i) {
            workers_.emplace_back([this] { Work(); });
        }
    }
    changed_.wait(lock, [this] { return tasks_.size() < kQueueLimit; });
    tasks_.push_back(std::move(task));
    changed_.notify_all();
}

void WorkPool::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tasks_.empty() && busy_ == 0; });
}

void WorkPool::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
        // Empty here means stopping_ is set: a worker leaves only once nothing is queued.
        if (tasks_.empty()) {
            return;
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        ++busy_;
        changed_.notify_all();
        lock.unlock();
        task();
        lock.lock();
        --busy_;
        changed_.notify_all();
    }
}

}  // namespace tb
