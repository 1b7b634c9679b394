/*
 * Platform-neutral tests of the project tree listing, build_file_tree and select_project_dir. Each
 * test builds a folder layout under a TempDir and lists it. It then checks either the compact JSON
 * answer produced through answer_of or the FileNode records directly. The checks cover key order,
 * depth limits, skipped names, byte sort order, extensions, path text for several spellings of the
 * root, empty and missing roots, and the working directory answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"
#include "project/project_dir.hpp"
#include "project/project_test_support.hpp"
#include "project/project_tree.hpp"
#include "support/answer.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::testing {
namespace {

namespace fs = std::filesystem;
using platform::json::to_compact;
using project::FileNode;

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void. A failed listing yields an empty list, so the caller's own checks report it.
std::vector<FileNode> list(const fs::path& root, std::uint64_t max_depth) {
    auto tree = project::list_project_tree(platform::fs::path_text(root), max_depth);
    EXPECT_TRUE(tree.has_value());
    return tree ? std::move(*tree) : std::vector<FileNode>{};
}

TEST(ProjectTree, AnswersCompactRecordsWithEveryKeyInOrder) {
    TempDir root;
    write_file(root.path() / "src" / "main.rs", "fn main() {}\n");
    write_file(root.path() / "Report.PDF", "pdf");
    fs::create_directory(root.path() / "empty");
    // Tree paths use forward slashes on every platform, so the expected text is built from this
    // form of the root.
    const auto p = platform::fs::path_text_forward(root.path());

    auto answer = answer_of(project::list_project_tree(platform::fs::path_text(root.path()), 2));

    ASSERT_TRUE(answer.ok) << answer.body;
    // Folders come before files, so Report.PDF follows src. main.rs holds 13 bytes: twelve
    // characters and a newline. A file's children are null while an empty folder's are [].
    EXPECT_EQ(answer.body,
              "[{\"name\":\"empty\",\"path\":\"" + p +
                  "/empty\",\"relative_path\":\"empty\",\"is_directory\":true,\"size_bytes\":null,"
                  "\"extension\":null,\"children\":[]},"
                  "{\"name\":\"src\",\"path\":\"" +
                  p +
                  "/src\",\"relative_path\":\"src\",\"is_directory\":true,\"size_bytes\":null,"
                  "\"extension\":null,\"children\":["
                  "{\"name\":\"main.rs\",\"path\":\"" +
                  p +
                  "/src/main.rs\",\"relative_path\":\"src/main.rs\",\"is_directory\":false,"
                  "\"size_bytes\":13,\"extension\":\"rs\",\"children\":null}]},"
                  "{\"name\":\"Report.PDF\",\"path\":\"" +
                  p +
                  "/Report.PDF\",\"relative_path\":\"Report.PDF\",\"is_directory\":false,"
                  "\"size_bytes\":3,\"extension\":\"pdf\",\"children\":null}]");
}

TEST(ProjectTree, DepthLimitsTheWalkAndZeroCountsAsOne) {
    TempDir root;
    write_file(root.path() / "a" / "b" / "c" / "deep.txt", "x");
    write_file(root.path() / "a" / "note.txt", "x");
    write_file(root.path() / "top.txt", "x");
    const auto root_text = platform::fs::path_text(root.path());

    auto zero = answer_of(project::list_project_tree(root_text, 0));
    auto one = answer_of(project::list_project_tree(root_text, 1));
    ASSERT_TRUE(zero.ok && one.ok);
    // A depth of 0 is treated exactly as 1: both list only the root's own entries.
    EXPECT_EQ(zero.body, one.body);

    auto depth_one = list(root.path(), 1);
    ASSERT_EQ(names_of(depth_one), (std::vector<std::string>{"a", "top.txt"}));
    ASSERT_TRUE(depth_one[0].children.has_value());
    // At depth 1, folder a is listed with an engaged but empty children list, which stays distinct
    // from a file's absent list.
    EXPECT_TRUE(depth_one[0].children->empty());

    auto depth_two = list(root.path(), 2);
    const auto& a = *depth_two[0].children;
    ASSERT_EQ(names_of(a), (std::vector<std::string>{"b", "note.txt"}));
    ASSERT_TRUE(a[0].children.has_value());
    EXPECT_TRUE(a[0].children->empty()) << "a directory at the limit is not opened";

    auto depth_four = list(root.path(), 4);
    // Depth 4 reaches a, b and c, and then deep.txt as the fourth level.
    const auto& c = (*(*depth_four[0].children)[0].children)[0];
    ASSERT_EQ(c.name, "c");
    EXPECT_EQ(names_of(*c.children), (std::vector<std::string>{"deep.txt"}));
    EXPECT_EQ((*c.children)[0].relative_path, "a/b/c/deep.txt");
}

TEST(ProjectTree, SkipsTheEightNamesExactlyAtEveryDepth) {
    TempDir root;
    // Case variants live apart from the exact names: some file systems cannot hold both in one
    // folder.
    for (const char* folder :
         {"node_modules", ".git", "cased/Build", "cased/Node_Modules", "cased/builds", "sub/target",
          "sub/__pycache__", "sub/.turbo", "sub/.next"}) {
        fs::create_directories(root.path() / folder);
    }
    for (const char* file :
         {"build", "dist", ".next", "cased/DIST", "sub/keep.txt", "sub/dist", "sub/.git"}) {
        write_file(root.path() / file, "x");
    }

    auto tree = list(root.path(), 3);

    // At the root only cased and sub survive: node_modules, .git, build, dist and .next go,
    // whether folder or file. In cased the match is exact and case-sensitive, so Build,
    // Node_Modules, builds and DIST stay. In sub, target, __pycache__, .turbo, .next, dist and
    // .git go at the second level.
    EXPECT_EQ(names_of(tree), (std::vector<std::string>{"cased", "sub"}));
    EXPECT_EQ(names_of(*find_node(tree, "cased")->children),
              (std::vector<std::string>{"Build", "Node_Modules", "builds", "DIST"}));
    EXPECT_EQ(names_of(*find_node(tree, "sub")->children), (std::vector<std::string>{"keep.txt"}));
}

TEST(ProjectTree, SortsDirectoriesFirstThenNamesAsBytes) {
    TempDir root;
    fs::create_directory(root.path() / "Zeta");
    fs::create_directory(root.path() / "alpha");
    for (const char* file : {"a.txt", "B.txt", "a", "file2", "file10", "_under"}) {
        write_file(root.path() / file, "");
    }

    // As bytes, uppercase sorts before '_', which sorts before lowercase: B.txt (0x42) < _under
    // (0x5F) < a (0x61). A prefix sorts first, so a < a.txt, and file10 < file2 because '1' < '2'.
    EXPECT_EQ(names_of(list(root.path(), 1)),
              (std::vector<std::string>{"Zeta", "alpha", "B.txt", "_under", "a", "a.txt", "file10",
                                        "file2"}));
}

TEST(ProjectTree, ExtensionsAreLowerCasedAndOnlyForFiles) {
    TempDir root;
    struct Case {
        std::string name;
        std::optional<std::string> extension;
    };
    // The extension is the text after the last dot, lowercased even beyond ASCII. A name whose
    // only dot is its first character, like .env, has none, while ..hidden gets 'hidden'.
    std::vector<Case> files = {
        {"Report.PDF", "pdf"},      {"README", std::nullopt}, {".env", std::nullopt},
        {"archive.TAR.GZ", "gz"},   {"..hidden", "hidden"},   {"Ärger.ÄÖ", "äö"},
        {"Makefile", std::nullopt},
    };
    // Windows drops the trailing dots of a file name when it creates the file.
    if (fs::path::preferred_separator == '/') files.push_back({"ends.with.dot.", ""});
    for (const auto& file : files) {
        write_file(root.path() / platform::fs::path_from_text(file.name), "12345");
    }
    fs::create_directory(root.path() / "my.folder");

    auto tree = list(root.path(), 1);

    for (const auto& file : files) {
        const auto* node = find_node(tree, file.name);
        ASSERT_NE(node, nullptr) << file.name;
        EXPECT_EQ(node->extension, file.extension) << file.name;
        EXPECT_EQ(node->size_bytes, std::optional<std::uint64_t>(5)) << file.name;
        EXPECT_FALSE(node->children.has_value()) << file.name;
    }
    const auto* folder = find_node(tree, "my.folder");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->is_directory);
    // A folder gets neither an extension nor a size, even with a dot in its name.
    EXPECT_EQ(folder->extension, std::nullopt);
    EXPECT_EQ(folder->size_bytes, std::nullopt);
}

TEST(ProjectTree, PathsKeepTheRootAsWrittenAndRelativePathsDropIt) {
    TempDir root;
    write_file(root.path() / "src" / "main.rs", "");
    const auto root_text = platform::fs::path_text(root.path());
    const auto forward = platform::fs::path_text_forward(root.path());

    struct Case {
        std::string root_dir;
        std::string expected_path;
    };
    // The relative roots '.' and 'src/..' below resolve against this directory.
    ScopedCurrentDir inside(root.path());
    // In each case path keeps the root's text as given, without doubling a trailing slash, while
    // relative_path is measured from the root.
    const std::vector<Case> cases = {
        {root_text, forward + "/src/main.rs"},
        {root_text + "/", forward + "/src/main.rs"},
        {".", "./src/main.rs"},
        {"src/..", "src/../src/main.rs"},
    };
    for (const auto& c : cases) {
        auto tree = project::list_project_tree(c.root_dir, 2);
        ASSERT_TRUE(tree.has_value());
        ASSERT_EQ(tree->size(), 1u) << c.root_dir;
        const auto& src = (*tree)[0];
        EXPECT_EQ(src.relative_path, "src") << c.root_dir;
        const auto& main = (*src.children)[0];
        EXPECT_EQ(main.path, c.expected_path) << c.root_dir;
        EXPECT_EQ(main.relative_path, "src/main.rs") << c.root_dir;
    }
}

TEST(ProjectTree, EmptyRootDirListsTheWorkingDirectory) {
    TempDir root;
    write_file(root.path() / "here.txt", "");
    ScopedCurrentDir inside(root.path());
    const auto cwd = platform::fs::path_text_forward(fs::current_path());

    auto tree = project::list_project_tree("", 1);

    ASSERT_TRUE(tree.has_value());
    ASSERT_EQ(names_of(*tree), (std::vector<std::string>{"here.txt"}));
    // An empty root lists the working directory, and path then carries its absolute text rather
    // than an empty prefix.
    EXPECT_EQ((*tree)[0].path, cwd + "/here.txt");
    EXPECT_EQ((*tree)[0].relative_path, "here.txt");
}

TEST(ProjectTree, AMissingRootOrAFileAnswersAnEmptyList) {
    TempDir root;
    write_file(root.path() / "file.txt", "x");
    for (const auto& root_dir : {root.path() / "missing", root.path() / "file.txt"}) {
        auto answer = answer_of(project::list_project_tree(platform::fs::path_text(root_dir), 5));
        EXPECT_TRUE(answer.ok);
        // Neither a missing root nor a root that is a file is an error: the answer is an ok, empty
        // list.
        EXPECT_EQ(answer.body, "[]");
    }
}

TEST(ProjectTree, BuildFileTreeTakesRelativePathsAgainstTheRootGiven) {
    TempDir root;
    write_file(root.path() / "src" / "lib" / "util.rs", "");
    write_file(root.path() / "other" / "x.txt", "");

    // Listing src with the project root above it gives relative paths that start with src/.
    auto below = project::build_file_tree(root.path() / "src", root.path(), 2, 3);
    ASSERT_EQ(names_of(below), (std::vector<std::string>{"lib"}));
    EXPECT_EQ((*below[0].children)[0].relative_path, "src/lib/util.rs");

    // A folder outside the root keeps whole paths.
    auto outside = project::build_file_tree(root.path() / "other", root.path() / "src", 1, 1);
    ASSERT_EQ(outside.size(), 1u);
    // When the listed folder is not under the given root, relative_path equals path.
    EXPECT_EQ(outside[0].relative_path, outside[0].path);

    // The call with 3 and 2 answers an empty list even though the root has content.
    EXPECT_TRUE(project::build_file_tree(root.path(), root.path(), 3, 2).empty());
}

TEST(SelectProjectDir, AnswersTheWorkingDirectoryWithNativeSeparators) {
    TempDir root;
    ScopedCurrentDir inside(root.path());

    auto answer = answer_of(project::select_project_dir());

    ASSERT_TRUE(answer.ok);
    // The answer is the working directory as a JSON string in native path form, not the
    // forward-slash form used for tree paths.
    EXPECT_EQ(answer.body, to_compact(platform::fs::path_text(fs::current_path())));
}

}  // namespace
}  // namespace kestrawind::testing
