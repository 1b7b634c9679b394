#include "config/suites.hpp"

#include <span>
#include <utility>

#include "platform/process/process_info.hpp"
#include "platform/text/text.hpp"

namespace kestrawind::config {

namespace {

struct Suite {
    std::string_view identifier;
    std::string_view title;
};

constexpr std::array<Suite, 6> kSuites = {{
    {"halvane", "Halvane Tessary"},
    {"pellam-quellet", "Pellam / Morrin Quellet"},
    {"sundrel", "Sundrel Ommaris"},
    {"tolvish-orbet", "Tolvish Orbet"},
    {"wenmir-caskel", "Wenmir Caskel"},
    {"drovath", "Drovath Ulmenor"},
}};

// First match wins; halvane's own keyword is only tried on the executable's name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kKeywords = {{
    {"pellam", "pellam-quellet"},
    {"morrin", "pellam-quellet"},
    {"sundr", "sundrel"},
    {"yoveth", "sundrel"},
    {"tolvish", "tolvish-orbet"},
    {"caskel", "wenmir-caskel"},
    {"mcp", "wenmir-caskel"},
    {"drov", "drovath"},
}};

std::optional<std::string_view> keyword_suite(std::string_view lowered) {
    for (auto [keyword, suite] : kKeywords) {
        if (lowered.find(keyword) != std::string_view::npos) return suite;
    }
    return std::nullopt;
}

}  // namespace

std::string normalize_suite(std::string_view text) {
    const auto lowered = platform::text::to_lower(text);
    return std::string(keyword_suite(platform::text::trim(lowered)).value_or(kDefaultSuite));
}

std::string suite_title(std::string_view identifier) {
    for (const auto& suite : kSuites) {
        if (suite.identifier == identifier) return "Kestrawind: " + std::string(suite.title);
    }
    return "Kestrawind: " + std::string(kSuites[0].title);
}

namespace {

std::string suite_from(std::span<const std::string> arguments, const SuiteVariable& environment,
                       const std::optional<std::string>& executable_name) {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--suite" || arguments[i] == "-s") {
            return normalize_suite(arguments[i + 1]);
        }
    }
    if (const auto* value = std::get_if<std::string>(&environment)) {
        if (!platform::text::trim(*value).empty()) return normalize_suite(*value);
    }
    if (!executable_name) return std::string(kDefaultSuite);
    const auto lowered = platform::text::to_lower(*executable_name);
    if (auto suite = keyword_suite(lowered)) return std::string(*suite);
    return std::string(kDefaultSuite);
}

}  // namespace

std::string current_suite_from(const SuiteInputs& inputs) {
    return suite_from(inputs.arguments, inputs.environment, inputs.executable_name);
}

namespace {

// The command line and the executable's file name cannot change while the process runs: they are
// read once, so that a command asking for the suite reads nothing from the system but the
// environment.
struct FixedInputs {
    std::vector<std::string> arguments;
    std::optional<std::string> executable_name;
};

const FixedInputs& fixed_inputs() {
    static const FixedInputs fixed = [] {
        namespace process = platform::process;
        FixedInputs read;
        // An argument that is not valid text is taken with replacement characters: the scan must
        // never end the process.
        for (auto& argument : process::command_line()) {
            read.arguments.push_back(platform::text::to_valid_utf8(argument));
        }
        if (auto name = process::executable_file_name();
            name && platform::text::is_valid_utf8(*name)) {
            read.executable_name = std::move(*name);
        }
        return read;
    }();
    return fixed;
}

}  // namespace

std::string current_suite() {
    // Only the environment variable is read again: the fixed inputs are used where they stand.
    SuiteVariable environment;
    if (auto value = platform::process::environment_variable("KESTRAWIND_SUITE")) {
        if (platform::text::is_valid_utf8(*value)) {
            environment = std::move(*value);
        } else {
            environment = true;
        }
    }
    const auto& fixed = fixed_inputs();
    return suite_from(fixed.arguments, environment, fixed.executable_name);
}

}  // namespace kestrawind::config
