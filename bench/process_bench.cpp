// Terminal commands: how long `true` takes from the call to its answer, and how fast a command's
// standard output is captured and how much memory one capture takes at its peak. Run with
// --benchmark_repetitions=N to get the median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "framework/recording_app.hpp"
#include "platform/process/process.hpp"
#include "project/terminal.hpp"
#include "support/invoke.hpp"

namespace {

namespace framework = kestrawind::framework;
namespace process = kestrawind::platform::process;

constexpr std::uint64_t kCaptureBytes = 200ull * 1024 * 1024;
const std::string kWrite200MB = "dd if=/dev/zero bs=1M count=200 status=none";
// What any capture keeps of it at least.
constexpr std::size_t kKeptAtLeast = 64ull * 1024 * 1024;

// One call through the command table and the task pool, as a page's call arrives: the answer is
// the compact JSON text.
framework::Answer call(const std::string& command, const std::string& args_json) {
    return kestrawind::testing::invoke_and_wait(
        command, kestrawind::platform::json::Payload::from_json(args_json),
        std::make_shared<framework::RecordingApp>());
}

// The resident set's high-water mark, reset to the current size, and read back (in KiB). The
// difference between a reading after a call and the size before it is the call's peak.
void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::int64_t status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1));
    }
    return 0;
}

// Runs `call` once per iteration and reports the largest peak of resident memory that one call
// added, in MiB.
template <class Call>
void measure_peak(benchmark::State& state, Call call) {
    std::int64_t peak_kib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak_rss();
        auto before = status_kib("VmRSS");
        state.ResumeTiming();
        call();
        peak_kib = std::max(peak_kib, status_kib("VmHWM") - before);
    }
    state.counters["call_peak_rss_MiB"] = static_cast<double>(peak_kib) / 1024.0;
}

void BM_TrueThroughTheCommand(benchmark::State& state) {
    for (auto _ : state) {
        auto answer = call("execute_terminal_command", R"({"command":"true","cwd":""})");
        if (!answer.ok) state.SkipWithError(answer.body.c_str());
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_TrueThroughTheCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrueRaw(benchmark::State& state) {
    process::Command command{"sh", {"-c", "true"}, std::nullopt};
    for (auto _ : state) {
        auto run = process::run_captured(command, kestrawind::project::kKeptOutputBytes);
        if (!run) state.SkipWithError(run.error().text().c_str());
        benchmark::DoNotOptimize(run);
    }
}
BENCHMARK(BM_TrueRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Capture200MBThroughTheCommand(benchmark::State& state) {
    // The whole call as a page makes it: capture, text conversion and the JSON answer.
    const std::string args = R"({"command":")" + kWrite200MB + R"(","cwd":""})";
    measure_peak(state, [&] {
        auto answer = call("execute_terminal_command", args);
        if (!answer.ok || answer.body.size() < kKeptAtLeast) state.SkipWithError("short answer");
        benchmark::DoNotOptimize(answer);
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCaptureBytes));
}
BENCHMARK(BM_Capture200MBThroughTheCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Capture200MBThroughTheCommandBody(benchmark::State& state) {
    measure_peak(state, [&] {
        auto result = kestrawind::project::execute_terminal_command(kWrite200MB, "");
        if (!result || result->stdout_text.size() < kKeptAtLeast)
            state.SkipWithError("short capture");
        benchmark::DoNotOptimize(result);
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCaptureBytes));
}
BENCHMARK(BM_Capture200MBThroughTheCommandBody)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Capture200MBRaw(benchmark::State& state) {
    process::Command command{"sh", {"-c", kWrite200MB}, std::nullopt};
    measure_peak(state, [&] {
        auto run = process::run_captured(command, kestrawind::project::kKeptOutputBytes);
        if (!run || run->standard_output.kept.size() < kKeptAtLeast)
            state.SkipWithError("short capture");
        benchmark::DoNotOptimize(run);
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCaptureBytes));
}
BENCHMARK(BM_Capture200MBRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
