#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kestrawind::framework {

// An absolute URL split into the parts the framework compares. Scheme and host are lower case;
// a port equal to the scheme's default is dropped; a hierarchical URL of a special scheme
// (http, https, ws, wss, ftp, file) always has a path, at least "/".
struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    std::string host;
    std::string port;  // digits, or empty for the default port
    std::string path;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"
    bool has_authority = false;

    static Result<Url> parse(std::string_view text);

    // Scheme, host and port are equal.
    bool same_origin(const Url& other) const;

    // This URL with its path, query and fragment replaced by `app_path` (which may carry a
    // query, as in "/desktop?skill=x").
    Url with_app_path(std::string_view app_path) const;

    std::string text() const;
};

// The default port of a special scheme, or empty.
std::string_view default_port(std::string_view scheme);

// `text` with its ASCII letters in lower case: how schemes and host names are compared.
std::string ascii_lower(std::string_view text);

}  // namespace kestrawind::framework
