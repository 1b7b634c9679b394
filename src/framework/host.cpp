/*
 * Ties the windows, pages and plugins of one application to a single main loop that any thread may
 * post work to. The constructor builds the page scripts, the plugin list, the access gate, the
 * bridge and the intake. `attach` then installs the toolkit's side, and `run` posts `start` and
 * enters the loop. Window labels live in a mutex-guarded set that any thread reserves before a
 * window opens. The id and label maps and the exit status are touched only on the main loop. Page
 * messages go from `receive` through the intake to the bridge, and `window_closed` frees a label
 * and ends the loop when no label or window is left.
 */
#include "framework/host.hpp"

#include <cstdio>
#include <utility>

#include "framework/client_scripts.hpp"
#include "platform/process/end.hpp"
#include "platform/process/process_info.hpp"

namespace kestrawind::framework {

namespace {

// What a page's request for a new window is judged as.
constexpr std::string_view kShellOpenCommand = "plugin:shell|open";

// Ends the process through the platform's fatal path with the framework's error prefix; since it
// never returns, `start` stops at the first failing window.
[[noreturn]] void setup_failed(std::string_view reason) {
    platform::process::fatal(std::string(kFatalError) +
                             "Failed to setup app: " + std::string(reason));
}

}  // namespace

// What the system's code holds of a window: its label. Every operation goes to the main loop
// and finds the window there by label, so a handle outliving its window does nothing.
class Host::WindowRef : public Window {
  public:
    // Holds only a weak reference, so a handle kept by application code does not keep the host
    // alive.
    WindowRef(std::weak_ptr<Host> host, std::string label)
        : host_(std::move(host)), label_(std::move(label)) {}

    std::string label() const override { return label_; }

    Result<void> set_title(std::string title) override {
        // The stored title is updated as well as the native one, so `window_title` reports the new
        // title afterwards.
        return request([title = std::move(title)](Host& host, WebviewId id) {
            host.windows_[id].title = title;
            host.native_->set_title(id, title);
        });
    }
    Result<void> show() override {
        return request([](Host& host, WebviewId id) { host.native_->show(id); });
    }
    Result<void> set_focus() override {
        return request([](Host& host, WebviewId id) { host.native_->focus(id); });
    }
    Result<void> eval(std::string script) override {
        return request([script = std::move(script)](Host& host, WebviewId id) {
            host.native_->eval(id, script);
        });
    }

  private:
    // Both checks run on the caller's thread, so a gone loop or unknown label is reported at once.
    // A window that closes after the checks makes `with_window` drop the task silently, and
    // success here only means the task was queued.
    Result<void> request(std::move_only_function<void(Host&, WebviewId)> task) {
        auto host = host_.lock();
        if (!host) return fail("the event loop is gone");
        if (!host->has_label(label_)) return fail("window not found");
        // The queued task gets a plain pointer rather than the shared one, so the queue holds no
        // strong reference to the host.
        Host* raw = host.get();
        host->with_window(label_,
                          [raw, task = std::move(task)](WebviewId id) mutable { task(*raw, id); });
        return {};
    }

    std::weak_ptr<Host> host_;
    std::string label_;
};

// The constructing thread is recorded as the main thread; `on_main_thread` and so `run_on_main`
// compare against it.
Host::Host(ApplicationContext context, Parts parts)
    : context_(std::move(context)),
      setup_(std::move(parts.setup)),
      invoke_key_(std::move(parts.invoke_key)),
      main_thread_(std::this_thread::get_id()) {
    // The page scripts, in order: the client API scripts of the context, then each plugin's.
    for (auto script : context_.client_scripts) {
        page_scripts_.emplace_back(script);
    }
    for (const auto& plugin : parts.plugins) {
        if (!plugin.page_script.empty()) page_scripts_.push_back(plugin.page_script);
    }
    // The framework's own plugins come first; a registered plugin never shadows them.
    std::vector<Plugin> all = core_plugins();
    for (auto& plugin : parts.plugins)
        all.push_back(std::move(plugin));
    AccessGate gate(context_.authority, context_.effective_frontend_location(),
                    {std::string(kProtocolScheme)}, invoke_key_);
    bridge_ = std::make_unique<Bridge>(std::move(gate), std::move(all), std::move(parts.handler),
                                       std::move(parts.known));
    // The intake posts through `native_`, which stays empty until `attach`, so no message may
    // reach the intake before `attach` has run.
    intake_ = std::make_unique<Intake>(
        *bridge_, [this](std::move_only_function<void()> task) { native_->post(std::move(task)); });
}

Host::~Host() = default;

// Keeps the native side even when the tray icon then fails; a configured icon without an id gets
// the id "main".
Result<void> Host::attach(std::unique_ptr<NativeSide> native) {
    native_ = std::move(native);
    if (const auto& tray = context_.config.tray_icon) {
        TraySpec spec;
        spec.id = tray->id.value_or("main");
        spec.menu_on_left_click = tray->show_menu_on_left_click;
        // No picture is passed, so `build_tray_icon` uses the configured tray image, or the window
        // icon when there is none.
        if (auto built = build_tray_icon(std::move(spec)); !built) return built;
    }
    return {};
}

int Host::run() {
    // Posted rather than called, so the windows open and the setup hook runs in the loop's first
    // turn; the status returned is whatever `exit` or the last window closing stored, 0 if neither
    // did.
    native_->post([this] { start(); });
    native_->run_loop();
    return exit_status_;
}

void Host::run_on_main(std::move_only_function<void()> task) {
    // On the main thread the task runs inline, before this returns; from elsewhere it is queued
    // behind work already posted.
    if (on_main_thread()) {
        task();
    } else {
        native_->post(std::move(task));
    }
}

void Host::start() {
    for (const auto& config : context_.config.windows) {
        if (!config.create) continue;
        {
            std::lock_guard lock(labels_mutex_);
            // Two configured windows both labelled "main" make the second insert fail, which is
            // fatal; the label is reserved before it is validated, and a fatal error ends the
            // process anyway.
            if (!labels_.insert(config.label).second) setup_failed(label_taken(config.label));
        }
        if (auto valid = validate_label(config.label); !valid) setup_failed(valid.error());
        if (auto opened = open_window(config); !opened) setup_failed(opened.error());
    }
    if (setup_) {
        // `shared_from_this` requires that the host is owned by a `shared_ptr` by now.
        if (auto done = setup_(shared_from_this()); !done) {
            setup_failed("error encountered during setup hook: " + done.error());
        }
    }
}

// Both maps are filled before the native call and rolled back if it fails, but the id stays spent:
// if window 2 fails to open, the next window gets 3.
Result<void> Host::open_window(const WindowConfig& config) {
    WebviewId id = next_id_++;
    windows_[id] = OpenWindow{config.label, config.title};
    by_label_[config.label] = id;
    std::string address = context_.effective_frontend_location().with_app_path(config.url).text();
    if (auto opened = native_->open_window(id, config, address); !opened) {
        windows_.erase(id);
        by_label_.erase(config.label);
        return opened;
    }
    return {};
}

// Counts labels still being opened as taken, so it can be true while `by_label_` has no entry yet.
bool Host::has_label(std::string_view label) {
    std::lock_guard lock(labels_mutex_);
    return labels_.contains(label);
}

// The label is looked up only when the task runs on the loop, so a window closed in between just
// skips the task.
void Host::with_window(std::string label, std::move_only_function<void(WebviewId)> task) {
    run_on_main([this, label = std::move(label), task = std::move(task)]() mutable {
        auto found = by_label_.find(label);
        if (found != by_label_.end()) task(found->second);
    });
}

// Returns null for a label that is neither open nor being opened.
std::shared_ptr<Window> Host::get_webview_window(std::string_view label) {
    if (!has_label(label)) return nullptr;
    return std::make_shared<WindowRef>(weak_from_this(), std::string(label));
}

// Validation and reservation happen on the caller's thread, so a second call with the same label
// fails at once, even before the first window has opened. Opening runs later on the loop, and its
// failure only reaches stderr, since the caller already got success.
Result<void> Host::create_window(WindowSpec spec) {
    if (auto valid = validate_label(spec.label); !valid) return valid;
    {
        std::lock_guard lock(labels_mutex_);
        if (!labels_.insert(spec.label).second) return fail(label_taken(spec.label));
    }
    run_on_main([this, spec = std::move(spec)] {
        WindowConfig config;
        config.label = spec.label;
        config.url = spec.url;
        config.title = spec.title;
        config.width = spec.width;
        config.height = spec.height;
        config.resizable = spec.resizable;
        config.always_on_top = spec.always_on_top;
        config.always_on_bottom = spec.always_on_bottom;
        if (auto opened = open_window(config); !opened) {
            std::fprintf(stderr, "kestrawind: could not open window `%s`: %s\n", spec.label.c_str(),
                         opened.error().c_str());
            std::lock_guard lock(labels_mutex_);
            // Releasing the reserved label lets a later call use it again.
            labels_.erase(spec.label);
        }
    });
    return {};
}

void Host::emit(std::string_view name, std::string payload_json) {
    // Deliveries are computed on the calling thread; when nobody listens, nothing is posted.
    auto deliveries = events_.deliveries(name, payload_json);
    if (deliveries.empty()) return;
    run_on_main([this, deliveries = std::move(deliveries)]() mutable {
        for (auto& delivery : deliveries) {
            // `eval_in_webview` skips ids whose window closed between queuing and running.
            eval_in_webview(delivery.webview_id, std::move(delivery.script));
        }
    });
}

void Host::exit(int status) {
    run_on_main([this, status] {
        // Stored before `quit` so that `run` returns this status once the loop ends.
        exit_status_ = status;
        native_->quit();
    });
}

Result<void> Host::add_tray_icon(TraySpec spec) {
    // Icons built by the system show the application's window icon.
    if (on_main_thread()) return build_tray_icon(std::move(spec), &context_.default_window_icon);
    // From another thread the call reports success at once, and a failure is only printed.
    native_->post([this, spec = std::move(spec)]() mutable {
        if (auto built = build_tray_icon(std::move(spec), &context_.default_window_icon); !built) {
            std::fprintf(stderr, "kestrawind: %s\n", built.error().c_str());
        }
    });
    return {};
}

Result<void> Host::build_tray_icon(TraySpec spec, const Image* picture) {
    // An empty id becomes the process id plus a counter: in process 4321 the first is "4321-0",
    // the next "4321-1".
    if (spec.id.empty()) {
        spec.id =
            std::to_string(platform::process::process_id()) + "-" + std::to_string(next_tray_++);
    }
    if (!picture) {
        picture = context_.tray_icon ? &*context_.tray_icon : &context_.default_window_icon;
    }
    return native_->add_tray(TrayModel(std::move(spec), *picture));
}

void Host::eval_in_webview(WebviewId id, std::string script) {
    // Ids of closed or never-opened windows are ignored.
    if (windows_.contains(id)) native_->eval(id, script);
}

std::optional<std::string> Host::window_title(std::string_view label) {
    auto found = by_label_.find(label);
    // A label still being opened has no id yet, so its title is reported as absent.
    if (found == by_label_.end()) return std::nullopt;
    return windows_[found->second].title;
}

void Host::open_default(std::string target, std::move_only_function<void(Result<void>)> done) {
    native_->open_default(std::move(target), std::move(done));
}

void Host::receive(WebviewId id, std::string_view page_address, std::string_view message,
                   Intake::Reply reply) {
    auto found = windows_.find(id);
    if (found == windows_.end()) return;  // its window is gone: nobody is left to answer
    const std::string& label = found->second.label;
    // The window's label fills both label slots of the sender, and the address is the engine's,
    // not the page's.
    Sender sender{std::string(page_address), label, label, id};
    intake_->receive(message, sender, *this, shared_from_this(), std::move(reply));
}

void Host::open_link(WebviewId id, std::string_view page_address, std::string target) {
    auto found = windows_.find(id);
    if (found == windows_.end()) return;
    const std::string& label = found->second.label;
    // Judges the request as if the page itself had called the shell plugin's open with the
    // invocation key, so the same access rules apply.
    auto judged =
        bridge_->judge(kShellOpenCommand, invoke_key_, page_address, label, label).decision;
    // Both the access verdict and the shell plugin's configuration and target pattern must agree;
    // otherwise the request is only logged.
    if (judged.verdict != Decision::to_plugin || !shell_open_permitted(context_, target)) {
        std::fprintf(stderr, "kestrawind: a page asked for a new window at %s; not opened\n",
                     target.c_str());
        return;
    }
    // The target is copied into the callback, which reports a failed open on stderr.
    native_->open_default(target, [target](Result<void> opened) {
        if (!opened) {
            std::fprintf(stderr, "kestrawind: could not open %s: %s\n", target.c_str(),
                         opened.error().c_str());
        }
    });
}

void Host::page_replaced(WebviewId id) {
    // Drops the page's event listeners and whatever the intake holds for it, so nothing reaches
    // the new page.
    events_.forget_webview(id);
    intake_->forget(id);
}

void Host::window_closed(WebviewId id) {
    auto found = windows_.find(id);
    if (found == windows_.end()) return;
    // Page state goes first, while the id is still known; then the id and label maps; then the
    // label set under its lock.
    page_replaced(id);
    std::string label = std::move(found->second.label);
    windows_.erase(found);
    by_label_.erase(label);
    bool none_left;
    {
        std::lock_guard lock(labels_mutex_);
        labels_.erase(label);
        none_left = labels_.empty();
    }
    // The last window closed: the application ends with status 0.
    if (none_left && windows_.empty()) {
        exit_status_ = 0;
        native_->quit();
    }
}

}  // namespace kestrawind::framework
