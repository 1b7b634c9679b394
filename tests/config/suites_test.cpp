/*
 * Checks how a suite is chosen and named. normalize_suite maps free text to one of the known
 * identifiers, suite_title looks up titles by exact identifier, and current_suite_from picks the
 * active suite from the command line, the environment and the executable's name. The last test
 * runs the real driver process, including a renamed copy of it, so that the same choice is made
 * from true process inputs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/suites.hpp"
#include "support/driver.hpp"
#include "support/temp_home.hpp"

namespace config = kestrawind::config;

namespace {

TEST(Suites, NormalizeMapsTextToAnIdentifier) {
    struct Case {
        std::string input, suite;
    };
    // Text is trimmed and lower-cased and then searched for keywords, which need not be whole
    // words or the identifier itself; text with no keyword, empty text included, gives halvane.
    const Case cases[] = {
        {"halvane", "halvane"},            // no keyword, default
        {"MCP", "wenmir-caskel"},          // full lower-casing
        {" \tDROV \n", "drovath"},         // trimmed
        {"caskel-drov", "wenmir-caskel"},  // the earlier keyword wins
        {"tolvish-mcp", "tolvish-orbet"},
        {"Morrin", "pellam-quellet"},
        {"yoveth", "sundrel"},
        {"", "halvane"},
        {"nothing", "halvane"},
        {"\xC3\x89pellam", "pellam-quellet"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(config::normalize_suite(c.input), c.suite) << c.input;
    // Every identifier maps to itself, so normalizing twice changes nothing.
    for (auto id : config::SUITES)
        EXPECT_EQ(config::normalize_suite(id), id);
}

TEST(Suites, TitlesMatchIdentifiersExactly) {
    // Titles need the exact identifier: a capital or a leading blank is not normalized and falls
    // back to the halvane title.
    EXPECT_EQ(config::suite_title("drovath"), "Kestrawind: Drovath Ulmenor");
    EXPECT_EQ(config::suite_title("pellam-quellet"), "Kestrawind: Pellam / Morrin Quellet");
    EXPECT_EQ(config::suite_title("Drovath"), "Kestrawind: Halvane Tessary");
    EXPECT_EQ(config::suite_title(" drovath"), "Kestrawind: Halvane Tessary");
}

TEST(Suites, ActiveSuiteSelection) {
    using Env = std::variant<std::monostate, bool, std::string>;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Env env;
        std::optional<std::string> exe;
        std::string suite;
    };
    // The cases show the precedence. The first --suite or -s that has a value after it wins,
    // scanning from argument 0. Otherwise a non-blank text environment value is used, and after
    // that the executable's name. The chosen text is always normalized. An option with nothing
    // after it, a blank or non-text environment value, or a missing name falls through to the next
    // source, and halvane is the last resort.
    const Case cases[] = {
        {"option in capitals", {"app", "--suite", "DROVATH"}, {}, "app", "drovath"},
        {"short option, blanks", {"app", "-s", " pellam "}, {}, "app", "pellam-quellet"},
        {"empty value beats the environment",
         {"app", "--suite", ""},
         Env("drov"),
         "app",
         "halvane"},
        {"option as last argument ignored",
         {"app", "x", "--suite"},
         Env("mcp"),
         "app",
         "wenmir-caskel"},
        {"equals-joined option not recognised",
         {"app", "--suite=drovath"},
         {},
         "tolvish.exe",
         "tolvish-orbet"},
        {"capital option not recognised", {"app", "--SUITE", "drov"}, {}, "app", "halvane"},
        {"first occurrence wins",
         {"app", "-s", "tolvish", "--suite", "drovath"},
         {},
         "app",
         "tolvish-orbet"},
        {"another option as the value", {"app", "--suite", "-s", "drov"}, {}, "app", "halvane"},
        {"argument 0 is scanned", {"--suite", "drov"}, {}, "app", "drovath"},
        {"blank environment ignored", {"app"}, Env(" \t "), "drovath-app", "drovath"},
        {"keyword-less environment gives the default",
         {"app"},
         Env("zzz"),
         "drovath-app",
         "halvane"},
        {"environment not text", {"app"}, Env(true), "caskel", "wenmir-caskel"},
        {"executable name with a capital", {"app"}, {}, "Drovath.exe", "drovath"},
        {"executable name with halvane", {"app"}, {}, "halvane-mcp.exe", "wenmir-caskel"},
        {"halvane keyword", {"app"}, {}, "halvane-app.exe", "halvane"},
        {"capital outside A-Z in the name", {"app"}, {}, "\xC3\x89SUNDR", "sundrel"},
        {"no keyword anywhere", {"app"}, {}, "workstation", "halvane"},
        {"no executable name", {"app"}, {}, std::nullopt, "halvane"},
        {"name is not trimmed but searched", {"app"}, {}, " yoveth ", "sundrel"},
    };
    for (const auto& c : cases) {
        config::SuiteInputs inputs{c.args, c.env, c.exe};
        EXPECT_EQ(config::current_suite_from(inputs), c.suite) << c.what;
    }
}

// The real process inputs: the command line, the environment and the executable's name.
TEST(Suites, ProcessInputsThroughTheDriver) {
    // Each run answers this one call with an OK line holding the suite as a JSON string.
    const std::string call = R"({"cmd":"get_current_suite"})";
    using kestrawind::testing::run_driver;
    // KESTRAWIND_SUITE is set empty, which the selection ignores, so the option decides.
    EXPECT_EQ(run_driver({call}, {{"KESTRAWIND_SUITE", ""}}, {"--suite", "DROV"}),
              std::vector<std::string>{"OK\t\"drovath\""});
    EXPECT_EQ(run_driver({call}, {{"KESTRAWIND_SUITE", "Sundr"}}),
              std::vector<std::string>{"OK\t\"sundrel\""});
    // An argument that is not valid text does not end the process.
    EXPECT_EQ(run_driver({call}, {{"KESTRAWIND_SUITE", ""}}, {"\xFF", "-s", "caskel\xFF"}),
              std::vector<std::string>{"OK\t\"wenmir-caskel\""});

    // The copy's name carries a capitalised keyword, and no option or environment value is given,
    // so the name is the only source left.
    kestrawind::testing::TempDir dir;
    auto renamed = dir.path() / "Tolvish-Runner";
    std::filesystem::copy_file(KESTRAWIND_INVOKE_PATH, renamed);
    // owner_all keeps the copy runnable by its owner.
    std::filesystem::permissions(renamed, std::filesystem::perms::owner_all);
    EXPECT_EQ(run_driver({call}, {{"KESTRAWIND_SUITE", ""}}, {}, renamed.string()),
              std::vector<std::string>{"OK\t\"tolvish-orbet\""});
}

}  // namespace
