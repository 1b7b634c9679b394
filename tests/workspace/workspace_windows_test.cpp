// Workspace paths on Windows: the front end gets them with forward slashes, while the document
// record's `filepath` and the registry keep the system's backslashes.
#include <gtest/gtest.h>

#include <simdjson.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/recording_app.hpp"
#include "platform/fs/fs.hpp"
#include "support/answer.hpp"
#include "support/temp_home.hpp"
#include "workspace/document_vault.hpp"
#include "workspace/watcher.hpp"
#include "workspace/workspace_folders.hpp"

namespace kestrawind::workspace {
namespace {

using testing::answer_of;
using testing::TempHome;

// The home folder as the system writes it, such as C:\users\me\Temp\kestrawind-test-1.
std::string native(const TempHome& home) {
    return platform::fs::path_text(home.path());
}

// Takes its argument by value and returns that copy with every backslash turned into a forward
// slash, so C:\a\b becomes C:/a/b; forward slashes are left alone.
std::string slashed(std::string text) {
    for (auto& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

// Parses the JSON and reads one top-level string member; value() throws if the member is absent or
// not a string, and the result is copied because the view points into the parser, which is freed
// on return.
std::string member(const std::string& json, const char* key) {
    simdjson::dom::parser parser;
    return std::string(parser.parse(json)[key].get_string().value());
}

TEST(WindowsWorkspacePaths, TheFrontEndGetsForwardSlashes) {
    TempHome home;
    // Requires a drive-letter path so the checks below really compare backslashed and slashed
    // forms.
    ASSERT_NE(native(home).find(":\\"), std::string::npos) << native(home);
    const auto base = slashed(native(home)) + "/.kestrawind/workspaces/drovath";

    auto folders = answer_of(get_workspace_folders("drovath"));
    ASSERT_TRUE(folders.ok) << folders.body;
    EXPECT_EQ(member(folders.body, "inbox_dir"), base + "/inbox");
    EXPECT_EQ(member(folders.body, "output_dir"), base + "/output");

    auto saved = answer_of(save_workspace_output("drovath", "report.md", "x"));
    ASSERT_TRUE(saved.ok) << saved.body;
    // The body is a JSON string literal, so the expected text carries its own quotes.
    EXPECT_EQ(saved.body, "\"" + base + "/output/report.md\"");

    auto app = std::make_shared<framework::RecordingApp>();
    InboxWatcherOptions options;
    // A no-op pause keeps the watcher from sleeping during the test.
    options.pause = [](std::chrono::milliseconds) {};
    InboxWatcher watcher(app, options);
    testing::write_file(home.path() / ".kestrawind" / "workspaces" / "drovath" / "inbox" / "a.txt",
                        "abc");
    // One pass should see the single new inbox file and emit exactly one event for it.
    watcher.pass();
    ASSERT_EQ(app->events().size(), 1u);
    EXPECT_EQ(member(app->events()[0].payload_json, "file_path"), base + "/inbox/a.txt");
}

TEST(WindowsWorkspacePaths, TheDocumentRecordKeepsBackslashes) {
    TempHome home;
    const std::vector<std::uint8_t> bytes{1};
    auto saved = answer_of(save_vault_document("sundrel", "scan.pdf", bytes, "upload", "c", "h"));
    ASSERT_TRUE(saved.ok) << saved.body;
    // Unlike the front-end answers, this record keeps the native backslashes throughout.
    EXPECT_EQ(member(saved.body, "filepath"),
              native(home) + "\\.kestrawind\\workspaces\\sundrel\\inbox\\scan.pdf");
    // The registry writes each backslash doubled, as JSON does.
    auto registry = testing::read_file(home.path() / ".kestrawind" / "workspaces" / "sundrel" /
                                       "documents_registry.json");
    // In the file this is a single backslash escaped, so each separator appears as two characters.
    EXPECT_NE(registry.find("\\\\sundrel\\\\inbox\\\\scan.pdf"), std::string::npos) << registry;
}

}  // namespace
}  // namespace kestrawind::workspace
