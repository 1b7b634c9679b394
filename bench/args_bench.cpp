// Argument extraction of a large byte array, as a document upload sends it: the JSON text of the
// argument object is parsed and the `bytes` member turned into bytes. Throughput is reported per
// byte of the document (the JSON text is about 3.6 times larger).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/json/payload.hpp"

namespace json = kestrawind::platform::json;

namespace {

std::string upload_payload(std::size_t bytes) {
    std::mt19937 random(42);
    std::string text = R"({"filename":"big.bin","bytes":[)";
    text.reserve(bytes * 4 + 128);
    for (std::size_t i = 0; i < bytes; ++i) {
        if (i) text.push_back(',');
        text += std::to_string(random() & 0xFF);
    }
    text += R"(],"source":"s","category":"c","auditHash":"h"})";
    return text;
}

void BM_ExtractBytes(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string text = upload_payload(size);
    for (auto _ : state) {
        // The bridge hands its text over; copying it is not part of extraction.
        state.PauseTiming();
        std::string copy = text;
        state.ResumeTiming();
        auto payload = json::Payload::from_json(std::move(copy));
        auto bytes = payload.bytes("save_vault_document", "bytes");
        if (!bytes || bytes->size() != size) state.SkipWithError("extraction failed");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["json_MB"] = static_cast<double>(text.size()) / 1e6;
}

BENCHMARK(BM_ExtractBytes)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
