// What a command answers as written stands on the disk before the answer: the order of the system
// calls that the headless driver makes, traced by strace, for every command that writes a file.
#include <gtest/gtest.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/driver.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::shell {
namespace {

namespace stdfs = std::filesystem;

// strace from the system's packages (scripts/deps.sh installs it); empty when there is none.
std::string find_strace() {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const auto end = folders.find(':');
        const auto candidate = stdfs::path(folders.substr(0, end)) / "strace";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (end == std::string_view::npos) break;
        folders.remove_prefix(end + 1);
    }
    return {};
}

// The path strace prints after a descriptor (-y): "5</the/path>".
std::string descriptor_path(std::string_view arguments) {
    const auto open = arguments.find('<');
    const auto close = arguments.find('>', open);
    if (open == std::string_view::npos || close == std::string_view::npos) return {};
    return std::string(arguments.substr(open + 1, close - open - 1));
}

// The quoted texts among a call's arguments, in order (a rename's two paths).
std::vector<std::string> quoted_texts(std::string_view arguments) {
    std::vector<std::string> texts;
    for (auto open = arguments.find('"'); open != std::string_view::npos;
         open = arguments.find('"', open)) {
        const auto close = arguments.find('"', open + 1);
        if (close == std::string_view::npos) break;
        texts.emplace_back(arguments.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return texts;
}

// The trace as events, in the order the calls ended: "write <path>", "flush <path>",
// "rename <from> <to>", and "answer" for the driver's line on its standard output. Failed calls
// are left out: a step counts only once it is done.
std::vector<std::string> traced_events(const std::string& trace) {
    std::vector<std::string> events;
    std::map<std::string, std::string> unfinished;  // by thread: the call's start
    for (const auto& raw : testing::split_lines(trace)) {
        // The thread's number, padded to a column, then the call.
        const auto blank = raw.find(' ');
        const auto start = raw.find_first_not_of(' ', blank);
        if (start == std::string::npos) continue;
        const auto thread = raw.substr(0, blank);
        std::string line = raw.substr(start);
        if (const auto cut = line.find(" <unfinished ...>"); cut != std::string::npos) {
            unfinished[thread] = line.substr(0, cut);
            continue;
        }
        if (line.starts_with("<... ")) {
            const auto rest = line.find("resumed>");
            if (rest == std::string::npos) continue;
            line = unfinished[thread] + line.substr(rest + 8);
        }
        const auto paren = line.find('(');
        const auto result = line.rfind(" = ");
        if (paren == std::string::npos || result == std::string::npos) continue;
        if (line.compare(result + 3, 2, "-1") == 0) continue;
        const auto call = line.substr(0, paren);
        const std::string_view arguments(line.data() + paren + 1, result - paren - 1);
        if (call == "write") {
            events.push_back(arguments.starts_with("1<") ? "answer"
                                                         : "write " + descriptor_path(arguments));
        } else if (call == "fsync" || call == "fdatasync") {
            events.push_back("flush " + descriptor_path(arguments));
        } else if (call.starts_with("rename")) {
            const auto paths = quoted_texts(arguments);
            if (paths.size() == 2) events.push_back("rename " + paths[0] + " " + paths[1]);
        }
    }
    return events;
}

// The events of each command: those up to and including its answer.
std::vector<std::vector<std::string>> per_command(const std::vector<std::string>& events) {
    std::vector<std::vector<std::string>> commands(1);
    for (const auto& event : events) {
        commands.back().push_back(event);
        if (event == "answer") commands.emplace_back();
    }
    commands.pop_back();
    return commands;
}

// Whether `steps` come in `events` in this order (others may stand between them), with no write
// to a file after its flush.
::testing::AssertionResult in_order(const std::vector<std::string>& events,
                                    const std::vector<std::string>& steps) {
    auto at = events.begin();
    for (const auto& step : steps) {
        at = std::find(at, events.end(), step);
        if (at == events.end()) return ::testing::AssertionFailure() << "missing or late: " << step;
        if (step.starts_with("flush ")) {
            const auto write = "write " + step.substr(6);
            if (std::find(at, events.end(), write) != events.end())
                return ::testing::AssertionFailure() << "written again after its flush: " << step;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

std::string joined(const std::vector<std::string>& events) {
    std::string out;
    for (const auto& event : events)
        out += "\n  " + event;
    return out;
}

TEST(DurableWrites, EveryWrittenFileIsOnTheDiskBeforeTheAnswer) {
    const auto strace = find_strace();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (scripts/deps.sh installs it)";
    testing::TempHome temp;
    // The paths strace prints are the real ones: the home is named by its real path throughout.
    const auto home = stdfs::canonical(temp.path());
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", home.string()}, {"KESTRAWIND_SUITE", "sundrel"}};
    const auto suite = home / ".kestrawind" / "workspaces" / "sundrel";
    const auto registry = (suite / "documents_registry.json").string();
    const auto vault = (home / ".kestrawind" / ".vault.bin").string();
    const auto project = home / "project";

    // A stored document for the delete to remove, saved by an untraced run.
    const auto seeded =
        testing::run_driver({testing::save_document_line("old.pdf", {7})}, environment);
    ASSERT_EQ(seeded.size(), 1u);
    ASSERT_TRUE(seeded[0].starts_with("OK\t")) << seeded[0];
    simdjson::dom::parser parser;
    const std::string old_id(parser.parse(seeded[0].substr(3))["id"].get_string().value());

    struct Case {
        std::string line;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {testing::driver_line("save_workspace_output",
                              {{"suite", "sundrel"}, {"filename", "report.md"}, {"content", "x"}}),
         {"write " + (suite / "output" / "report.md").string(),
          "flush " + (suite / "output" / "report.md").string(),
          "flush " + (suite / "output").string(), "answer"}},
        {testing::save_document_line("scan.pdf", {1, 2, 3}),
         {"write " + (suite / "inbox" / "scan.pdf").string(),
          "flush " + (suite / "inbox" / "scan.pdf").string(), "flush " + (suite / "inbox").string(),
          "write " + registry + ".tmp", "flush " + registry + ".tmp",
          "rename " + registry + ".tmp " + registry, "flush " + suite.string(), "answer"}},
        {testing::driver_line("delete_vault_document", {{"docId", old_id}}),
         {"write " + registry + ".tmp", "flush " + registry + ".tmp",
          "rename " + registry + ".tmp " + registry, "flush " + suite.string(), "answer"}},
        {testing::driver_line("secure_vault_set", {{"key", "k"}, {"value", "v"}}),
         {"write " + vault + ".tmp", "flush " + vault + ".tmp", "rename " + vault + ".tmp " + vault,
          "flush " + (home / ".kestrawind").string(), "answer"}},
        {testing::driver_line(
             "write_project_file",
             {{"rootDir", project.string()}, {"filePath", "src/main.md"}, {"content", "x"}}),
         {"write " + (project / "src" / "main.md").string(),
          "flush " + (project / "src" / "main.md").string(), "flush " + (project / "src").string(),
          "answer"}},
    };

    testing::TempDir dir;
    const auto trace = dir.path() / "trace";
    std::vector<std::string> lines;
    for (const auto& c : cases)
        lines.push_back(c.line);
    const auto answers = testing::run_driver(
        lines, environment,
        {"-f", "-y", "-qq", "-o", trace.string(), "-e",
         "trace=write,fsync,fdatasync,rename,renameat,renameat2", "--", KESTRAWIND_INVOKE_PATH},
        strace);
    ASSERT_EQ(answers.size(), cases.size()) << joined(answers);
    const auto commands = per_command(traced_events(testing::read_file(trace)));
    ASSERT_EQ(commands.size(), cases.size()) << joined(traced_events(testing::read_file(trace)));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(answers[i].starts_with("OK\t")) << answers[i];
        EXPECT_TRUE(in_order(commands[i], cases[i].steps))
            << cases[i].line << "\ntraced:" << joined(commands[i]);
    }
}

}  // namespace
}  // namespace kestrawind::shell
