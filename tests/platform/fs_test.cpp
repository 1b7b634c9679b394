// What the file layer refuses on its own, on every system: a path that holds a NUL, and a name
// that would lead a write confined to a folder out of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/fs.hpp"
#include "support/environment.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::platform::fs {
namespace {

using testing::TempDir;
namespace stdfs = std::filesystem;

// Built with a count because a string literal would end at the NUL.
const std::string kNul(1, '\0');

// Lists every entry below the folder, relative and sorted, so the check sees nested files and does
// not depend on iteration order.
std::vector<std::string> entries_of(const stdfs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder))
        names.push_back(path_text(entry.path().lexically_relative(folder)));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FsNul, EveryOperationRefusesAPathHoldingOneAndTouchesNothing) {
    TempDir dir;
    testing::write_file(dir.path() / "afile", "keep");
    testing::write_file(dir.path() / "sub" / "inner", "keep");
    const auto text = path_text(dir.path());
    // Each path, cut short at its NUL, names something that exists or could be made.
    const auto afile_bak = path_from_text(text + "/afile" + kNul + ".bak");
    const auto new_folder = path_from_text(text + "/new" + kNul + "zzz/deeper");
    const auto sub_folder = path_from_text(text + "/sub" + kNul + "x");
    // Checks that the NUL survives the conversion to a path; without it, the cases would test
    // ordinary paths.
    ASSERT_TRUE(holds_nul(afile_bak));
    ASSERT_FALSE(holds_nul(dir.path()));

    struct Case {
        std::string what;
        std::function<FsResult<void>()> run;
    };
    // Drops the value of read-style results and keeps only their error, so that every operation
    // fits the one FsResult<void> type.
    auto as_void = [](auto result) -> FsResult<void> {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    const std::vector<Case> cases = {
        {"read_file", [&] { return as_void(read_file(afile_bak)); }},
        {"read_text_file", [&] { return as_void(read_text_file(afile_bak)); }},
        {"write_file", [&] { return write_file(afile_bak, "changed"); }},
        {"create_dir_all", [&] { return create_dir_all(new_folder); }},
        {"system_path", [&] { return as_void(system_path(afile_bak)); }},
        {"write_file_inside, name",
         [&] {
             // The NUL is placed in the name here and in the folder in the next case, and both
             // must be refused.
             return as_void(
                 write_file_inside(dir.path(), path_from_text("afile" + kNul + ".bak"), "changed"));
         }},
        {"write_file_inside, folder",
         [&] { return as_void(write_file_inside(sub_folder, "inner", "changed")); }},
    };
    for (const auto& c : cases) {
        auto result = c.run();
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().text(), kPathHoldsNul) << c.what;
    }
    // join_inside's error is plain text, compared directly with kPathHoldsNul.
    auto joined = join_inside(dir.path(), "afile" + kNul + ".bak");
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error(), kPathHoldsNul);

    // The tree is unchanged: nothing was made or written at the paths cut short at their NUL.
    EXPECT_EQ(entries_of(dir.path()),
              (std::vector<std::string>{"afile", "sub", path_text(stdfs::path("sub") / "inner")}));
    EXPECT_EQ(testing::read_file(dir.path() / "afile"), "keep");
    EXPECT_EQ(testing::read_file(dir.path() / "sub" / "inner"), "keep");
}

TEST(FsWriteInside, WritesBelowTheFolderAndNowhereElse) {
    TempDir dir;
    const auto folder = dir.path() / "output";
    stdfs::create_directories(folder / "sub");
    // long.txt is longer than the new content, so reading back exactly "short" shows the write
    // truncates the old text.
    testing::write_file(folder / "long.txt", "a much longer text than what follows");
    struct Case {
        std::string name;
        std::string written;  // where the content lands, relative to the folder; empty: refused
        std::string error;    // the refusal's text
    };
    const std::vector<Case> cases = {
        {"a.txt", "a.txt", ""},
        {"sub/b.txt", "sub/b.txt", ""},
        {"sub/../c.txt", "c.txt", ""},
        {"./d.txt", "d.txt", ""},
        {"long.txt", "long.txt", ""},
        {"../escaped.txt", "", std::string(kLeadsOutside)},
        {"sub/../../escaped.txt", "", std::string(kLeadsOutside)},
        {path_text(dir.path() / "escaped.txt"), "", std::string(kLeadsOutside)},
        {"missing/e.txt", "", system_error_text(testing::kOsErrors.missing_folder_on_the_way)},
        {"", "", system_error_text(testing::kOsErrors.folder_opened_as_file)},
        {"sub", "", system_error_text(testing::kOsErrors.folder_opened_as_file)},
    };
    for (const auto& c : cases) {
        // Names pass through path_from_text, so the absolute case is refused rather than joined.
        auto written = write_file_inside(folder, path_from_text(c.name), "short");
        if (c.written.empty()) {
            ASSERT_FALSE(written) << c.name;
            EXPECT_EQ(written.error().text(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(written) << c.name << ": " << written.error().text();
        // The result is the count of bytes written, 5 for "short".
        EXPECT_EQ(*written, 5u) << c.name;
        EXPECT_EQ(testing::read_file(folder / path_from_text(c.written)), "short") << c.name;
    }
    // Neither the escapes nor the case with a missing folder created anything.
    EXPECT_FALSE(stdfs::exists(dir.path() / "escaped.txt"));
    EXPECT_FALSE(stdfs::exists(folder / "missing"));
}

}  // namespace
}  // namespace kestrawind::platform::fs
