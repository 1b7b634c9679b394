#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kestrawind::framework {

// A window that holds one web view.
//
// Every operation may be called from any thread. The backend carries it out on the main loop;
// the result says only whether the operation could be accepted, not that it has happened.
class Window {
  public:
    virtual ~Window() = default;

    virtual std::string label() const = 0;
    virtual Result<void> set_title(std::string title) = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
    // Evaluates `script` in the window's page; nobody waits for its result.
    virtual Result<void> eval(std::string script) = 0;
};

// What a new window is made from.
struct WindowSpec {
    std::string label{};
    // App-relative page address ("/desktop?skill=x"), resolved against the front-end location.
    std::string url{};
    std::string title{};
    double width = 800;  // inner size, logical units
    double height = 600;
    bool resizable = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
};

struct MenuItem {
    std::string id;
    std::string text;
};

// A notification-area icon. Its picture is the application's default window icon.
struct TraySpec {
    std::string id;
    std::vector<MenuItem> menu;
    // The menu opens on a right click only when false.
    bool menu_on_left_click = false;
    // Called on the main loop with the chosen item's id.
    std::function<void(std::string_view menu_id)> on_menu_event;
};

// The application as the system's own code sees it: windows by label, events to every page,
// tray icons, exit. Thread-safe; see `Window` for how operations reach the main loop.
class AppHandle {
  public:
    virtual ~AppHandle() = default;

    // The window labelled `label` that holds exactly one web view, or null.
    virtual std::shared_ptr<Window> get_webview_window(std::string_view label) = 0;

    // Creates a window. Refuses a label outside the allowed characters (`validate_label`) or one
    // that is taken, with the framework's error text.
    virtual Result<void> create_window(WindowSpec spec) = 0;

    // Sends the event `name` with `payload_json` (compact JSON) to every page that listens.
    virtual void emit(std::string_view name, std::string payload_json) = 0;

    virtual Result<void> add_tray_icon(TraySpec spec) = 0;

    // Ends the process with `status` once the main loop has seen the request.
    virtual void exit(int status) = 0;
};

// Whether `text` holds only alphanumeric characters, `-`, `/`, `:` and `_`: the characters of
// window labels and event names.
bool only_name_characters(std::string_view text);

// Window labels hold only alphanumeric characters, `-`, `/`, `:` and `_`.
Result<void> validate_label(std::string_view label);

// "a window with the label `LABEL` already exists"
std::string label_taken(std::string_view label);

}  // namespace kestrawind::framework
