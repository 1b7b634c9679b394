#include "project/native_engine.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/net/probe.hpp"
#include "support/answer.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::project {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace stdfs = std::filesystem;

// A stand-in for the Python interpreter, first on PATH: it writes the numbers of its open
// descriptors (below 1024, its own script's left out) to a file beside the record file named in
// the environment, then its arguments, its folder and its parent to the record file, then ends.
// Only built-in commands look at the descriptors, so that the listing opens none of its own, and
// its standard output is replaced for good, so that the shell keeps no copy of the old one.
constexpr const char* kFakeInterpreter = R"sh(#!/bin/sh
exec > "$KW_ENGINE_RECORD.fds"
fd=0
while [ $fd -lt 1024 ]; do
  [ -e /proc/$$/fd/$fd ] && ! [ /proc/$$/fd/$fd -ef "$0" ] && echo $fd
  fd=$((fd + 1))
done
{ printf 'arg=%s\n' "$@"; echo "cwd=$(pwd -P)"; echo "ppid=$PPID"; } > "$KW_ENGINE_RECORD.part"
mv "$KW_ENGINE_RECORD.part" "$KW_ENGINE_RECORD"
)sh";

// Every test here needs port 8000 to itself: test programs that ctest runs side by side take
// turns through a lock file.
class PortLock {
  public:
    PortLock()
        : fd_(::open("/tmp/kestrawind-tests-port-8000.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~PortLock() {
        if (fd_ >= 0) ::close(fd_);
    }

  private:
    int fd_;
};

class NativeEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (platform::net::loopback_accepts(kEnginePort)) {
            GTEST_SKIP()
                << "port 8000 is taken by another program; the launcher tests need it free";
        }
        auto fake = bin_.path() / "python3";
        testing::write_file(fake, kFakeInterpreter);
        stdfs::permissions(fake, stdfs::perms::owner_all);
        own_folder_ = stdfs::current_path();
        stdfs::current_path(work_.path());
    }

    void TearDown() override {
        if (!own_folder_.empty()) stdfs::current_path(own_folder_);
    }

    stdfs::path record() const { return bin_.path() / "record"; }

    // What the fake interpreter wrote, waiting up to ten seconds for it.
    std::string wait_for_record() const { return testing::wait_for_file(record()); }

    // What a launch with argument `script` records.
    std::string expected_record(const std::string& script) const {
        return "arg=" + script + "\ncwd=" + stdfs::canonical(work_.path()).string() + "\n";
    }

    // The record without its last line, the parent, which must not be this process.
    std::string record_checking_parent() const {
        auto text = wait_for_record();
        auto at = text.find("ppid=");
        if (at == std::string::npos) return text;
        EXPECT_NE(std::stoi(text.substr(at + 5)), ::getpid());
        return text.substr(0, at);
    }

    void expect_nothing_left_to_reap() const {
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }

    PortLock lock_;
    TempDir bin_;
    TempDir work_;
    ScopedEnv path_{"PATH", bin_.path().string() + ":/usr/bin:/bin"};
    ScopedEnv record_{"KW_ENGINE_RECORD", bin_.path().string() + "/record"};
    stdfs::path own_folder_;
};

TEST_F(NativeEngine, LaunchesTheBareNameWhenNoScriptIsHere) {
    auto answer = testing::answer_of(start_native_engine());
    ASSERT_TRUE(answer.ok) << answer.body;
    EXPECT_EQ(answer.body, R"("Native engine process launched on port 8000")");
    EXPECT_EQ(record_checking_parent(), expected_record("native_engine.py"));
    expect_nothing_left_to_reap();
}

TEST_F(NativeEngine, LaunchesTheFullPathWhenAnEntryOfTheScriptsNameIsHere) {
    auto full = (work_.path() / "native_engine.py").string();
    for (bool folder : {false, true}) {
        stdfs::remove_all(full);
        stdfs::remove(record());
        if (folder) {
            stdfs::create_directory(full);
        } else {
            testing::write_file(full, "print('engine')\n");
        }
        auto answer = start_native_engine();
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(*answer, "Native engine process launched on port 8000");
        EXPECT_EQ(record_checking_parent(), expected_record(full)) << "folder: " << folder;
    }
    expect_nothing_left_to_reap();
}

TEST_F(NativeEngine, AutostartAlwaysUsesTheBareName) {
    testing::write_file(work_.path() / "native_engine.py", "print('engine')\n");
    autostart_native_engine();
    EXPECT_EQ(record_checking_parent(), expected_record("native_engine.py"));
    expect_nothing_left_to_reap();
}

TEST_F(NativeEngine, TheEngineGetsOurStandardStreamsAndNothingElse) {
    // A descriptor of ours opened without close-on-exec, as a library may open one.
    int null_device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int leaky = ::fcntl(null_device, F_DUPFD, 40);
    ::close(null_device);
    ASSERT_GE(leaky, 40);
    // Those of our standard streams that are open (the listing's own output is a file).
    std::string expected;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fd == 1 || ::fcntl(fd, F_GETFD) != -1) expected += std::to_string(fd) + "\n";
    }
    for (bool autostart : {false, true}) {
        stdfs::remove(record());
        if (autostart) {
            autostart_native_engine();
        } else {
            ASSERT_TRUE(start_native_engine().has_value());
        }
        wait_for_record();
        EXPECT_EQ(testing::read_file(bin_.path() / "record.fds"), expected)
            << "autostart: " << autostart;
    }
    ::close(leaky);
    expect_nothing_left_to_reap();
}

TEST_F(NativeEngine, ReportsAnInterpreterThatCannotBeFound) {
    TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    auto answer = testing::answer_of(start_native_engine());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body,
              "Could not spawn python: program not found. Please run 'python native_engine.py'");
    autostart_native_engine();  // silent
}

TEST_F(NativeEngine, StartsNothingWhileThePortAnswers) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kEnginePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(listener);
        GTEST_SKIP() << "port 8000 cannot be bound here";
    }
    ASSERT_EQ(::listen(listener, 8), 0);

    auto answer = start_native_engine();
    autostart_native_engine();
    ::close(listener);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "Engine is already running on port 8000");
    // A launch would have finished starting the interpreter before returning; give its record a
    // moment to appear anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(stdfs::exists(record()));
}

}  // namespace
}  // namespace kestrawind::project
