// The project tree command over a generated tree of 100,000 files in 10,000 folders, against
// `find -L ROOT -printf '%s %p\n'` on the same warm tree. The target: the command's whole time
// (walk, sort and JSON answer) at most twice find's. Peak memory of one call is measured in a
// child process of its own so that the tree generation and earlier runs do not count.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "framework/recording_app.hpp"
#include "project/project_tree.hpp"
#include "shell/command_table.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kTopFolders = 100;
constexpr int kSubFolders = 99;      // 100 + 100 * 99 = 10,000 folders
constexpr int kFilesPerFolder = 10;  // 100,000 files

constexpr const char* kPeakChildFlag = "--peak-child";

fs::path g_root;
double g_command_seconds = 0;
double g_find_seconds = 0;

void fill_folder(const fs::path& folder, std::mt19937& random) {
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
        std::ofstream(folder / ("file_" + std::to_string(i) + (i % 3 == 0 ? ".TS" : ".txt")))
            << std::string(random() % 64, 'x');
    }
}

void generate_tree() {
    std::random_device seed;
    g_root = fs::temp_directory_path() / ("kestrawind-bench-tree-" + std::to_string(seed()));
    std::mt19937 random(42);
    for (int top = 0; top < kTopFolders; ++top) {
        auto folder = g_root / ("module_" + std::to_string(top));
        fill_folder(folder, random);
        for (int sub = 0; sub < kSubFolders; ++sub) {
            fill_folder(folder / ("Part" + std::to_string(sub)), random);
        }
    }
}

std::string run_command() {
    static const auto& spec = [] -> const kestrawind::shell::CommandSpec& {
        for (const auto& row : kestrawind::shell::command_table()) {
            if (row.name == "list_project_tree") return row;
        }
        std::abort();
    }();
    namespace framework = kestrawind::framework;
    framework::Invocation invocation{
        std::string(spec.name),
        kestrawind::platform::json::Payload::from_json(
            R"({"rootDir":)" + kestrawind::platform::json::to_compact(g_root.native()) +
            R"(,"maxDepth":10})"),
        std::make_shared<framework::RecordingApp>(), "main", [](framework::Answer) {}};
    auto answer = spec.call(invocation);
    if (!answer) std::abort();
    return std::move(*answer);
}

std::string find_command() {
    return "find -L '" + g_root.native() + "' -printf '%s %p\\n' > /dev/null";
}

void BM_ListProjectTree(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto answer = run_command();
        bytes = answer.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["answer_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// The parts of the command's time: the walk with its sorting, and the JSON answer.
void BM_TreeWalk(benchmark::State& state) {
    for (auto _ : state) {
        auto tree = kestrawind::project::list_project_tree(g_root.native(), 10);
        benchmark::DoNotOptimize(tree);
    }
}

void BM_TreeAnswer(benchmark::State& state) {
    auto tree = kestrawind::project::list_project_tree(g_root.native(), 10);
    for (auto _ : state) {
        auto answer = kestrawind::project::tree_json(*tree);
        benchmark::DoNotOptimize(answer);
    }
}

void BM_FindBaseline(benchmark::State& state) {
    const auto command = find_command();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    }
}

// The high-water mark of this process's resident memory, in KiB (VmHWM): a fresh process's own,
// unlike the rusage figure, which keeps what the forked parent had before the exec.
long own_peak_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

// Peak resident memory, in MiB, of a fresh copy of this program that runs the command once
// ("command") or only starts ("idle"), as that copy reports it.
double child_peak_mib(const char* mode) {
    const auto self = fs::read_symlink("/proc/self/exe");
    const auto command =
        "'" + self.native() + "' " + kPeakChildFlag + " " + mode + " '" + g_root.native() + "'";
    FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr) return -1;
    long kib = -1;
    if (std::fscanf(child, "%ld", &kib) != 1) kib = -1;
    if (::pclose(child) != 0 || kib < 0) return -1;
    return static_cast<double>(kib) / 1024.0;
}

void BM_PeakMemory(benchmark::State& state) {
    double peak = 0;
    double baseline = 0;
    for (auto _ : state) {
        baseline = child_peak_mib("idle");
        peak = child_peak_mib("command");
    }
    if (peak < 0 || baseline < 0) state.SkipWithError("the measuring child failed");
    state.counters["idle_rss_MiB"] = baseline;
    state.counters["peak_rss_MiB"] = peak;
}

BENCHMARK(BM_ListProjectTree)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_TreeWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TreeAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Keeps each benchmark's mean wall time per iteration for the closing comparison.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            if (run.benchmark_name().starts_with("BM_ListProjectTree")) g_command_seconds = seconds;
            if (run.benchmark_name().starts_with("BM_FindBaseline")) g_find_seconds = seconds;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == kPeakChildFlag) {
        g_root = argv[3];
        if (std::string_view(argv[2]) == "command") benchmark::DoNotOptimize(run_command());
        std::printf("%ld\n", own_peak_kib());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::fprintf(stderr, "generating 100,000 files in 10,000 folders...\n");
    generate_tree();
    // Warm the caches for both contenders.
    run_command();
    if (std::system(find_command().c_str()) != 0) std::fprintf(stderr, "find failed\n");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_command_seconds > 0 && g_find_seconds > 0) {
        const double ratio = g_command_seconds / g_find_seconds;
        std::printf(
            "list_project_tree %.1f ms, find -L %.1f ms: %.2f x find's time (target <= 2.00): %s\n",
            g_command_seconds * 1e3, g_find_seconds * 1e3, ratio, ratio <= 2.0 ? "met" : "NOT met");
    }
    std::error_code ignored;
    fs::remove_all(g_root, ignored);
    benchmark::Shutdown();
    return 0;
}
