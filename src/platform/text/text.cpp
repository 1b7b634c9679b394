// The parts of the text module that need no Unicode data.
#include "platform/text/text.hpp"

#include <simdjson.h>

#include "platform/text/utf8.hpp"

namespace kestrawind::platform::text {

// The lead byte fixes the number of trail bytes and the range allowed for the first one; each
// trail byte then adds six bits to c. A bad lead, an out-of-range trail or the end of bytes
// returns -1, with next just past the bytes accepted so far. For example, E2 82 41 gives -1 with
// next = i + 2, so 41 is decoded afresh. The caller must pass i < bytes.size().
std::int32_t decode_utf8(std::string_view bytes, std::size_t i, std::size_t& next) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    unsigned char lead = s[i];
    next = i + 1;
    if (lead < 0x80) return lead;
    int trail_count;
    std::int32_t c;
    unsigned char low = 0x80, high = 0xBF;  // the range of the first trail byte
    // C0, C1 and F5 and above never qualify as leads, since they could only start overlong forms
    // or values past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail_count = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail_count = 2;
        c = lead & 0x0F;
        // E0 with a first trail below A0 would be an overlong form of a code point under U+0800.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail_count = 3;
        c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return -1;
    }
    for (int k = 0; k < trail_count; ++k) {
        if (next >= n) return -1;
        unsigned char trail = s[next];
        if (trail < low || trail > high) return -1;
        // Only the first trail byte has a narrowed range; the later ones accept any byte from 80
        // to BF.
        low = 0x80;
        high = 0xBF;
        c = (c << 6) | (trail & 0x3F);
        ++next;
    }
    return c;
}

std::u32string code_points(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t next;
        std::int32_t c = decode_utf8(utf8, i, next);
        // Each maximal ill-formed subpart becomes one U+FFFD. next always advances by at least one
        // byte, so the loop ends.
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
        i = next;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    // Vectorised: command output and file contents can run to hundreds of megabytes.
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

std::string to_valid_utf8(std::string_view bytes) {
    // Valid input, the common case, is copied whole without decoding.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t next;
        if (decode_utf8(bytes, i, next) < 0) {
            // These are the UTF-8 bytes of U+FFFD.
            out.append("\xEF\xBF\xBD");
        } else {
            out.append(bytes.substr(i, next - i));
        }
        i = next;
    }
    return out;
}

// The branch is chosen by how many bits c needs. For example, U+00E9 is below 0x800, so it takes
// two bytes: C0 | 0x03 = C3 and 80 | 0x29 = A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace kestrawind::platform::text
