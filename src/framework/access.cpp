/*
 * Decides each incoming call. decide parses the page URL, classes the page as local or remote, and
 * checks the invocation key. It then asks the AccessAuthority for matching grants and routes
 * plugin commands to their plugin and other commands to the application's handler.
 */
#include "framework/access.hpp"

#include <algorithm>

namespace kestrawind::framework {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

bool keys_equal(std::string_view a, std::string_view b) {
    // Unequal sizes already set the difference.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Every byte of a is visited whatever the contents. Where b is shorter, its missing bytes
        // compare against ~a[i], which always differs from a[i].
        difference |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : ~a[i]));
    }
    return difference == 0;
}

AccessGate::AccessGate(const AccessAuthority& authority, Url frontend_location,
                       std::vector<std::string> custom_schemes, std::string invoke_key)
    : authority_(authority),
      frontend_(std::move(frontend_location)),
      custom_schemes_(std::move(custom_schemes)),
      invoke_key_(std::move(invoke_key)) {}

bool AccessGate::is_local(const std::optional<Url>& page) const {
    if (!page) return false;
    if (page->same_origin(frontend_)) return true;
    return std::find(custom_schemes_.begin(), custom_schemes_.end(), page->scheme) !=
           custom_schemes_.end();
}

Decision AccessGate::decide(std::string_view command, std::string_view key,
                            std::string_view page_url, std::string_view window_label,
                            std::string_view webview_label) const {
    std::optional<Url> page;
    if (auto parsed = Url::parse(page_url)) page = std::move(*parsed);
    bool local = is_local(page);

    Decision decision;
    // A wrong key is dropped before any lookup, so the caller learns nothing about grants.
    if (!keys_equal(key, invoke_key_)) {
        decision.verdict = Decision::drop;
        return decision;
    }

    decision.entries = authority_.resolve(command, local, page, window_label, webview_label);

    if (!command.starts_with(kPluginPrefix)) {
        // Application commands pass from a local page when no application ACL exists, or wherever
        // a grant matched.
        bool allowed = (local && !authority_.has_app_acl()) || !decision.entries.empty();
        decision.verdict = allowed ? Decision::to_app : Decision::refuse;
        return decision;
    }
    if (decision.entries.empty()) {
        decision.verdict = Decision::refuse;
        return decision;
    }
    // "plugin:window|set_title" splits into plugin "window" and command "set_title"; without a bar
    // the command is empty.
    std::string_view rest = command.substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    decision.verdict = Decision::to_plugin;
    decision.plugin = std::string(rest.substr(0, bar));
    decision.plugin_command =
        bar == std::string_view::npos ? "" : std::string(rest.substr(bar + 1));
    return decision;
}

}  // namespace kestrawind::framework
