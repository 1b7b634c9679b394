/*
 * Implements the headless application handle: each operation on it or on its windows appends a
 * text entry to one ordered log under a single mutex, and windows are kept as records in a map
 * keyed by label. The window handles it gives out hold the app by shared pointer and look their
 * record up again on every call, so a window closed in between makes later calls fail while they
 * are still logged. The test helpers return copies of the log, events, tray specs and exit status,
 * taken under the same lock.
 */
#include "framework/recording_app.hpp"

namespace kestrawind::framework {

class RecordingApp::RecordedWindow : public Window {
  public:
    RecordedWindow(std::shared_ptr<RecordingApp> app, std::string label)
        : app_(std::move(app)), label_(std::move(label)) {}

    std::string label() const override { return label_; }

    Result<void> set_title(std::string title) override {
        // The lambda captures `title` by reference, which holds because `change` runs it before
        // `set_title` returns.
        return change("set_title " + label_ + " " + title,
                      [&](WindowRecord& w) { w.spec.title = title; });
    }
    Result<void> show() override {
        return change("show " + label_, [](WindowRecord& w) { w.shown = true; });
    }
    Result<void> set_focus() override {
        return change("set_focus " + label_, [](WindowRecord& w) { ++w.focus_count; });
    }
    Result<void> eval(std::string script) override {
        return change("eval " + label_ + " " + script,
                      [&](WindowRecord& w) { w.scripts.push_back(script); });
    }

  private:
    // Logs the entry before looking up the window, so calls on a closed window still appear in the
    // log even though they fail. The app mutex stays held while `apply` edits the record.
    template <class F>
    Result<void> change(std::string entry, F&& apply) {
        std::lock_guard lock(app_->mutex_);
        app_->log_.push_back(std::move(entry));
        auto found = app_->windows_.find(label_);
        // A closed window takes no more operations, as in the real framework.
        if (found == app_->windows_.end()) return fail("window not found");
        apply(found->second);
        return {};
    }

    std::shared_ptr<RecordingApp> app_;
    std::string label_;
};

// Takes no lock itself: callers must already hold `mutex_`, as every caller here does.
void RecordingApp::record(std::string entry) {
    log_.push_back(std::move(entry));
}

std::shared_ptr<Window> RecordingApp::get_webview_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(label)) return nullptr;
    // A new handle is made on each call, so two handles for the same label change the same record.
    // The app must already be owned by a `shared_ptr` for `shared_from_this` to work.
    return std::make_shared<RecordedWindow>(shared_from_this(), std::string(label));
}

Result<void> RecordingApp::create_window(WindowSpec spec) {
    // Validation runs before the lock, and a taken label fails before anything is logged, so
    // refused creations leave no log entry.
    if (auto valid = validate_label(spec.label); !valid) return valid;
    std::lock_guard lock(mutex_);
    if (windows_.contains(spec.label)) return fail(label_taken(spec.label));
    record("create_window " + spec.label + " " + spec.url + " " + spec.title);
    auto label = spec.label;
    // A new record starts hidden, with no focus calls and no scripts.
    windows_.emplace(std::move(label), WindowRecord{std::move(spec), false, 0, {}});
    return {};
}

void RecordingApp::emit(std::string_view name, std::string payload_json) {
    std::lock_guard lock(mutex_);
    record("emit " + std::string(name) + " " + payload_json);
    events_.push_back({std::string(name), std::move(payload_json)});
}

Result<void> RecordingApp::add_tray_icon(TraySpec spec) {
    std::lock_guard lock(mutex_);
    // The stored failure is used up here, so only one call fails and the one after it succeeds.
    if (tray_failure_) {
        auto text = std::move(*tray_failure_);
        tray_failure_.reset();
        record("add_tray_icon failed");
        return fail(std::move(text));
    }
    record("add_tray_icon " + spec.id);
    trays_.push_back(std::move(spec));
    return {};
}

void RecordingApp::exit(int status) {
    std::lock_guard lock(mutex_);
    record("exit " + std::to_string(status));
    exit_status_ = status;
}

// Unlike `create_window`, this neither validates the label nor logs, and it replaces any record
// already under that label.
void RecordingApp::add_window(WindowSpec spec) {
    std::lock_guard lock(mutex_);
    auto label = spec.label;
    windows_.insert_or_assign(std::move(label), WindowRecord{std::move(spec), false, 0, {}});
}

void RecordingApp::close_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    // Closing a label that is not present does nothing.
    if (auto found = windows_.find(label); found != windows_.end()) windows_.erase(found);
}

std::optional<RecordingApp::WindowRecord> RecordingApp::window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> RecordingApp::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<RecordingApp::EmittedEvent> RecordingApp::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<TraySpec> RecordingApp::tray_icons() const {
    std::lock_guard lock(mutex_);
    return trays_;
}

std::optional<int> RecordingApp::exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
}

void RecordingApp::fail_next_tray_icon(std::string text) {
    std::lock_guard lock(mutex_);
    tray_failure_ = std::move(text);
}

}  // namespace kestrawind::framework
