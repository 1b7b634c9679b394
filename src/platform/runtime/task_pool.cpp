#include "platform/runtime/task_pool.hpp"

#include <algorithm>
#include <thread>

namespace kestrawind::platform::runtime {

TaskPool::Options TaskPool::default_options() {
    const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
    return {cores, std::max<std::size_t>(256, cores * 16), std::chrono::seconds(10)};
}

TaskPool::TaskPool(Options options) : options_(options) {
    options_.max_workers = std::max<std::size_t>(1, options_.max_workers);
    options_.min_workers = std::min(options_.min_workers, options_.max_workers);
}

TaskPool::~TaskPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_ready_.notify_all();
    all_gone_.wait(lock, [&] { return workers_ == 0; });
}

void TaskPool::spawn(std::move_only_function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    // Every queued task beyond the idle workers wants a thread of its own.
    if (queue_.size() > idle_ && workers_ < options_.max_workers) {
        start_worker_locked();
        return;
    }
    // Woken after the lock is released, the worker does not block on it at once.
    lock.unlock();
    work_ready_.notify_one();
}

std::size_t TaskPool::worker_count() const {
    std::lock_guard lock(mutex_);
    return workers_;
}

void TaskPool::start_worker_locked() {
    ++workers_;
    // Detached: a worker that retires ends on its own; the destructor waits on the count.
    std::thread([this] { work(); }).detach();
}

void TaskPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) break;
            ++idle_;
            bool woke = work_ready_.wait_for(lock, options_.idle_timeout,
                                             [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (!woke && workers_ > options_.min_workers) break;
            continue;
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
    --workers_;
    if (workers_ == 0) all_gone_.notify_all();
}

TaskPool& shared() {
    // Never destroyed: command tasks may still be running while the process exits.
    static auto* pool = new TaskPool();
    return *pool;
}

}  // namespace kestrawind::platform::runtime
