/*
 * Tests the command table and how a call is dispatched: which commands are listed with their
 * argument keys and type codes, that names must match exactly, that arguments are read in table
 * order with the first failure named, that each call is answered exactly once, that a blocked task
 * does not hold up other commands, and that the headless driver answers one line per input line.
 * Some tests use the real table through invoke. Others build a small table with shell::command and
 * pass it to shell::dispatch with a TaskPool, using call, which waits on the answer recorded
 * against a fresh RecordingApp.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>

#include "platform/json/writer.hpp"
#include "shell/command_table.hpp"
#include "support/driver.hpp"
#include "support/invoke.hpp"
#include "support/temp_home.hpp"

namespace framework = kestrawind::framework;
namespace shell = kestrawind::shell;
using kestrawind::testing::invoke;

namespace {

// Each row is the command name followed by key:type, where type is the integer value of arg.type.
// The expected list fixes twenty commands and their order, and it gives bytes the code 1, maxDepth
// the code 2 and every other key the code 0.
TEST(CommandTable, TwentyCommandsWithTheirArguments) {
    std::vector<std::string> rows;
    for (const auto& spec : shell::command_table()) {
        std::string row(spec.name);
        for (const auto& arg : spec.args) {
            row += " " + std::string(arg.key) + ":" + std::to_string(static_cast<int>(arg.type));
        }
        rows.push_back(row);
    }
    const std::vector<std::string> expected = {
        "get_workspace_folders suite:0",
        "save_workspace_output suite:0 filename:0 content:0",
        "navigate_to_suite suite:0",
        "spawn_agent skillId:0 name:0",
        "check_local_models",
        "start_native_engine",
        "watch_inbox_directory",
        "start_continuous_workspace_watcher",
        "secure_vault_set key:0 value:0",
        "secure_vault_get key:0",
        "get_current_suite",
        "save_vault_document filename:0 bytes:1 source:0 category:0 auditHash:0",
        "list_vault_documents",
        "read_document_content filepath:0",
        "delete_vault_document docId:0",
        "select_project_dir",
        "list_project_tree rootDir:0 maxDepth:2",
        "read_project_file rootDir:0 filePath:0",
        "write_project_file rootDir:0 filePath:0 content:0",
        "execute_terminal_command command:0 cwd:0",
    };
    EXPECT_EQ(rows, expected);
}

TEST(CommandTable, NamesAreComparedExactly) {
    // A different case, a trailing space, a prefix and the empty string all miss. The text is
    // built by plain concatenation, so the empty name expects "Command  not found" with two
    // spaces.
    for (const std::string name : {"Get_current_suite", "get_current_suite ", "get_current", ""}) {
        auto answer = invoke(name);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.body, "Command " + name + " not found");
    }
    // A key the command does not take, such as extra, does not fail the call, so an unknown key is
    // ignored rather than refused.
    auto answer = invoke("get_current_suite", R"({"extra":1,"suite":"drovath"})");
    EXPECT_TRUE(answer.ok) << answer.body;
}

// A table of our own, so the extraction and the task can be driven without real bodies.
std::vector<shell::CommandSpec> test_table() {
    return {
        shell::command("three", {"a", "b", "c"},
                       [](std::string a, std::vector<std::uint8_t> b, std::uint64_t c) {
                           // The body joins a, the number of bytes and c. For "x", [1,2] and 3 it
                           // returns x:2:3, which the first case expects back as the JSON string
                           // "x:2:3".
                           return a + ":" + std::to_string(b.size()) + ":" + std::to_string(c);
                       }),
        shell::command(
            "failing",
            []() -> kestrawind::Result<std::string> { return kestrawind::fail("it went wrong"); }),
    };
}

// The text payload is parsed with Payload::from_json and handed with a new RecordingApp to
// invoke_and_wait, whose callback dispatches against the given table and pool rather than the real
// command table.
framework::Answer call(const std::vector<shell::CommandSpec>& table, std::string command,
                       std::string payload, kestrawind::platform::runtime::TaskPool& pool) {
    return kestrawind::testing::invoke_and_wait(
        std::move(command), kestrawind::platform::json::Payload::from_json(std::move(payload)),
        std::make_shared<framework::RecordingApp>(), [&](framework::Invocation& invocation) {
            return shell::dispatch(table, invocation, pool);
        });
}

TEST(CommandTable, FirstBadArgumentInTableOrderIsNamedAndTheBodyDoesNotRun) {
    auto table = test_table();
    kestrawind::platform::runtime::TaskPool pool;
    struct Case {
        std::string payload;
        bool ok;
        std::string body;
    };
    // The keys are read in the order a, b, c, and the first failure is the answer. With only c and
    // b present, a is still named. With b missing and c equal to 2.5, b is named before c's wrong
    // type. A b of [256] fails the u8 range. An empty b passes, so c's float is then refused for
    // u64. A null under the unknown key z is ignored.
    const Case cases[] = {
        {R"({"a":"x","b":[1,2],"c":3,"z":null})", true, R"("x:2:3")"},
        {R"({})", false,
         "invalid args `a` for command `three`: command three missing required key a"},
        {R"({"c":-1,"b":"no"})", false,
         "invalid args `a` for command `three`: command three missing required key a"},
        {R"({"a":"x","c":2.5})", false,
         "invalid args `b` for command `three`: command three missing required key b"},
        {R"({"a":"x","b":[256],"c":2.5})", false,
         "invalid args `b` for command `three`: invalid value: integer `256`, expected u8"},
        {R"({"a":"x","b":[],"c":2.5})", false,
         "invalid args `c` for command `three`: invalid type: floating point `2.5`, expected u64"},
    };
    for (const auto& c : cases) {
        auto answer = call(table, "three", c.payload, pool);
        EXPECT_EQ(answer.ok, c.ok) << c.payload;
        EXPECT_EQ(answer.body, c.body) << c.payload;
    }
    // When a body itself fails, the answer is ok false and the body is the failure text alone,
    // with no invalid args prefix.
    auto failed = call(table, "failing", "{}", pool);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.body, "it went wrong");
    // A name that is not in the given table gets the same not-found text as one missing from the
    // real table.
    EXPECT_EQ(call(table, "not_served", "{}", pool).body, "Command not_served not found");
}

// The 2000 invocations go through dispatch_command against the real table, each with a callback
// that captures its own index. The mutex guards the multiset, and the atomic counter lets
// whichever callback comes last fulfil the promise.
TEST(CommandTable, ConcurrentInvocationsAreEachAnsweredExactlyOnce) {
    constexpr int kCalls = 2000;
    std::mutex mutex;
    std::multiset<int> answered;
    std::atomic<int> remaining = kCalls;
    std::promise<void> all_done;
    auto app = std::make_shared<framework::RecordingApp>();
    for (int i = 0; i < kCalls; ++i) {
        framework::Invocation invocation{"get_current_suite",
                                         kestrawind::platform::json::Payload::from_json("{}"), app,
                                         "main", [&, i](framework::Answer a) {
                                             {
                                                 std::lock_guard lock(mutex);
                                                 // Only ok answers are recorded, so a failed call
                                                 // shows up as a missing index rather than being
                                                 // counted.
                                                 if (a.ok) answered.insert(i);
                                             }
                                             // set_value runs when the counter reaches zero, which
                                             // happens after kCalls decrements. That is why the
                                             // wait below ends only once every callback has run.
                                             if (--remaining == 0) all_done.set_value();
                                         }};
        ASSERT_TRUE(shell::dispatch_command(invocation));
    }
    all_done.get_future().wait();
    std::lock_guard lock(mutex);
    ASSERT_EQ(answered.size(), static_cast<std::size_t>(kCalls));
    // A call answered twice would give its index a count of 2, and a call never answered would
    // leave it at 0. Either way the size check or this check fails.
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(answered.count(i), 1u);
}

TEST(CommandTable, ABlockedTaskDoesNotDelayAnotherCommand) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::vector<shell::CommandSpec> table = test_table();
    // Block more tasks than the machine has cores.
    static std::shared_future<void> gate;
    gate = released;
    table.push_back(shell::command("block", [] {
        gate.wait();
        return true;
    }));
    auto& pool = kestrawind::platform::runtime::shared();
    std::vector<std::future<framework::Answer>> blocked;
    // Two more blocking calls than reported cores are started. If hardware_concurrency returns 0,
    // just 2 are started.
    for (unsigned i = 0; i < std::thread::hardware_concurrency() + 2; ++i) {
        blocked.push_back(
            std::async(std::launch::async, [&] { return call(table, "block", "{}", pool); }));
    }
    auto answer = std::async(std::launch::async, [] { return invoke("get_current_suite"); });
    // get_current_suite must answer within 30 seconds while every blocking task is still waiting
    // on the gate.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The gate is released after the check, even when it failed, so the blocked tasks finish and
    // each answers ok.
    release.set_value();
    for (auto& b : blocked)
        EXPECT_TRUE(b.get().ok);
}

// With KESTRAWIND_SUITE set to drov, the answer is "drovath". An args object with an unknown key
// and a raw byte array are both accepted. Each output line is OK or ERR, then a tab, then JSON
// text.
TEST(CommandTable, DriverAnswersInLines) {
    auto lines = kestrawind::testing::run_driver(
        {R"({"cmd":"get_current_suite","args":{"x":[1]}})", R"({"cmd":"No_such"})",
         R"({"cmd":"get_current_suite","raw":[1,2,3]})"},
        {{"KESTRAWIND_SUITE", "drov"}});
    EXPECT_EQ(lines,
              (std::vector<std::string>{"OK\t\"drovath\"", "ERR\t\"Command No_such not found\"",
                                        "OK\t\"drovath\""}));
}

// A line the driver cannot use gets its own ERR line and the next line runs; the text of "args"
// reaches the command's reader as a page's would, big integers included.
TEST(CommandTable, DriverAnswersEveryLineAndPassesArgumentsAsSent) {
    // The temporary directory is the project root for list_project_tree. The case that passes
    // expects OK with [].
    kestrawind::testing::TempDir root;
    // Expected texts are escaped with the JSON writer's append_string, so paths and messages match
    // the driver's output byte for byte.
    auto quoted = [](const std::string& text) {
        std::string out;
        kestrawind::platform::json::append_string(out, text);
        return out;
    };
    auto err = [&](const std::string& text) { return "ERR\t" + quoted(text); };
    // tree leaves the args object open, and each case appends its own keys and the closing braces.
    const std::string tree =
        R"({"cmd":"list_project_tree","args":{"rootDir":)" + quoted(root.path().string());
    const std::string suite = R"({"cmd":"get_current_suite",)";
    const std::string drovath = "OK\t\"drovath\"";
    const std::string not_a_byte =
        err(R"(driver: "raw" element 1 is not an integer from 0 to 255)");
    const std::string max_depth = "invalid args `maxDepth` for command `list_project_tree`: ";
    struct Case {
        std::string line;
        std::string answer;
    };
    // Every raw element that is not an integer from 0 to 255 gets the same element-1 error,
    // including the text "1", -1, 1.5, 256 and 2^64. A raw that is not an array gets its own text,
    // and 255 passes. A maxDepth of 10^18 fits u64, while 10^20 does not and is reported as
    // floating point. The value 2.5e-7 is printed as 0.00000025. Huge numbers under keys the
    // command ignores do not fail the call.
    const Case cases[] = {
        {suite + R"("raw":[0,"1"]})", not_a_byte},
        {suite + R"("raw":[0,-1]})", not_a_byte},
        {suite + R"("raw":[0,1.5]})", not_a_byte},
        {suite + R"("raw":[0,256]})", not_a_byte},
        {suite + R"("raw":[0,18446744073709551616]})", not_a_byte},
        {suite + R"("raw":"abc"})",
         err(R"(driver: "raw" is not an array of integers from 0 to 255)")},
        {suite + R"("raw":[0,255]})", drovath},
        {R"({"args":{}})", err(R"(driver: input line without "cmd")")},
        {R"({"cmd":"get_current_suite"} {})",
         err("driver: bad input line: Unexpected trailing content in the JSON input.")},
        {tree + R"(,"maxDepth":1000000000000000000,"other":100000000000000000000}})", "OK\t[]"},
        {tree + R"(,"maxDepth":100000000000000000000}})",
         err(max_depth + "invalid type: floating point `100000000000000000000`, expected u64")},
        {tree + R"(,"maxDepth":2.5e-7}})",
         err(max_depth + "invalid type: floating point `0.00000025`, expected u64")},
        {suite + R"("args":{"x":-100000000000000000000}})", drovath},
    };
    std::vector<std::string> lines;
    std::vector<std::string> answers;
    for (const auto& c : cases) {
        lines.push_back(c.line);
        answers.push_back(c.answer);
    }
    // All lines go to a single driver run, so after each ERR line the next input must still be
    // answered in turn. The whole list of answers is compared at once.
    EXPECT_EQ(kestrawind::testing::run_driver(lines, {{"KESTRAWIND_SUITE", "drov"}}), answers);
}

}  // namespace
