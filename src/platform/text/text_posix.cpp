/*
 * Case mapping, trimming and character classes, all backed by ICU. to_lower and to_upper both go
 * through map_case, which opens a root-locale case map and writes into a buffer that is resized
 * once if ICU reports it too small. trim walks code points inward from each end with ICU's UTF-8
 * macros and tests the White_Space property.
 */
#include "platform/text/text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace kestrawind::platform::text {

namespace {

using CaseMapFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view utf8, CaseMapFn fn) {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no language-specific rules (no Turkish dotless i).
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                             &ucasemap_close);
    // When ICU cannot open the case map, or mapping fails, the input comes back unchanged instead
    // of an error.
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out(utf8.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t length = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                            static_cast<int32_t>(utf8.size()), &status);
        // On overflow ICU returns the full length needed, so this one resize makes the second
        // attempt fit.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status)) return std::string(utf8);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::string(utf8);
}

bool is_white_space(UChar32 c) {
    // U8_NEXT and U8_PREV yield a negative value for ill-formed bytes, which counts as not white
    // space, so trimming stops there.
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace

std::string to_lower(std::string_view utf8) {
    return map_case(utf8, ucasemap_utf8ToLower);
}

std::string to_upper(std::string_view utf8) {
    return map_case(utf8, ucasemap_utf8ToUpper);
}

std::string_view trim(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t length = static_cast<int32_t>(utf8.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!is_white_space(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // Steps back no further than start, so the two ends never cross.
        U8_PREV(s, start, previous, c);
        if (!is_white_space(c)) break;
        end = previous;
    }
    return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool is_alphanumeric(char32_t c) {
    auto code = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
    auto category = u_charType(code);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
           category == U_OTHER_NUMBER;
}

}  // namespace kestrawind::platform::text
