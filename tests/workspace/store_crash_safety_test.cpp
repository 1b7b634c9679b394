// The driver killed at a random moment of a run of writes, round after round, as a crash or a
// kill -9 would end a suite's process: every store still loads, nothing the killed process
// answered as done is lost, at most one temporary stays beside a store, and the next write
// removes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/driver.hpp"
#include "support/temp_home.hpp"
#include "workspace/document_vault.hpp"
#include "workspace/key_value_vault.hpp"
#include "workspace/registry_reader.hpp"

namespace kestrawind::workspace {
namespace {

using testing::TempHome;
namespace stdfs = std::filesystem;

constexpr int kRounds = 40;
constexpr int kWritesPerRound = 300;

std::string key(int round, int index) {
    return "r" + std::to_string(round) + "-" + std::to_string(index);
}

// The entries beside `store` whose names begin with its name: what a killed writer left.
std::vector<std::string> temporaries_of(const stdfs::path& store) {
    std::vector<std::string> found;
    const auto name = store.filename().string();
    for (const auto& entry : stdfs::directory_iterator(store.parent_path())) {
        const auto other = entry.path().filename().string();
        if (other != name && other.rfind(name, 0) == 0) found.push_back(other);
    }
    return found;
}

class StoreCrashSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto seed = std::random_device{}();
        random.seed(seed);
        std::printf("seed %u\n", seed);
    }

    // Runs the driver on `lines`, lets it answer at least once, kills it a random moment later
    // and answers the lines it finished writing.
    std::vector<std::string> run_and_kill(const std::string& lines) {
        // Fresh names each round: on Windows a killed process's files may stay open a moment
        // after its end is reported.
        ++runs;
        const auto input = home.path() / ("input-" + std::to_string(runs));
        const auto output = home.path() / ("output-" + std::to_string(runs));
        testing::write_file(input, lines);
        testing::DriverProcess driver(input, output);
        EXPECT_TRUE(driver.started());
        // Kill it somewhere in its run of writes, however slowly it starts.
        while (!stdfs::exists(output) || stdfs::file_size(output) == 0) {
            if (!driver.running()) {
                ADD_FAILURE() << "the driver ended on its own";
                return {};
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
        driver.kill();
        auto text = testing::read_file(output);
        text.erase(text.rfind('\n') + 1);  // a line cut short was not answered
        return testing::split_lines(text);
    }

    TempHome home;
    std::mt19937 random;
    int runs = 0;
};

// A process killed at any moment of a set leaves a vault file that loads, with every member
// written before and a gapless run of the members of the interrupted round.
TEST_F(StoreCrashSafety, KilledSetsAlwaysLeaveAFileThatLoads) {
    stdfs::create_directory(home.path() / ".kestrawind");
    const auto vault = home.path() / ".kestrawind" / ".vault.bin";
    const std::string value(512, 'v');
    int total_written = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::string input;
        for (int i = 0; i < kWritesPerRound; ++i) {
            input += testing::driver_line("secure_vault_set",
                                          {{"key", key(round, i)}, {"value", value}}) +
                     "\n";
        }
        const auto answers = run_and_kill(input);
        for (const auto& answer : answers)
            ASSERT_EQ(answer, "OK\ttrue") << "round " << round;

        auto content = read_vault(vault);
        if (std::holds_alternative<VaultMissing>(content) && total_written == 0 && answers.empty())
            continue;
        ASSERT_TRUE(std::holds_alternative<Vault>(content)) << "round " << round;
        const auto& members = std::get<Vault>(content);
        int this_round = 0;
        while (members.contains(key(round, this_round)))
            ++this_round;
        EXPECT_GE(this_round, static_cast<int>(answers.size()))
            << "round " << round << ": an answered set was lost";
        EXPECT_EQ(members.size(), static_cast<std::size_t>(total_written + this_round))
            << "round " << round << ": a member was lost";
        for (const auto& [k, v] : members)
            ASSERT_EQ(v, value) << k;
        EXPECT_LE(temporaries_of(vault).size(), 1u) << "round " << round;
        total_written += this_round;
    }
    EXPECT_GT(total_written, 0);
    std::printf("%d sets survived %d kills\n", total_written, kRounds);

    ASSERT_TRUE(secure_vault_set("after", "the kills"));
    EXPECT_EQ(temporaries_of(vault), std::vector<std::string>{});
}

// A process killed at any moment of a save leaves a registry that loads, with every record of
// the rounds before, then a gapless run of the interrupted round's saves, each naming its file.
TEST_F(StoreCrashSafety, KilledSavesAlwaysLeaveARegistryThatLoads) {
    testing::ScopedEnv suite("KESTRAWIND_SUITE", "sundrel");
    const auto registry =
        home.path() / ".kestrawind" / "workspaces" / "sundrel" / "documents_registry.json";
    std::vector<DocumentRecord> kept;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::uint8_t> bytes(256);
        for (int b = 0; b < 256; ++b)
            bytes[b] = static_cast<std::uint8_t>(b);
        std::string input;
        for (int i = 0; i < kWritesPerRound; ++i)
            input += testing::save_document_line(key(round, i) + ".bin", bytes) + "\n";
        std::vector<DocumentRecord> answered;
        for (const auto& answer : run_and_kill(input)) {
            auto record = read_document_record(answer.substr(answer.find('\t') + 1));
            ASSERT_EQ(answer.rfind("OK\t", 0), 0u) << answer;
            ASSERT_TRUE(record) << answer;
            answered.push_back(*record);
        }

        if (!stdfs::exists(registry) && kept.empty() && answered.empty()) continue;
        auto records = json_parse_document_record_list(testing::read_file(registry));
        ASSERT_TRUE(records) << "round " << round << ": " << records.error();
        ASSERT_GE(records->size(), kept.size()) << "round " << round;
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), records->begin()))
            << "round " << round << ": an earlier record was lost";
        std::size_t this_round = 0;
        for (auto r = records->begin() + static_cast<std::ptrdiff_t>(kept.size());
             r != records->end(); ++r, ++this_round) {
            ASSERT_EQ(r->filename, key(round, static_cast<int>(this_round)) + ".bin");
            if (this_round < answered.size()) {
                EXPECT_EQ(*r, answered[this_round]);
            }
            EXPECT_EQ(testing::read_file(r->filepath).size(), 256u) << r->filepath;
        }
        EXPECT_GE(this_round, answered.size())
            << "round " << round << ": an answered save was lost";
        EXPECT_LE(temporaries_of(registry).size(), 1u) << "round " << round;
        kept = std::move(*records);
    }
    EXPECT_FALSE(kept.empty());
    std::printf("%zu saves survived %d kills\n", kept.size(), kRounds);

    const std::vector<std::uint8_t> bytes{1};
    ASSERT_TRUE(save_vault_document("sundrel", "after.bin", bytes, "upload", "c", "h"));
    EXPECT_EQ(temporaries_of(registry), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrawind::workspace
