// Messages from a page's transport and their one reply each.

#include <memory>
#include <utility>

#include "framework/gtk/backend.hpp"

namespace kestrawind::framework::gtk {

namespace {

// Holds the isolated client's pending reply until the one reply goes back (main loop). A
// message that is never answered releases it on the main loop too, which resolves the post with
// undefined: the call keeps waiting.
class PendingReply {
  public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(share(context)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    ~PendingReply() {
        if (!reply_) return;
        post_to_main([reply = std::move(reply_), context = std::move(context_)] {});
    }

    void send(std::string text) {
        // The text becomes the page's string without a copy; it is freed with it.
        auto* body = new std::string(std::move(text));
        Ref<GBytes, g_bytes_unref> bytes(g_bytes_new_with_free_func(
            body->data(), body->size(),
            [](gpointer data) { delete static_cast<std::string*>(data); }, body));
        Ref<JSCValue> value(jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
        webkit_script_message_reply_return_value(reply_.get(), value.get());
        reply_.reset();
        context_.reset();
    }

  private:
    Ref<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
    Ref<JSCContext> context_;
};

}  // namespace

void Backend::on_message(NativeWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    if (!jsc_value_is_string(message)) return;  // not the isolated client's: dropped unanswered
    // As bytes: a page's text may hold NUL characters.
    Ref<GBytes, g_bytes_unref> bytes(jsc_value_to_string_as_bytes(message));
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    // The shown page's address, never the view's: that may be a load's that has not replaced
    // the page yet.
    auto pending = std::make_unique<PendingReply>(reply, jsc_value_get_context(message));
    host_.receive(
        window.id, page_address(window.view), std::string_view(data ? data : "", size),
        [pending = std::move(pending)](std::string text) { pending->send(std::move(text)); });
}

}  // namespace kestrawind::framework::gtk
