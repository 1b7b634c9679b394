#pragma once

#include <expected>
#include <string>

namespace kestrawind {

// A command body either yields a value or the error text the page receives.
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

}  // namespace kestrawind
