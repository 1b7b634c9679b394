#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.hpp"
#include "framework/url.hpp"

namespace kestrawind::framework {

// The framework's answer to "may this page make this call?", taken before any handler runs.
struct Decision {
    enum Verdict {
        drop,       // wrong invocation key: no answer at all
        refuse,     // "Command NAME not allowed by ACL"
        to_plugin,  // "plugin:NAME|command" to the plugin NAME
        to_app,     // the system's own command, to the invoke handler
    } verdict = drop;
    std::string plugin;
    std::string plugin_command;
    std::vector<const ResolvedCommand*> entries;
};

// Classes pages and judges calls. Holds the invocation key; immutable and thread-safe.
class AccessGate {
  public:
    AccessGate(const AccessAuthority& authority, Url frontend_location,
               std::vector<std::string> custom_schemes, std::string invoke_key);

    // Local: the front-end location's scheme, host and port, or one of the framework's own
    // protocols. Everything else (and a URL that does not parse) is remote.
    bool is_local(const std::optional<Url>& page) const;

    // Class the page, check the key, look the command up, decide, route.
    Decision decide(std::string_view command, std::string_view key, std::string_view page_url,
                    std::string_view window_label, std::string_view webview_label) const;

    const std::string& invoke_key() const { return invoke_key_; }

  private:
    const AccessAuthority& authority_;
    Url frontend_;
    std::vector<std::string> custom_schemes_;
    std::string invoke_key_;
};

// Equality of two keys in time independent of where they differ.
bool keys_equal(std::string_view a, std::string_view b);

// A fresh invocation key from the operating system's random source (32 hex digits).
std::string make_invoke_key();

}  // namespace kestrawind::framework
