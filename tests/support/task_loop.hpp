#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrawind::testing {

// A main loop without a toolkit, for fake native sides of the host: tasks run in the order they
// are posted, on the thread that runs the loop.
class TaskLoop {
  public:
    // Any thread.
    void post(std::move_only_function<void()> task) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        wake_.notify_one();
    }
    // Runs tasks until `quit`; false when `patience` passed with no task to run.
    bool run(std::optional<std::chrono::milliseconds> patience = std::nullopt) {
        while (!quit_) {
            std::unique_lock lock(mutex_);
            auto ready = [this] { return !queue_.empty(); };
            if (!patience) {
                wake_.wait(lock, ready);
            } else if (!wake_.wait_for(lock, *patience, ready)) {
                return false;
            }
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
        }
        return true;
    }
    // The loop's own thread.
    void quit() { quit_ = true; }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> queue_;
    bool quit_ = false;
};

}  // namespace kestrawind::testing
