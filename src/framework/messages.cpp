/*
 * Builds the error texts for commands and window labels, and checks labels. `validate_label`
 * splits the label into Unicode code points and accepts it only when each is alphanumeric or one
 * of `-`, `/`, `:` and `_`.
 */
#include <algorithm>

#include "framework/app_handle.hpp"
#include "framework/invocation.hpp"
#include "platform/text/text.hpp"

namespace kestrawind::framework {

std::string command_not_found(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

std::string command_not_allowed(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

Result<void> validate_label(std::string_view label) {
    auto allowed = [](char32_t c) {
        return platform::text::is_alphanumeric(c) || c == U'-' || c == U'/' || c == U':' ||
               c == U'_';
    };
    auto characters = platform::text::code_points(label);
    // An empty label has no code points, so `all_of` accepts it.
    if (!std::all_of(characters.begin(), characters.end(), allowed)) {
        return fail(
            "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    return {};
}

// Text of the error that both `start` and `create_window` report for an already reserved label.
std::string label_taken(std::string_view label) {
    return "a window with label `" + std::string(label) + "` already exists";
}

}  // namespace kestrawind::framework
