/*
 * Parses absolute URLs into the parts the framework compares, normalising as it goes: scheme and
 * host are lowered, a default port is dropped, and special schemes read backslashes as slashes and
 * get a path of at least "/". Parsing trims the text and takes the scheme up to the first colon.
 * It then splits the fragment and query off the end, reads an authority when two slashes follow,
 * and keeps the rest as the path. text() joins the parts back together, and with_app_path reuses
 * the same query and fragment split to put a page path onto a known origin.
 */
#include "framework/url.hpp"

#include <algorithm>
#include <cctype>

namespace kestrawind::framework {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

namespace {

bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

// What follows the first `mark` in `text`, or nothing when there is none; `text` keeps what comes
// before it.
std::optional<std::string> split_off(std::string_view& text, char mark) {
    auto at = text.find(mark);
    if (at == std::string_view::npos) return std::nullopt;
    std::string after(text.substr(at + 1));
    text = text.substr(0, at);
    return after;
}

// Takes the fragment ("#...") and then the query ("?...") off the end of `rest` into `url`.
void split_query_and_fragment(std::string_view& rest, Url& url) {
    url.fragment = split_off(rest, '#');
    url.query = split_off(rest, '?');
}

}  // namespace

std::string_view default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

Result<Url> Url::parse(std::string_view text) {
    // Leading and trailing C0 controls and blanks are not part of a URL.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);

    Url url;
    auto colon = text.find(':');
    // No colon, or text before it that is not a valid scheme, means the URL is not absolute:
    // "/path" and "x y:z" both fail here.
    if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) {
        return fail("relative URL without a base");
    }
    url.scheme = ascii_lower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    // The fragment is cut at the first '#' before the query is cut at the first '?', so a '?'
    // inside a fragment stays there: "a:b#c?d" gives fragment "c?d" and no query.
    split_query_and_fragment(rest, url);

    bool special = is_special(url.scheme);
    auto slash_or_backslash = [&](char c) { return c == '/' || (special && c == '\\'); };
    if (rest.size() >= 2 && slash_or_backslash(rest[0]) && slash_or_backslash(rest[1])) {
        url.has_authority = true;
        rest.remove_prefix(2);
        std::size_t end = 0;
        while (end < rest.size() && !slash_or_backslash(rest[end]))
            ++end;
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        // The last '@' ends the userinfo, so "u@v@host" gives username "u@v"; the first ':' inside
        // the userinfo separates the password.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            auto split = userinfo.find(':');
            url.username = std::string(userinfo.substr(0, split));
            if (split != std::string_view::npos)
                url.password = std::string(userinfo.substr(split + 1));
        }
        std::string_view host = authority;
        std::string_view port;
        // A colon counts as the port separator only after any ']', so an IPv6 literal such as
        // "[::1]" keeps its colons in the host.
        auto bracket = authority.rfind(']');
        auto port_colon = authority.rfind(':');
        if (port_colon != std::string_view::npos &&
            (bracket == std::string_view::npos || port_colon > bracket)) {
            host = authority.substr(0, port_colon);
            port = authority.substr(port_colon + 1);
        }
        if (!std::all_of(port.begin(), port.end(),
                         [](unsigned char c) { return std::isdigit(c); })) {
            return fail("invalid port number");
        }
        // Leading zeros do not make another port.
        while (port.size() > 1 && port.front() == '0')
            port.remove_prefix(1);
        // Once the zeros are stripped, more than five digits or a value above 65535 fails; the
        // length check keeps stoul from seeing a huge number.
        if (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) {
            return fail("invalid port number");
        }
        if (special && url.scheme != "file" && host.empty()) return fail("empty host");
        url.host = ascii_lower(host);
        url.port = port == default_port(url.scheme) ? std::string() : std::string(port);
    }

    url.path = std::string(rest);
    if (special) {
        std::replace(url.path.begin(), url.path.end(), '\\', '/');
        if (url.path.empty() || url.path.front() != '/') url.path.insert(0, "/");
    }
    return url;
}

bool Url::same_origin(const Url& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
}

Url Url::with_app_path(std::string_view app_path) const {
    Url out = *this;
    // The app path's own fragment and query replace the URL's, and they are cleared when the app
    // path carries none.
    split_query_and_fragment(app_path, out);
    out.path = std::string(app_path);
    if (out.path.empty() || out.path.front() != '/') out.path.insert(0, "/");
    return out;
}

std::string Url::text() const {
    std::string out = scheme + ":";
    if (has_authority) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += host;
        if (!port.empty()) out += ":" + port;
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace kestrawind::framework
