#include "workspace/watcher.hpp"

#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "config/suites.hpp"
#include "platform/fs/fs.hpp"
#include "platform/text/text.hpp"
#include "workspace/workspace_dirs.hpp"

namespace kestrawind::workspace {

namespace fs = platform::fs;
namespace text = platform::text;

std::atomic<bool> WATCHER_STARTED{false};

namespace {

constexpr auto kSeparator = std::filesystem::path::preferred_separator;

// The size with links followed; 0 when it cannot be read or the path is not a plain file, which
// keeps such an entry from being reported in this pass.
std::uint64_t size_reading(const std::filesystem::path& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

// Appends the last component of a listed path as text, without parsing the path again. A
// template, so that only the branch of this platform's path type is compiled.
template <class Path>
void append_name_text(std::string& out, const Path& entry) {
    if constexpr (std::is_same_v<typename Path::value_type, char>) {
        std::string_view name(entry.native());
        name.remove_prefix(name.find_last_of(kSeparator) + 1);
        if (text::is_valid_utf8(name)) {
            out.append(name);
        } else {
            out.append(text::to_valid_utf8(name));
        }
    } else {
        out.append(fs::path_text(entry.filename()));
    }
}

void sleep_for(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace

void InboxFileEvent::to_json(platform::json::Writer& w) const {
    w.begin_object();
    platform::json::write_member(w, "suite", suite);
    platform::json::write_member(w, "filename", filename);
    platform::json::write_member(w, "file_path", file_path);
    platform::json::write_member(w, "inbox_dir", inbox_dir);
    platform::json::write_member(w, "output_dir", output_dir);
    platform::json::write_member(w, "size_bytes", size_bytes);
    w.end_object();
}

InboxWatcher::InboxWatcher(std::shared_ptr<framework::AppHandle> app, Options options)
    : app_(std::move(app)), options_(std::move(options)) {
    if (!options_.pause) options_.pause = sleep_for;
}

void InboxWatcher::prepare() {
    for (auto suite : config::SUITES)
        (void)workspace_dirs(suite);
}

void InboxWatcher::pass() {
    struct Candidate {
        std::string key;
        std::filesystem::path path;
        InboxFileEvent event;
    };
    std::vector<Candidate> candidates;

    for (auto suite : config::SUITES) {
        // Also brings back an inbox that was removed since the last pass.
        auto dirs = workspace_dirs(suite);
        if (!dirs) continue;
        std::error_code error;
        std::filesystem::directory_iterator listing(dirs->inbox, error);
        if (error) continue;
        std::string inbox_dir;
        std::string output_dir;
        std::string key(suite);
        key.push_back(':');
        const auto prefix = key.size();
        for (auto end = std::filesystem::directory_iterator(); listing != end;
             listing.increment(error)) {
            if (error) break;
            // Reported files cost one lookup per pass and no system call.
            key.resize(prefix);
            append_name_text(key, listing->path());
            if (seen_.contains(key)) continue;
            const auto filename = key.substr(prefix);
            // The listing's path is the inbox joined with the entry's name.
            auto path = listing->path();
            // Folders and unreadable entries read 0 and wait for a later pass, as do empty files.
            auto first = size_reading(path);
            if (first == 0) continue;
            if (inbox_dir.empty()) {
                inbox_dir = fs::path_text_forward(dirs->inbox);
                output_dir = fs::path_text_forward(dirs->output);
            }
            InboxFileEvent event{std::string(suite), filename,   fs::path_text_forward(path),
                                 inbox_dir,          output_dir, first};
            candidates.push_back({key, std::move(path), std::move(event)});
        }
    }
    if (candidates.empty()) return;

    // Every candidate's two readings are at least one settle pause apart.
    options_.pause(options_.settle_pause);
    for (auto& candidate : candidates) {
        // Two entries may share a key (names that differ only in bytes that are not text).
        if (seen_.contains(candidate.key)) continue;
        if (size_reading(candidate.path) != candidate.event.size_bytes) continue;
        // The key goes in first: a failed emission is not retried.
        seen_.insert(candidate.key);
        try {
            app_->emit(kInboxFileEventName, platform::json::to_compact(candidate.event));
        } catch (...) {
        }
    }
}

void run_workspace_watcher_loop(std::shared_ptr<framework::AppHandle> app) {
    InboxWatcher watcher(std::move(app));
    watcher.prepare();
    for (;;) {
        try {
            watcher.pass();
        } catch (...) {
            // Nothing the watcher meets stops it; the next pass tries again.
        }
        std::this_thread::sleep_for(kPassPause);
    }
}

Result<bool> start_continuous_workspace_watcher(std::shared_ptr<framework::AppHandle> app) {
    if (WATCHER_STARTED.exchange(true)) return true;
    // Until the thread exists the flag is only a claim: a creation that fails, whatever the
    // reason, gives it back, so that a later call can try again rather than no watcher running
    // for the rest of the process.
    struct Claim {
        bool kept = false;
        ~Claim() {
            if (!kept) WATCHER_STARTED.store(false);
        }
    } claim;
    try {
        std::thread([app = std::move(app)]() mutable {
            run_workspace_watcher_loop(std::move(app));
        }).detach();
    } catch (const std::system_error&) {
        return fail("failed to spawn thread");
    }
    claim.kept = true;
    return true;
}

Result<std::string> watch_inbox_directory(std::shared_ptr<framework::AppHandle> app) {
    (void)start_continuous_workspace_watcher(std::move(app));
    auto dirs = workspace_dirs(config::kDefaultSuite);
    if (!dirs) return fail(std::move(dirs.error()));
    return fs::path_text_forward(dirs->inbox);
}

void start_watcher_on_startup(std::shared_ptr<framework::AppHandle> app) {
    // The start routine waits for nothing, so it runs right here rather than on a runtime of
    // its own.
    (void)start_continuous_workspace_watcher(std::move(app));
}

}  // namespace kestrawind::workspace
