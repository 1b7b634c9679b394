// The backend object and the main loop: the toolkit's start, tasks posted to the loop from any
// thread, and the loop's end.

#include <utility>

#include "framework/gtk/backend.hpp"

namespace kestrawind::framework::gtk {

namespace {

gboolean run_posted(gpointer data) {
    // The task was put on the heap by post_to_main; it runs once and is freed here.
    auto* task = static_cast<std::move_only_function<void()>*>(data);
    (*task)();
    delete task;
    // G_SOURCE_REMOVE makes the idle source fire only once.
    return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(std::move_only_function<void()> task) {
    // The heap copy goes to the idle source as its data, and run_posted frees it after running it.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted,
                    new std::move_only_function<void()>(std::move(task)), nullptr);
}

Backend::Backend(Host& host)
    : host_(host), isolated_script_(isolated_client_script(host.invoke_key())) {}

Backend::~Backend() = default;

Result<void> Backend::initialise() {
    // Fails when the toolkit cannot start, for instance with no display.
    if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialise GTK (no display?)");
    const auto& config = host_.context().config;
    g_set_prgname(config.identifier.c_str());
    g_set_application_name(config.product_name.c_str());

    // Kept in the backend because register_protocol needs the string to outlive the web context. A
    // missing policy becomes empty, and then no policy header is sent.
    csp_ = config.security.csp.value_or("");
    register_protocol(csp_);
    return {};
}

void Backend::run_loop() {
    gtk_main();
}

void Backend::quit() {
    gtk_main_quit();
}

}  // namespace kestrawind::framework::gtk

namespace kestrawind::framework {

Result<std::unique_ptr<NativeSide>> create_native_side(Host& host) {
    auto backend = std::make_unique<gtk::Backend>(host);
    // The backend is handed out only once initialise succeeds; on failure the unique_ptr destroys
    // it.
    if (auto ready = backend->initialise(); !ready) return fail(ready.error());
    return std::unique_ptr<NativeSide>(std::move(backend));
}

}  // namespace kestrawind::framework
