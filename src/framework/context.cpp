#include "framework/context.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kestrawind::framework {

namespace {

Result<std::uint64_t> numeric(std::string_view part) {
    if (part.empty()) return fail("empty version number");
    if (part.size() > 1 && part.front() == '0') return fail("invalid leading zero");
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) {
        return fail("unexpected character in version number");
    }
    return value;
}

bool identifiers_valid(std::string_view text) {
    if (text.empty()) return false;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto dot = text.find('.', start);
        auto piece = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](unsigned char c) {
                return std::isalnum(c) || c == '-';
            })) {
            return false;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    SemVer version;
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (!identifiers_valid(version.build)) return fail("invalid build metadata");
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre = std::string(text.substr(dash + 1));
        if (!identifiers_valid(version.pre)) return fail("invalid pre-release");
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return fail("expected major.minor.patch");
        auto value = numeric(text.substr(0, dot));
        if (!value) return fail(value.error());
        *parts[i] = *value;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return version;
}

const Url& ApplicationContext::effective_frontend_location() const {
    return config.development ? config.dev_location : config.frontend_location;
}

}  // namespace kestrawind::framework
