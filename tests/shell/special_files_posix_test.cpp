// What is not a regular file, named to the file commands: a FIFO, a socket or a device is refused
// at once instead of holding a worker or growing memory without end, and a file too large for
// memory is answered as such.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"
#include "support/driver.hpp"
#include "support/invoke.hpp"
#include "support/socket_posix.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::shell {
namespace {

namespace stdfs = std::filesystem;
using platform::json::to_compact;

const std::string kFifo = "the path names a FIFO, not a regular file";
const std::string kSocket = "the path names a socket, not a regular file";
const std::string kDevice = "the path names a device, not a regular file";
const std::string kNoEnd = "the file reports no length and is larger than 256 MiB";

void make_fifo(const stdfs::path& path) {
    stdfs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

std::string file_args(const stdfs::path& file) {
    return R"({"rootDir":"","filePath":)" + to_compact(file.string()) + "}";
}

TEST(SpecialFiles, ReadsAndWritesRefuseWhatIsNotARegularFile) {
    testing::TempHome home;
    const auto fifo = home.path() / "fifo";
    make_fifo(fifo);
    testing::SocketFile socket(home.path() / "socket");
    stdfs::create_symlink(fifo, home.path() / "link-to-fifo");
    struct Case {
        stdfs::path path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {fifo, kFifo},
        {home.path() / "link-to-fifo", kFifo},
        {home.path() / "socket", kSocket},
        {"/dev/zero", kDevice},
        {"/dev/urandom", kDevice},
    };
    for (const auto& c : cases) {
        auto document = testing::invoke("read_document_content",
                                        R"({"filepath":)" + to_compact(c.path.string()) + "}");
        EXPECT_EQ(document.body, "Failed to read file: " + c.reason) << c.path;
        auto read = testing::invoke("read_project_file", file_args(c.path));
        EXPECT_EQ(read.body, "Failed to read file: " + c.reason) << c.path;
    }
    for (const auto& c : {cases[0], cases[1], cases[2]}) {
        auto written = testing::invoke(
            "write_project_file",
            R"({"rootDir":"","filePath":)" + to_compact(c.path.string()) + R"(,"content":"x"})");
        EXPECT_EQ(written.body, "Failed to write file: " + c.reason) << c.path;
    }
    EXPECT_TRUE(stdfs::is_fifo(fifo));
}

TEST(SpecialFiles, SavesIntoASuiteFolderRefuseAFifoStandingThere) {
    testing::TempHome home;
    testing::ScopedEnv suite("KESTRAWIND_SUITE", "sundrel");
    const auto suite_folder = home.path() / ".kestrawind" / "workspaces" / "sundrel";
    make_fifo(suite_folder / "output" / "pipe.md");
    make_fifo(suite_folder / "inbox" / "pipe.pdf");

    auto output = testing::invoke("save_workspace_output",
                                  R"({"suite":"sundrel","filename":"pipe.md","content":"x"})");
    EXPECT_EQ(output.body, "Failed to write output file: " + kFifo);
    auto document = testing::invoke(
        "save_vault_document",
        R"({"filename":"pipe.pdf","bytes":[1],"source":"upload","category":"c","auditHash":"h"})");
    EXPECT_EQ(document.body, "Failed to write file: " + kFifo);
    EXPECT_EQ(testing::invoke("list_vault_documents").body, "[]");
}

TEST(SpecialFiles, TheTreeStillListsThemAsEntries) {
    testing::TempDir root;
    make_fifo(root.path() / "fifo");
    testing::SocketFile socket(root.path() / "socket");
    auto tree =
        testing::invoke("list_project_tree",
                        R"({"rootDir":)" + to_compact(root.path().string()) + R"(,"maxDepth":1})");
    ASSERT_TRUE(tree.ok) << tree.body;
    for (const auto* name : {"fifo", "socket"}) {
        const auto node =
            R"({"name":")" + std::string(name) + R"(","path":)" +
            to_compact((root.path() / name).string()) + R"(,"relative_path":")" + name +
            R"(","is_directory":false,"size_bytes":0,"extension":null,"children":null})";
        EXPECT_NE(tree.body.find(node), std::string::npos) << tree.body;
    }
}

// Under a limit on the process's memory, as the driver runs with it: no read grows without end,
// and a file larger than memory, or one without an end, is answered as such, not with the name of
// an exception.
TEST(SpecialFiles, ReadsStayWithinMemory) {
    testing::TempDir dir;
    const auto sparse = dir.path() / "sparse.bin";
    testing::write_file(sparse, "");
    stdfs::resize_file(sparse, std::uintmax_t{1} << 40);  // 1 TiB, no data written
    const std::vector<std::string> lines = {
        R"({"cmd":"read_project_file","args":)" + file_args(sparse) + "}",
        R"({"cmd":"read_document_content","args":{"filepath":)" + to_compact(sparse.string()) +
            "}}",
        R"({"cmd":"read_document_content","args":{"filepath":"/dev/zero"}})",
        R"({"cmd":"read_project_file","args":)" + file_args("/dev/urandom") + "}",
        // A file of the system that reports no length and whose content has no end.
        R"({"cmd":"read_document_content","args":{"filepath":"/proc/self/pagemap"}})",
        R"({"cmd":"read_project_file","args":)" + file_args("/proc/self/pagemap") + "}",
    };
    // 4 GiB of address space, as in the report of this fault.
    auto answers = testing::run_driver(
        lines, {}, {"-c", "ulimit -v 4194304 && exec \"$0\"", KESTRAWIND_INVOKE_PATH}, "/bin/sh");
    const std::vector<std::string> expected = {
        "ERR\t\"Failed to read file: out of memory\"",
        "ERR\t\"Failed to read file: out of memory\"",
        "ERR\t\"Failed to read file: " + kDevice + "\"",
        "ERR\t\"Failed to read file: " + kDevice + "\"",
        "ERR\t\"Failed to read file: " + kNoEnd + "\"",
        "ERR\t\"Failed to read file: " + kNoEnd + "\"",
    };
    EXPECT_EQ(answers, expected);
}

}  // namespace
}  // namespace kestrawind::shell
