#include <cstdio>
#include <utility>

#include "platform/framework/gtk/backend.hpp"
#include "platform/json/writer.hpp"

namespace kestrawind::platform::framework::gtk {

namespace {

// Pieces of large texts are at most this long (characters one way, UTF-8 bytes the other):
// small enough that WebKit's and our handling of one piece stays well inside a frame or two.
constexpr std::size_t kPiece = 1 << 18;

bool has_property(JSCValue* object, const char* name) {
    return jsc_value_object_has_property(object, name);
}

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

std::optional<std::uint64_t> number_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::uint64_t> out;
    if (jsc_value_is_number(value)) {
        double number = jsc_value_to_double(value);
        if (number >= 0 && number < 9007199254740992.0) out = static_cast<std::uint64_t>(number);
    }
    g_object_unref(value);
    return out;
}

void append_base64(std::vector<std::uint8_t>& out, const std::string& text) {
    // Decoded in place at the end of `out`: base64 never decodes to more than 3/4 of its length.
    std::size_t at = out.size();
    out.resize(at + text.size() / 4 * 3 + 3);
    gint state = 0;
    guint save = 0;
    gsize length = g_base64_decode_step(text.data(), text.size(), out.data() + at, &state, &save);
    out.resize(at + length);
}

std::optional<std::vector<std::uint8_t>> bytes_property(JSCValue* object, const char* name) {
    auto text = string_property(object, name);
    if (!text) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    append_base64(bytes, *text);
    return bytes;
}

void reply_text(WebKitScriptMessageReply* reply, JSCContext* context, std::string* body) {
    JSCValue* text = jsc_value_new_string_from_bytes(
        context, g_bytes_new_with_free_func(
                     body->data(), body->size(),
                     [](gpointer data) { delete static_cast<std::string*>(data); }, body));
    webkit_script_message_reply_return_value(reply, text);
    g_object_unref(text);
}

// Holds the page's pending reply until the one answer goes back. Answers are made on any thread
// and delivered on the main loop; a call that is never answered is released there too, which
// resolves the page's post with undefined (the client keeps waiting).
class PendingReply {
  public:
    PendingReply(Backend& backend, std::uint64_t webview_id, WebKitScriptMessageReply* reply,
                 JSCContext* context)
        : backend_(backend),
          webview_id_(webview_id),
          reply_(webkit_script_message_reply_ref(reply)),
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

    // A status character, then the JSON text or the error text. A large answer is kept here and
    // the page pulls it in pieces: the first reply is "2", the status ('1', '0' or 't') and the
    // answer's number.
    void answer(Answer answer) {
        auto* body = new std::string();
        bool large = answer.body.size() >= kPiece;
        // A large text answer (a document) crosses as the text itself, status 't', so the page
        // takes it as it is instead of parsing megabytes of JSON. Decoded here, on the worker.
        char status = answer.ok ? '1' : '0';
        if (large && answer.ok) {
            if (auto text = platform::json::decode_string_literal(answer.body)) {
                answer.body = std::move(*text);
                status = 't';
            }
        }
        if (!large) {
            body->reserve(answer.body.size() + 1);
            body->push_back(answer.ok ? '1' : '0');
            body->append(answer.body);
        }
        auto* reply = std::exchange(reply_, nullptr);
        auto* context = context_;
        auto& backend = backend_;
        auto webview_id = webview_id_;
        post_to_main([&backend, webview_id, reply, context, body, large, status,
                      text = large ? std::move(answer.body) : std::string()]() mutable {
            if (large) {
                auto id = backend.keep_large_answer(webview_id, std::move(text));
                *body = std::string("2") + status + std::to_string(id);
            }
            reply_text(reply, context, body);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

  private:
    Backend& backend_;
    std::uint64_t webview_id_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

}  // namespace

bool Backend::key_ok(const std::optional<std::string>& key, std::string_view what) {
    if (key && keys_equal(*key, invoke_key_)) return true;
    report_dropped(what);
    return false;
}

std::uint64_t Backend::keep_large_answer(std::uint64_t webview_id, std::string body) {
    auto id = next_large_answer_++;
    large_answers_.emplace(id, LargeAnswer{webview_id, std::move(body), 0});
    return id;
}

void Backend::forget_transfers(std::uint64_t webview_id) {
    std::erase_if(transfers_, [&](const auto& entry) { return entry.first.first == webview_id; });
    std::erase_if(large_answers_,
                  [&](const auto& entry) { return entry.second.webview_id == webview_id; });
}

void Backend::receive_piece(NativeWindow& window, JSCValue* message) {
    if (!key_ok(string_property(message, "key"), "a piece of a call")) return;
    auto transfer = number_property(message, "transfer");
    auto field = string_property(message, "field");
    auto data = string_property(message, "data");
    if (!transfer || !field || !data) return;
    // The whole text's length comes with every piece: the buffer is made once, at the first
    // piece, instead of growing (and being copied) in some later turn. Capped, as it comes from
    // the page.
    std::size_t total = std::min<std::uint64_t>(number_property(message, "total").value_or(0),
                                                std::uint64_t(1) << 31);
    Transfer& pieces = transfers_[{window.webview_id, *transfer}];
    if (*field == "json") {
        if (!pieces.json) pieces.json.emplace().reserve(total);
        pieces.json->append(*data);
    } else if (*field == "raw") {
        if (!pieces.raw) pieces.raw.emplace().reserve(total / 4 * 3 + 3);
        append_base64(*pieces.raw, *data);
    } else if (field->starts_with("bytes:")) {
        auto [member, added] = pieces.bytes.try_emplace(field->substr(6));
        if (added) member->second.reserve(total / 4 * 3 + 3);
        append_base64(member->second, *data);
    }
}

void Backend::answer_pull(NativeWindow& window, JSCValue* message,
                          WebKitScriptMessageReply* reply) {
    if (!key_ok(string_property(message, "key"), "a pull of an answer")) return;
    auto id = number_property(message, "pull");
    auto found = id ? large_answers_.find(*id) : large_answers_.end();
    if (found == large_answers_.end() || found->second.webview_id != window.webview_id) {
        return reply_text(reply, jsc_value_get_context(message), new std::string("="));
    }
    LargeAnswer& answer = found->second;
    std::size_t end = std::min(answer.offset + kPiece, answer.body.size());
    // Cut between characters: each piece must be valid UTF-8 on its own.
    while (end < answer.body.size() && end > answer.offset &&
           (static_cast<unsigned char>(answer.body[end]) & 0xC0) == 0x80) {
        --end;
    }
    bool last = end == answer.body.size();
    auto* piece = new std::string(last ? "=" : "+");
    piece->append(answer.body, answer.offset, end - answer.offset);
    answer.offset = end;
    if (last) large_answers_.erase(found);
    reply_text(reply, jsc_value_get_context(message), piece);
}

void Backend::on_message(NativeWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    if (!jsc_value_is_object(message)) return;  // not our client's: dropped unanswered
    if (has_property(message, "data")) return receive_piece(window, message);
    if (has_property(message, "pull")) return answer_pull(window, message, reply);

    IncomingCall call;
    call.command = string_property(message, "cmd").value_or("");
    call.key = string_property(message, "key").value_or("");
    Transfer pieces;
    if (auto transfer = number_property(message, "transfer")) {
        auto found = transfers_.find({window.webview_id, *transfer});
        if (found != transfers_.end()) {
            pieces = std::move(found->second);
            transfers_.erase(found);
        }
    }
    if (pieces.raw) {
        call.raw = std::move(pieces.raw);
    } else if (auto raw = bytes_property(message, "raw")) {
        call.raw = std::move(*raw);
    } else {
        if (pieces.json) {
            call.args_json = std::move(*pieces.json);
        } else if (auto json = string_property(message, "json")) {
            call.args_json = std::move(*json);
        }
        call.byte_members = std::move(pieces.bytes);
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
    auto pending = std::make_shared<PendingReply>(*this, window.webview_id, reply,
                                                  jsc_value_get_context(message));
    call.respond = [pending](Answer answer) { pending->answer(std::move(answer)); };
    bridge_->handle(std::move(call), *this, shared_from_this());
}

}  // namespace kestrawind::platform::framework::gtk
