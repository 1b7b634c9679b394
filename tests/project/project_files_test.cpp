/*
 * Tests reading and writing project files. The target is the caller's path joined onto a root
 * folder, with no confining or normalising. Writing creates missing folders, replaces the whole
 * file, and returns the written path with forward slashes. Reading returns the bytes unchanged if
 * they are valid UTF-8. Failures give error texts with fixed prefixes, carrying the operating
 * system's error number where one applies. `answer_of` turns a result into an `ok` flag and a JSON
 * body.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"
#include "project/project_files.hpp"
#include "project/project_test_support.hpp"
#include "support/answer.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::testing {
namespace {

namespace fs = std::filesystem;
using platform::fs::path_text;
using platform::json::to_compact;

bool starts_with(const std::string& text, std::string_view prefix) {
    // `rfind` from position 0 can only match at the very start, so this is a prefix test.
    return text.rfind(prefix, 0) == 0;
}

TEST(ProjectFiles, WritesCreatingFoldersAndReadsBack) {
    TempDir root;
    const auto root_text = path_text(root.path());
    // CRLF, a tab, quotes, a backslash and characters of two, three and four UTF-8 bytes check
    // that the bytes survive both the file and the JSON escaping.
    const std::string content = "line one\r\n\ttab \"quoted\" back\\slash \u00e9\u4e2d\U0001F600\n";

    auto written = answer_of(project::write_project_file(root_text, "src/deep/app.ts", content));
    ASSERT_TRUE(written.ok) << written.body;
    EXPECT_EQ(written.body,
              to_compact(platform::fs::path_text_forward(root.path() / "src/deep/app.ts")));
    // The folders `src` and `deep` did not exist before the write.
    EXPECT_EQ(read_file(root.path() / "src" / "deep" / "app.ts"), content);

    auto read = answer_of(project::read_project_file(root_text, "src/deep/app.ts"));
    ASSERT_TRUE(read.ok) << read.body;
    EXPECT_EQ(read.body, to_compact(content));
}

// A shorter write leaves no tail of the old text, and an empty write leaves an empty file.
TEST(ProjectFiles, WritingReplacesTheWholeFile) {
    TempDir root;
    const auto root_text = path_text(root.path());
    write_file(root.path() / "notes.md", "a much longer text than what follows");

    ASSERT_TRUE(project::write_project_file(root_text, "notes.md", "short"));
    EXPECT_EQ(read_file(root.path() / "notes.md"), "short");
    ASSERT_TRUE(project::write_project_file(root_text, "notes.md", ""));
    EXPECT_EQ(read_file(root.path() / "notes.md"), "");
}

TEST(ProjectFiles, ReadKeepsAByteOrderMark) {
    TempDir root;
    write_file(root.path() / "bom.txt", "\xEF\xBB\xBFhello\r\n");
    // Neither a leading byte order mark nor CRLF line ends are removed on reading.
    EXPECT_EQ(project::read_project_file(path_text(root.path()), "bom.txt"),
              "\xEF\xBB\xBFhello\r\n");
}

TEST(ProjectFiles, ReadFailuresSayWhatWentWrong) {
    TempDir root;
    write_file(root.path() / "bad.bin", "ok\xff\xfe");
    fs::create_directory(root.path() / "folder");
    const auto root_text = path_text(root.path());

    // A missing file is reported with the joined path, while the other two failures carry the read
    // error's own text.
    auto missing = project::read_project_file(root_text, "src/missing.ts");
    ASSERT_FALSE(missing);
    // The path as formed: the join's separator and the caller's own, nothing of the system's text.
    EXPECT_EQ(missing.error(), "File does not exist: " + path_text(root.path() / "src/missing.ts"));

    auto invalid = project::read_project_file(root_text, "bad.bin");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), "Failed to read file: stream did not contain valid UTF-8");

    auto folder = project::read_project_file(root_text, "folder");
    ASSERT_FALSE(folder);
    EXPECT_TRUE(starts_with(folder.error(), "Failed to read file: ")) << folder.error();
    EXPECT_NE(folder.error().find("(os error "), std::string::npos) << folder.error();
}

TEST(ProjectFiles, WriteFailuresSayWhatWentWrong) {
    TempDir root;
    write_file(root.path() / "README", "a file where a folder must be");
    fs::create_directory(root.path() / "folder");
    const auto root_text = path_text(root.path());

    // `README` is a file, so the folders under it cannot be made, and the file is left as it was.
    auto blocked = answer_of(project::write_project_file(root_text, "README/inner/c.txt", "x"));
    ASSERT_FALSE(blocked.ok);
    EXPECT_TRUE(starts_with(blocked.body, "Failed to create directories: ")) << blocked.body;
    EXPECT_NE(blocked.body.find("(os error "), std::string::npos) << blocked.body;
    EXPECT_EQ(read_file(root.path() / "README"), "a file where a folder must be");

    // A folder at the target path makes the write itself fail, and the folder stays.
    auto onto_folder = project::write_project_file(root_text, "folder", "x");
    ASSERT_FALSE(onto_folder);
    EXPECT_TRUE(starts_with(onto_folder.error(), "Failed to write file: ")) << onto_folder.error();
    EXPECT_NE(onto_folder.error().find("(os error "), std::string::npos) << onto_folder.error();
    EXPECT_TRUE(fs::is_directory(root.path() / "folder"));
}

TEST(ProjectFiles, TargetPathsAreFormedAsWrittenAndNotConfined) {
    TempDir root;
    fs::create_directory(root.path() / "proj");
    const auto proj = path_text(root.path() / "proj");
    const auto elsewhere = root.path() / "elsewhere.txt";

    // Leaving the root is the job: the project may name any file.
    auto up = project::write_project_file(proj, "../notes.txt", "up");
    ASSERT_TRUE(up);
    // The `..` stays in the returned path as written, while the file lands one level above `proj`.
    EXPECT_EQ(*up, platform::fs::path_text_forward(root.path() / "proj" / "../notes.txt"));
    EXPECT_EQ(read_file(root.path() / "notes.txt"), "up");

    // An absolute file path stands alone, whatever the root holds.
    auto absolute = project::write_project_file(path_text(root.path() / "no-such-root"),
                                                path_text(elsewhere), "abs");
    ASSERT_TRUE(absolute);
    EXPECT_EQ(*absolute, platform::fs::path_text_forward(elsewhere));
    // An empty root with an absolute path reads the same file.
    EXPECT_EQ(project::read_project_file("", path_text(elsewhere)), "abs");
    EXPECT_FALSE(fs::exists(root.path() / "no-such-root"));
}

// An empty root joins the path onto the working folder; `ScopedCurrentDir` puts the previous
// folder back when the test ends.
TEST(ProjectFiles, AnEmptyRootDirWorksFromTheWorkingDirectory) {
    TempDir root;
    ScopedCurrentDir inside(root.path());
    const auto cwd = fs::current_path();

    auto written = project::write_project_file("", "notes/today.md", "text");
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, platform::fs::path_text_forward(cwd / "notes/today.md"));
    EXPECT_EQ(read_file(root.path() / "notes" / "today.md"), "text");
    EXPECT_EQ(project::read_project_file("", "notes/today.md"), "text");

    auto missing = project::read_project_file("", "nope.md");
    ASSERT_FALSE(missing);
    // The missing path is reported as joined onto the working folder, so the message holds a full
    // path even with an empty root.
    EXPECT_EQ(missing.error(), "File does not exist: " + path_text(cwd / "nope.md"));
}

}  // namespace
}  // namespace kestrawind::testing
