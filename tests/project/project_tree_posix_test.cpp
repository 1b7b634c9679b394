/*
 * POSIX-only tests of the project tree listing, and of the project services when the working
 * directory has vanished. They cover links to folders, to files and to nothing, a link back to its
 * own folder, a chain of 1800 nested folders, names that are not valid UTF-8, and a name ending in
 * a dot. The cycle and depth tests run list_project_tree and the JSON writer through
 * run_on_small_stack, on a 128 KiB thread stack, so deep nesting is checked against a small stack.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <string>

#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"
#include "project/project_dir.hpp"
#include "project/project_files.hpp"
#include "project/project_test_support.hpp"
#include "project/project_tree.hpp"
#include "support/answer.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::testing {
namespace {

namespace fs = std::filesystem;
using project::FileNode;

// Passed as the depth limit when the walk should stop only where the folders or links themselves
// end.
constexpr auto kUnlimited = std::numeric_limits<std::uint64_t>::max();

// Runs `work` on a thread whose stack is far too small for a walk that recurses once per level.
void run_on_small_stack(std::function<void()> work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    auto body = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    // The thread receives a pointer to `work` itself, which stays alive because pthread_join below
    // waits for the thread before the function returns.
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(ProjectTreeLinks, FollowsFolderLinksAndReportsDanglingLinksWithoutSize) {
    TempDir root;
    write_file(root.path() / "real" / "inside.txt", "12");
    // Link targets are relative, so they resolve against the folder holding the link: `link`
    // points at root/real.
    fs::create_directory_symlink("real", root.path() / "link");
    fs::create_symlink("inside-missing.md", root.path() / "dangling.md");
    fs::create_symlink("real/inside.txt", root.path() / "file-link");

    auto tree = project::list_project_tree(root.path().native(), 2);
    ASSERT_TRUE(tree.has_value());

    const auto* link = find_node(*tree, "link");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->is_directory);
    ASSERT_EQ(names_of(*link->children), (std::vector<std::string>{"inside.txt"}));
    // A child of a followed folder link gets its path through the link's name, not through the
    // target's.
    EXPECT_EQ((*link->children)[0].path, root.path().native() + "/link/inside.txt");
    EXPECT_EQ((*link->children)[0].relative_path, "link/inside.txt");

    const auto* dangling = find_node(*tree, "dangling.md");
    ASSERT_NE(dangling, nullptr);
    EXPECT_FALSE(dangling->is_directory);
    // A link whose target is missing still appears, as a file with no size, yet its extension
    // comes from its own name.
    EXPECT_EQ(dangling->size_bytes, std::nullopt);
    EXPECT_EQ(dangling->extension, "md");
    EXPECT_FALSE(dangling->children.has_value());

    const auto* file_link = find_node(*tree, "file-link");
    ASSERT_NE(file_link, nullptr);
    EXPECT_EQ(file_link->size_bytes, std::optional<std::uint64_t>(2)) << "the target's size";
}

TEST(ProjectTreeLinks, ACycleOfLinksEndsWhereThePlatformStopsResolvingIt) {
    TempDir root;
    write_file(root.path() / "file.txt", "x");
    // `loop` points at its own folder, so root/loop/loop/... names the same folder again at every
    // level.
    fs::create_directory_symlink(".", root.path() / "loop");

    run_on_small_stack([&] {
        auto tree = project::list_project_tree(root.path().native(), kUnlimited);
        ASSERT_TRUE(tree.has_value());
        // Follow the chain: each level holds the file and the link again, each path longer.
        const std::vector<FileNode>* level = &*tree;
        std::string expected_relative = "loop";
        std::size_t levels = 0;
        for (;;) {
            const auto* loop = find_node(*level, "loop");
            ASSERT_NE(loop, nullptr);
            ASSERT_EQ(loop->relative_path, expected_relative);
            // The chain ends where the link no longer resolves, and the node there is reported
            // like a dangling link: a file with no size.
            if (!loop->is_directory) {
                EXPECT_EQ(loop->size_bytes, std::nullopt);
                break;
            }
            ++levels;
            level = &*loop->children;
            expected_relative += "/loop";
        }
        EXPECT_GT(levels, 1u);
        // The writer also runs here on the small stack, and a leading '[' shows that it produced
        // the array.
        auto json = platform::json::to_compact(*tree);
        EXPECT_EQ(json.front(), '[');
    });
}

TEST(ProjectTreeDepth, AVeryDeepTreeNeverExhaustsTheStack) {
    TempDir root;
    constexpr int kLevels = 1800;
    std::string chain;
    for (int i = 0; i < kLevels; ++i) {
        // Builds d, then d/d, then d/d/d and so on, one directory per pass; create_directory needs
        // each parent made in the pass before.
        chain += (i == 0 ? "d" : "/d");
        fs::create_directory(root.path() / chain);
    }

    run_on_small_stack([&] {
        auto tree = project::list_project_tree(root.path().native(), kUnlimited);
        ASSERT_TRUE(tree.has_value());
        int depth = 0;
        const std::vector<FileNode>* level = &*tree;
        // Each level holds a single folder, and the deepest one has an engaged but empty child
        // list, so counting the non-empty levels gives kLevels.
        while (!level->empty()) {
            ++depth;
            level = &*(*level)[0].children;
        }
        EXPECT_EQ(depth, kLevels);
        auto json = platform::json::to_compact(*tree);
        // The deepest folder's relative path is the whole chain: 1800 names joined by '/'.
        EXPECT_NE(json.find("\"relative_path\":\"" + chain + "\""), std::string::npos);
        tree->clear();  // released here, on the small stack
    });
}

TEST(ProjectTreeNames, InvalidNamesBecomeReplacementCharactersButAreStillQueried) {
    TempDir root;
    write_file(root.path() / "\xff.txt", "123");
    write_file(root.path() / "bad.\xfe", "1");
    fs::create_directory(root.path() / "dir\xff");
    write_file(root.path() / "dir\xff" / "in.txt", "");

    auto tree = project::list_project_tree(root.path().native(), 2);
    ASSERT_TRUE(tree.has_value());

    // Invalid bytes become U+FFFD in names, and sorting still puts the folder first. 'bad.' then
    // sorts before the replaced name because 'b' is a smaller byte than 0xEF, the first byte of
    // U+FFFD in UTF-8.
    ASSERT_EQ(names_of(*tree), (std::vector<std::string>{"dir\uFFFD", "bad.\uFFFD", "\uFFFD.txt"}));
    EXPECT_EQ((*tree)[0].path, root.path().native() + "/dir\uFFFD");
    // The folder whose name was replaced is still opened, and its file is listed.
    EXPECT_EQ(names_of(*(*tree)[0].children), (std::vector<std::string>{"in.txt"}));
    EXPECT_EQ((*(*tree)[0].children)[0].relative_path, "dir\uFFFD/in.txt");
    // Here the part after the dot was an invalid byte and no extension is given, while the size is
    // still read from the file.
    EXPECT_EQ((*tree)[1].extension, std::nullopt);
    EXPECT_EQ((*tree)[1].size_bytes, std::optional<std::uint64_t>(1));
    EXPECT_EQ((*tree)[2].extension, "txt");
    EXPECT_EQ((*tree)[2].size_bytes, std::optional<std::uint64_t>(3));
}

TEST(ProjectTreeNames, ANameEndingInADotHasTheEmptyExtension) {
    TempDir root;
    write_file(root.path() / "ends.with.dot.", "");

    auto tree = project::list_project_tree(root.path().native(), 1);
    ASSERT_TRUE(tree.has_value());
    ASSERT_EQ(tree->size(), 1u);
    // The empty extension stays distinct from no extension and serializes as "" rather than null.
    EXPECT_EQ((*tree)[0].extension, std::optional<std::string>(""));
    EXPECT_EQ(platform::json::to_compact((*tree)[0].extension), "\"\"");
}

TEST(ProjectWorkingDir, AVanishedWorkingDirectoryIsReportedOrReplaced) {
    TempDir root;
    write_file(root.path() / "absolute.txt", "still here");
    fs::create_directory(root.path() / "gone");
    ScopedCurrentDir inside(root.path() / "gone");
    // Removing the folder while it is the working directory leaves the process in a directory that
    // no longer exists.
    fs::remove(root.path() / "gone");
    const std::string no_such = platform::fs::system_error_text(ENOENT);

    // select_project_dir answers '.' here rather than failing.
    EXPECT_EQ(project::select_project_dir(), ".");
    EXPECT_EQ(answer_of(project::select_project_dir()).body, "\".\"");

    // With an empty root the listing needs the working directory and fails with the system's
    // ENOENT text. A missing root that is given, by contrast, answers an empty list.
    auto tree = answer_of(project::list_project_tree("", 1));
    EXPECT_FALSE(tree.ok);
    EXPECT_EQ(tree.body, no_such);

    EXPECT_EQ(project::read_project_file("", "x.txt").error(), no_such);
    EXPECT_EQ(project::write_project_file("", "x.txt", "x").error(), no_such);

    // An absolute file path never needs the working directory.
    const auto absolute = (root.path() / "absolute.txt").native();
    EXPECT_EQ(project::read_project_file("", absolute), "still here");
    // A root that is given does not need it either, even when relative paths would.
    EXPECT_EQ(project::read_project_file(root.path().native(), "absolute.txt"), "still here");
}

}  // namespace
}  // namespace kestrawind::testing
