#pragma once

// Conversions between the system's UTF-16 texts and our UTF-8 (Windows build only).

#include <optional>
#include <string>
#include <string_view>

namespace kestrawind::platform::text {

// UTF-8 from UTF-16, every unpaired surrogate replaced by U+FFFD.
std::string to_utf8(std::wstring_view wide);

// UTF-8 from UTF-16, or nothing when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8_exact(std::wstring_view wide);

// UTF-16 from UTF-8, every ill-formed sequence replaced by U+FFFD.
std::wstring to_wide(std::string_view utf8);

}  // namespace kestrawind::platform::text
