// Terminal commands: how long `true` takes from the call to its answer, and how fast a command's
// standard output is captured. Run with --benchmark_repetitions=N to get the median.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>

#include "platform/framework/recording_app.hpp"
#include "platform/process/process.hpp"
#include "project/terminal.hpp"
#include "shell/command_table.hpp"

namespace {

namespace framework = kestrawind::platform::framework;
namespace process = kestrawind::platform::process;

constexpr std::uint64_t kCaptureBytes = 200ull * 1024 * 1024;
const std::string kWrite200MB = "dd if=/dev/zero bs=1M count=200 status=none";

// One call through the command table and the task pool, as a page's call arrives: the answer is
// the compact JSON text.
framework::Answer call(const std::string& command, const std::string& args_json) {
    auto app = std::make_shared<framework::RecordingApp>();
    std::promise<framework::Answer> answered;
    auto answer = answered.get_future();
    framework::Invocation invocation{
        command, kestrawind::platform::json::Payload::from_json(args_json), app, "main",
        [&answered](framework::Answer a) { answered.set_value(std::move(a)); }};
    if (!kestrawind::shell::dispatch_command(std::move(invocation))) std::abort();
    return answer.get();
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
        auto run = process::run_captured(command);
        if (!run) state.SkipWithError(run.error().text().c_str());
        benchmark::DoNotOptimize(run);
    }
}
BENCHMARK(BM_TrueRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Capture200MBThroughTheCommandBody(benchmark::State& state) {
    for (auto _ : state) {
        auto result = kestrawind::project::execute_terminal_command(kWrite200MB, "");
        if (!result || result->stdout_text.size() != kCaptureBytes) {
            state.SkipWithError("short capture");
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCaptureBytes));
}
BENCHMARK(BM_Capture200MBThroughTheCommandBody)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Capture200MBRaw(benchmark::State& state) {
    process::Command command{"sh", {"-c", kWrite200MB}, std::nullopt};
    for (auto _ : state) {
        auto run = process::run_captured(command);
        if (!run || run->standard_output.size() != kCaptureBytes)
            state.SkipWithError("short capture");
        benchmark::DoNotOptimize(run);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCaptureBytes));
}
BENCHMARK(BM_Capture200MBRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
