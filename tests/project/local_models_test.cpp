/*
 * Tests how local model files are recognised: `model_name_for` maps a file name to a model name,
 * and `check_local_models` scans the `.kestrawind/models` folder of a temporary home. Files are
 * made sparse, so their size can pass the limit without writing data. The scan counts a file only
 * if its reported size is larger than 52,428,800 bytes and its name matches a rule. It looks only
 * at entries directly in the folder and follows links. It lists names in the order the system
 * lists the folder, dropping a name equal to the one just before it.
 */
#include "project/local_models.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/fs/listing.hpp"
#include "support/answer.hpp"
#include "support/environment.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::project {
namespace {

using testing::TempHome;
namespace stdfs = std::filesystem;

// One byte more than `exact-4b.gguf`, which is left out, so the size must be strictly greater to
// count.
constexpr std::uintmax_t kLarge = 52'428'801;

// A sparse file of `size` bytes: no real data is written.
void make_file(const stdfs::path& path, std::uintmax_t size) {
    testing::write_file(path, "");
    // `resize_file` extends the empty file to `size`, making parent folders unnecessary only
    // because `write_file` has already created the file.
    stdfs::resize_file(path, size);
}

stdfs::path models_folder(const TempHome& home) {
    return home.path() / ".kestrawind" / "models";
}

// The answer the command gives for `expected` (file name to model name, empty for none), taking
// the files in the order the system lists them and dropping adjacent repeats.
std::vector<std::string> in_listing_order(const stdfs::path& folder,
                                          const std::map<std::string, std::string>& expected) {
    std::vector<std::string> models;
    // The iteration order is whatever the system gives, so the expected answer is built from the
    // same listing rather than fixed.
    for (const auto& entry : stdfs::directory_iterator(folder)) {
        auto it = expected.find(entry.path().filename().string());
        if (it == expected.end() || it->second.empty()) continue;
        // Only a repeat of the previous name is dropped: e2b, e2b, e4b, e2b gives e2b, e4b, e2b.
        if (models.empty() || models.back() != it->second) models.push_back(it->second);
    }
    return models;
}

// The rules are tested in a fixed order: `12b` before `2b`, and `2b` before `4b`. So `model-32b`
// and `4b-then-2b.bin` give e2b, and `model-14b` gives e4b. `26b` maps like `27b`, and a mark
// anywhere in the name counts, as in `x.12bin`. `model_name_for` does not lower the name itself,
// yet `Model-4B.GGUF` below is still matched by `check_local_models`.
TEST(ModelNameFor, FirstMatchingRuleDecides) {
    struct Case {
        std::string name;
        std::string model;
    };
    const std::vector<Case> cases = {
        {"model-12b.gguf", "gemma4-e12b"},
        {"model-2b.gguf", "gemma4-e2b"},
        {"model-32b.gguf", "gemma4-e2b"},
        {"model-4b.gguf", "gemma4-e4b"},
        {"model-14b.gguf", "gemma4-e4b"},
        {"model-27b.gguf", "gemma4-e27b"},
        {"model-26b.gguf", "gemma4-e27b"},
        {"4b-then-2b.bin", "gemma4-e2b"},
        {"x.12bin", "gemma4-e12b"},
        {"model-7b.gguf", ""},
        {"model-2B.gguf", ""},  // the rules see the lower-cased name only
    };
    for (const auto& c : cases)
        EXPECT_EQ(model_name_for(c.name), c.model) << c.name;
}

// A missing folder and a plain file at the folder's path both give a successful empty list, not an
// error.
TEST(CheckLocalModels, AnswersTheEmptyListWithoutAFolder) {
    TempHome home;
    EXPECT_EQ(testing::answer_of(check_local_models()).body, "[]");
    stdfs::create_directories(home.path() / ".kestrawind");
    testing::write_file(models_folder(home), "not a folder");
    auto answer = testing::answer_of(check_local_models());
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, "[]");
}

// Each first file fails for one reason: exactly at the limit, no model mark, inside a subfolder,
// too small, or a link to nothing.
TEST(CheckLocalModels, CountsOnlyLargeFilesDirectlyInTheFolder) {
    TempHome home;
    auto folder = models_folder(home);
    make_file(folder / "exact-4b.gguf", 52'428'800);
    make_file(folder / "nomark.gguf", kLarge);
    make_file(folder / "sub-2b" / "inner-12b.gguf", kLarge);
    make_file(folder / "small-12b.gguf", 1000);
    testing::make_symlink("missing-27b", folder / "broken-27b.gguf");
    auto answer = check_local_models();
    ASSERT_TRUE(answer.has_value());
    // The answer is printed as its JSON body only when the check fails.
    EXPECT_TRUE(answer->empty()) << testing::answer_of(check_local_models()).body;

    // The scan matches a mixed-case name, unlike a direct call to `model_name_for` on
    // `model-2B.gguf`.
    make_file(folder / "Model-4B.GGUF", kLarge);
    EXPECT_EQ(testing::answer_of(check_local_models()).body, R"(["gemma4-e4b"])");
}

TEST(CheckLocalModels, TheSizeOfAnyEntryIsTheOneTheSystemReports) {
    TempHome home;
    auto folder = models_folder(home);
    make_file(folder / "file-4b.gguf", kLarge);
    stdfs::create_directories(folder / "folder-2b");
    // A folder has a size of its own, whatever it is; only a failed query leaves an entry out.
    EXPECT_TRUE(platform::fs::reported_size(folder / "folder-2b").has_value());
    EXPECT_EQ(platform::fs::reported_size(folder / "file-4b.gguf"), kLarge);
    EXPECT_EQ(platform::fs::reported_size(folder / "missing"), std::nullopt);
    // The folder `folder-2b` does not appear in the answer, only the large file.
    EXPECT_EQ(testing::answer_of(check_local_models()).body, R"(["gemma4-e4b"])");
}

TEST(CheckLocalModels, FollowsLinksToLargeFiles) {
    TempHome home;
    auto folder = models_folder(home);
    make_file(home.path() / "elsewhere.bin", kLarge);
    stdfs::create_directories(folder);
    // `make_symlink` returns false where links cannot be made, and the test is then skipped rather
    // than failed.
    if (!testing::make_symlink(home.path() / "elsewhere.bin", folder / "linked-26b.gguf")) {
        GTEST_SKIP() << "no symbolic links in this build";
    }
    // The size checked is the link target's, and `26b` maps to gemma4-e27b.
    EXPECT_EQ(testing::answer_of(check_local_models()).body, R"(["gemma4-e27b"])");
}

TEST(CheckLocalModels, DropsOnlyAdjacentRepeats) {
    TempHome home;
    auto folder = models_folder(home);
    const std::map<std::string, std::string> files = {
        {"a-2b.gguf", "gemma4-e2b"},  {"b-2B.gguf", "gemma4-e2b"},   {"c-4b.gguf", "gemma4-e4b"},
        {"d-32b.gguf", "gemma4-e2b"}, {"e-12b.gguf", "gemma4-e12b"}, {"f-none.gguf", ""},
        {"g-4b.gguf", "gemma4-e4b"},
    };
    for (const auto& [name, model] : files)
        make_file(folder / name, kLarge);
    auto answer = check_local_models();
    ASSERT_TRUE(answer.has_value());
    // `f-none.gguf` contributes nothing, and repeats count as adjacent only after it is skipped.
    EXPECT_EQ(*answer, in_listing_order(folder, files));
}

// Two e2b files are the only entries, so they are adjacent in any listing order and give one name.
TEST(CheckLocalModels, TwoFilesOfOneModelGiveOneName) {
    TempHome home;
    make_file(models_folder(home) / "first-2b.gguf", kLarge);
    make_file(models_folder(home) / "second-2b.gguf", kLarge);
    EXPECT_EQ(testing::answer_of(check_local_models()).body, R"(["gemma4-e2b"])");
}

}  // namespace
}  // namespace kestrawind::project
