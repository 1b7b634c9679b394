#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_handle.hpp"

namespace kestrawind::framework {

// An application handle without a display: it keeps windows as records and logs every
// operation in order. Used by unit tests and by the headless command driver.
class RecordingApp : public AppHandle, public std::enable_shared_from_this<RecordingApp> {
  public:
    struct WindowRecord {
        WindowSpec spec;
        bool shown = false;
        int focus_count = 0;
        std::vector<std::string> scripts;
    };

    struct EmittedEvent {
        std::string name;
        std::string payload_json;
    };

    std::shared_ptr<Window> get_webview_window(std::string_view label) override;
    Result<void> create_window(WindowSpec spec) override;
    void emit(std::string_view name, std::string payload_json) override;
    Result<void> add_tray_icon(TraySpec spec) override;
    void exit(int status) override;

    // Test helpers (thread-safe).
    void add_window(WindowSpec spec);
    void close_window(std::string_view label);
    std::optional<WindowRecord> window(std::string_view label) const;
    std::vector<std::string> log() const;
    std::vector<EmittedEvent> events() const;
    std::vector<TraySpec> tray_icons() const;
    std::optional<int> exit_status() const;
    // The next `add_tray_icon` fails with `text`.
    void fail_next_tray_icon(std::string text);

  private:
    class RecordedWindow;
    friend class RecordedWindow;
    void record(std::string entry);

    mutable std::mutex mutex_;
    std::map<std::string, WindowRecord, std::less<>> windows_;
    std::vector<std::string> log_;
    std::vector<EmittedEvent> events_;
    std::vector<TraySpec> trays_;
    std::optional<int> exit_status_;
    std::optional<std::string> tray_failure_;
};

}  // namespace kestrawind::framework
