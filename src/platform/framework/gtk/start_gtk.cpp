// The main loop's first turn (the configured windows, then the setup hook) and the builder that
// makes the backend.

#include <memory>
#include <string>
#include <utility>

#include "platform/framework/gtk/backend.hpp"
#include "platform/process/end.hpp"

namespace kestrawind::platform::framework::gtk {

namespace {

// Never returns: it puts kFatalError in front of the reason and passes the text to process::fatal,
// so each failed check in start ends the process at its first failure.
[[noreturn]] void setup_failed(std::string_view reason) {
    process::fatal(std::string(kFatalError) + "Failed to setup app: " + std::string(reason));
}

}  // namespace

void Backend::start() {
    // Configured windows with create unset are skipped. Each other window's label is reserved
    // under labels_mutex_ before its window opens, so a label repeated in the configuration stops
    // startup.
    for (const auto& config : context_.config.windows) {
        if (!config.create) continue;
        {
            std::lock_guard lock(labels_mutex_);
            if (!labels_.insert(config.label).second) {
                setup_failed(label_taken(config.label));
            }
        }
        WindowSpec spec{
            config.label,  config.url,       config.title,         config.width,
            config.height, config.resizable, config.always_on_top, config.always_on_bottom};
        // The label is checked only after it has been reserved. A bad label ends the process, so
        // the reserved entry is never used.
        if (auto valid = validate_label(config.label); !valid) {
            setup_failed(valid.error());
        }
        // The whole configuration is passed as the shape, so its other settings apply here as
        // well: decorations, centring, visibility and focus.
        if (auto opened = open_window(spec, config); !opened) {
            setup_failed(opened.error());
        }
    }
    // The setup hook runs only after every configured window has been opened. It gets the backend
    // as its handle, and its error text is reported with a prefix.
    if (setup_) {
        if (auto done = setup_(shared_from_this()); !done) {
            setup_failed("error encountered during setup hook: " + done.error());
        }
    }
}

}  // namespace kestrawind::platform::framework::gtk

namespace kestrawind::platform::framework {

// The rvalue qualifier means the builder is used once: its plugins, handler, setup hook and key
// are moved into the backend. If initialise fails, that error is returned and no Application is
// made.
Result<std::unique_ptr<Application>> Builder::build(ApplicationContext context) && {
    auto backend = std::make_shared<gtk::Backend>(std::move(context), std::move(plugins_),
                                                  std::move(handler_), std::move(known_),
                                                  std::move(setup_), std::move(invoke_key_));
    if (auto ready = backend->initialise(); !ready) return fail(ready.error());
    // The application owns the backend; the handle shares it for the life of the process.
    struct Owner : Application {
        std::shared_ptr<gtk::Backend> backend;
        std::shared_ptr<AppHandle> handle() override { return backend; }
        [[noreturn]] void run() override { backend->run(); }
    };
    auto owner = std::make_unique<Owner>();
    owner->backend = std::move(backend);
    return std::unique_ptr<Application>(std::move(owner));
}

}  // namespace kestrawind::platform::framework
