/*
 * Tests the POSIX file layer: error texts, the home folder lookup, text reading with its UTF-8
 * check, atomic replace and permissions, lexical joining inside a folder, refusal of special
 * files, and bounded reading of files that report no length. The write-inside tests are one
 * fixture run twice through INSTANTIATE_TEST_SUITE_P, once through write_file_inside and once
 * through write_file_inside_by_walk. Both versions must give the same landing place or the same
 * refusal text for every case, including while a link is swapped in under the name. Each test
 * builds its files under its own TempDir.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/fs/fs.hpp"
#include "platform/fs/inside_posix.hpp"
#include "support/socket_posix.hpp"
#include "support/temp_home.hpp"

namespace fs = kestrawind::platform::fs;
using kestrawind::testing::ScopedEnv;
using kestrawind::testing::TempDir;

namespace {

TEST(Fs, SystemErrorText) {
    // An error's text is the system's message followed by "(os error N)", while a detected error
    // has no number and shows only its own text.
    EXPECT_EQ(fs::system_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(fs::OsError::detected("program not found").text(), "program not found");
}

// A set HOME is returned as given, even a folder that does not exist.
TEST(Fs, HomeFolderFromTheEnvironmentElseThePasswordDatabase) {
    {
        ScopedEnv home("HOME", "/somewhere/else");
        EXPECT_EQ(fs::home_dir().value(), "/somewhere/else");
    }
    // With HOME unset, home_dir must still find a folder; only its presence is checked, as the
    // value depends on the account running the test.
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_TRUE(fs::home_dir().has_value());
}

TEST(Fs, ReadingText) {
    TempDir dir;
    // The good file begins with a UTF-8 byte order mark, which reading keeps as is; a lone 0xFF
    // byte is not valid UTF-8 and fails with kInvalidUtf8.
    kestrawind::testing::write_file(dir.path() / "good", "\xEF\xBB\xBFhi");
    kestrawind::testing::write_file(dir.path() / "bad", "a\xFF");
    EXPECT_EQ(fs::read_text_file(dir.path() / "good").value(), "\xEF\xBB\xBFhi");
    EXPECT_EQ(fs::read_text_file(dir.path() / "bad").error().text(), fs::kInvalidUtf8);
    // Reading a directory fails with EISDIR's text, and a missing file keeps the raw errno in code
    // so callers can compare it.
    EXPECT_EQ(fs::read_file(dir.path()).error().text(), "Is a directory (os error 21)");
    EXPECT_EQ(fs::read_file(dir.path() / "none").error().code, ENOENT);
}

TEST(Fs, AtomicReplaceKeepsOrSetsPermissions) {
    TempDir dir;
    auto path = dir.path() / "secret";
    // The first replace creates the file with mode 0600; the second passes no mode, and the file
    // must keep its 0600.
    ASSERT_TRUE(fs::replace_file_atomically(path, "one", 0600));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(fs::replace_file_atomically(path, "two"));
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(kestrawind::testing::read_file(path), "two");
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Joining looks at the text alone: "sub/../c.txt" is kept unresolved because it never climbs above
// the base, while "../x", "sub/../../x" and an absolute name are refused; an empty name gives
// "/out/".
TEST(Fs, JoinInsideRefusesEscapes) {
    struct Case {
        std::string name;
        std::string joined;  // empty: refused
    };
    const Case cases[] = {
        {"a.txt", "/out/a.txt"},
        {"sub/b.txt", "/out/sub/b.txt"},
        {"sub/../c.txt", "/out/sub/../c.txt"},
        {"./d", "/out/./d"},
        {"", "/out/"},
        {"../x", ""},
        {"sub/../../x", ""},
        {"/etc/passwd", ""},
    };
    for (const auto& c : cases) {
        auto joined = fs::join_inside("/out", c.name);
        if (c.joined.empty()) {
            EXPECT_FALSE(joined.has_value()) << c.name;
        } else {
            ASSERT_TRUE(joined.has_value()) << c.name;
            EXPECT_EQ(joined->string(), c.joined);
        }
    }
}

// Each kind is refused with a text naming that kind, and a link is judged by what it points to, so
// link-to-fifo gets the FIFO text.
TEST(FsSpecialFiles, OnlyRegularFilesAreReadOrWrittenWhole) {
    TempDir dir;
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    kestrawind::testing::SocketFile socket(dir.path() / "socket");
    std::filesystem::create_symlink(fifo, dir.path() / "link-to-fifo");
    const std::string fifo_text = "the path names a FIFO, not a regular file";
    const std::string socket_text = "the path names a socket, not a regular file";
    const std::string device_text = "the path names a device, not a regular file";
    struct Case {
        std::filesystem::path path;
        std::string refusal;  // of a read and of a write alike
    };
    const Case cases[] = {
        {fifo, fifo_text},
        {dir.path() / "link-to-fifo", fifo_text},
        {dir.path() / "socket", socket_text},
        {"/dev/zero", device_text},
        {"/dev/urandom", device_text},
        {"/dev/null", device_text},
        {dir.path(), "Is a directory (os error 21)"},
    };
    // Each answers at once: a FIFO without a writer would hold a blocking read for ever.
    for (const auto& c : cases) {
        // The read and the write of each path must fail with the same refusal text.
        auto read = fs::read_file(c.path);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().text(), c.refusal) << c.path;
        auto written = fs::write_file(c.path, "x");
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.error().text(), c.refusal) << c.path;
    }
    // The FIFO is still a FIFO after the refused write, so the write did not replace it with a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST(FsSpecialFiles, AFileWithoutALengthIsReadToItsEndWithinABound) {
    // The system's pseudo-files report no length but have content.
    auto status = fs::read_text_file("/proc/self/status");
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_NE(status->find("Name:"), std::string::npos) << *status;
    // A page map holds eight bytes for every page of the address space: it has no end to reach.
    auto pagemap = fs::read_file("/proc/self/pagemap");
    ASSERT_FALSE(pagemap);
    // Reading stops at a bound and fails with kLargerThanUnsizedLimit; no partial content is
    // returned.
    EXPECT_EQ(pagemap.error().text(), fs::kLargerThanUnsizedLimit);
}

// Writes through a folder holding links that stay inside it and links that lead out, by the
// kernel's own resolution and by the walk that stands in where the kernel has none.
class FsWriteInsideLinks : public ::testing::TestWithParam<bool> {
  protected:
    // Every case goes through here, so the Kernel and Walk instances run the same steps and must
    // agree.
    fs::FsResult<std::uint64_t> write(const std::string& name, std::string_view content) {
        return GetParam() ? fs::write_file_inside(output(), name, content)
                          : fs::write_file_inside_by_walk(output(), name, content);
    }
    // output is the confined folder and outside its sibling, which no write may reach.
    std::filesystem::path output() const { return dir_.path() / "output"; }
    std::filesystem::path outside() const { return dir_.path() / "outside"; }

    TempDir dir_;
};

TEST_P(FsWriteInsideLinks, LinksAreFollowedOnlyWhileTheyStayInside) {
    namespace stdfs = std::filesystem;
    kestrawind::testing::write_file(outside() / "target.txt", "outside");
    kestrawind::testing::write_file(output() / "inside.txt", "inside");
    stdfs::create_directories(output() / "real");
    // Makes a link named name inside output; a relative target is resolved from the link's own
    // folder, so "../outside" leaves output.
    auto link = [&](const stdfs::path& target, const std::string& name) {
        stdfs::create_symlink(target, output() / name);
    };
    link("../outside/target.txt", "to-outside-file");
    link(outside() / "target.txt", "to-outside-absolute");
    // dangling-out's target does not exist yet, and it must still be refused rather than created;
    // dangling-in is followed and creates created.txt inside.
    link("../outside/new.txt", "dangling-out");
    link("../outside", "folder-out");
    // real/up points back at output and real/up-twice at the temporary folder above it, so
    // real/up/z.txt lands at z.txt while a path through up-twice leaves.
    link("..", "real/up");
    link("../..", "real/up-twice");
    link("inside.txt", "to-inside-file");
    link(output() / "inside-absolute.txt", "to-inside-absolute");
    link("created.txt", "dangling-in");
    link("real", "folder-in");
    link(output() / "real", "folder-in-absolute");
    // A link to itself never resolves, and the system's too-many-links error is expected instead
    // of a refusal for leading outside.
    link("loop", "loop");
    struct Case {
        std::string name;
        std::string lands;  // where the content is written, below the folder; empty: refused
        std::string refusal;
    };
    const std::string outside_text(fs::kLeadsOutside);
    const Case cases[] = {
        {"to-outside-file", "", outside_text},
        {"to-outside-absolute", "", outside_text},
        {"dangling-out", "", outside_text},
        {"folder-out/target.txt", "", outside_text},
        {"folder-out/x.txt", "", outside_text},
        {"real/up-twice/outside/target.txt", "", outside_text},
        {"loop", "", "Too many levels of symbolic links (os error 40)"},
        {"to-inside-file", "inside.txt", ""},
        {"to-inside-absolute", "inside-absolute.txt", ""},
        {"dangling-in", "created.txt", ""},
        {"folder-in/y.txt", "real/y.txt", ""},
        {"folder-in-absolute/w.txt", "real/w.txt", ""},
        {"real/up/z.txt", "z.txt", ""},
    };
    for (const auto& c : cases) {
        // The content is the case's own name, so reading the landing file shows which case wrote
        // it.
        auto written = write(c.name, c.name);
        if (c.lands.empty()) {
            ASSERT_FALSE(written) << c.name;
            EXPECT_EQ(written.error().text(), c.refusal) << c.name;
            continue;
        }
        ASSERT_TRUE(written) << c.name << ": " << written.error().text();
        EXPECT_EQ(kestrawind::testing::read_file(output() / c.lands), c.name);
    }
    // The links themselves are left as they were.
    for (const auto* name : {"to-outside-file", "dangling-out", "to-inside-file", "dangling-in"})
        EXPECT_TRUE(stdfs::is_symlink(output() / name)) << name;
    // Nothing was written or made outside.
    EXPECT_EQ(kestrawind::testing::read_file(outside() / "target.txt"), "outside");
    // outside still holds only target.txt, so neither dangling-out nor folder-out/x.txt created
    // anything there.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(outside()), stdfs::directory_iterator()), 1);
}

// The name flips between a plain file and a link to the outside file at any moment. A write must
// land in the file or be refused, and never reach target.txt.
TEST_P(FsWriteInsideLinks, ALinkSwappedInMeanwhileCannotRedirectTheWrite) {
    namespace stdfs = std::filesystem;
    kestrawind::testing::write_file(outside() / "target.txt", "outside");
    stdfs::create_directories(output());
    const auto name = output() / "flip";
    kestrawind::testing::write_file(name, "");
    std::atomic<bool> done{false};
    // Swaps a link to the outside file and a plain file in at the name, each by one rename.
    std::thread swapper([&] {
        // The next entry is built aside as .next and renamed over flip, so the name always exists
        // as one of the two kinds.
        for (bool as_link = true; !done; as_link = !as_link) {
            const auto next = output() / ".next";
            std::error_code ignored;
            stdfs::remove(next, ignored);
            if (as_link) {
                stdfs::create_symlink(outside() / "target.txt", next, ignored);
            } else {
                kestrawind::testing::write_file(next, "");
            }
            // Errors are ignored: a failed step only leaves the name as it was until the next
            // turn.
            stdfs::rename(next, name, ignored);
        }
    });
    // Until both a plain file and the link have been met, within a bound.
    int refused = 0;
    int written_inside = 0;
    // Runs at least 400 writes and goes on until both outcomes have been seen, but stops at 20000
    // so that a swap that is never met cannot hang the test.
    for (int i = 0; i < 20000 && (i < 400 || refused == 0 || written_inside == 0); ++i) {
        auto written = write("flip", "written");
        if (written) {
            ++written_inside;
        } else {
            // Meeting the link must give kLeadsOutside and no other error.
            EXPECT_EQ(written.error().text(), fs::kLeadsOutside);
            ++refused;
        }
    }
    // Stops the swapper before joining it; it checks done at each turn.
    done = true;
    swapper.join();
    EXPECT_EQ(kestrawind::testing::read_file(outside() / "target.txt"), "outside");
    EXPECT_GT(refused, 0) << "the link was never met; the test proves nothing";
    EXPECT_GT(written_inside, 0);
}

// Writes through the confined path refuse special files by kind too, also when they are reached
// through a link inside the folder.
TEST_P(FsWriteInsideLinks, AFifoSocketOrDeviceThereIsRefusedAtOnce) {
    namespace stdfs = std::filesystem;
    stdfs::create_directories(output());
    ASSERT_EQ(::mkfifo((output() / "fifo").c_str(), 0600), 0);
    kestrawind::testing::SocketFile socket(output() / "socket");
    stdfs::create_symlink("fifo", output() / "link-to-fifo");
    const std::pair<std::string, std::string> cases[] = {
        {"fifo", "the path names a FIFO, not a regular file"},
        {"link-to-fifo", "the path names a FIFO, not a regular file"},
        {"socket", "the path names a socket, not a regular file"},
    };
    for (const auto& [name, refusal] : cases) {
        auto written = write(name, "x");
        ASSERT_FALSE(written) << name;
        EXPECT_EQ(written.error().text(), refusal) << name;
    }
}

// The instances are named Kernel for true and Walk for false.
INSTANTIATE_TEST_SUITE_P(KernelAndWalk, FsWriteInsideLinks, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Kernel" : "Walk"; });

}  // namespace
