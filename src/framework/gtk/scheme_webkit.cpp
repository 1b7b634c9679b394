// The framework's own protocol: registered once in the default web context, it answers every
// request "404 Not Found" with the configured content security policy.

#include <string>

#include "framework/gtk/backend.hpp"

namespace kestrawind::framework::gtk {

namespace {

void on_protocol_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* csp = static_cast<const std::string*>(data);
    static constexpr char kBody[] = "Not Found";
    Ref<GInputStream> stream(g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr));
    Ref<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), sizeof kBody - 1));
    webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!csp->empty())
        soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_protocol(const std::string& csp) {
    webkit_web_context_register_uri_scheme(
        webkit_web_context_get_default(), std::string(kProtocolScheme).c_str(), on_protocol_request,
        const_cast<std::string*>(&csp), nullptr);
}

}  // namespace kestrawind::framework::gtk
