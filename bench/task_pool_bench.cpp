// The hand-off of a command task to the pool: from `spawn` on the dispatching thread to the task
// running on a worker, timed on the dispatcher, which waits for the task to mark itself started.
// The pause between two hand-offs is the argument: none (a burst), a page's round trip (the
// next call of a page that awaits each answer) and an idle pause.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/runtime/task_pool.hpp"

using kestrawind::platform::runtime::TaskPool;

namespace {

void BM_HandOff(benchmark::State& state) {
    const auto pause = std::chrono::microseconds(state.range(0));
    TaskPool pool(TaskPool::default_options());
    std::atomic<std::chrono::steady_clock::time_point> started{};
    // Warm: the standing workers exist.
    for (int i = 0; i < 100; ++i) {
        std::atomic<bool> done = false;
        pool.spawn([&done] { done.store(true, std::memory_order_release); });
        while (!done.load(std::memory_order_acquire)) {
        }
    }
    for (auto _ : state) {
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        started.store({}, std::memory_order_relaxed);
        const auto spawned = std::chrono::steady_clock::now();
        pool.spawn([&started] {
            started.store(std::chrono::steady_clock::now(), std::memory_order_release);
        });
        std::chrono::steady_clock::time_point at;
        while ((at = started.load(std::memory_order_acquire)) ==
               std::chrono::steady_clock::time_point{}) {
        }
        state.SetIterationTime(std::chrono::duration<double>(at - spawned).count());
    }
}

BENCHMARK(BM_HandOff)
    ->Arg(0)
    ->Arg(300)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
