/*
 * Compiles a URL pattern string into one token list per URL part and matches parsed URLs against
 * those lists part by part. compile first splits the source into protocol, userinfo, hostname,
 * port, path, search and hash texts. It widens the missing or trivial ones to "*", then tokenises
 * each text into literals, wildcards and named segments. matches requires every part of the Url to
 * match its own token list whole, and compares a missing query or fragment as empty text.
 */
#include "framework/url_pattern.hpp"

#include <cctype>
#include <optional>

namespace kestrawind::framework {

namespace {

// Splits `text` at the first unescaped character of `stops` outside a `{...}` group.
std::size_t find_unescaped(std::string_view text, std::string_view stops, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i) {
        // A backslash skips the character after it, so an escaped stop such as "\:" never ends a
        // part.
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (stops.find(text[i]) != std::string_view::npos) return i;
    }
    return std::string_view::npos;
}

}  // namespace

bool UrlPattern::Part::matches(std::string_view value) const {
    // Backtracking over at most a few wildcards: the patterns are short constants.
    auto match = [&](auto& self, std::size_t t, std::size_t v) -> bool {
        if (t == tokens.size()) return v == value.size();
        const Token& token = tokens[t];
        switch (token.kind) {
            case Token::literal:
                return value.substr(v, token.text.size()) == token.text &&
                       self(self, t + 1, v + token.text.size());
            case Token::any:
                // The wildcard tries the longest remaining text first and shrinks down to empty,
                // so `*` can also match nothing.
                for (std::size_t end = value.size() + 1; end-- > v;) {
                    if (self(self, t + 1, end)) return true;
                }
                return false;
            case Token::segment: {
                // A segment takes one or more characters, never crosses the part's delimiter, and
                // tries the longest first: "/:id/b" matches "/a/b" with the segment on "a".
                std::size_t end = v;
                while (end < value.size() && value[end] != delimiter)
                    ++end;
                for (; end > v; --end) {
                    if (self(self, t + 1, end)) return true;
                }
                return false;
            }
        }
        return false;
    };
    return match(match, 0, 0);
}

Result<UrlPattern> UrlPattern::compile(std::string_view source) {
    std::array<std::optional<std::string>, part_count> texts;
    std::string_view rest = source;

    auto scheme_end = find_unescaped(rest, ":/?#");
    // A ':' before any '/', '?' or '#' marks a scheme; a '/' coming first makes the whole source a
    // path pattern; no ':' or '/', or a '?' or '#' coming first, fails.
    if (scheme_end != std::string_view::npos && rest[scheme_end] == ':') {
        texts[protocol] = ascii_lower(rest.substr(0, scheme_end));
        rest.remove_prefix(scheme_end + 1);
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            auto end = find_unescaped(rest, "/?#");
            std::string_view authority = rest.substr(0, end);
            // With nothing after the authority, rest becomes empty, and the empty pathname
            // recorded below is then widened to "*".
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
            if (auto at = find_unescaped(authority, "@"); at != std::string_view::npos) {
                auto userinfo = authority.substr(0, at);
                auto split = find_unescaped(userinfo, ":");
                texts[username] = std::string(userinfo.substr(0, split));
                if (split != std::string_view::npos) {
                    texts[password] = std::string(userinfo.substr(split + 1));
                }
                authority.remove_prefix(at + 1);
            }
            auto bracket = authority.rfind(']');
            auto colon = authority.rfind(':');
            // The port colon must come after any ']' of an IPv6 literal and must not be escaped,
            // so "host\:x" stays entirely in the host.
            if (colon != std::string_view::npos &&
                (bracket == std::string_view::npos || colon > bracket) &&
                (colon == 0 || authority[colon - 1] != '\\')) {
                texts[port] = std::string(authority.substr(colon + 1));
                authority = authority.substr(0, colon);
            }
            texts[hostname] = ascii_lower(authority);
            // A pattern naming a host means that host's default port unless it names one.
            if (!texts[port]) texts[port] = std::string();
            if (*texts[port] == default_port(*texts[protocol])) texts[port] = std::string();
        }
    } else if (scheme_end == std::string_view::npos || rest[scheme_end] != '/') {
        return fail("invalid URL pattern `" + std::string(source) + "`");
    }

    auto query = find_unescaped(rest, "?#");
    std::string_view path = rest.substr(0, query);
    if (!path.empty() || texts[protocol]) texts[pathname] = std::string(path);
    if (query != std::string_view::npos) {
        rest.remove_prefix(query);
        if (rest.front() == '?') {
            auto fragment = find_unescaped(rest, "#");
            texts[search] = std::string(rest.substr(
                1, fragment == std::string_view::npos ? std::string_view::npos : fragment - 1));
            rest = fragment == std::string_view::npos ? std::string_view() : rest.substr(fragment);
        }
        if (!rest.empty() && rest.front() == '#') texts[hash] = std::string(rest.substr(1));
    }

    // The framework's widening of the parts a page's URL always varies in.
    for (auto part : {search, hash}) {
        if (!texts[part] || texts[part]->empty()) texts[part] = "*";
    }
    if (!texts[pathname] || texts[pathname]->empty() || *texts[pathname] == "/") {
        texts[pathname] = "*";
    }

    UrlPattern pattern;
    pattern.source_ = std::string(source);
    for (std::size_t part = 0; part < part_count; ++part) {
        Part& compiled = pattern.parts_[part];
        // Named segments stop at '/' in the path and at '.' in the host; in every other part the
        // delimiter is 0.
        compiled.delimiter = part == pathname ? '/' : part == hostname ? '.' : 0;
        // Parts the source never gave, such as username and password, compile to a lone wildcard.
        std::string text = texts[part].value_or("*");
        std::string literal;
        auto flush = [&] {
            if (!literal.empty()) compiled.tokens.push_back({Token::literal, std::move(literal)});
            literal.clear();
        };
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\\') {
                // A trailing backslash has nothing to escape, so compilation fails.
                if (i + 1 == text.size())
                    return fail("invalid URL pattern `" + pattern.source_ + "`");
                literal.push_back(text[++i]);
            } else if (c == '*') {
                flush();
                compiled.tokens.push_back({Token::any, {}});
            } else if (c == ':' && i + 1 < text.size() &&
                       (std::isalpha(static_cast<unsigned char>(text[i + 1])) ||
                        text[i + 1] == '_')) {
                // A ':' followed by a letter or '_' starts a name. Only a segment token is kept,
                // so the name's characters are skipped; a lone ':' stays literal.
                flush();
                while (
                    i + 1 < text.size() &&
                    (std::isalnum(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) {
                    ++i;
                }
                compiled.tokens.push_back({Token::segment, {}});
            } else if (c == '(' || c == ')' || c == '{' || c == '}') {
                // Groups and regular-expression parts are rejected rather than taken literally.
                return fail("unsupported URL pattern syntax in `" + pattern.source_ + "`");
            } else {
                literal.push_back(c);
            }
        }
        flush();
    }
    return pattern;
}

bool UrlPattern::matches(const Url& url) const {
    // A Url without a query or fragment is matched as if they were empty, which the widened "*"
    // accepts.
    return parts_[protocol].matches(url.scheme) && parts_[username].matches(url.username) &&
           parts_[password].matches(url.password) && parts_[hostname].matches(url.host) &&
           parts_[port].matches(url.port) && parts_[pathname].matches(url.path) &&
           parts_[search].matches(url.query.value_or("")) &&
           parts_[hash].matches(url.fragment.value_or(""));
}

}  // namespace kestrawind::framework
