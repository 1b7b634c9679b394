// Several processes on one HOME, as when every suite runs as its own process: the drivers below
// are real processes that share the key-value vault and a suite's registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/driver.hpp"
#include "support/temp_home.hpp"
#include "workspace/document_record.hpp"
#include "workspace/document_vault.hpp"
#include "workspace/key_value_vault.hpp"
#include "workspace/registry_reader.hpp"

namespace kestrawind::workspace {
namespace {

namespace stdfs = std::filesystem;

// 4 processes with 50 calls each, so 200 operations per store in the tests below.
constexpr int kProcesses = 4;
constexpr int kCallsEach = 50;

using testing::driver_line;

// Each save carries the two content bytes 1 and 2 and the given source.
std::string save_line(const std::string& filename, const std::string& source = "upload") {
    return testing::save_document_line(filename, {1, 2}, source);
}

// A driver's answers, one a line, for a failure message.
std::string joined(const std::vector<std::string>& answers) {
    std::string out;
    for (const auto& answer : answers)
        out += answer + "\n";
    return out;
}

// The answer's body after "OK<TAB>", or a failure naming the line.
std::string ok_body(const std::string& answer) {
    // rfind with position 0 checks the prefix; an answer of three bytes or fewer gives an empty
    // body and the prefix check reports the line.
    EXPECT_EQ(answer.rfind("OK\t", 0), 0u) << answer;
    return answer.size() > 3 ? answer.substr(3) : std::string();
}

// Sorting by id and then filepath makes the comparison independent of the order in which the
// processes finished.
std::vector<DocumentRecord> sorted(std::vector<DocumentRecord> records) {
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return std::tie(a.id, a.filepath) < std::tie(b.id, b.filepath);
    });
    return records;
}

class SharedStoresTest : public ::testing::Test {
  protected:
    // The store paths live under this suite folder, so it must exist before any driver runs.
    void SetUp() override { stdfs::create_directories(suite_folder()); }
    stdfs::path suite_folder() const {
        return home.path() / ".kestrawind" / "workspaces" / "sundrel";
    }
    stdfs::path registry() const { return suite_folder() / "documents_registry.json"; }
    // A registry that fails to parse records a test failure and compares as an empty list.
    std::vector<DocumentRecord> registry_records() const {
        auto records = json_parse_document_record_list(testing::read_file(registry()));
        EXPECT_TRUE(records) << records.error();
        return records.value_or(std::vector<DocumentRecord>{});
    }
    // Nothing beside the stores and the suite's folders: no temporary, no lock file.
    void expect_no_leftovers() const {
        const std::set<std::string> allowed = {"documents_registry.json", "inbox", "output",
                                               "workspaces", ".vault.bin"};
        // Both folders are checked against one allowed set that covers the names of both levels.
        for (const auto& folder : {suite_folder(), home.path() / ".kestrawind"}) {
            for (const auto& entry : stdfs::directory_iterator(folder))
                EXPECT_TRUE(allowed.contains(entry.path().filename().string())) << entry.path();
        }
    }

    // home is declared first, so the temporary HOME exists before the suite variable is set and is
    // removed after it.
    testing::TempHome home;
    // Inherited by the drivers.
    testing::ScopedEnv suite{"KESTRAWIND_SUITE", "sundrel"};
};

TEST_F(SharedStoresTest, SavesOfSeveralProcessesAreAllRecorded) {
    // Every fourth call (i % 4 == 0) saves with source "generated" and the rest with "upload".
    std::vector<std::vector<std::string>> inputs(kProcesses);
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kCallsEach; ++i) {
            inputs[p].push_back(
                save_line("p" + std::to_string(p) + "-" + std::to_string(i) + ".txt",
                          i % 4 ? "upload" : "generated"));
        }
    }
    std::vector<DocumentRecord> answered;
    // Each entry holds one driver's answers, one per input line and in input order.
    for (const auto& answers : testing::run_drivers_together(inputs)) {
        ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCallsEach)) << joined(answers);
        for (const auto& answer : answers) {
            auto record = read_document_record(ok_body(answer));
            ASSERT_TRUE(record) << answer;
            answered.push_back(*record);
        }
    }
    // The registry must hold exactly the 200 answered records, none lost and none duplicated.
    EXPECT_EQ(sorted(registry_records()), sorted(answered));
    for (const auto& record : answered)
        EXPECT_TRUE(stdfs::exists(record.filepath)) << record.filepath;
    expect_no_leftovers();
}

TEST_F(SharedStoresTest, SetsOfSeveralProcessesKeepEveryKeyWhileGetsSeeWholeFiles) {
    // This key exists before any driver starts, so every get must see it.
    ASSERT_TRUE(secure_vault_set("steady", "value that never changes"));
    std::vector<std::vector<std::string>> inputs(kProcesses + 1);
    Vault expected{{"steady", "value that never changes"}};
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kCallsEach; ++i) {
            const auto key = "p" + std::to_string(p) + "-" + std::to_string(i);
            // Values grow by 10 bytes per call; for example i = 3 and key p0-3 gives 30 'v's
            // followed by "p0-3", so the file keeps changing size while the reader runs.
            const auto value = std::string(static_cast<std::size_t>(i) * 10, 'v') + key;
            inputs[p].push_back(driver_line("secure_vault_set", {{"key", key}, {"value", value}}));
            expected[key] = value;
        }
    }
    // One more process reads all along.
    for (int i = 0; i < kCallsEach; ++i)
        inputs[kProcesses].push_back(driver_line("secure_vault_get", {{"key", "steady"}}));

    const auto outputs = testing::run_drivers_together(inputs);
    for (int p = 0; p < kProcesses; ++p) {
        ASSERT_EQ(outputs[p].size(), static_cast<std::size_t>(kCallsEach)) << joined(outputs[p]);
        for (const auto& answer : outputs[p])
            EXPECT_EQ(answer, "OK\ttrue");
    }
    ASSERT_EQ(outputs[kProcesses].size(), static_cast<std::size_t>(kCallsEach));
    for (const auto& answer : outputs[kProcesses])
        EXPECT_EQ(answer, "OK\t\"value that never changes\"");

    // The final vault must equal expected exactly: "steady" plus all 200 keys with their last
    // values.
    auto content = read_vault(home.path() / ".kestrawind" / ".vault.bin");
    ASSERT_TRUE(std::holds_alternative<Vault>(content));
    EXPECT_EQ(std::get<Vault>(content), expected);
    expect_no_leftovers();
}

TEST_F(SharedStoresTest, SavesAndDeletesTogetherNeitherLoseNorRevive) {
    // Records stored earlier, which two processes delete while two others save and one lists.
    std::vector<DocumentRecord> seeded;
    std::vector<std::vector<std::string>> inputs(5);
    for (int d = 0; d < 2; ++d) {
        for (int i = 0; i < kCallsEach; ++i) {
            const auto name = "old" + std::to_string(d) + "-" + std::to_string(i) + ".txt";
            const auto path = suite_folder() / "inbox" / name;
            testing::write_file(path, "old");
            // Each seeded record points at a real file in inbox, which its delete must remove.
            seeded.push_back({"1-" + name, name, path.string(), "txt", 3, "upload", "c", "h", "1"});
            inputs[d].push_back(
                driver_line("delete_vault_document", {{"docId", seeded.back().id}}));
        }
    }
    // The registry is written after all seeds are built, so the deleters start with all 100
    // records present.
    testing::write_file(registry(), registry_to_json(seeded));
    stdfs::create_directories(suite_folder() / "output");
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < kCallsEach; ++i)
            inputs[2 + s].push_back(
                save_line("new" + std::to_string(s) + "-" + std::to_string(i) + ".txt"));
    }
    // The fifth process only lists, while the other four change the registry.
    for (int i = 0; i < kCallsEach; ++i)
        inputs[4].push_back(driver_line("list_vault_documents"));

    const auto outputs = testing::run_drivers_together(inputs);
    for (int d = 0; d < 2; ++d) {
        ASSERT_EQ(outputs[d].size(), static_cast<std::size_t>(kCallsEach)) << joined(outputs[d]);
        for (const auto& answer : outputs[d])
            EXPECT_EQ(answer, "OK\ttrue");
    }
    std::vector<DocumentRecord> saved;
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(outputs[2 + s].size(), static_cast<std::size_t>(kCallsEach))
            << joined(outputs[2 + s]);
        for (const auto& answer : outputs[2 + s]) {
            auto record = read_document_record(ok_body(answer));
            ASSERT_TRUE(record) << answer;
            saved.push_back(*record);
        }
    }
    // Every listing is a whole registry: some seeded records still there, some saves already in.
    ASSERT_EQ(outputs[4].size(), static_cast<std::size_t>(kCallsEach));
    for (const auto& answer : outputs[4])
        EXPECT_TRUE(json_parse_document_record_list(ok_body(answer))) << answer;

    // In the end only the saves remain: every seeded record is gone, none came back, and no save
    // was lost.
    EXPECT_EQ(sorted(registry_records()), sorted(saved));
    for (const auto& record : seeded)
        EXPECT_FALSE(stdfs::exists(record.filepath)) << record.filepath;
    for (const auto& record : saved)
        EXPECT_TRUE(stdfs::exists(record.filepath)) << record.filepath;
    expect_no_leftovers();
}

}  // namespace
}  // namespace kestrawind::workspace
