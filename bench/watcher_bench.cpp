// The inbox watcher: how soon 500 files dropped at once are all reported, and what the watcher
// costs while idle with 6,000 reported files in the inboxes. Runs the real watcher thread (one
// per process) against a temporary home.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "framework/app_handle.hpp"
#include "workspace/watcher.hpp"

namespace {

namespace framework = kestrawind::framework;
namespace workspace = kestrawind::workspace;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts events and keeps the moment of the latest one.
class CountingApp : public framework::AppHandle {
  public:
    std::shared_ptr<framework::Window> get_webview_window(std::string_view) override {
        return nullptr;
    }
    kestrawind::Result<void> create_window(framework::WindowSpec) override {
        return kestrawind::fail("no windows here");
    }
    void emit(std::string_view, std::string) override {
        last_ns.store(Clock::now().time_since_epoch().count());
        count.fetch_add(1);
    }
    kestrawind::Result<void> add_tray_icon(framework::TraySpec) override { return {}; }
    void exit(int) override {}

    std::atomic<std::size_t> count{0};
    std::atomic<Clock::rep> last_ns{0};
};

struct Fixture {
    Fixture() {
        home = stdfs::temp_directory_path() /
               ("kestrawind-bench-watcher-" + std::to_string(::getpid()));
        stdfs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        (void)workspace::start_continuous_workspace_watcher(app);
        // Let the preparation make every folder.
        while (!stdfs::is_directory(inbox("drovath"))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void remove_home() const {
        std::error_code ignored;
        stdfs::remove_all(home, ignored);
    }
    stdfs::path inbox(const std::string& suite) const {
        return home / ".kestrawind" / "workspaces" / suite / "inbox";
    }
    void wait_for(std::size_t events) const {
        while (app->count.load() < events)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    stdfs::path home;
    std::shared_ptr<CountingApp> app = std::make_shared<CountingApp>();
};

Fixture* created = nullptr;

Fixture& fixture() {
    // Never destroyed: the watcher thread lives as long as the process.
    static Fixture* f = created = new Fixture;
    return *f;
}

void write_small_file(const stdfs::path& path) {
    std::ofstream(path, std::ios::binary) << std::string(1024, 'x');
}

// From the first of 500 files written into one inbox to the event of the last one. Where the
// drop falls in the watcher's cycle varies, so the maximum matters as much as the mean.
void BM_FiveHundredFilesToLastEvent(benchmark::State& state) {
    auto& f = fixture();
    int batch = 0;
    double worst = 0;
    for (auto _ : state) {
        auto expected = f.app->count.load() + 500;
        // Start at a different moment of the watcher's cycle each time.
        std::this_thread::sleep_for(std::chrono::milliseconds(137 * batch % 1200));
        auto start = Clock::now();
        for (int i = 0; i < 500; ++i) {
            write_small_file(f.inbox("halvane") /
                             ("batch" + std::to_string(batch) + "-" + std::to_string(i) + ".txt"));
        }
        f.wait_for(expected);
        auto last = Clock::time_point(Clock::duration(f.app->last_ns.load()));
        double seconds = std::chrono::duration<double>(last - start).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
        ++batch;
    }
    state.counters["worst_s"] = worst;
}
BENCHMARK(BM_FiveHundredFilesToLastEvent)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

// CPU time of the whole process (only the watcher works) over 30 s, as a share of one core,
// with 6,000 reported files lying in the six inboxes.
void BM_IdleCpuWithSixThousandReportedFiles(benchmark::State& state) {
    auto& f = fixture();
    const char* suites[] = {"halvane",       "pellam-quellet", "sundrel",
                            "tolvish-orbet", "wenmir-caskel",  "drovath"};
    std::size_t present = 0;
    for (const auto* suite : suites) {
        present += static_cast<std::size_t>(
            std::distance(stdfs::directory_iterator(f.inbox(suite)), stdfs::directory_iterator()));
    }
    auto expected = f.app->count.load();
    for (int i = 0; present < 6000; ++i, ++present, ++expected) {
        write_small_file(f.inbox(suites[i % 6]) / ("idle-" + std::to_string(i) + ".txt"));
    }
    f.wait_for(expected);
    // One full quiet pass before measuring.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    auto cpu_seconds = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    };
    for (auto _ : state) {
        auto cpu_before = cpu_seconds();
        auto wall_before = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(30));
        double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
        double cpu = cpu_seconds() - cpu_before;
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
        state.counters["reported_files"] = double(f.app->count.load());
    }
}
BENCHMARK(BM_IdleCpuWithSixThousandReportedFiles)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (created != nullptr) created->remove_home();
    std::fflush(nullptr);
    // The detached watcher thread may be in a pass: end without running static destructors
    // under it.
    std::_Exit(0);
}
