#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrawind::config {

// The six suite identifiers, in the order the inbox watcher visits them.
inline constexpr std::array<std::string_view, 6> SUITES = {
    "halvane", "pellam-quellet", "sundrel", "tolvish-orbet", "wenmir-caskel", "drovath",
};

inline constexpr std::string_view kDefaultSuite = "halvane";

// Maps any text to a suite identifier: full lower-casing, trimming, then the keyword search.
// Never fails; `halvane` when no keyword is found.
std::string normalize_suite(std::string_view text);

// "Kestrawind: " and the suite's title for an exact identifier; halvane's title otherwise.
std::string suite_title(std::string_view identifier);

// KESTRAWIND_SUITE: absent (monostate), present but not text (bool), or its text.
using SuiteVariable = std::variant<std::monostate, bool, std::string>;

// What the active suite is chosen from.
struct SuiteInputs {
    // The command line, the program's own path as element 0.
    std::vector<std::string> arguments;
    SuiteVariable environment;
    // The running executable's file name, when it can be had as text without loss.
    std::optional<std::string> executable_name;
};

// The active suite from the given inputs: the first "--suite" or "-s" with an argument after
// it, then a non-blank environment variable, then keywords in the executable's file name.
std::string current_suite_from(const SuiteInputs& inputs);

// The active suite of this process, from its own inputs: the environment variable as it is at the
// call; the command line and the executable's name as they were at the first call (they cannot
// change while it runs). A later call sees a changed environment.
std::string current_suite();

}  // namespace kestrawind::config
