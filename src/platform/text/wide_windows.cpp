/*
 * Converts between UTF-16 and UTF-8 by hand. Both to_utf8 variants share convert and differ only
 * in the callback for an unpaired surrogate: one continues with U+FFFD, the other stops and yields
 * nothing. to_wide goes the other way through code_points, which has already replaced ill-formed
 * UTF-8 with U+FFFD.
 */
#include "platform/text/wide_windows.hpp"

#include "platform/text/text.hpp"

namespace kestrawind::platform::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Converts, calling `on_unpaired` for each unpaired surrogate; stops when it returns false.
template <class OnUnpaired>
bool convert(std::wstring_view wide, std::string& out, OnUnpaired on_unpaired) {
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        wchar_t unit = wide[i];
        if (is_high_surrogate(unit) && i + 1 < wide.size() && is_low_surrogate(wide[i + 1])) {
            // A high and a low surrogate combine into one code point. For example, D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                         (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
            append_utf8(out, c);
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            if (!on_unpaired()) return false;
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, static_cast<char32_t>(unit));
        }
    }
    return true;
}

}  // namespace

std::string to_utf8(std::wstring_view wide) {
    std::string out;
    convert(wide, out, [] { return true; });
    return out;
}

std::optional<std::string> to_utf8_exact(std::wstring_view wide) {
    std::string out;
    if (!convert(wide, out, [] { return false; })) return std::nullopt;
    return out;
}

std::wstring to_wide(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    for (char32_t c : code_points(utf8)) {
        // Code points above U+FFFF split into a surrogate pair, the reverse of the combination
        // done in convert.
        if (c >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

}  // namespace kestrawind::platform::text
