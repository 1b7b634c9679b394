/*
 * EventHub keeps a list of listeners, each a web view, window label, event name, page handler id
 * and event id, behind one mutex so every method can be called from any thread. listen validates
 * the name and appends a listener with a fresh event id. unlisten and forget_webview remove
 * listeners from that list. deliveries walks the same list and turns each matching listener into a
 * runListener call. It gathers these calls into one script per web view, in the order the
 * listeners were registered.
 */
#include "framework/events.hpp"

#include "framework/app_handle.hpp"
#include "platform/json/writer.hpp"

namespace kestrawind::framework {

Result<void> validate_event_name(std::string_view name) {
    // An empty name is refused as well as one with any character outside the allowed set.
    if (name.empty() || !only_name_characters(name)) {
        return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    return {};
}

Result<std::uint64_t> EventHub::listen(std::uint64_t webview_id, std::string window_label,
                                       std::string event, std::uint64_t handler_id) {
    if (auto valid = validate_event_name(event); !valid) return fail(valid.error());
    std::lock_guard lock(mutex_);
    // Ids start at 1 and rise under the lock, so every successful listen gets a distinct id. The
    // same handler listening twice to one event gets two listeners.
    auto id = next_event_id_++;
    listeners_.push_back({webview_id, std::move(window_label), std::move(event), handler_id, id});
    return id;
}

void EventHub::unlisten(std::uint64_t webview_id, std::string_view event, std::uint64_t event_id) {
    std::lock_guard lock(mutex_);
    // All three must match, so an id given with another web view or event removes nothing.
    // Removing nothing is not an error.
    std::erase_if(listeners_, [&](const Listener& l) {
        return l.webview_id == webview_id && l.event == event && l.event_id == event_id;
    });
}

void EventHub::forget_webview(std::uint64_t webview_id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.webview_id == webview_id; });
}

std::vector<EventHub::Delivery> EventHub::deliveries(std::string_view event,
                                                     std::string_view payload_json,
                                                     std::optional<std::string_view> target) const {
    std::vector<Delivery> out;
    std::lock_guard lock(mutex_);
    for (const Listener& l : listeners_) {
        // With no target, every window label matches.
        if (l.event != event || (target && l.window_label != *target)) continue;
        // Listeners are grouped per web view by a linear search. Example: listeners A (view 1), B
        // (view 2), C (view 1) give two deliveries, and view 1's script runs A then C.
        auto delivery = std::find_if(out.begin(), out.end(), [&](const Delivery& d) {
            return d.webview_id == l.webview_id;
        });
        if (delivery == out.end()) {
            out.push_back({l.webview_id, {}});
            delivery = std::prev(out.end());
        }
        // The payload is JSON, which is also a valid script expression.
        std::string& script = delivery->script;
        script += "window.__KESTRAWIND_INTERNALS__&&window.__KESTRAWIND_INTERNALS__.runListener(";
        script += std::to_string(l.handler_id);
        script += ",{\"event\":";
        // The event name is written as a quoted JSON string; the payload follows as given.
        platform::json::append_string(script, l.event);
        script += ",\"id\":" + std::to_string(l.event_id) + ",\"payload\":";
        script += payload_json;
        script += "});";
    }
    return out;
}

}  // namespace kestrawind::framework
