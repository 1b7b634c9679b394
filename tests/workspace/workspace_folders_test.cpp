/*
 * Tests the commands that create a suite's inbox and output folders and save files into the output
 * folder, each against a temporary home. The expected answers are built with the same platform
 * helpers the commands use: forward-slash path text, the system's error text for a code, and JSON
 * string quoting. Together the cases cover how suite text is normalized, the exact JSON record,
 * the messages when a plain file blocks a folder, and which output names are written or refused,
 * including names that lead out of the folder through ".." or links.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"
#include "support/answer.hpp"
#include "support/environment.hpp"
#include "support/temp_home.hpp"
#include "workspace/workspace_dirs.hpp"
#include "workspace/workspace_folders.hpp"

namespace kestrawind::workspace {
namespace {

using testing::answer_of;
using testing::read_file;
using testing::TempHome;
using testing::write_file;
namespace stdfs = std::filesystem;

stdfs::path suite_folder(const TempHome& home, const std::string& suite) {
    return home.path() / ".kestrawind" / "workspaces" / suite;
}

// The text the front end gets for a path: every native separator a slash.
std::string forward(const stdfs::path& path) {
    return platform::fs::path_text_forward(path);
}

// Uses the platform's wording for an error code, so the expected messages match on every system.
std::string os_error(int code) {
    return platform::fs::system_error_text(code);
}

// Encodes the text as a JSON string with its quotes and escapes, the way an answer body carries a
// path.
std::string quoted(const std::string& text) {
    std::string out;
    platform::json::append_string(out, text);
    return out;
}

TEST(WorkspaceFolders, CreatesTheWholeLayoutAndAnswersTheRecord) {
    TempHome home;
    // Surrounding spaces are trimmed and letters lowercased, so "  PELLAM-quellet " becomes the
    // suite "pellam-quellet".
    auto answer = answer_of(get_workspace_folders("  PELLAM-quellet "));
    ASSERT_TRUE(answer.ok) << answer.body;
    auto folder = suite_folder(home, "pellam-quellet");
    EXPECT_EQ(answer.body, R"({"suite":"pellam-quellet","inbox_dir":)" +
                               quoted(forward(folder / "inbox")) + R"(,"output_dir":)" +
                               quoted(forward(folder / "output")) + "}");
    EXPECT_TRUE(stdfs::is_directory(folder / "inbox"));
    EXPECT_TRUE(stdfs::is_directory(folder / "output"));
}

TEST(WorkspaceFolders, UnknownSuiteTextMeansTheDefaultSuite) {
    TempHome home;
    // Empty, blank and unrecognised text all fall back to halvane.
    for (std::string suite : {"", "nothing known", "   "}) {
        auto folders = get_workspace_folders(suite);
        ASSERT_TRUE(folders) << folders.error();
        EXPECT_EQ(folders->suite, "halvane");
        EXPECT_EQ(folders->inbox_dir, forward(suite_folder(home, "halvane") / "inbox"));
    }
}

TEST(WorkspaceFolders, ExistingFoldersAndTheirContentStayUntouched) {
    TempHome home;
    auto first = get_workspace_folders("sundrel");
    ASSERT_TRUE(first);
    write_file(suite_folder(home, "sundrel") / "inbox" / "keep.txt", "kept");
    auto second = get_workspace_folders("sundrel");
    ASSERT_TRUE(second);
    // The second call answers the same record, and the file already in the inbox keeps its
    // content.
    EXPECT_EQ(platform::json::to_compact(*first), platform::json::to_compact(*second));
    EXPECT_EQ(read_file(suite_folder(home, "sundrel") / "inbox" / "keep.txt"), "kept");
}

TEST(WorkspaceFolders, CreationFailuresNameTheFolderAndTheSystemError) {
    struct Case {
        std::string blocked;  // where a plain file stands, relative to the suite folder
        std::string expected;
        bool output_created;
    };
    const Case cases[] = {
        {"inbox",
         "Failed to create inbox directory: " + os_error(testing::kOsErrors.file_where_folder_goes),
         false},
        {"output",
         "Failed to create output directory: " +
             os_error(testing::kOsErrors.file_where_folder_goes),
         false},
    };
    // In both cases the output folder does not exist afterwards. In the second case the file
    // itself stands there, and in the first the inbox failure ends the call before the output
    // folder is made.
    for (const auto& c : cases) {
        TempHome home;
        auto folder = suite_folder(home, "drovath");
        write_file(folder / c.blocked, "not a folder");
        auto dirs = workspace_dirs("drovath");
        ASSERT_FALSE(dirs);
        EXPECT_EQ(dirs.error(), c.expected);
        EXPECT_EQ(stdfs::is_directory(folder / "output"), c.output_created) << c.blocked;
    }
    {
        TempHome home;
        // With the per-user folder blocked, the failure is still worded as the inbox's, with the
        // error code for a blocked parent.
        write_file(home.path() / ".kestrawind", "a file where the per-user folder belongs");
        auto answer = answer_of(get_workspace_folders("drovath"));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.body, "Failed to create inbox directory: " +
                                   os_error(testing::kOsErrors.file_where_parent_folder_goes));
    }
}

TEST(SaveWorkspaceOutput, WritesInsideTheOutputFolder) {
    TempHome home;
    auto output = suite_folder(home, "sundrel") / "output";
    // The content is written byte for byte, so the CRLF stays. Saving empty content afterwards
    // leaves an empty file.
    auto saved = save_workspace_output("sundrel", "report.md", "line one\r\nline two");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, forward(output / "report.md"));
    EXPECT_EQ(read_file(output / "report.md"), "line one\r\nline two");
    // Saving also makes the inbox.
    EXPECT_TRUE(stdfs::is_directory(suite_folder(home, "sundrel") / "inbox"));

    ASSERT_TRUE(save_workspace_output("sundrel", "report.md", ""));
    EXPECT_EQ(read_file(output / "report.md"), "");
}

TEST(SaveWorkspaceOutput, SubFoldersMustExistAndDotDotInsideStaysUnresolved) {
    TempHome home;
    auto output = suite_folder(home, "halvane") / "output";
    // A missing subfolder is not created; the write fails with the system's error text.
    auto missing = save_workspace_output("halvane", "drafts/a.txt", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed to write output file: " +
                                   os_error(testing::kOsErrors.missing_folder_on_the_way));

    stdfs::create_directories(output / "drafts");
    auto saved = answer_of(save_workspace_output("halvane", "drafts/a.txt", "é\n"));
    ASSERT_TRUE(saved.ok) << saved.body;
    EXPECT_EQ(saved.body, quoted(forward(output / "drafts" / "a.txt")));
    EXPECT_EQ(read_file(output / "drafts" / "a.txt"), "é\n");

    // A ".." that stays inside the folder is accepted. The answered path keeps "drafts/../b.txt"
    // as given, while the file lands at output/b.txt.
    auto back = save_workspace_output("halvane", "drafts/../b.txt", "b");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, forward(output / "drafts" / ".." / "b.txt"));
    EXPECT_EQ(read_file(output / "b.txt"), "b");
}

TEST(SaveWorkspaceOutput, NamesLeadingOutOfTheOutputFolderAreRefused) {
    TempHome home;
    struct Case {
        std::string filename;
        std::string reason;
    };
    // Only the absolute name gets its own reason. The last two names go back further than they go
    // down, so both are refused as leading outside.
    const Case cases[] = {
        {(home.path() / "escaped.txt").string(), "the name is an absolute path"},
        {"../escaped.txt", "the name leads outside the folder"},
        {"drafts/../../escaped.txt", "the name leads outside the folder"},
        {"./../../../escaped.txt", "the name leads outside the folder"},
    };
    for (const auto& c : cases) {
        auto saved = save_workspace_output("halvane", c.filename, "x");
        ASSERT_FALSE(saved) << c.filename;
        EXPECT_EQ(saved.error(), "Failed to write output file: " + c.reason) << c.filename;
    }
    EXPECT_FALSE(stdfs::exists(home.path() / "escaped.txt"));
    EXPECT_FALSE(stdfs::exists(suite_folder(home, "halvane") / "escaped.txt"));
}

TEST(SaveWorkspaceOutput, LinksAreFollowedOnlyWhileTheyStayInTheOutputFolder) {
    TempHome home;
    testing::TempDir elsewhere;  // outside the home folder altogether
    auto output = suite_folder(home, "halvane") / "output";
    stdfs::create_directories(output);
    write_file(elsewhere.path() / "victim.md", "keep");
    write_file(output / "real.md", "");
    // Links are checked by where they lead: evil.md to a file outside and away to a folder outside
    // are refused, while inside.md is followed and writes into real.md. The answer still names the
    // link.
    if (!testing::make_symlink(elsewhere.path() / "victim.md", output / "evil.md")) {
        GTEST_SKIP() << "no symbolic links in this build";
    }
    testing::make_symlink(elsewhere.path(), output / "away");
    testing::make_symlink(output / "real.md", output / "inside.md");
    struct Case {
        std::string filename;
        std::string answer;  // a path when saved, else the error text
        bool ok;
    };
    const Case cases[] = {
        {"evil.md", "Failed to write output file: the name leads outside the folder", false},
        {"away/new.md", "Failed to write output file: the name leads outside the folder", false},
        {"inside.md", quoted(forward(output / "inside.md")), true},
    };
    for (const auto& c : cases) {
        auto saved = answer_of(save_workspace_output("halvane", c.filename, "new"));
        EXPECT_EQ(saved.ok, c.ok) << c.filename;
        EXPECT_EQ(saved.body, c.answer) << c.filename;
    }
    EXPECT_EQ(read_file(elsewhere.path() / "victim.md"), "keep");
    EXPECT_FALSE(stdfs::exists(elsewhere.path() / "new.md"));
    EXPECT_EQ(read_file(output / "real.md"), "new");
}

TEST(SaveWorkspaceOutput, EmptyNameNamesTheOutputFolderItself) {
    TempHome home;
    // An empty name refers to the output folder itself, so opening it for writing fails with the
    // system's error for a folder opened as a file.
    auto saved = answer_of(save_workspace_output("halvane", "", "x"));
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.body,
              "Failed to write output file: " + os_error(testing::kOsErrors.folder_opened_as_file));
}

}  // namespace
}  // namespace kestrawind::workspace
