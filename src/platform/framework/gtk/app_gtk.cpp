// The backend object and the main loop: the toolkit's start, tasks posted to the loop from any
// thread, events and scripts handed to pages, and the loop's end.

#include <utility>

#include "platform/framework/client_scripts.hpp"
#include "platform/framework/gtk/backend.hpp"
#include "platform/process/end.hpp"

namespace kestrawind::platform::framework::gtk {

namespace {

// Runs a task that post_to_main put on the heap, then frees it. G_SOURCE_REMOVE makes each task
// run only once.
gboolean run_posted(gpointer data) {
    auto* task = static_cast<std::move_only_function<void()>*>(data);
    (*task)();
    delete task;
    return G_SOURCE_REMOVE;
}

}  // namespace

// The task runs later, in the GLib main loop that run drives with gtk_main.
void post_to_main(std::move_only_function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted,
                    new std::move_only_function<void()>(std::move(task)), nullptr);
}

Backend::Backend(ApplicationContext context, std::vector<Plugin> plugins, InvokeHandler handler,
                 CommandFilter known, SetupHook setup, std::string invoke_key)
    : context_(std::move(context)),
      setup_(std::move(setup)),
      invoke_key_(std::move(invoke_key)),
      main_thread_(std::this_thread::get_id()) {
    // The page scripts, in order: the client API scripts of the context, then each plugin's.
    // Only the isolated client holds the key.
    for (auto script : context_.client_scripts) {
        page_scripts_.emplace_back(script);
    }
    isolated_script_ = with_invoke_key(isolated_client_script(), invoke_key_);
    // Page scripts are read from the plugins here, before the loop below moves the plugins away.
    for (const auto& plugin : plugins) {
        if (!plugin.page_script.empty()) page_scripts_.push_back(plugin.page_script);
    }
    // The framework's own plugins come first; a registered plugin never shadows them.
    std::vector<Plugin> all = core_plugins();
    for (auto& plugin : plugins)
        all.push_back(std::move(plugin));
    AccessGate gate(context_.authority, context_.effective_frontend_location(), {kProtocolScheme},
                    invoke_key_);
    bridge_ = std::make_unique<Bridge>(std::move(gate), std::move(all), std::move(handler),
                                       std::move(known));
    // Intake is given post_to_main, so work it schedules runs on the main loop.
    intake_ = std::make_unique<Intake>(*bridge_, post_to_main);
}

Backend::~Backend() = default;

Result<void> Backend::initialise() {
    // gtk_init_check returns false instead of exiting when no display can be opened.
    if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialise GTK (no display?)");
    g_set_prgname(context_.config.identifier.c_str());
    g_set_application_name(context_.config.product_name.c_str());

    csp_ = context_.config.security.csp.value_or("");
    register_protocol(csp_);

    if (const auto& tray = context_.config.tray_icon) {
        TraySpec spec;
        // A tray icon without an id is given the id "main".
        spec.id = tray->id.value_or("main");
        spec.menu_on_left_click = tray->show_menu_on_left_click;
        if (auto built = build_tray_icon(std::move(spec)); !built) return built;
    }
    return {};
}

void Backend::run_on_main(std::move_only_function<void()> task) {
    // On the main thread the task runs at once, before run_on_main returns; from any other thread
    // it runs later on the loop.
    if (on_main_thread()) {
        task();
    } else {
        post_to_main(std::move(task));
    }
}

void Backend::emit(std::string_view name, std::string payload_json) {
    // Deliveries are worked out on the caller's thread, and only evaluating their scripts moves to
    // the main thread.
    auto deliveries = events_.deliveries(name, payload_json);
    if (deliveries.empty()) return;
    run_on_main([this, deliveries = std::move(deliveries)]() mutable {
        for (auto& delivery : deliveries) {
            eval_in_webview(delivery.webview_id, std::move(delivery.script));
        }
    });
}

void Backend::exit(int status) {
    run_on_main([this, status] {
        // Stored before quitting, so that run ends the process with this status once gtk_main
        // returns.
        exit_status_ = status;
        gtk_main_quit();
    });
}

void Backend::eval_in_webview(std::uint64_t webview_id, std::string script) {
    auto found = by_id_.find(webview_id);
    // An id not in by_id_ is skipped without error.
    if (found == by_id_.end()) return;
    // No callback is given, so the script's result and any error are not received.
    webkit_web_view_evaluate_javascript(found->second->view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void Backend::run() {
    end_on_uncaught_exceptions();
    // start is posted, so it runs only once gtk_main has begun running the loop.
    post_to_main([this] { start(); });
    gtk_main();
    process::end_process(exit_status_);
}

}  // namespace kestrawind::platform::framework::gtk
