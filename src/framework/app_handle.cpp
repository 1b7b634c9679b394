/*
 * Checks window labels against the allowed character set and builds the error text for a label
 * that is already taken.
 */
#include "framework/app_handle.hpp"

#include <algorithm>

#include "platform/text/text.hpp"

namespace kestrawind::framework {

bool only_name_characters(std::string_view text) {
    auto allowed = [](char32_t c) {
        return platform::text::is_alphanumeric(c) || c == U'-' || c == U'/' || c == U':' ||
               c == U'_';
    };
    // Checks whole code points, so a non-ASCII character passes only if is_alphanumeric accepts
    // it; an empty text passes.
    auto characters = platform::text::code_points(text);
    return std::all_of(characters.begin(), characters.end(), allowed);
}

Result<void> validate_label(std::string_view label) {
    if (!only_name_characters(label)) {
        return fail(
            "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    return {};
}

std::string label_taken(std::string_view label) {
    return "a window with label `" + std::string(label) + "` already exists";
}

}  // namespace kestrawind::framework
