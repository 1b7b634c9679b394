#include <cstdio>
#include <utility>

#include "platform/framework/gtk/backend.hpp"

namespace kestrawind::platform::framework::gtk {

namespace {

std::optional<std::string> string_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> out;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        out = text;
        g_free(text);
    }
    g_object_unref(value);
    return out;
}

// The bytes of a base64 text member.
std::optional<std::vector<std::uint8_t>> bytes_property(JSCValue* object, const char* name) {
    auto text = string_property(object, name);
    if (!text) return std::nullopt;
    gsize length = 0;
    guchar* data = g_base64_decode(text->c_str(), &length);
    std::vector<std::uint8_t> bytes(data, data + length);
    g_free(data);
    return bytes;
}

// Holds the page's pending reply until the one answer goes back. Answers are made on any thread
// and delivered on the main loop; a call that is never answered is released there too, which
// resolves the page's post with undefined (the client keeps waiting).
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    ~PendingReply() {
        if (!reply_) return;
        auto* reply = reply_;
        auto* context = context_;
        post_to_main([reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    void answer(Answer answer) {
        // A status character, then the JSON text or the error text.
        auto* body = new std::string();
        body->reserve(answer.body.size() + 1);
        body->push_back(answer.ok ? '1' : '0');
        body->append(answer.body);
        auto* reply = std::exchange(reply_, nullptr);
        auto* context = context_;
        post_to_main([reply, context, body] {
            JSCValue* text = jsc_value_new_string_from_bytes(
                context, g_bytes_new_with_free_func(
                             body->data(), body->size(),
                             [](gpointer data) { delete static_cast<std::string*>(data); }, body));
            webkit_script_message_reply_return_value(reply, text);
            g_object_unref(text);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

}  // namespace

void Backend::on_message(NativeWindow& window, JSCValue* message,
                         WebKitScriptMessageReply* reply) {
    if (!jsc_value_is_object(message)) return;  // not our client's: dropped unanswered
    IncomingCall call;
    call.command = string_property(message, "cmd").value_or("");
    call.key = string_property(message, "key").value_or("");
    if (auto raw = bytes_property(message, "raw")) {
        call.raw = std::move(*raw);
    } else if (auto json = string_property(message, "json")) {
        call.args_json = std::move(*json);
        JSCValue* members = jsc_value_object_get_property(message, "bytes");
        if (jsc_value_is_object(members)) {
            char** names = jsc_value_object_enumerate_properties(members);
            for (char** name = names; name && *name; ++name) {
                if (auto bytes = bytes_property(members, *name)) {
                    call.byte_members.emplace(*name, std::move(*bytes));
                }
            }
            g_strfreev(names);
        }
        g_object_unref(members);
    }
    const char* uri = webkit_web_view_get_uri(window.view);
    call.page_url = uri ? uri : "";
    call.window_label = window.label;
    call.webview_label = window.label;
    call.webview_id = window.webview_id;
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    call.respond = [pending](Answer answer) { pending->answer(std::move(answer)); };
    bridge_->handle(std::move(call), *this, shared_from_this());
}

}  // namespace kestrawind::platform::framework::gtk
