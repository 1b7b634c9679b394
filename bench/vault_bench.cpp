// The document vault against a large registry: a save and a listing with 10,000 records, and the
// registry reader's throughput. The commands run as the application runs them: dispatched by the
// command table onto the task pool, answered as JSON.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/recording_app.hpp"
#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"
#include "support/invoke.hpp"
#include "workspace/document_record.hpp"
#include "workspace/registry_reader.hpp"

namespace {

namespace stdfs = std::filesystem;
using kestrawind::workspace::DocumentRecord;
namespace framework = kestrawind::framework;

// One call through the real command table, waited for.
framework::Answer call(const std::string& command, std::string args_json) {
    // One RecordingApp, made on the first call, serves every call in this process.
    static const auto app = std::make_shared<framework::RecordingApp>();
    return kestrawind::testing::invoke_and_wait(
        command, kestrawind::platform::json::Payload::from_json(std::move(args_json)), app);
}

// Builds the argument object for save_vault_document: the filename, `size` byte values counting 0
// to 255 and wrapping (size 3 gives [0,1,2]), and fixed source, category and audit hash members.
std::string save_args(const std::string& filename, std::size_t size) {
    kestrawind::platform::json::Writer w;
    w.begin_object();
    w.key("filename").string(filename);
    w.key("bytes").begin_array();
    for (std::size_t i = 0; i < size; ++i)
        w.unsigned_integer(i % 256);
    w.end_array();
    w.key("source").string("upload");
    w.key("category").string("finance");
    w.key("auditHash").string("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    w.end_object();
    return w.take();
}

// A registry record as the front end's uploads make them.
DocumentRecord typical_record(std::size_t n) {
    // A different n gives a different name, id and path; for n = 5 the id is
    // "1718000005-quarterly-report-5.pdf" and size_bytes is 150005.
    const auto name = "quarterly-report-" + std::to_string(n) + ".pdf";
    const auto created = std::to_string(1718000000 + n);
    return {
        .id = created + "-" + name,
        .filename = name,
        .filepath = "/home/analyst/.kestrawind/workspaces/halvane/inbox/" + name,
        .file_type = "pdf",
        .size_bytes = 150000 + n,
        .source = "upload",
        .category = "finance",
        .audit_hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
        .created_at = created,
    };
}

// Records are numbered from 0, so count records use n = 0 to count - 1.
std::vector<DocumentRecord> typical_records(std::size_t count) {
    std::vector<DocumentRecord> records;
    records.reserve(count);
    for (std::size_t n = 0; n < count; ++n)
        records.push_back(typical_record(n));
    return records;
}

// A temporary HOME holding a halvane registry of `count` records, for the life of the object.
class VaultHome {
  public:
    // mkdtemp replaces the XXXXXX in the buffer itself, so `pattern` then holds the created
    // directory's name. The two setenv calls change the whole process's environment, and the
    // destructor does not restore them.
    explicit VaultHome(std::size_t count) {
        std::string pattern = (stdfs::temp_directory_path() / "kestrawind-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        home_ = pattern;
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("KESTRAWIND_SUITE", "halvane", 1);
        // The registry goes under HOME/.kestrawind/workspaces/halvane, the folder named by the
        // suite variable set above.
        const auto suite = home_ / ".kestrawind" / "workspaces" / "halvane";
        stdfs::create_directories(suite);
        registry_ = suite / "documents_registry.json";
        reset(count);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~VaultHome() {
        std::error_code ignored;
        stdfs::remove_all(home_, ignored);
    }

    // Overwrites the registry with exactly `count` records and throws if the write fails.
    void reset(std::size_t count) {
        auto written = kestrawind::platform::fs::write_file(
            registry_, kestrawind::workspace::registry_to_json(typical_records(count)));
        if (!written) throw std::runtime_error("cannot write the registry");
    }

  private:
    stdfs::path home_;
    stdfs::path registry_;
};

void BM_SaveIntoRegistryOf10000(benchmark::State& state) {
    VaultHome home(10000);
    std::size_t n = 0;
    for (auto _ : state) {
        // The reset and the 64 KiB argument text are built outside the timed part, so only the
        // command call is measured.
        state.PauseTiming();
        home.reset(10000);  // every save meets exactly 10,000 records
        // n++ gives each save its own filename.
        auto args = save_args("upload-" + std::to_string(n++) + ".pdf", 64 * 1024);
        state.ResumeTiming();
        const auto answer = call("save_vault_document", std::move(args));
        if (!answer.ok) state.SkipWithError(answer.body.c_str());
    }
}
// Ten repetitions of ten saves each; only the aggregates are reported, with an added max that
// shows the slowest repetition's mean.
BENCHMARK(BM_SaveIntoRegistryOf10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(10)
    ->UseRealTime()
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) {
                            // The vector is never empty here, because there are ten repetitions.
                            return *std::max_element(v.begin(), v.end());
                        })
    ->ReportAggregatesOnly(true);

// Each iteration lists the same 10,000-record registry written by the constructor, with an empty
// argument object.
void BM_ListRegistryOf10000(benchmark::State& state) {
    VaultHome home(10000);
    for (auto _ : state) {
        const auto answer = call("list_vault_documents", "{}");
        if (!answer.ok) state.SkipWithError(answer.body.c_str());
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_ListRegistryOf10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);

// The registry text is built once, before the loop, so each iteration times only the parse;
// throughput counts the text's bytes per iteration.
void BM_ReaderThroughput(benchmark::State& state) {
    const auto text = kestrawind::workspace::registry_to_json(
        typical_records(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto records = kestrawind::workspace::json_parse_document_record_list(text);
        if (!records) state.SkipWithError(records.error().c_str());
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["registry_MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}
// Runs with 10,000 and 100,000 records.
BENCHMARK(BM_ReaderThroughput)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
