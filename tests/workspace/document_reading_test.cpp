/*
 * Tests read_document_content in three ways: stored text must come back byte for byte, each kind
 * of failure must give its own error text, and relative paths must resolve against the process's
 * current folder. Files are written into a TempDir. Results are checked both as the expected value
 * and, through answer_of, as the answer whose body is JSON text.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"
#include "support/answer.hpp"
#include "support/environment.hpp"
#include "support/temp_home.hpp"
#include "workspace/document_reading.hpp"

namespace kestrawind::workspace {
namespace {

using testing::TempDir;
using testing::write_file;
namespace stdfs = std::filesystem;

TEST(ReadDocumentContent, AnswersTheTextExactlyAsStored) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string content;
    };
    // These cases cover CRLF and trailing spaces, a leading UTF-8 byte order mark, an empty file
    // and an embedded NUL byte, all of which must come back unchanged.
    const Case cases[] = {
        {"plain.txt", "line one\r\nline two\n  "},
        {"bom.txt", "\xEF\xBB\xBFstarts with a mark"},
        {"empty.txt", ""},
        // Not "nul.txt": on Windows that names the null device.
        {"nul-byte.txt", std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        write_file(dir.path() / c.name, c.content);
        auto read = read_document_content((dir.path() / c.name).string());
        ASSERT_TRUE(read) << c.name << ": " << read.error();
        EXPECT_EQ(*read, c.content) << c.name;
    }
    // In answer form, a successful read becomes a JSON string literal, and the byte order mark
    // stays as raw bytes rather than an escape.
    auto answer = testing::answer_of(read_document_content((dir.path() / "bom.txt").string()));
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, "\"\xEF\xBB\xBFstarts with a mark\"");
}

TEST(ReadDocumentContent, FailuresAnswerTheirTexts) {
    TempDir dir;
    // The first file is UTF-16 with its byte order mark, and the second holds a lone Latin-1 byte.
    // The byte 0xFF and an unfollowed 0xE9 are both invalid in UTF-8, so each read must fail.
    write_file(dir.path() / "utf16.txt", std::string("\xFF\xFEh\0i\0", 6));
    write_file(dir.path() / "latin1.txt", "caf\xE9");
    stdfs::create_directory(dir.path() / "folder");
    // make_symlink returns false where links cannot be made, and then the dangling-link case is
    // left out.
    const bool linked = testing::make_symlink(dir.path() / "gone", dir.path() / "dangling");
    struct Case {
        std::string filepath;
        std::string error;
    };
    // An absent target gives "File does not exist", whether it is a missing file, an empty path or
    // a missing parent folder. A target that exists but cannot be read as UTF-8 text gives "Failed
    // to read file: " followed by the reason.
    std::vector<Case> cases = {
        {(dir.path() / "missing.txt").string(), "File does not exist"},
        {"", "File does not exist"},
        {(dir.path() / "no-folder" / "a.txt").string(), "File does not exist"},
        {(dir.path() / "folder").string(),
         "Failed to read file: " +
             platform::fs::system_error_text(testing::kOsErrors.folder_opened_as_file)},
        {(dir.path() / "utf16.txt").string(),
         "Failed to read file: stream did not contain valid UTF-8"},
        {(dir.path() / "latin1.txt").string(),
         "Failed to read file: stream did not contain valid UTF-8"},
    };
    if (linked) cases.push_back({(dir.path() / "dangling").string(), "File does not exist"});
    for (const auto& c : cases) {
        auto read = read_document_content(c.filepath);
        ASSERT_FALSE(read) << c.filepath;
        EXPECT_EQ(read.error(), c.error) << c.filepath;
    }
}

TEST(ReadDocumentContent, RelativePathsStartAtTheCurrentFolder) {
    TempDir dir;
    write_file(dir.path() / "sub" / "relative.txt", "found");
    auto previous = stdfs::current_path();
    // This changes the working folder for the whole process. It is restored before the assertions,
    // so a failing ASSERT cannot leave later tests running in the temporary folder.
    stdfs::current_path(dir.path());
    // The path contains a ".." segment, so the test checks that dot segments resolve too and not
    // just plain relative names.
    auto read = read_document_content("sub/../sub/relative.txt");
    stdfs::current_path(previous);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "found");
}

}  // namespace
}  // namespace kestrawind::workspace
