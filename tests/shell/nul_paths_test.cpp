// A NUL in any path argument of the file commands: the system would take the path cut short at
// it, so each command answers as for a path that the system refuses, and nothing on disk changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"
#include "support/invoke.hpp"
#include "support/temp_home.hpp"
#include "workspace/document_record.hpp"

namespace kestrawind::shell {
namespace {

namespace fs = platform::fs;
namespace stdfs = std::filesystem;
using platform::json::to_compact;

const std::string kNul(1, '\0');

// Every file below `folder` with its content, folders as "(folder)".
std::vector<std::string> snapshot(const stdfs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
        auto name = fs::path_text(entry.path().lexically_relative(folder));
        entries.push_back(name + " = " +
                          (entry.is_directory() ? "(folder)" : testing::read_file(entry.path())));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(NulInPaths, EveryFileCommandRefusesItAndChangesNothing) {
    testing::TempHome home;
    testing::ScopedEnv suite("KESTRAWIND_SUITE", "sundrel");
    const auto suite_folder = home.path() / ".kestrawind" / "workspaces" / "sundrel";
    const auto project = home.path() / "project";
    testing::write_file(project / "afile", "keep");
    testing::write_file(project / "s1" / "d" / "x.txt", "keep");
    testing::write_file(home.path() / "target.txt", "keep");
    testing::write_file(suite_folder / "inbox" / "evil.txt", "keep");
    testing::write_file(suite_folder / "output" / "evil.md", "keep");
    // A record whose stored path holds a NUL, as an earlier version could write one.
    const auto stored = fs::path_text(suite_folder / "inbox" / "evil.txt") + kNul + ".pdf";
    testing::write_file(
        suite_folder / "documents_registry.json",
        workspace::registry_to_json({workspace::DocumentRecord{
            "1-evil", "evil.txt" + kNul + ".pdf", stored, "pdf", 4, "upload", "c", "h", "1"}}));
    const auto root = fs::path_text(project);
    const auto before = snapshot(home.path());

    // What the project commands report for their target path: the path as formed, NUL included.
    auto target_text = [](const std::string& root_dir, const std::string& file_path) {
        return fs::path_text(fs::join(fs::path_from_text(root_dir), fs::path_from_text(file_path)));
    };
    const std::string refused(fs::kPathHoldsNul);
    struct Case {
        std::string command;
        std::string args;
        bool ok;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"save_workspace_output",
         R"({"suite":"sundrel","filename":)" + to_compact("evil.md" + kNul + ".txt") +
             R"(,"content":"x"})",
         false, "Failed to write output file: " + refused},
        {"save_vault_document",
         R"({"filename":)" + to_compact("evil.txt" + kNul + ".pdf") +
             R"(,"bytes":[1],"source":"upload","category":"c","auditHash":"h"})",
         false, "Failed to write file: " + refused},
        {"read_document_content",
         R"({"filepath":)" + to_compact(fs::path_text(home.path() / "target.txt") + kNul + ".x") +
             "}",
         false, "File does not exist"},
        {"list_project_tree",
         R"({"rootDir":)" + to_compact(fs::path_text(project / "s1") + kNul + "zzz") +
             R"(,"maxDepth":8000})",
         true, "[]"},
        {"read_project_file",
         R"({"rootDir":)" + to_compact(root) + R"(,"filePath":)" +
             to_compact("afile" + kNul + ".bak") + "}",
         false, "File does not exist: " + target_text(root, "afile" + kNul + ".bak")},
        {"read_project_file",
         R"({"rootDir":)" + to_compact(root + kNul + "x") + R"(,"filePath":"afile"})", false,
         "File does not exist: " + target_text(root + kNul + "x", "afile")},
        {"write_project_file",
         R"({"rootDir":)" + to_compact(root) + R"(,"filePath":)" +
             to_compact("afile" + kNul + ".bak") + R"(,"content":"x"})",
         false, "Failed to write file: " + refused},
        {"write_project_file",
         R"({"rootDir":)" + to_compact(root) + R"(,"filePath":)" +
             to_compact("newdir" + kNul + "x/a.md") + R"(,"content":"x"})",
         false, "Failed to create directories: " + refused},
        {"write_project_file",
         R"({"rootDir":)" + to_compact(root + kNul + "x") + R"(,"filePath":"afile","content":"x"})",
         false, "Failed to create directories: " + refused},
    };
    for (const auto& c : cases) {
        auto answer = testing::invoke(c.command, c.args);
        EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.args;
        EXPECT_EQ(answer.body, c.body) << c.command << " " << c.args;
    }
    EXPECT_EQ(snapshot(home.path()), before);

    // Deleting the record with the NUL removes the record only, never the file its cut path names.
    EXPECT_EQ(testing::invoke("delete_vault_document", R"({"docId":"1-evil"})").body, "true");
    EXPECT_EQ(testing::read_file(suite_folder / "inbox" / "evil.txt"), "keep");
    EXPECT_EQ(testing::invoke("list_vault_documents").body, "[]");
}

}  // namespace
}  // namespace kestrawind::shell
