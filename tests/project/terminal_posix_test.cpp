/*
 * POSIX tests of execute_terminal_command, which runs a command text through the shell in a given
 * folder or the current one. It answers a TerminalResult holding the command, both output streams
 * with invalid UTF-8 replaced, the exit code and the duration. The tests cover what the process
 * did and the folder it ran in. They also cover failures before it starts, the 64 MiB bound per
 * stream with its count line, and the JSON form of NUL bytes. The last tests cover cleanup after
 * an allocation failure and two calls running at once.
 */
#include "project/terminal.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <functional>
#include <future>
#include <regex>
#include <string>

#include "platform/json/writer.hpp"
#include "support/answer.hpp"
#include "support/failing_allocations.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::project {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::TempHome;
namespace stdfs = std::filesystem;

// The UTF-8 bytes of U+FFFD, which stands in for bytes that are not valid UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

TerminalResult run_ok(const std::string& command, const std::string& cwd = "") {
    auto result = execute_terminal_command(command, cwd);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
    // A failed call yields an empty record, so a caller's loop goes on and reports every mismatch.
    return result.value_or(TerminalResult{});
}

TEST(ExecuteTerminalCommand, AnswersTheRecordWithAFailingExitCodeAsSuccess) {
    TempHome home;
    auto answer =
        testing::answer_of(execute_terminal_command("printf out; printf err >&2; exit 3", ""));
    // A nonzero exit code is not a failure: the answer is ok and carries exit_code 3.
    ASSERT_TRUE(answer.ok) << answer.body;
    std::regex shape(
        R"(\{"command":"printf out; printf err >&2; exit 3","stdout":"out","stderr":"err",)"
        R"("exit_code":3,"duration_ms":\d+\})");
    EXPECT_TRUE(std::regex_match(answer.body, shape)) << answer.body;
}

TEST(ExecuteTerminalCommand, ReportsWhatTheProcessDid) {
    struct Case {
        std::string command;
        std::string stdout_text;
        std::string stderr_text;
        std::int32_t exit_code;
    };
    // Each lone invalid byte becomes one replacement, and an incomplete sequence at a stream's end
    // becomes one too. A shell killed by SIGTERM reports 128 + 15 = 143. The command is kept with
    // its blanks, and an empty command succeeds with no output.
    const std::vector<Case> cases = {
        // Each stream in its own field, however the writes alternate.
        {"echo a; echo b >&2; echo c; echo d >&2", "a\nc\n", "b\nd\n", 0},
        // Standard input is the null device: a reader meets its end at once.
        {"cat; read line || echo eof", "eof\n", "", 0},
        {R"(printf '\377ok\300'; printf 'e\342\202' >&2)", kReplacement + "ok" + kReplacement,
         "e" + kReplacement, 0},
        {"exit 255", "", "", 255},
        {"kill -TERM $$", "", "", 128 + 15},
        {"  echo spaced  ", "spaced\n", "", 0},
        {"", "", "", 0},
        {"printf 'line\\r\\n'", "line\r\n", "", 0},
    };
    for (const auto& c : cases) {
        auto result = run_ok(c.command);
        EXPECT_EQ(result.command, c.command);
        EXPECT_EQ(result.stdout_text, c.stdout_text) << c.command;
        EXPECT_EQ(result.stderr_text, c.stderr_text) << c.command;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.command;
    }
}

TEST(ExecuteTerminalCommand, RunsInTheGivenFolderOrOurOwn) {
    TempDir dir;
    auto own = stdfs::current_path();
    // pwd -P prints the physical path, so it is compared with the canonical form in case the
    // temporary folder sits behind a link.
    EXPECT_EQ(run_ok("pwd -P", dir.path().string()).stdout_text,
              stdfs::canonical(dir.path()).string() + "\n");
    EXPECT_EQ(run_ok("pwd -P", "").stdout_text, stdfs::canonical(own).string() + "\n");
    // Relative to our own folder, as the system resolves it.
    stdfs::create_directory(dir.path() / "sub");
    // The process's own folder is changed so that 'sub' resolves, and it is changed back before
    // the check so that a failure cannot leave it there.
    stdfs::current_path(dir.path());
    auto relative = run_ok("pwd -P", "sub").stdout_text;
    stdfs::current_path(own);
    EXPECT_EQ(relative, stdfs::canonical(dir.path() / "sub").string() + "\n");
}

TEST(ExecuteTerminalCommand, FailsWhenTheProcessCannotStart) {
    TempDir dir;
    testing::write_file(dir.path() / "file", "x");
    struct Case {
        std::string command;
        std::string cwd;
        std::string error;
    };
    // The NUL case builds its string with an explicit length of 8, since construction from a bare
    // literal would stop at the NUL. Such a command fails with EINVAL (22). A missing folder fails
    // with ENOENT (2), and a file used as a folder fails with ENOTDIR (20).
    const std::vector<Case> cases = {
        {"pwd", (dir.path() / "missing").string(),
         "Command execution error: No such file or directory (os error 2)"},
        {"pwd", (dir.path() / "file").string(),
         "Command execution error: Not a directory (os error 20)"},
        {std::string("echo a\0b", 8), "",
         "Command execution error: Invalid argument (os error 22)"},
    };
    for (const auto& c : cases) {
        auto result = execute_terminal_command(c.command, c.cwd);
        ASSERT_FALSE(result.has_value()) << c.cwd;
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST(ExecuteTerminalCommand, FailsWithoutTheInterpreter) {
    TempDir empty;
    // PATH lists only an empty folder, so the shell itself cannot be found, and the error then has
    // no os error suffix.
    ScopedEnv path("PATH", empty.path().string());
    auto result = execute_terminal_command("echo hi", "");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Command execution error: program not found");
}

TEST(ExecuteTerminalCommand, FailsWithTheBareTextWhenOurFolderIsGone) {
    auto own = stdfs::current_path();
    std::string error;
    {
        TempDir dir;
        stdfs::create_directory(dir.path() / "gone");
        stdfs::current_path(dir.path() / "gone");
        stdfs::remove(dir.path() / "gone");
        auto result = execute_terminal_command("echo hi", "");
        // The own folder is restored before the assertion, so a failure cannot leave the process
        // in a removed directory. Unlike other start failures, this text has no 'Command execution
        // error' prefix.
        stdfs::current_path(own);
        ASSERT_FALSE(result.has_value());
        error = result.error();
    }
    EXPECT_EQ(error, "No such file or directory (os error 2)");
}

// The line that ends a stream's text when `count` bytes were left out.
std::string left_out_line(std::uint64_t count) {
    return "[" + std::to_string(count) + " more bytes of output left out]\n";
}

// Compares texts too large to print whole: on a difference, their sizes and their ends.
void expect_same(const std::string& actual, const std::string& expected, const std::string& what) {
    if (actual == expected) return;
    auto tail = [](const std::string& text) {
        // PrintToString escapes the tail, so NUL bytes and line ends stay readable; at most 60
        // bytes are shown.
        return ::testing::PrintToString(
            text.substr(text.size() - std::min<std::size_t>(text.size(), 60)));
    };
    ADD_FAILURE() << what << ": " << actual.size() << " bytes ending " << tail(actual)
                  << ", expected " << expected.size() << " bytes ending " << tail(expected);
}

TEST(ExecuteTerminalCommand, DrainsBothStreamsAtOnce) {
    // 100 MB to standard error before anything reaches standard output: a reader that waited for
    // the end of standard output first would never get there.
    auto result = run_ok("head -c 104857600 /dev/zero >&2; head -c 104857600 /dev/zero");
    // 104857600 bytes is 100 MiB. The kept NULs do not end in a newline, so one is added before
    // the count line, which counts the 104857600 - kept bytes that were left out.
    auto expected =
        std::string(kKeptOutputBytes, '\0') + "\n" + left_out_line(104857600 - kKeptOutputBytes);
    expect_same(result.stdout_text, expected, "stdout");
    expect_same(result.stderr_text, expected, "stderr");
    EXPECT_EQ(result.exit_code, 0);
}

TEST(ExecuteTerminalCommand, KeepsTheFirst64MiBOfAStreamAndCountsTheRest) {
    const std::size_t kept = kKeptOutputBytes;
    auto y_lines = [&] {
        std::string lines;
        lines.reserve(kept);
        // Two bytes per line fill the even kept size exactly and end in a newline, so no extra
        // newline precedes the count line in the y cases.
        while (lines.size() < kept)
            lines += "y\n";
        return lines;
    };
    // Each case's texts are made when it runs: together they would take hundreds of megabytes.
    struct Case {
        std::string command;
        std::function<std::string()> stdout_text;
        std::function<std::string()> stderr_text;
    };
    auto none = [] { return std::string(); };
    // The first case writes exactly kept bytes and gets no count line, and one more byte gives a
    // count of 1. In the last case the three-byte character starts at byte kept - 1, so kept - 1
    // letters remain. The left-out count is then its 3 bytes plus the 4 of 'tail'.
    const std::vector<Case> cases = {
        {"head -c 67108864 /dev/zero | tr '\\0' a", [&] { return std::string(kept, 'a'); }, none},
        {"head -c 67108865 /dev/zero | tr '\\0' a",
         [&] { return std::string(kept, 'a') + "\n" + left_out_line(1); }, none},
        // 200 MB of lines: the kept text ends at a line end, the count line follows.
        {"yes | head -c 200000000", [&] { return y_lines() + left_out_line(200000000 - kept); },
         none},
        {"yes | head -c 200000000 >&2", none,
         [&] { return y_lines() + left_out_line(200000000 - kept); }},
        // A character that the bound cuts in two is left out whole, not shown as U+FFFD.
        {R"(head -c 67108863 /dev/zero | tr '\0' a; printf '\342\202\254tail')",
         [&] { return std::string(kept - 1, 'a') + "\n" + left_out_line(3 + 4); }, none},
    };
    for (const auto& c : cases) {
        auto result = run_ok(c.command);
        expect_same(result.stdout_text, c.stdout_text(), c.command + " (stdout)");
        expect_same(result.stderr_text, c.stderr_text(), c.command + " (stderr)");
        EXPECT_EQ(result.exit_code, 0) << c.command;
    }
}

TEST(ExecuteTerminalCommand, NulBytesReachTheAnswerEscapedAndBounded) {
    const std::string command = "head -c 100000000 /dev/zero";
    auto result = run_ok(command);
    auto answer = platform::json::to_compact(result);
    const std::string head = R"({"command":")" + command + R"(","stdout":")";
    const std::string escaped_nul = "\\u0000";
    const std::string tail_start =
        "\\n[" + std::to_string(100000000 - kKeptOutputBytes) +
        " more bytes of output left out]\\n\",\"stderr\":\"\",\"exit_code\":0,\"duration_ms\":";
    const std::size_t body = escaped_nul.size() * kKeptOutputBytes;
    ASSERT_GT(answer.size(), head.size() + body + tail_start.size());
    EXPECT_EQ(answer.substr(0, head.size()), head);
    std::size_t not_nul = 0;
    for (std::size_t at = head.size(); at < head.size() + body; at += escaped_nul.size()) {
        // Steps six characters at a time and counts any slot that is not an escaped NUL.
        if (answer.compare(at, escaped_nul.size(), escaped_nul) != 0) ++not_nul;
    }
    EXPECT_EQ(not_nul, 0u);
    auto tail = answer.substr(head.size() + body);
    EXPECT_EQ(tail.substr(0, tail_start.size()), tail_start);
    // Only the duration varies, so it is matched as digits before the closing brace.
    EXPECT_TRUE(std::regex_match(tail.substr(tail_start.size()), std::regex(R"(\d+\})"))) << tail;
}

TEST(ExecuteTerminalCommand, AFailedCaptureAnswersTheFailurePrefixAndLeavesNoProcess) {
    // The shell would go on to leave a mark after its endless writer: it is ended instead.
    TempDir dir;
    Result<TerminalResult> result;
    {
        // no_memory lives only in this block around the call, so the checks after it run outside
        // its scope.
        testing::ScopedAllocationFailure no_memory(8 << 20);
        result = execute_terminal_command("yes; touch after", dir.path().string());
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Command execution error: out of memory");
    // errno is cleared first, so ECHILD must come from this waitpid, which finds no child of the
    // test process at all, the shell included.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(stdfs::exists(dir.path() / "after"));
}

TEST(ExecuteTerminalCommand, MeasuresTheWholeCall) {
    auto result = run_ok("sleep 0.3");
    // The duration covers the whole sleep, so it is at least 300 ms.
    EXPECT_GE(result.duration_ms, 300u);
}

TEST(ExecuteTerminalCommand, CallsRunSideBySide) {
    // Each command waits for a mark that only the other one makes, so both end only when they run
    // at the same time; a run that waits too long gives up with exit code 1 instead of hanging.
    TempDir dir;
    auto wait_for = [&](const std::string& mine, const std::string& theirs) {
        // 3000 checks 0.01 s apart give each command about 30 s to see the other's mark.
        return "touch " + mine + "; i=0; while [ ! -e " + theirs +
               " ]; do i=$((i+1)); [ $i -gt 3000 ] && exit 1; sleep 0.01; done";
    };
    auto run = [&](const std::string& command) {
        return testing::answer_of(execute_terminal_command(command, dir.path().string()));
    };
    // std::launch::async starts each call on its own thread, so both run together rather than
    // being deferred until get().
    auto first = std::async(std::launch::async, [&] { return run(wait_for("a", "b")); });
    auto second = std::async(std::launch::async, [&] { return run(wait_for("b", "a")); });
    for (auto* answer : {&first, &second}) {
        auto got = answer->get();
        ASSERT_TRUE(got.ok) << got.body;
        EXPECT_NE(got.body.find(R"("exit_code":0,)"), std::string::npos) << got.body;
    }
}

}  // namespace
}  // namespace kestrawind::project
