#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "framework/app_handle.hpp"
#include "platform/json/writer.hpp"
#include "platform/result.hpp"

namespace kestrawind::workspace {

inline constexpr std::string_view kInboxFileEventName = "workspace-inbox-file";

// Two size readings this far apart, equal and not zero, mean a file has settled.
inline constexpr std::chrono::milliseconds kSettlePause{150};
// The rest after every pass over the six inboxes.
inline constexpr std::chrono::milliseconds kPassPause{1200};

// Set by whoever starts the watcher first, and cleared only when its thread could not be
// created. At most one watcher exists.
extern std::atomic<bool> WATCHER_STARTED;

// The payload of "workspace-inbox-file": a new file that has settled in a suite's inbox.
struct InboxFileEvent {
    std::string suite;
    std::string filename;
    std::string file_path;   // forward slashes
    std::string inbox_dir;   // forward slashes
    std::string output_dir;  // forward slashes
    std::uint64_t size_bytes = 0;

    void to_json(platform::json::Writer& w) const;
};

struct InboxWatcherOptions {
    std::chrono::milliseconds settle_pause = kSettlePause;
    // How the watcher waits; tests replace it to act between the two readings.
    std::function<void(std::chrono::milliseconds)> pause;
};

// The watcher's memory and its passes over the inboxes of the six suites, in their order. Each
// file is reported once per key "suite:filename", in the order the listing yields it, once two
// size readings a settle pause apart agree and are not zero. It only lists folders and reads
// sizes; folders inside an inbox are not entered, links are followed.
//
// Not thread-safe: it belongs to the watcher thread.
class InboxWatcher {
  public:
    using Options = InboxWatcherOptions;

    explicit InboxWatcher(std::shared_ptr<framework::AppHandle> app, Options options = {});

    // Creates the folders of every suite, as far as they can be; failures are ignored.
    void prepare();

    // One pass over the six inboxes. All new files of the pass are measured, then one settle
    // pause, then measured again: a pass with many new files still takes one pause, not one per
    // file.
    void pass();

    std::size_t reported_count() const { return seen_.size(); }

  private:
    std::shared_ptr<framework::AppHandle> app_;
    Options options_;
    std::unordered_set<std::string> seen_;
};

// The watcher thread's body: prepares, then passes with a rest after each, for the life of the
// process.
[[noreturn]] void run_workspace_watcher_loop(std::shared_ptr<framework::AppHandle> app);

// The one start routine of every path: the first caller creates the detached watcher thread,
// every caller gets true. Fails with "failed to spawn thread" only when the system refuses the
// thread; the flag is then cleared again, so that a later call can start the watcher. (A call
// that came while the refused one held the flag has answered true all the same.)
Result<bool> start_continuous_workspace_watcher(std::shared_ptr<framework::AppHandle> app);

// Starts the watcher, then creates the default suite's folders and answers its inbox with
// forward slashes (whatever the active suite).
Result<std::string> watch_inbox_directory(std::shared_ptr<framework::AppHandle> app);

// The body of the watcher-start thread the setup hook creates.
void start_watcher_on_startup(std::shared_ptr<framework::AppHandle> app);

}  // namespace kestrawind::workspace
