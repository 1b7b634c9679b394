// Messages from a page's transport and their one reply each.

#include <string>

#include "framework/win32/backend.hpp"
#include "platform/text/wide_windows.hpp"

namespace kestrawind::framework::win32 {

void Backend::on_message(WebviewId id, webview2::ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Anything but a string is not the transport's: dropped unanswered.
    LPWSTR raw = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&raw)) || raw == nullptr) return;
    CoTaskMemString message(raw);
    // The call is judged by the address the engine reports for the sender, never by its text.
    LPWSTR raw_source = nullptr;
    if (FAILED(args->get_Source(&raw_source)) || raw_source == nullptr) return;
    CoTaskMemString source(raw_source);

    std::string text = platform::text::to_utf8(message.get());
    auto cut = text.find(':');
    if (cut == std::string::npos) return;
    std::string message_id = text.substr(0, cut);
    host_.receive(id, host_address(platform::text::to_utf8(source.get())),
                  std::string_view(text).substr(cut + 1),
                  [this, id, message_id = std::move(message_id)](std::string reply) {
                      // A window closed since has nobody to answer.
                      auto* window = find(id);
                      if (window == nullptr || !window->view) return;
                      std::wstring wide = platform::text::to_wide(message_id + ":" + reply);
                      window->view->PostWebMessageAsString(wide.c_str());
                  });
}

}  // namespace kestrawind::framework::win32
