// Captured and detached runs on Windows, through the real `cmd`: what a capture keeps, how a
// failed capture ends its child, and which of our handles a child inherits.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture_cases.hpp"
#include "platform/fs/fs.hpp"
#include "platform/process/process.hpp"
#include "support/failing_allocations.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::platform::process {
namespace {

using testing::TempDir;
namespace stdfs = std::filesystem;

Command cmd(const std::string& line, const stdfs::path& folder) {
    return {"cmd", {"/C", line}, folder};
}

TEST(WindowsCapture, KeepsTheFirstBytesOfEachStreamAndCountsTheRest) {
    TempDir dir;
    testing::write_file(dir.path() / "out.txt", "0123456789");
    testing::write_file(dir.path() / "err.txt", "abcdefghijkl");
    testing::write_file(dir.path() / "big.txt", std::string(3000000, 'z'));
    const std::vector<CaptureCase> cases = {
        {"type out.txt& type err.txt 1>&2", 4, "0123", 6, "abcd", 8},
        {"type out.txt& type err.txt 1>&2", 10, "0123456789", 0, "abcdefghij", 2},
        // Past the first growths of the buffer, on the reader thread's stream.
        {"type big.txt 1>&2", 1000000, "", 0, std::string(1000000, 'z'), 2000000},
    };
    for (const auto& c : cases)
        expect_capture(run_captured(cmd(c.line, dir.path()), c.keep), c);
}

TEST(WindowsCapture, AFailedCaptureOnEitherStreamEndsTheChild) {
    // The interpreter would go on to leave a mark after its output: it is ended instead, whether
    // the failure comes on the call's own thread (standard output) or the reader thread's.
    TempDir dir;
    testing::write_file(dir.path() / "big.txt", std::string(20000000, 'z'));
    for (const std::string redirect : {"", " 1>&2"}) {
        stdfs::remove(dir.path() / "after");
        auto line = "type big.txt" + redirect + "& type big.txt" + redirect + "& echo x> after";
        fs::FsResult<CapturedRun> run;
        {
            testing::ScopedAllocationFailure no_memory(8 << 20);
            run = run_captured(cmd(line, dir.path()), 64 << 20);
        }
        ASSERT_FALSE(run.has_value()) << line;
        EXPECT_EQ(run.error().text(), fs::out_of_memory().text()) << line;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(stdfs::exists(dir.path() / "after")) << line;
    }
}

TEST(WindowsSpawn, ChildrenInheritTheStandardStreamsAndNoOtherHandle) {
    // An inheritable handle of ours, as a library may leave one: the write end of a pipe. While a
    // child holds a copy, the pipe stays open after ours is closed.
    TempDir dir;
    const auto waits =
        cmd("echo started> started& for /L %i in (1,1,100000000) do @if exist go exit", dir.path());
    for (bool captured : {false, true}) {
        stdfs::remove(dir.path() / "started");
        stdfs::remove(dir.path() / "go");
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE read_end = nullptr, write_end = nullptr;
        ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));

        // The child ends once this mark exists, however the test ends.
        struct Go {
            stdfs::path mark;
            ~Go() { testing::write_file(mark, ""); }
        } go{dir.path() / "go"};
        std::future<fs::FsResult<CapturedRun>> run;
        if (captured) {
            run = std::async(std::launch::async, [&] { return run_captured(waits, 1024); });
        } else {
            auto started = spawn_detached(waits);
            ASSERT_TRUE(started.has_value()) << started.error().text();
        }
        testing::wait_for_file(dir.path() / "started");
        EXPECT_TRUE(stdfs::exists(dir.path() / "started")) << "captured: " << captured;
        ::CloseHandle(write_end);
        DWORD available = 0;
        BOOL open = ::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr);
        DWORD error = ::GetLastError();
        testing::write_file(go.mark, "");
        EXPECT_FALSE(open) << "captured: " << captured;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE)) << "captured: " << captured;
        if (captured) {
            auto ended = run.get();
            ASSERT_TRUE(ended.has_value()) << ended.error().text();
            EXPECT_EQ(ended->exit_code, 0);
        }
        ::CloseHandle(read_end);
    }
}

}  // namespace
}  // namespace kestrawind::platform::process
