// The shell plugin's open without a named program: the desktop's default handler for the
// target's scheme, started by GIO (no shell is involved).

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

#include "framework/gtk/backend.hpp"

namespace kestrawind::framework::gtk {

namespace {

struct OpenRequest {
    std::move_only_function<void(Result<void>)> done;
};

void opened(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
    Error error;
    if (g_app_info_launch_default_for_uri_finish(result, out(error))) {
        request->done({});
    } else {
        request->done(fail(error ? error->message : "failed to open"));
    }
}

}  // namespace

void Backend::open_default(std::string target, std::move_only_function<void(Result<void>)> done) {
    g_app_info_launch_default_for_uri_async(target.c_str(), nullptr, nullptr, opened,
                                            new OpenRequest{std::move(done)});
}

}  // namespace kestrawind::framework::gtk
