#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads for the per-file work of a walk (copies, attribute writes, listings), so that a
// disk with many small files is kept busy. The queue is bounded: Post waits while it is full, so
// memory does not grow with the number of files. Tasks must not throw.
namespace tb {

class WorkPool {
  public:
    explicit WorkPool(unsigned threads);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    void Post(std::function<void()> task);
    // Returns once every task posted so far has run.
    void Wait();

  private:
    void Work();

    const unsigned threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> workers_;
    unsigned busy_ = 0;
    bool stopping_ = false;
};

}  // namespace tb
