#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "framework/url.hpp"
#include "platform/result.hpp"

namespace kestrawind::framework {

// A URL pattern built from a constructor string ("https://host/*"), with the framework's
// widening: a missing or empty search or hash, and a missing or empty path or "/", match anything.
//
// Each part is matched whole. Pattern syntax: `*` matches any text, `:name` one or more
// characters up to the part's delimiter ("/" in the path, "." in the host), `\` escapes the next
// character; everything else is literal. A part the string does not give matches anything,
// except the port, which stays the default port once a host is given.
class UrlPattern {
  public:
    static Result<UrlPattern> compile(std::string_view source);

    bool matches(const Url& url) const;
    const std::string& source() const { return source_; }

  private:
    struct Token {
        enum Kind { literal, any, segment } kind;
        std::string text;
    };
    struct Part {
        std::vector<Token> tokens;
        char delimiter = 0;
        bool matches(std::string_view value) const;
    };
    enum { protocol, username, password, hostname, port, pathname, search, hash, part_count };

    std::string source_;
    std::array<Part, part_count> parts_;
};

}  // namespace kestrawind::framework
