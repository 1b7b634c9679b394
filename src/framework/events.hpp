#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kestrawind::framework {

// Which page listens for which event. Thread-safe: events are emitted from any thread, listeners
// come and go on the main loop.
class EventHub {
  public:
    // A script to evaluate in one web view's page.
    struct Delivery {
        std::uint64_t webview_id;
        std::string script;
    };

    // Registers the page's handler `handler_id` for `event`; yields the listener's event id.
    Result<std::uint64_t> listen(std::uint64_t webview_id, std::string window_label,
                                 std::string event, std::uint64_t handler_id);
    void unlisten(std::uint64_t webview_id, std::string_view event, std::uint64_t event_id);
    // The page was replaced or its web view closed: its handlers are gone.
    void forget_webview(std::uint64_t webview_id);

    // The scripts that hand `payload_json` to every listener of `event`, one per web view; only
    // listeners in windows labelled `target` when one is given.
    std::vector<Delivery> deliveries(std::string_view event, std::string_view payload_json,
                                     std::optional<std::string_view> target = std::nullopt) const;

  private:
    struct Listener {
        std::uint64_t webview_id;
        std::string window_label;
        std::string event;
        std::uint64_t handler_id;
        std::uint64_t event_id;
    };
    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::uint64_t next_event_id_ = 1;
};

// Event names hold only alphanumeric characters, `-`, `/`, `:` and `_`.
Result<void> validate_event_name(std::string_view name);

}  // namespace kestrawind::framework
