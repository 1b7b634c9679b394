// The project and process services on Windows: drive paths joined and shown as Windows shows
// them, the real `cmd` and the program search. Wine's messages differ from Windows', so error
// texts are checked for their prefixes and shapes.
#include <gtest/gtest.h>

#include <regex>

#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"
#include "platform/net/probe.hpp"
#include "platform/process/process.hpp"
#include "project/native_engine.hpp"
#include "project/project_dir.hpp"
#include "project/project_files.hpp"
#include "project/project_test_support.hpp"
#include "project/project_tree.hpp"
#include "project/terminal.hpp"
#include "support/answer.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::project {
namespace {

namespace fs = std::filesystem;
using testing::answer_of;
using testing::ScopedCurrentDir;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempHome;

// Returns `text` as a JSON string literal, quotes and escapes included, for comparing against
// answer bodies.
std::string quoted(const std::string& text) {
    std::string out;
    platform::json::append_string(out, text);
    return out;
}

// A terminal command as the page runs it: in the working directory unless `cwd` names another.
Result<TerminalResult> terminal(const std::string& command, const std::string& cwd = "") {
    // An empty cwd means the process's own working directory, which is what the default argument
    // gives.
    return execute_terminal_command(command, cwd);
}

// A drive path of a temporary folder, such as C:\users\me\Temp\kestrawind-test-1.
std::string text_of(const fs::path& path) {
    return platform::fs::path_text(path);
}

// Turns every backslash into a slash, giving the path form that tree and write answers use.
std::string forward(std::string text) {
    for (auto& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

TEST(WindowsProjectFiles, ARelativeFileJoinsTheRootWithABackslash) {
    TempDir dir;
    const auto root = text_of(dir.path() / "proj");  // C:\...\proj
    ASSERT_NE(root.find(":\\"), std::string::npos) << root;

    auto missing = answer_of(read_project_file(root, "src/app.ts"));
    EXPECT_FALSE(missing.ok);
    // The root is joined with a backslash, while the file's own slashes are kept as written.
    EXPECT_EQ(missing.body, "File does not exist: " + root + "\\src/app.ts");

    auto written = answer_of(write_project_file(root, "src/app.ts", "let a = 1;\n"));
    ASSERT_TRUE(written.ok) << written.body;
    // The write answer reports the whole path in forward-slash form.
    EXPECT_EQ(written.body, quoted(forward(root) + "/src/app.ts"));
    EXPECT_EQ(testing::read_file(dir.path() / "proj" / "src" / "app.ts"), "let a = 1;\n");
    // Reading with backslashes finds the file that was written with slashes.
    EXPECT_EQ(answer_of(read_project_file(root, "src\\app.ts")).body, quoted("let a = 1;\n"));
}

TEST(WindowsProjectFiles, AbsoluteAndClimbingFilePathsAreUsedAsTheyStand) {
    TempDir dir;
    testing::write_file(dir.path() / "notes.md", "absolute");
    testing::write_file(dir.path() / "notes.txt", "above the root");
    fs::create_directories(dir.path() / "proj");
    const auto notes = text_of(dir.path() / "notes.md");

    for (const std::string& root :
         std::vector<std::string>{"C:\\elsewhere", "", text_of(dir.path() / "proj")}) {
        // An absolute path ignores the root, whether that root names another drive, is empty or is
        // the real folder, and it works with either slash.
        EXPECT_EQ(answer_of(read_project_file(root, notes)).body, quoted("absolute")) << root;
        EXPECT_EQ(answer_of(read_project_file(root, forward(notes))).body, quoted("absolute"));
    }
    EXPECT_EQ(answer_of(read_project_file(text_of(dir.path() / "proj"), "..\\notes.txt")).body,
              quoted("above the root"));
    // Another drive's path is taken whole, never joined to the root.
    EXPECT_EQ(answer_of(read_project_file("C:\\proj", "Q:\\other\\notes.md")).body,
              "File does not exist: Q:\\other\\notes.md");
    // A rooted path without a drive keeps only the root's drive.
    EXPECT_EQ(answer_of(read_project_file("Q:\\proj", "\\notes.md")).body,
              "File does not exist: Q:\\notes.md");
}

TEST(WindowsProjectTree, BackslashAndSlashRootsGiveTheSamePaths) {
    TempDir dir;
    testing::write_file(dir.path() / "src" / "main.rs", "fn main() {}");
    const auto backslashed = text_of(dir.path());
    const auto slashed = forward(backslashed);
    auto listing = [](const std::string& root) {
        return answer_of(list_project_tree(root, 2)).body;
    };
    const auto answer = listing(backslashed);
    // Both spellings of the root give the same answer text.
    EXPECT_EQ(listing(slashed), answer);
    EXPECT_NE(
        answer.find(R"("path":")" + slashed + R"(/src/main.rs","relative_path":"src/main.rs")"),
        std::string::npos)
        << answer;
    // No backslash appears anywhere in the tree answer, not even as a JSON escape.
    EXPECT_EQ(answer.find('\\'), std::string::npos) << answer;
}

TEST(WindowsProjectDir, SelectProjectDirKeepsTheBackslashes) {
    TempDir dir;
    ScopedCurrentDir inside(dir.path());
    const auto answer = answer_of(select_project_dir());
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, quoted(text_of(fs::current_path())));
    // JSON escapes each backslash of the path as two, which the doubled search text matches. The
    // body holds no slash at all.
    EXPECT_NE(answer.body.find("\\\\"), std::string::npos) << answer.body;
    EXPECT_EQ(answer.body.find('/'), std::string::npos) << answer.body;
}

TEST(WindowsTerminal, CmdAnswersTheExitCodeAndBothStreams) {
    // cmd joins commands with &, and echo keeps the blank before each &. That is why the pattern
    // allows white space before the escaped CR LF. exit /b 3 sets the exit code.
    auto answer = answer_of(terminal("echo out& echo err 1>&2& exit /b 3"));
    ASSERT_TRUE(answer.ok) << answer.body;
    EXPECT_TRUE(std::regex_search(answer.body,
                                  std::regex(R"("stdout":"out\s*\\r\\n","stderr":"err\s*\\r\\n")")))
        << answer.body;
    // A nonzero exit code is still an ok answer.
    EXPECT_NE(answer.body.find(R"("exit_code":3,)"), std::string::npos) << answer.body;
}

TEST(WindowsTerminal, TheCommandTextReachesCmdQuotedAsOneArgument) {
    struct Case {
        std::string command;
        std::string printed;  // what cmd's echo shows of the command line it was given
    };
    const Case cases[] = {
        // With a blank: in double quotes, which cmd takes off, and its own quote escaped.
        {"echo a\"b c", "a\\\"b c\r\n"},
        {"echo x y", "x y\r\n"},
        // Without a blank: bare.
        {"echo.bare", "bare\r\n"},
    };
    for (const auto& c : cases) {
        // What echo prints shows how the command line reached cmd: quoted when it holds a blank,
        // bare otherwise.
        auto answer = answer_of(terminal(c.command));
        ASSERT_TRUE(answer.ok) << answer.body;
        EXPECT_NE(answer.body.find(R"("stdout":)" + quoted(c.printed)), std::string::npos)
            << answer.body;
    }
    // An empty command text becomes two double quotes: cmd runs nothing and succeeds.
    auto empty = answer_of(terminal(""));
    ASSERT_TRUE(empty.ok) << empty.body;
    EXPECT_NE(empty.body.find(R"("exit_code":0,)"), std::string::npos) << empty.body;
}

TEST(WindowsTerminal, RunsInTheGivenFolderWithNothingOnStandardInput) {
    TempDir dir;
    const auto folder = text_of(dir.path());
    // cd with no argument prints the current folder, which must be the one given.
    auto answer = answer_of(terminal("cd", folder));
    ASSERT_TRUE(answer.ok) << answer.body;
    EXPECT_NE(answer.body.find(R"("stdout":)" + quoted(folder + "\r\n")), std::string::npos)
        << answer.body;

    // A command that reads its input meets the end at once.
    auto reading = answer_of(terminal("set /p line=& echo done"));
    ASSERT_TRUE(reading.ok) << reading.body;
    EXPECT_NE(reading.body.find("done"), std::string::npos) << reading.body;

    // A missing folder fails the call itself, and only the message's prefix and its os error
    // number form are checked.
    auto missing = answer_of(terminal("echo x", folder + "\\missing"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(std::regex_match(
        missing.body, std::regex(R"(Command execution error: [^\r\n]+ \(os error \d+\))")))
        << missing.body;
}

TEST(WindowsTerminal, KeepsTheFirst64MiBOfAStreamAndCountsTheRest) {
    TempDir dir;
    // The file holds 1000 bytes beyond the kept amount, so exactly 1000 are counted as left out.
    testing::write_file(dir.path() / "big.txt", std::string(kKeptOutputBytes + 1000, 'z'));
    auto result = execute_terminal_command("type big.txt", text_of(dir.path()));
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto expected =
        std::string(kKeptOutputBytes, 'z') + "\n[1000 more bytes of output left out]\n";
    // Compared with == rather than EXPECT_EQ, so that a failure prints only the size and the last
    // 60 bytes rather than 64 MiB.
    EXPECT_TRUE(result->stdout_text == expected)
        << result->stdout_text.size() << " bytes, ending "
        << result->stdout_text.substr(result->stdout_text.size() - 60);
    EXPECT_EQ(result->stderr_text, "");
}

TEST(WindowsProcess, ABareNameIsFoundInTheSystemFolderEvenWithAnEmptyPath) {
    // PATH is emptied only for this test, and cmd.exe must still be found outside any PATH entry.
    ScopedEnv path("PATH", "");
    auto cmd = platform::process::resolve_program("cmd");
    ASSERT_TRUE(cmd) << cmd.error().text();
    EXPECT_EQ(cmd->filename(), "cmd.exe");

    auto missing = platform::process::resolve_program("kestrawind-no-such-program");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "program not found");
}

TEST(WindowsNativeEngine, NoPythonIsProgramNotFound) {
    // Skips when port 8000 already accepts connections, since the expected answer is checked only
    // with that port free.
    if (platform::net::loopback_accepts(8000)) GTEST_SKIP() << "something listens on port 8000";
    TempHome home;
    TempDir dir;
    ScopedCurrentDir inside(dir.path());
    // With PATH empty no python can be found, so the spawn fails with program not found.
    ScopedEnv path("PATH", "");
    EXPECT_EQ(answer_of(start_native_engine()).body,
              "Could not spawn python: program not found. Please run 'python native_engine.py'");
}

TEST(WindowsProcess, ADetachedProgramRunsOnByItself) {
    TempDir dir;
    auto started = platform::process::spawn_detached(
        {"cmd", {"/C", "echo started> mark.part& move mark.part mark"}, dir.path()});
    ASSERT_TRUE(started) << started.error().text();
    // Nothing waits for the program: its mark appears when it has run.
    EXPECT_EQ(testing::wait_for_file(dir.path() / "mark"), "started\r\n");

    auto missing =
        platform::process::spawn_detached({"kestrawind-no-such-program", {}, std::nullopt});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "program not found");
}

}  // namespace
}  // namespace kestrawind::project
