// The portable host over a recording native side: what every window backend gets without writing
// it again (labels, start order, exit rules, events, the intake of page messages).

#include "framework/host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/context_fixture.hpp"
#include "framework/transfer.hpp"
#include "support/task_loop.hpp"

namespace kestrawind::framework {
namespace {

// Every message that send passes in starts with this key, and it is also the host's
// parts.invoke_key, so those messages pass the key check.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kLocalPage = "http://localhost:3000/halvane/workspace";

// A main loop without a toolkit: tasks run in the order they are posted, on the thread that runs
// the loop. Records what the host asks of the toolkit.
class RecordingNative : public NativeSide {
  public:
    void post(std::move_only_function<void()> task) override { loop_.post(std::move(task)); }
    void run_loop() override {
        // run reports false when the loop waited 10 s for a task. That becomes a test failure, so
        // a test that never asks to exit does not wait forever.
        if (!loop_.run(std::chrono::seconds(10)))
            ADD_FAILURE() << "the loop waited 10 s for a task";
    }
    void quit() override { loop_.quit(); }

    Result<void> open_window(WebviewId id, const WindowConfig& config,
                             const std::string& address) override {
        // Setting refused_label lets a test make one window fail at the native step after the host
        // has accepted it.
        if (config.label == refused_label) return fail("no room for it");
        log.push_back("open " + config.label + " " + address);
        // Entries are never erased, even when a window closes. That is why id_of still finds
        // closed windows and why labels.size() counts every window ever opened.
        labels[id] = config.label;
        return {};
    }
    void set_title(WebviewId id, const std::string& title) override {
        // operator[] records an empty label for an id that was never opened.
        log.push_back("title " + labels[id] + " " + title);
    }
    void show(WebviewId id) override { log.push_back("show " + labels[id]); }
    void focus(WebviewId id) override { log.push_back("focus " + labels[id]); }
    void eval(WebviewId id, const std::string& script) override {
        evaluated.emplace_back(id, script);
    }
    void open_default(std::string target,
                      std::move_only_function<void(Result<void>)> done) override {
        log.push_back("open_default " + target);
        // The default handler always succeeds at once, so a target shows up in log as soon as the
        // host asks for it.
        done({});
    }
    Result<void> add_tray(TrayModel model) override {
        log.push_back("tray " + model.id() + (model.has_menu() ? " with menu" : ""));
        return {};
    }

    // The id of the window labelled `label`.
    WebviewId id_of(std::string_view label) const {
        for (const auto& [id, open] : labels) {
            if (open == label) return id;
        }
        // 0 means no window with that label was ever opened.
        return 0;
    }

    std::vector<std::string> log;
    std::map<WebviewId, std::string> labels;
    std::vector<std::pair<WebviewId, std::string>> evaluated;
    std::string refused_label;

  private:
    testing::TaskLoop loop_;
};

class HostTest : public ::testing::Test {
  protected:
    // A host whose setup hook runs `setup`; the system's handler knows "echo".
    void make(std::function<Result<void>(std::shared_ptr<AppHandle>)> setup) {
        // The handler records every command it is offered and answers only "echo". known tells the
        // host that "echo" exists. The setup hook writes "setup" to the log before running the
        // test's hook.
        auto context = testing::test_context();
        context.config.development = true;
        Host::Parts parts;
        parts.handler = [this](Invocation& invocation) {
            handled.push_back(invocation.command);
            if (invocation.command != "echo") return false;
            invocation.respond(Answer::success("\"echoed\""));
            return true;
        };
        parts.known = [](std::string_view name) { return name == "echo"; };
        parts.setup = [this, setup = std::move(setup)](std::shared_ptr<AppHandle> app) {
            native_->log.push_back("setup");
            return setup(std::move(app));
        };
        parts.invoke_key = kKey;
        host_ = std::make_shared<Host>(std::move(context), std::move(parts));
        auto native = std::make_unique<RecordingNative>();
        // attach takes ownership of the native side, so the test keeps a raw pointer into it. The
        // pointer stays valid while host_ lives.
        native_ = native.get();
        ASSERT_TRUE(host_->attach(std::move(native)));
    }

    // Runs the loop with `body` as its first task after the setup hook, then ends it once what
    // `body` caused is done.
    int run_with(std::function<void()> body) {
        // body runs as a posted task after the setup hook returns. The exit it posts is queued
        // behind anything body posted first, so the loop finishes that work before it ends.
        make([this, body = std::move(body)](std::shared_ptr<AppHandle> app) {
            native_->post([this, body, app] {
                body();
                native_->post([app] { app->exit(0); });
            });
            return Result<void>{};
        });
        return host_->run();
    }

    // Sends `message` (after the key) as the page at `address` in the web view `id`; its reply,
    // now or later, goes to `replies[name]`.
    void send(std::string name, WebviewId id, std::string_view message,
              std::string_view address = kLocalPage) {
        // The key is prepended here so the tests write only the message itself.
        host_->receive(id, address, std::string(kKey) + std::string(message),
                       [this, name](std::string text) {
                           EXPECT_FALSE(replies.contains(name)) << name << " answered twice";
                           replies[name] = std::move(text);
                       });
    }

    std::map<std::string, std::string> replies;

    std::shared_ptr<Host> host_;
    RecordingNative* native_ = nullptr;
    std::vector<std::string> handled;
};

TEST_F(HostTest, OpensTheConfiguredWindowsThenRunsTheSetupHook) {
    // The hook already finds the main window, so configured windows are opened before setup runs.
    make([this](std::shared_ptr<AppHandle> app) {
        EXPECT_TRUE(app->get_webview_window("main"));
        app->exit(0);
        return Result<void>{};
    });
    // The configured tray icon is there before the loop starts.
    ASSERT_EQ(native_->log, (std::vector<std::string>{"tray main"}));
    EXPECT_EQ(host_->run(), 0);
    EXPECT_EQ(native_->log, (std::vector<std::string>{
                                "tray main", "open main " + std::string(kLocalPage), "setup"}));
}

// Closing every window ends the loop with 0. host.exit ends it with the status asked for, even
// while agent-x is open. In every case both windows were opened first.
TEST_F(HostTest, ExitStatusFollowsHowTheLoopEnded) {
    struct Case {
        const char* what;
        std::function<void(Host&, RecordingNative&)> end;
        int status;
    };
    const Case cases[] = {
        {"the last window closed",
         [](Host& host, RecordingNative& native) {
             host.window_closed(native.id_of("agent-x"));
             host.window_closed(native.id_of("main"));
         },
         0},
        {"quit with an agent window open", [](Host& host, RecordingNative&) { host.exit(0); }, 0},
        {"an exit status asked for", [](Host& host, RecordingNative&) { host.exit(7); }, 7},
    };
    for (const auto& c : cases) {
        make([&](std::shared_ptr<AppHandle> app) {
            native_->post([&] { c.end(*host_, *native_); });
            return app->create_window({"agent-x", "/agent", "Agent", 1050, 800});
        });
        EXPECT_EQ(host_->run(), c.status) << c.what;
        EXPECT_EQ(native_->labels.size(), 2u) << c.what;
    }
}

// Eight threads ask for the same label at once. Exactly one succeeds, the other seven get
// label_taken, and the native side opens the window only once.
TEST_F(HostTest, OneOfRacingWindowsWithOneLabelOpens) {
    std::atomic<int> opened = 0;
    std::vector<std::string> refusals;
    std::mutex refusals_mutex;
    make([&](std::shared_ptr<AppHandle> app) {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, app] {
                auto made = app->create_window({"agent-same", "/agent", "Agent"});
                if (made) {
                    ++opened;
                } else {
                    std::lock_guard lock(refusals_mutex);
                    refusals.push_back(made.error());
                }
            });
        }
        // Clearing the vector joins every jthread, so all eight requests are decided before exit
        // is posted.
        threads.clear();  // joined: the window that won is on its way to the loop
        native_->post([app] { app->exit(0); });
        return Result<void>{};
    });
    EXPECT_EQ(host_->run(), 0);
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(refusals.size(), 7u);
    for (const auto& refusal : refusals)
        EXPECT_EQ(refusal, label_taken("agent-same"));
    EXPECT_EQ(std::count(native_->log.begin(), native_->log.end(),
                         "open agent-same http://localhost:3000/agent"),
              1);
}

TEST_F(HostTest, ALabelComesFreeWhenItsWindowFailsToOpenOrCloses) {
    make([this](std::shared_ptr<AppHandle> app) {
        native_->refused_label = "agent-a";
        // create_window succeeds before the native step runs. The refusal at open_window then
        // frees the label, and so does window_closed. The refused attempt never reaches the log,
        // which is why it counts two opens.
        EXPECT_TRUE(app->create_window({"agent-a", "/a", "A"}));  // accepted, then fails to open
        native_->post([this, app] {
            EXPECT_FALSE(app->get_webview_window("agent-a"));
            native_->refused_label.clear();
            EXPECT_TRUE(app->create_window({"agent-a", "/a", "A"}));
            host_->window_closed(native_->id_of("agent-a"));
            EXPECT_FALSE(app->get_webview_window("agent-a"));
            EXPECT_TRUE(app->create_window({"agent-a", "/a", "A"}));
            app->exit(0);
        });
        return Result<void>{};
    });
    EXPECT_EQ(host_->run(), 0);
    EXPECT_EQ(std::count(native_->log.begin(), native_->log.end(),
                         "open agent-a http://localhost:3000/a"),
              2);
}

TEST_F(HostTest, WindowHandlesReachTheirWindowOnTheLoopAndNothingOnceItIsGone) {
    std::shared_ptr<Window> main;
    make([&](std::shared_ptr<AppHandle> app) {
        main = app->get_webview_window("main");
        // Window handles are used from a thread other than the loop's, and join waits for them.
        // The title, show and focus then reach the native side as loop tasks.
        std::jthread([&] {
            EXPECT_TRUE(main->set_title("Kestrawind: Drovath"));
            EXPECT_TRUE(main->show());
            EXPECT_TRUE(main->set_focus());
        }).join();
        native_->post([&, app] {
            EXPECT_EQ(host_->window_title("main"), "Kestrawind: Drovath");
            host_->window_closed(native_->id_of("main"));
        });
        return Result<void>{};
    });
    EXPECT_EQ(host_->run(), 0);
    // Once main is closed, its handle answers "window not found" and the host has no title for it.
    EXPECT_EQ(main->show().error(), "window not found");
    EXPECT_FALSE(host_->window_title("main"));
    std::vector<std::string> expected = {"title main Kestrawind: Drovath", "show main",
                                         "focus main"};
    EXPECT_TRUE(std::search(native_->log.begin(), native_->log.end(), expected.begin(),
                            expected.end()) != native_->log.end());
}

TEST_F(HostTest, EventsReachEveryLivePage) {
    make([this](std::shared_ptr<AppHandle> app) {
        EXPECT_TRUE(app->create_window({"agent-x", "/agent", "Agent"}));
        EXPECT_TRUE(app->create_window({"agent-y", "/agent", "Agent"}));
        native_->post([this, app] {
            for (auto label : {"main", "agent-x", "agent-y"}) {
                ASSERT_TRUE(host_->events().listen(native_->id_of(label), label, "ping", 1));
            }
            // agent-y closes before the emit, so only main and agent-x evaluate a script. The emit
            // comes from another thread, but delivery still happens on the loop.
            host_->window_closed(native_->id_of("agent-y"));
            // From another thread, as the inbox watcher sends them.
            std::jthread([app] { app->emit("ping", R"({"n":1})"); }).join();
            native_->post([app] { app->exit(0); });
        });
        return Result<void>{};
    });
    EXPECT_EQ(host_->run(), 0);
    std::vector<WebviewId> reached;
    for (const auto& [id, script] : native_->evaluated) {
        reached.push_back(id);
        EXPECT_NE(script.find(R"({"n":1})"), std::string::npos);
    }
    EXPECT_EQ(reached, (std::vector<WebviewId>{native_->id_of("main"), native_->id_of("agent-x")}));
}

TEST_F(HostTest, CallsAreJudgedByTheAddressTheEngineReports) {
    // A call message is the kCall marker, a JSON header naming the command, a newline, then the
    // JSON arguments.
    std::string call = std::string(1, wire::kCall) + R"({"cmd":"echo","bytes":[]})" + "\n{}";
    EXPECT_EQ(run_with([&] {
                  WebviewId main = native_->id_of("main");
                  send("local", main, call);
                  // The same web view sends the same message twice, and only the reported address
                  // differs. The remote copy is refused and never reaches the handler.
                  send("remote", main, call, "https://elsewhere.example/halvane/workspace");
              }),
              0);
    EXPECT_EQ(replies["local"], std::string(1, wire::kOk) + "\"echoed\"");
    EXPECT_EQ(replies["remote"], std::string(1, wire::kError) + command_not_allowed("echo"));
    EXPECT_EQ(handled, (std::vector<std::string>{"echo"}));
}

TEST_F(HostTest, ANewWindowOfAPageGoesToTheShellsOpenWhenThePageMayCallIt) {
    struct Case {
        const char* page;
        const char* target;
        bool opened;
    };
    const Case cases[] = {
        {kLocalPage, "https://example.com/docs", true},
        {kLocalPage, "mailto:someone@example.com", true},
        {kLocalPage, "file:///etc/passwd", false},  // not a target the shell's open takes
        {"https://elsewhere.example/", "https://example.com/remote", false},  // remote page
    };
    EXPECT_EQ(run_with([&] {
                  for (const auto& c : cases) {
                      host_->open_link(native_->id_of("main"), c.page, c.target);
                  }
                  // 12345 is no open web view, so its link opens nothing.
                  host_->open_link(12345, kLocalPage, "https://example.com/gone");
              }),
              0);
    for (const auto& c : cases) {
        bool opened = std::count(native_->log.begin(), native_->log.end(),
                                 std::string("open_default ") + c.target) == 1;
        EXPECT_EQ(opened, c.opened) << c.page << " -> " << c.target;
    }
    EXPECT_EQ(std::count(native_->log.begin(), native_->log.end(),
                         "open_default https://example.com/gone"),
              0);
}

TEST_F(HostTest, APagesTransfersGoWithItAndAGonePageIsNotHeard) {
    // Announcing 600000 bytes makes the host hold a transfer for the page and answer kGoOn
    // followed by the transfer's id.
    std::string announce =
        std::string(1, wire::kAnnounce) + R"({"cmd":"echo","bytes":[],"sizes":[600000]})";
    std::string call = std::string(1, wire::kCall) + R"({"cmd":"echo","bytes":[]})" + "\n{}";
    std::string transfer;
    EXPECT_EQ(run_with([&] {
                  WebviewId main = native_->id_of("main");
                  send("announced", main, announce);
                  ASSERT_EQ(replies["announced"].front(), wire::kGoOn);
                  EXPECT_GT(host_->held(main), 0u);

                  // A new page: the old one's transfer is gone, and its pieces are refused.
                  host_->page_replaced(main);
                  EXPECT_EQ(host_->held(main), 0u);
                  transfer = replies["announced"].substr(1);
                  send("piece", main, std::string(1, wire::kPiece) + transfer + ":0:{}");

                  // A closed window's page is not heard at all: nothing is judged, nothing
                  // answers.
                  send("announced again", main, announce);
                  host_->window_closed(native_->id_of("main"));
                  EXPECT_EQ(host_->held(main), 0u);
                  send("after close", main, call);
                  send("never opened", 12345, call);
              }),
              0);
    EXPECT_EQ(replies["piece"],
              std::string(1, wire::kError) + transfer_not_found(std::stoull(transfer)));
    EXPECT_TRUE(replies.contains("announced again"));
    EXPECT_FALSE(replies.contains("after close"));
    EXPECT_FALSE(replies.contains("never opened"));
    // No echo was ever handled: the announce never finished and the later calls were not heard.
    EXPECT_TRUE(handled.empty());
}

}  // namespace
}  // namespace kestrawind::framework
