#include "platform/runtime/task_pool.hpp"

#include <algorithm>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kestrawind::platform::runtime {

namespace {

// One turn of a spin: tells the processor that this thread only waits.
void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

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
    queued_.store(queue_.size(), std::memory_order_release);
    // A spinning worker takes it as it is: nothing to wake.
    if (queue_.size() <= spinning_) return;
    // Every queued task beyond the waiting workers wants a thread of its own.
    if (queue_.size() > idle_ + spinning_ && workers_ < options_.max_workers) {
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

void TaskPool::spin_for_work() const {
    const auto until = std::chrono::steady_clock::now() + options_.spin;
    while (queued_.load(std::memory_order_acquire) == 0 &&
           std::chrono::steady_clock::now() < until) {
        pause();
    }
}

void TaskPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) break;
            // One worker at a time spins. Counted as spinning, it is sent no wake-up; what it
            // finds after the spin it takes under the lock, so no task is left behind by a spin
            // that has just ended.
            if (spinning_ == 0 && options_.spin.count() > 0) {
                ++spinning_;
                lock.unlock();
                spin_for_work();
                lock.lock();
                --spinning_;
                if (!queue_.empty() || stopping_) continue;
            }
            ++idle_;
            bool woke = work_ready_.wait_for(lock, options_.idle_timeout,
                                              [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (!woke && workers_ > options_.min_workers) break;
            continue;
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        queued_.store(queue_.size(), std::memory_order_relaxed);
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
