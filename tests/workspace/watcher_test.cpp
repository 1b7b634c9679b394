/*
 * Tests the inbox watcher against a temporary home, with a RecordingApp that keeps every event the
 * watcher emits. Each test drives passes by hand through pass(), and a pause hook runs between the
 * two size readings of a pass so a test can change files in that window. The tests cover folder
 * creation, waiting for sizes to settle, reporting each suite-and-name key once, folders and
 * links, an inbox that reappears, and one shared pause per pass. The start-once checks run in
 * child processes and answer with their exit status, and a last test checks the commands through
 * the driver.
 */
#include <gtest/gtest.h>

#include <simdjson.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/recording_app.hpp"
#include "platform/fs/fs.hpp"
#include "support/driver.hpp"
#include "support/environment.hpp"
#include "support/failing_threads.hpp"
#include "support/temp_home.hpp"
#include "workspace/watcher.hpp"

namespace kestrawind::workspace {
namespace {

using framework::RecordingApp;
using testing::TempHome;
using testing::write_file;
namespace stdfs = std::filesystem;

// The text the front end gets for a path: every native separator a slash.
std::string forward(const stdfs::path& path) {
    return platform::fs::path_text_forward(path);
}

// The fields of one workspace-inbox-file payload, in the order the payload writes them.
struct Seen {
    std::string suite;
    std::string filename;
    std::string file_path;
    std::string inbox_dir;
    std::string output_dir;
    std::uint64_t size_bytes;
};

// Parses every recorded event in order and flags any event that is not an inbox report, so a test
// that counts these entries also rules out other events.
std::vector<Seen> inbox_events(const RecordingApp& app) {
    std::vector<Seen> out;
    simdjson::dom::parser parser;
    for (const auto& event : app.events()) {
        EXPECT_EQ(event.name, "workspace-inbox-file");
        auto doc = parser.parse(event.payload_json).value();
        out.push_back({std::string(doc["suite"].get_string().value()),
                       std::string(doc["filename"].get_string().value()),
                       std::string(doc["file_path"].get_string().value()),
                       std::string(doc["inbox_dir"].get_string().value()),
                       std::string(doc["output_dir"].get_string().value()),
                       doc["size_bytes"].get_uint64().value()});
    }
    return out;
}

// Each test gets a temporary home and a watcher whose settle pause can act between the readings.
class WatcherTest : public ::testing::Test {
  protected:
    stdfs::path inbox(const std::string& suite) const {
        return home.path() / ".kestrawind" / "workspaces" / suite / "inbox";
    }
    // The real sleep is kept but runs after the hook, so a change the hook makes falls between the
    // watcher's two readings. The hook is captured by value so the lambda does not depend on the
    // argument's lifetime. prepare() runs before the watcher is handed out, so the suite folders
    // exist before any test writes into them.
    InboxWatcher make_watcher(std::function<void()> between_readings = nullptr) {
        InboxWatcherOptions options;
        options.pause = [between_readings](std::chrono::milliseconds duration) {
            if (between_readings) between_readings();
            std::this_thread::sleep_for(duration);
        };
        InboxWatcher watcher(app, std::move(options));
        watcher.prepare();
        return watcher;
    }

    TempHome home;
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
};

// All six suite folder pairs exist right after preparation, each with an inbox and an output
// beside it.
TEST_F(WatcherTest, PreparationCreatesTheFoldersOfEverySuite) {
    make_watcher();
    for (auto suite :
         {"halvane", "pellam-quellet", "sundrel", "tolvish-orbet", "wenmir-caskel", "drovath"}) {
        EXPECT_TRUE(stdfs::is_directory(inbox(suite))) << suite;
        EXPECT_TRUE(stdfs::is_directory(inbox(suite).parent_path() / "output")) << suite;
    }
}

// The second pass reports nothing new. The last check pins the exact compact payload: key order,
// the forward-slash paths and a numeric size.
TEST_F(WatcherTest, ReportsASettledFileOnceWithTheRecordsFields) {
    auto watcher = make_watcher();
    write_file(inbox("sundrel") / "notes.txt", "twelve bytes");
    watcher.pass();
    watcher.pass();
    auto events = inbox_events(*app);
    ASSERT_EQ(events.size(), 1u);
    const auto& e = events[0];
    EXPECT_EQ(e.suite, "sundrel");
    EXPECT_EQ(e.filename, "notes.txt");
    EXPECT_EQ(e.inbox_dir, forward(inbox("sundrel")));
    EXPECT_EQ(e.output_dir, forward(inbox("sundrel").parent_path() / "output"));
    EXPECT_EQ(e.file_path, e.inbox_dir + "/notes.txt");
    EXPECT_EQ(e.size_bytes, 12u);
    EXPECT_EQ(app->events()[0].payload_json,
              R"({"suite":"sundrel","filename":"notes.txt","file_path":")" + e.file_path +
                  R"(","inbox_dir":")" + e.inbox_dir + R"(","output_dir":")" + e.output_dir +
                  R"(","size_bytes":12})");
}

// The hook appends during the first two pauses, so the first two passes see the size change
// between readings and report nothing. The third pass sees it stable at 5 + 5 + 5 = 15 bytes.
TEST_F(WatcherTest, AGrowingFileWaitsUntilItSettles) {
    auto path = inbox("halvane") / "growing.log";
    write_file(path, "start");
    int appended = 0;
    auto watcher = make_watcher([&] {
        if (appended++ < 2) {
            std::ofstream(path, std::ios::app) << " more";
        }
    });
    watcher.pass();
    watcher.pass();
    EXPECT_TRUE(app->events().empty());
    watcher.pass();
    auto events = inbox_events(*app);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].size_bytes, stdfs::file_size(path));
}

// A zero-size file is not reported and is not taken as reported either, so the same name is
// reported once it holds the three bytes.
TEST_F(WatcherTest, AnEmptyFileIsReportedOnlyOnceItHasContent) {
    auto watcher = make_watcher();
    write_file(inbox("drovath") / "empty", "");
    watcher.pass();
    watcher.pass();
    EXPECT_TRUE(app->events().empty());
    write_file(inbox("drovath") / "empty", "now");
    watcher.pass();
    auto events = inbox_events(*app);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].size_bytes, 3u);
}

// Here 3 reported keys are halvane/same.txt, wenmir-caskel/same.txt and wenmir-caskel/renamed.txt.
// The count stays at 3, so removing a file does not drop its key, and the rewritten same.txt stays
// silent.
TEST_F(WatcherTest, KeysAreSuiteAndNameSoReportedNamesStayReported) {
    auto watcher = make_watcher();
    write_file(inbox("halvane") / "same.txt", "a");
    write_file(inbox("wenmir-caskel") / "same.txt", "b");
    watcher.pass();
    auto events = inbox_events(*app);
    ASSERT_EQ(events.size(), 2u);
    // Suites are visited in their fixed order.
    EXPECT_EQ(events[0].suite, "halvane");
    EXPECT_EQ(events[1].suite, "wenmir-caskel");

    // Removed and written again under the same name: not reported again; a new name is.
    stdfs::remove(inbox("halvane") / "same.txt");
    watcher.pass();
    write_file(inbox("halvane") / "same.txt", "changed content");
    stdfs::rename(inbox("wenmir-caskel") / "same.txt", inbox("wenmir-caskel") / "renamed.txt");
    watcher.pass();
    events = inbox_events(*app);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].filename, "renamed.txt");
    EXPECT_EQ(watcher.reported_count(), 3u);
}

// A subfolder and the files inside it are never reported, nor are a link to a folder or a dangling
// link. A link to a file is reported under the link's own path with its target's size of 10 bytes.
// The test is skipped where links cannot be made.
TEST_F(WatcherTest, FoldersAreSkippedAndLinksFollowed) {
    auto watcher = make_watcher();
    write_file(inbox("tolvish-orbet") / "folder" / "inside.txt", "hidden inside a folder");
    write_file(home.path() / "elsewhere" / "target.bin", "0123456789");
    if (!testing::make_symlink(home.path() / "elsewhere" / "target.bin",
                               inbox("tolvish-orbet") / "link.bin")) {
        GTEST_SKIP() << "no symbolic links in this build";
    }
    testing::make_symlink(home.path() / "elsewhere", inbox("tolvish-orbet") / "folder-link");
    testing::make_symlink(home.path() / "missing", inbox("tolvish-orbet") / "dangling");
    watcher.pass();
    auto events = inbox_events(*app);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].filename, "link.bin");
    EXPECT_EQ(events[0].file_path, forward(inbox("tolvish-orbet") / "link.bin"));
    EXPECT_EQ(events[0].size_bytes, 10u);
}

// Removing the whole suite folder only means the next pass creates the inbox again, and a file
// written afterwards is reported in the pass after that.
TEST_F(WatcherTest, ARemovedInboxComesBackInTheNextPass) {
    auto watcher = make_watcher();
    stdfs::remove_all(inbox("pellam-quellet").parent_path());
    watcher.pass();
    ASSERT_TRUE(stdfs::is_directory(inbox("pellam-quellet")));
    write_file(inbox("pellam-quellet") / "after.txt", "back");
    watcher.pass();
    auto events = inbox_events(*app);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].suite, "pellam-quellet");
}

// Every one of the 200 new files is measured across a single pause, and the events follow the
// order in which the directory lists them. Each file has a distinct size of i + 1 bytes.
TEST_F(WatcherTest, ManyNewFilesShareOneSettlePauseAndKeepListingOrder) {
    int pauses = 0;
    auto watcher = make_watcher([&] { ++pauses; });
    for (int i = 0; i < 200; ++i) {
        write_file(inbox("halvane") / ("f" + std::to_string(i)), std::string(i + 1, 'x'));
    }
    std::vector<std::string> listing;
    for (const auto& entry : stdfs::directory_iterator(inbox("halvane"))) {
        listing.push_back(entry.path().filename().string());
    }
    watcher.pass();
    EXPECT_EQ(pauses, 1);
    auto events = inbox_events(*app);
    ASSERT_EQ(events.size(), 200u);
    for (std::size_t i = 0; i < listing.size(); ++i)
        EXPECT_EQ(events[i].filename, listing[i]);
    // A pass with nothing new to measure makes no pause at all.
    watcher.pass();
    EXPECT_EQ(pauses, 1);
}

// The start-once flag and the watcher thread are process-wide, so each of these checks runs in
// a child process of its own and answers with its exit status; it makes and removes its own
// temporary home, since the child ends without unwinding.
std::ptrdiff_t count_threads() {
    return testing::thread_count();
}

// The count before any watcher: helper threads a sanitizer starts with the first thread must not
// count.
std::ptrdiff_t settled_thread_count() {
    std::thread([] {}).join();
    return count_threads();
}

// The home of one such check, taken by HOME and by the profile folder.
class ChildHome {
  public:
    // dir_ is declared before home_, so the folder exists before HOME points at it and outlives
    // the variable's restoration.
    ChildHome() : home_("HOME", dir_.path().string()) { testing::redirect_profile(dir_.path()); }
    const stdfs::path& path() const { return dir_.path(); }

  private:
    testing::TempDir dir_;
    testing::ScopedEnv home_;
};

// Whether the running watcher reports a file dropped into an inbox under `home`, once.
bool reports_one_dropped_file(const RecordingApp& app, const stdfs::path& home) {
    // Polls for up to 100 × 50 ms = 5 s for a first report, then waits 300 ms more so a repeated
    // report would also show up. Only exactly one event passes.
    write_file(home / ".kestrawind/workspaces/sundrel/inbox/dropped.txt", "x");
    for (int i = 0; i < 100 && app.events().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Let the pass end; the watcher then rests while the home goes away.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return app.events().size() == 1;
}

// Eight threads race to start the watcher and all must answer true. Two more start paths follow,
// yet the thread count may rise by exactly one. With no suite variable set, the inbox answer is
// halvane's. Each nonzero return marks which check failed.
int every_path_answers_true_and_one_watcher_runs() {
    ChildHome dir;
    auto app = std::make_shared<RecordingApp>();
    const auto before = settled_thread_count();
    std::vector<std::thread> starters;
    std::atomic<int> answered_true = 0;
    for (int i = 0; i < 8; ++i) {
        starters.emplace_back([&] {
            auto started = start_continuous_workspace_watcher(app);
            if (started && *started) ++answered_true;
        });
    }
    for (auto& t : starters)
        t.join();
    start_watcher_on_startup(app);
    auto inbox = watch_inbox_directory(app);
    if (answered_true != 8 || !WATCHER_STARTED) return 2;
    if (!inbox || *inbox != forward(dir.path() / ".kestrawind/workspaces/halvane/inbox")) return 3;
    if (count_threads() != before + 1) return 4;
    return reports_one_dropped_file(*app, dir.path()) ? 0 : 5;
}

// While thread creation is refused, the start answers the error and leaves neither the flag nor a
// thread behind, but watch_inbox_directory still answers the inbox. Once the refusal's scope ends,
// a plain start call succeeds and adds one thread.
int a_refused_thread_leaves_the_start_to_a_later_call() {
    ChildHome dir;
    auto app = std::make_shared<RecordingApp>();
    const auto before = settled_thread_count();
    {
        testing::ScopedThreadCreationFailure refused;
        auto started = start_continuous_workspace_watcher(app);
        if (started || started.error() != "failed to spawn thread") return 2;
        // The command that goes on to its own answer, whatever the start met, still gives it.
        auto inbox = watch_inbox_directory(app);
        if (!inbox || *inbox != forward(dir.path() / ".kestrawind/workspaces/halvane/inbox"))
            return 3;
        if (WATCHER_STARTED || count_threads() != before) return 4;
    }
    auto started = start_continuous_workspace_watcher(app);
    if (!started || !*started || !WATCHER_STARTED) return 5;
    if (count_threads() != before + 1) return 6;
    return reports_one_dropped_file(*app, dir.path()) ? 0 : 7;
}

int watch_inbox_directory_starts_the_watcher_even_when_it_fails() {
    ChildHome dir;
    testing::ScopedEnv suite("KESTRAWIND_SUITE", "sundrel");
    // A plain file where the per-user folder belongs makes creating the inbox fail. The command
    // answers that error, yet the watcher flag must be set all the same.
    write_file(dir.path() / ".kestrawind", "not a folder");
    auto answer = watch_inbox_directory(std::make_shared<RecordingApp>());
    if (answer || answer.error().rfind("Failed to create inbox directory: ", 0) != 0) return 2;
    return WATCHER_STARTED ? 0 : 3;
}

// With the threadsafe style the child re-runs the test binary for this test alone, so it starts
// with fresh process-wide watcher state. std::_Exit ends the child without unwinding and carries
// the check's code as the exit status.
TEST(WatcherStart, EveryPathAnswersTrueAndOneWatcherRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(every_path_answers_true_and_one_watcher_runs()),
                ::testing::ExitedWithCode(0), "");
}

TEST(WatcherStart, WatchInboxDirectoryStartsTheWatcherEvenWhenItFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(watch_inbox_directory_starts_the_watcher_even_when_it_fails()),
                ::testing::ExitedWithCode(0), "");
}

TEST(WatcherStart, ARefusedThreadLeavesTheStartToALaterCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(a_refused_thread_leaves_the_start_to_a_later_call()),
                ::testing::ExitedWithCode(0), "");
}

// A second start through the command table also answers true. watch_inbox_directory answers
// halvane's inbox even though the suite variable names drovath.
TEST(WatcherStart, CommandsAnswerThroughTheTable) {
    TempHome home;
    auto lines = testing::run_driver(
        {R"({"cmd":"start_continuous_workspace_watcher"})",
         R"({"cmd":"start_continuous_workspace_watcher"})", R"({"cmd":"watch_inbox_directory"})"},
        {{"HOME", home.path().string()}, {"KESTRAWIND_SUITE", "drovath"}});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "OK\ttrue");
    EXPECT_EQ(lines[1], "OK\ttrue");
    EXPECT_EQ(lines[2],
              "OK\t\"" + forward(home.path() / ".kestrawind/workspaces/halvane/inbox") + "\"");
}

}  // namespace
}  // namespace kestrawind::workspace
