#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kestrawind::platform::runtime {

// The pool that command tasks run on. `spawn` never waits. A task may block for minutes
// (a terminal command, a long tree walk): when no worker is idle the pool starts another, up to
// `max_workers`, so blocked tasks never keep the others from being served. Workers beyond
// `min_workers` retire after `idle_timeout` without work.
//
// Thread-safe. The shared pool lives for the whole process.
class TaskPool {
  public:
    struct Options {
        std::size_t min_workers;
        std::size_t max_workers;
        std::chrono::milliseconds idle_timeout;
    };

    static Options default_options();

    explicit TaskPool(Options options = default_options());
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Lets queued tasks finish, then joins every worker.
    ~TaskPool();

    void spawn(std::move_only_function<void()> task);

    std::size_t worker_count() const;

  private:
    void start_worker_locked();
    void work();

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable all_gone_;
    std::deque<std::move_only_function<void()>> queue_;
    std::size_t workers_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// The process-wide pool of command tasks.
TaskPool& shared();

}  // namespace kestrawind::platform::runtime
