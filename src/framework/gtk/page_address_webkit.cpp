#include <string>

#include "framework/gtk/backend.hpp"

namespace kestrawind::framework::gtk {

// A web view's own address runs ahead of its page: a load that the application requests
// (webkit_web_view_load_uri) takes the new address at once, while the old page goes on running,
// and calling, until the new one commits or the load fails. Calls are judged by the address of
// the page that is shown, kept here beside the view.

namespace {

constexpr char kPageAddress[] = "kestrawind-page-address";

void take_address(WebKitWebView* view) {
    auto* address = static_cast<std::string*>(g_object_get_data(G_OBJECT(view), kPageAddress));
    const char* uri = webkit_web_view_get_uri(view);
    *address = uri ? uri : "";
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // The new page is shown: the view's address is its final one (after any redirect).
    if (event == WEBKIT_LOAD_COMMITTED) take_address(view);
}

void on_settled(WebKitWebView* view, GParamSpec*, gpointer) {
    // With no load under way the view's address is the shown page's own: moved by a navigation
    // within the page (history.pushState, a fragment), which commits nothing, or back to it
    // after a load that failed. While a load is under way the view's address may be the
    // requested one, so it is left alone then; a navigation within the page keeps its origin,
    // and is taken up once the load ends.
    if (!webkit_web_view_is_loading(view)) take_address(view);
}

}  // namespace

void follow_page_address(WebKitWebView* view) {
    g_object_set_data_full(G_OBJECT(view), kPageAddress, new std::string(),
                           [](gpointer data) { delete static_cast<std::string*>(data); });
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "notify::uri", G_CALLBACK(on_settled), nullptr);
    g_signal_connect(view, "notify::is-loading", G_CALLBACK(on_settled), nullptr);
}

std::string page_address(WebKitWebView* view) {
    auto* address = static_cast<std::string*>(g_object_get_data(G_OBJECT(view), kPageAddress));
    return address ? *address : std::string();
}

}  // namespace kestrawind::framework::gtk
