#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/capture_cases.hpp"
#include "platform/fs/fs.hpp"
#include "platform/net/probe.hpp"
#include "platform/process/process.hpp"
#include "platform/text/text.hpp"
#include "support/failing_allocations.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::platform::process {
namespace {

using testing::TempDir;
using testing::wait_for_file;
namespace stdfs = std::filesystem;

TEST(Spawn, FailuresCarryTheSystemsText) {
    TempDir dir;
    auto garbage = dir.path() / "garbage";
    testing::write_file(garbage, std::string("\x7f\x01\x02 not a program", 18));
    stdfs::permissions(garbage, stdfs::perms::owner_all);
    struct Case {
        Command command;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"sh", {"-c", "true"}, dir.path() / "missing"}, "No such file or directory (os error 2)"},
        {{garbage.string(), {}, std::nullopt}, "Exec format error (os error 8)"},
        {{"sh", {"-c", std::string("true\0", 5)}, std::nullopt}, "Invalid argument (os error 22)"},
        {{"kw-no-such-program", {}, std::nullopt}, "program not found"},
    };
    for (const auto& c : cases) {
        auto captured = run_captured(c.command, 1024);
        ASSERT_FALSE(captured.has_value()) << c.error;
        EXPECT_EQ(captured.error().text(), c.error);
        auto detached = spawn_detached(c.command);
        ASSERT_FALSE(detached.has_value()) << c.error;
        EXPECT_EQ(detached.error().text(), c.error);
    }
}

TEST(Spawn, DetachedProgramRunsInItsOwnSessionAndIsNoChildOfOurs) {
    TempDir dir;
    auto record = dir.path() / "record";
    auto script =
        "echo \"$PPID $(ps -o sid= -p $$ | tr -d ' ') $(pwd -P)\" > record.part; "
        "mv record.part record";
    auto started = spawn_detached({"sh", {"-c", script}, dir.path()});
    ASSERT_TRUE(started.has_value()) << started.error().text();

    auto seen = wait_for_file(record);
    int parent = 0, session = 0;
    char folder[4096] = {};
    ASSERT_EQ(std::sscanf(seen.c_str(), "%d %d %4095s", &parent, &session, folder), 3) << seen;
    EXPECT_NE(parent, ::getpid());
    EXPECT_NE(session, ::getsid(0));
    EXPECT_EQ(stdfs::path(folder), stdfs::canonical(dir.path()));
    // Nothing is left for us to reap: the middle process was waited for, the program is not ours.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A descriptor of ours that a child would inherit unless its start closes it: opened without
// close-on-exec, as a library may open one, and well above the standard streams.
class LeakyDescriptor {
  public:
    LeakyDescriptor() {
        int fd = ::open("/dev/null", O_RDONLY);
        fd_ = ::fcntl(fd, F_DUPFD, 40);
        ::close(fd);
    }
    ~LeakyDescriptor() { ::close(fd_); }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// The listing of a process that holds exactly those of our standard streams that are open.
std::string our_standard_streams() {
    std::string listing;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) listing += std::to_string(fd) + "\n";
    }
    return listing;
}

TEST(Spawn, ChildrenGetTheThreeStandardStreamsAndNothingElse) {
    LeakyDescriptor leaky;
    ASSERT_GE(leaky.fd(), 40);
    // `ls` runs as a child of the shell and lists the shell's own descriptors.
    auto captured = run_captured({"sh", {"-c", "ls /proc/$$/fd; :"}, std::nullopt}, 1024);
    ASSERT_TRUE(captured.has_value()) << captured.error().text();
    EXPECT_EQ(captured->standard_output.kept, "0\n1\n2\n");

    // The shell's standard output is replaced for good, so that it keeps no copy of the old one.
    TempDir dir;
    auto started = spawn_detached(
        {"sh", {"-c", "exec > fds.part; ls /proc/$$/fd; mv fds.part fds"}, dir.path()});
    ASSERT_TRUE(started.has_value()) << started.error().text();
    EXPECT_EQ(wait_for_file(dir.path() / "fds"), our_standard_streams());
}

TEST(Capture, KeepsTheFirstBytesOfEachStreamAndCountsTheRest) {
    const std::vector<CaptureCase> cases = {
        {"printf 0123456789; printf abc >&2", 4, "0123", 6, "abc", 0},
        {"printf 0123456789; printf abcdefghijkl >&2", 10, "0123456789", 0, "abcdefghij", 2},
        {"printf 0123456789", 0, "", 10, "", 0},
        {"printf ''", 0, "", 0, "", 0},
        // Past the first growths of the buffer, and far past a pipe's worth.
        {"head -c 5000000 /dev/zero", 3000000, std::string(3000000, '\0'), 2000000, "", 0},
        {"head -c 9000000 /dev/zero >&2; echo done", 16, "done\n", 0, std::string(16, '\0'),
         9000000 - 16},
    };
    for (const auto& c : cases) {
        expect_capture(run_captured({"sh", {"-c", c.line}, std::nullopt}, c.keep), c);
    }
}

TEST(Capture, AFailedCaptureEndsTheChildAndReapsIt) {
    // Endless writers on either stream, and one whose shell goes on after its writer: only ending
    // the child can end these calls.
    for (const std::string script : {"yes", "yes >&2", "yes; yes"}) {
        fs::FsResult<CapturedRun> run;
        {
            testing::ScopedAllocationFailure no_memory(8 << 20);
            run = run_captured({"sh", {"-c", script}, std::nullopt}, 64 << 20);
        }
        ASSERT_FALSE(run.has_value()) << script;
        EXPECT_EQ(run.error().text(), fs::out_of_memory().text()) << script;
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << script;
        EXPECT_EQ(errno, ECHILD) << script;
    }
}

TEST(LoopbackProbe, TellsAListeningPortFromAClosedOne) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    auto port = ntohs(address.sin_port);

    EXPECT_TRUE(net::loopback_accepts(port));
    ::close(listener);
    EXPECT_FALSE(net::loopback_accepts(port));
}

TEST(Utf8, ValidatesStrictly) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", true},
        {std::string("a\0b", 3), true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // cut short
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace kestrawind::platform::process
