// read_document_content of a 20 MB text file through the command table, up to the answer the
// page would receive (the window layer's part is measured by the page benchmark).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/recording_app.hpp"
#include "platform/json/writer.hpp"
#include "support/invoke.hpp"

namespace {

namespace framework = kestrawind::framework;
namespace stdfs = std::filesystem;

void BM_ReadDocumentContent20MB(benchmark::State& state) {
    auto path = stdfs::temp_directory_path() /
                ("kestrawind-bench-doc-" + std::to_string(::getpid()) + ".txt");
    {
        // Mixed text: ASCII lines, quotes and tabs to escape, and letters beyond ASCII.
        std::string line =
            "Quarterly notes\t\"draft\" — Größe, ß, é; line of text for the bench.\n";
        std::ofstream out(path, std::ios::binary);
        for (std::size_t written = 0; written < 20u * 1024 * 1024; written += line.size())
            out << line;
    }
    std::string args;
    kestrawind::platform::json::append_string(args, path.string());
    args = R"({"filepath":)" + args + "}";
    auto app = std::make_shared<framework::RecordingApp>();
    std::size_t answer_bytes = 0;
    for (auto _ : state) {
        auto result = kestrawind::testing::invoke_and_wait(
            "read_document_content", kestrawind::platform::json::Payload::from_json(args), app);
        if (!result.ok) state.SkipWithError(result.body.c_str());
        answer_bytes = result.body.size();
    }
    state.counters["answer_bytes"] = double(answer_bytes);
    stdfs::remove(path);
}
BENCHMARK(BM_ReadDocumentContent20MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
