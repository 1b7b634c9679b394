#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/runtime/task_pool.hpp"

using kestrawind::platform::runtime::TaskPool;

namespace {

TEST(TaskPool, BlockedTasksDoNotKeepOthersWaiting) {
    // Fewer standing workers than blocked tasks, as on a 2-core machine.
    TaskPool pool({2, 64, std::chrono::milliseconds(200)});
    std::promise<void> release;
    auto released = release.get_future().share();
    for (int i = 0; i < 8; ++i) {
        pool.spawn([released] { released.wait(); });
    }
    std::promise<void> ran;
    auto ran_future = ran.get_future();
    pool.spawn([&ran] { ran.set_value(); });
    // Generous bound: the point is "not only after the blocked tasks end".
    EXPECT_EQ(ran_future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    release.set_value();
}

TEST(TaskPool, RunsEveryTaskOnceAndRetiresIdleWorkers) {
    std::atomic<int> count = 0;
    {
        TaskPool pool({1, 16, std::chrono::milliseconds(50)});
        // A promise, not std::latch: the latch of mingw-w64's C++ library (atomic waits without
        // futexes) can miss its last count-down under load and wait forever.
        std::promise<void> all_ran;
        std::atomic<int> left = 1000;
        for (int i = 0; i < 1000; ++i) {
            pool.spawn([&] {
                count.fetch_add(1);
                if (left.fetch_sub(1) == 1) all_ran.set_value();
            });
        }
        all_ran.get_future().wait();
        for (int i = 0; i < 100 && pool.worker_count() > 1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(pool.worker_count(), 1u);
    }
    EXPECT_EQ(count.load(), 1000);
}

}  // namespace
