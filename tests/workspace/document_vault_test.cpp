/*
 * Tests the document vault: save_vault_document, list_vault_documents and delete_vault_document.
 * Each runs against a temporary home whose suite folder is .kestrawind/workspaces/<lowercased
 * suite>, holding inbox, output and documents_registry.json. Fixture helpers call the vault either
 * directly for typed records or through answer_of for the page's ok flag and body text. The tests
 * pin record fields, folder choice, file types, containment of names and links, delete matching,
 * registry errors and rewrites, and concurrent use. A final test covers unix_seconds_text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"
#include "support/answer.hpp"
#include "support/environment.hpp"
#include "support/temp_home.hpp"
#include "workspace/document_record.hpp"
#include "workspace/document_vault.hpp"
#include "workspace/registry_reader.hpp"

namespace kestrawind::workspace {
namespace {

namespace stdfs = std::filesystem;
using framework::Answer;
using testing::answer_of;

// The paths built here mirror where the vault is expected to store things for the current suite.
// Tests can change suite before saving to aim at another vault.
class DocumentVaultTest : public ::testing::Test {
  protected:
    stdfs::path suite_folder() const {
        return home.path() / ".kestrawind" / "workspaces" / "sundrel";
    }
    stdfs::path inbox() const { return suite_folder() / "inbox"; }
    stdfs::path output() const { return suite_folder() / "output"; }
    stdfs::path registry() const { return suite_folder() / "documents_registry.json"; }

    // The three vault calls as the page would see their answers.
    Answer save_answer(const std::string& filename, const std::vector<std::uint8_t>& bytes,
                       const std::string& source) {
        // Category and audit hash are fixed to "cat" and "hash" in every fixture save.
        return answer_of(save_vault_document(suite, filename, bytes, source, "cat", "hash"));
    }
    Answer list_answer() { return answer_of(list_vault_documents(suite)); }
    Answer delete_answer(const std::string& id) {
        return answer_of(delete_vault_document(suite, id));
    }

    // A failed save records a test failure but returns an empty record, so the test can continue
    // and report more.
    DocumentRecord save_ok(const std::string& filename,
                           const std::vector<std::uint8_t>& bytes = {1, 2, 3},
                           const std::string& source = "upload") {
        auto record = save_vault_document(suite, filename, bytes, source, "cat", "hash");
        EXPECT_TRUE(record) << record.error();
        return record.value_or(DocumentRecord{});
    }

    std::vector<DocumentRecord> listed() {
        auto records = list_vault_documents(suite);
        EXPECT_TRUE(records) << records.error();
        return records.value_or(std::vector<DocumentRecord>{});
    }

    testing::TempHome home;
    std::string suite = "sundrel";
};

TEST_F(DocumentVaultTest, SaveStoresTheBytesAndAppendsItsRecord) {
    // This time is taken before the save, so created_at, in whole seconds, can be no earlier than
    // its seconds count.
    const auto before = std::chrono::system_clock::now();
    const auto record = save_ok("scan.pdf", {0x25, 0x50, 0x00, 0xff}, "upload");
    const auto seconds = std::stoull(record.created_at);
    EXPECT_GE(
        seconds,
        static_cast<unsigned long long>(
            std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count()));
    // The id is created_at, a hyphen and the filename as given.
    EXPECT_EQ(record.id, record.created_at + "-scan.pdf");
    EXPECT_EQ(record.filename, "scan.pdf");
    EXPECT_EQ(record.filepath, (inbox() / "scan.pdf").string());
    EXPECT_EQ(record.file_type, "pdf");
    EXPECT_EQ(record.size_bytes, 4u);
    EXPECT_EQ(record.source, "upload");
    EXPECT_EQ(record.category, "cat");
    EXPECT_EQ(record.audit_hash, "hash");
    EXPECT_EQ(testing::read_file(inbox() / "scan.pdf"), std::string("\x25\x50\x00\xff", 4));
    // The output folder is created even though this save goes to the inbox.
    EXPECT_TRUE(stdfs::is_directory(output()));
    // After the first save, the registry file holds exactly the indented layout of a one-record
    // list.
    EXPECT_EQ(testing::read_file(registry()), registry_to_json({record}));

    const auto second = save_ok("notes.txt");
    const auto list = listed();
    ASSERT_EQ(list.size(), 2u);
    // Listing keeps save order, because each save appends its record.
    EXPECT_EQ(list.front(), record);
    EXPECT_EQ(list.back(), second);
}

TEST_F(DocumentVaultTest, TheAnswerOfASaveIsTheLastElementOfTheNextListing) {
    // Windows allows no double quote in a file name; its backslashes are escaped all the same.
    const bool windows = stdfs::path::preferred_separator == '\\';
    const auto name = windows ? "a 'quoted' name.txt" : "a \"quoted\" name.txt";
    // The name contains quotes, so the answer must escape them. The listing body must equal the
    // save body inside brackets, which means both use the compact form.
    const auto answer = save_answer(name, {65}, "x");
    ASSERT_TRUE(answer.ok) << answer.body;
    const auto listing = list_answer();
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.body, "[" + answer.body + "]");
}

TEST_F(DocumentVaultTest, OnlyTheWordGeneratedInAnyCaseChoosesTheOutputFolder) {
    struct Case {
        std::string source;
        bool output;
    };
    // Only a case-insensitive exact match of "generated" selects output. Added spaces, a shorter
    // word, an empty string or another source all go to the inbox, and the source is stored as
    // given.
    const std::vector<Case> cases = {
        {"GENERATED", true}, {"generated", true},   {"Generated", true},
        {"gEnErAtEd", true}, {"GENERATED ", false}, {" generated", false},
        {"", false},         {"GENERATE", false},   {"upload", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto name = "doc" + std::to_string(n++) + ".txt";
        const auto record = save_ok(name, {1}, c.source);
        EXPECT_EQ(record.source, c.source);
        EXPECT_EQ(record.filepath, ((c.output ? output() : inbox()) / name).string()) << c.source;
        EXPECT_TRUE(stdfs::exists((c.output ? output() : inbox()) / name)) << c.source;
    }
}

TEST_F(DocumentVaultTest, FileTypeIsTheLastExtensionWithItsCase) {
    struct Case {
        std::string filename;
        std::string file_type;
    };
    // The file type is the text after the last dot of the last path component, with its case kept.
    // With no dot, or only a leading dot as in ".env", the type is "unknown". A trailing dot gives
    // an empty type. A dot in a folder component does not count.
    const std::vector<Case> cases = {
        {"Scan.PDF", "PDF"},
        {"archive.tar.gz", "gz"},
        {"README", "unknown"},
        {".env", "unknown"},
        {"name.", ""},
        {"..a", "a"},
        {"dir.d/plain", "unknown"},
    };
    // The folder is created so that the save of "dir.d/plain" can succeed.
    stdfs::create_directories(inbox() / "dir.d");
    for (const auto& c : cases)
        EXPECT_EQ(save_ok(c.filename).file_type, c.file_type) << c.filename;
    // A trailing slash leaves an empty last component, which has no dot, so the type is "unknown".
    EXPECT_EQ(file_type_of("/a/b.c/"), "unknown");
}

TEST_F(DocumentVaultTest, NamesLeadIntoExistingSubFoldersOnly) {
    // A save into a missing subfolder fails with the OS error text. By then both vault folders
    // already exist, but the registry is not written, so folders are made before the document and
    // the record is written after it.
    const auto missing = save_answer("sub/a.txt", {1}, "upload");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.body,
              "Failed to write file: " +
                  platform::fs::system_error_text(testing::kOsErrors.missing_folder_on_the_way));
    EXPECT_TRUE(stdfs::is_directory(inbox()));
    EXPECT_TRUE(stdfs::is_directory(output()));
    EXPECT_FALSE(stdfs::exists(registry()));

    const auto empty = save_answer("", {1}, "upload");
    EXPECT_FALSE(empty.ok);
    // Only the prefix is checked, because the OS reason for an empty name varies by platform.
    EXPECT_EQ(empty.body.rfind("Failed to write file: ", 0), 0u) << empty.body;

    stdfs::create_directory(inbox() / "sub");
    const auto record = save_ok("sub/a.txt");
    EXPECT_EQ(record.filename, "sub/a.txt");
    // The name joins as written: on Windows its own slash stays beside the join's backslash.
    EXPECT_EQ(record.filepath, (inbox() / "sub/a.txt").string());
    EXPECT_EQ(record.id, record.created_at + "-sub/a.txt");
}

TEST_F(DocumentVaultTest, NamesThatLeaveTheFolderAreRefusedAndNothingIsWritten) {
    struct Case {
        std::string filename;
        std::string error;
    };
    // A ".." that climbs out of the target folder is refused, even when it lands in the sibling
    // output folder. An absolute name is refused with its own message.
    const std::vector<Case> cases = {
        {"../escape.txt", "Failed to write file: the name leads outside the folder"},
        {"sub/../../escape.txt", "Failed to write file: the name leads outside the folder"},
        {"../output/escape.txt", "Failed to write file: the name leads outside the folder"},
        {(home.path() / "escape.txt").string(),
         "Failed to write file: the name is an absolute path"},
    };
    for (const auto& c : cases) {
        const auto answer = save_answer(c.filename, {1}, "upload");
        EXPECT_FALSE(answer.ok) << c.filename;
        EXPECT_EQ(answer.body, c.error) << c.filename;
    }
    // A refused name must leave no file anywhere it could have pointed and no registry.
    EXPECT_FALSE(stdfs::exists(home.path() / "escape.txt"));
    EXPECT_FALSE(stdfs::exists(suite_folder() / "escape.txt"));
    EXPECT_FALSE(stdfs::exists(output() / "escape.txt"));
    EXPECT_FALSE(stdfs::exists(registry()));
}

TEST_F(DocumentVaultTest, AnEmptyDocumentIsStoredWithSizeZero) {
    const auto record = save_ok("empty.bin", {});
    EXPECT_EQ(record.size_bytes, 0u);
    EXPECT_TRUE(stdfs::exists(inbox() / "empty.bin"));
    EXPECT_EQ(stdfs::file_size(inbox() / "empty.bin"), 0u);
}

// On a system with no vault yet, listing answers "[]" and deleting an unknown id answers false,
// and neither call creates the .kestrawind folder.
TEST_F(DocumentVaultTest, ListingAndDeletingOnAFreshSystemCreateNothing) {
    const auto list = list_answer();
    EXPECT_TRUE(list.ok);
    EXPECT_EQ(list.body, "[]");
    const auto removed = delete_answer("1-a.txt");
    EXPECT_TRUE(removed.ok);
    EXPECT_EQ(removed.body, "false");
    EXPECT_FALSE(stdfs::exists(home.path() / ".kestrawind"));
}

TEST_F(DocumentVaultTest, TwoSavesOfOneNameInOneSecondAndTheThreeDeletes) {
    DocumentRecord first;
    DocumentRecord second;
    // The two saves must fall into one wall-clock second; retry when a second boundary split them.
    for (int attempt = 0; attempt < 20; ++attempt) {
        stdfs::remove_all(home.path() / ".kestrawind");
        first = save_ok("same.txt", {1});
        second = save_ok("same.txt", {2, 2});
        if (first.id == second.id) break;
    }
    ASSERT_EQ(first.id, second.id);
    ASSERT_EQ(first.filepath, second.filepath);
    // The second save overwrites the same file, so its two bytes are what remain.
    EXPECT_EQ(testing::read_file(inbox() / "same.txt"), "\x02\x02");

    // The first delete removes the file and only one of the two matching records.
    EXPECT_EQ(delete_answer(first.id).body, "true");
    EXPECT_FALSE(stdfs::exists(inbox() / "same.txt"));
    EXPECT_EQ(listed(), std::vector<DocumentRecord>{second});

    // The second delete drops the remaining record even though its file is already gone, leaving
    // an empty list.
    EXPECT_EQ(delete_answer(first.id).body, "true");
    EXPECT_EQ(testing::read_file(registry()), "[]");

    const auto before = stdfs::last_write_time(registry());
    // A delete that finds no id answers false and does not rewrite the registry, so its
    // modification time stays unchanged.
    EXPECT_EQ(delete_answer(first.id).body, "false");
    EXPECT_EQ(stdfs::last_write_time(registry()), before);
}

TEST_F(DocumentVaultTest, SavesFollowLinksOnlyWhileTheyStayInTheFolder) {
    testing::TempDir elsewhere;
    stdfs::create_directories(inbox());
    testing::write_file(inbox() / "real.txt", "");
    // Here "sub" is a link to a folder outside the vault, so a save through it must be refused.
    if (!testing::make_symlink(elsewhere.path(), inbox() / "sub")) {
        GTEST_SKIP() << "no symbolic links in this build";
    }
    // Here "inside.txt" is a link to a file in the inbox. The save writes through the link and
    // records the link's own path.
    testing::make_symlink(inbox() / "real.txt", inbox() / "inside.txt");

    const auto away = save_answer("sub/x.txt", {1}, "upload");
    EXPECT_FALSE(away.ok);
    EXPECT_EQ(away.body, "Failed to write file: the name leads outside the folder");
    EXPECT_TRUE(stdfs::is_empty(elsewhere.path()));
    EXPECT_TRUE(listed().empty());

    const auto inside = save_ok("inside.txt", {1, 2, 3});
    EXPECT_EQ(inside.size_bytes, 3u);
    EXPECT_EQ(inside.filepath, platform::fs::path_text(inbox() / "inside.txt"));
    EXPECT_EQ(testing::read_file(inbox() / "real.txt"), "\x01\x02\x03");
    EXPECT_EQ(listed(), std::vector<DocumentRecord>{inside});
}

TEST_F(DocumentVaultTest, DeleteMatchesTheIdExactlyAndLeavesOthers) {
    const auto kept = save_ok("kept.txt");
    const auto gone = save_ok("gone.txt");
    // Near misses must not match: another case, a leading or trailing space, or created_at alone.
    for (const auto& id : {std::string("GONE"), " " + gone.id, gone.id + " ", gone.created_at}) {
        EXPECT_EQ(delete_answer(id).body, "false") << id;
    }
    // The file is removed by other means, yet the delete still answers true and drops the record.
    stdfs::remove(inbox() / "gone.txt");  // removed by other means: the delete still succeeds
    EXPECT_EQ(delete_answer(gone.id).body, "true");
    EXPECT_EQ(listed(), std::vector<DocumentRecord>{kept});
    EXPECT_TRUE(stdfs::exists(inbox() / "kept.txt"));
}

// The registry is written by hand with records pointing outside the vault, through "..", at a
// folder, and through a link. Every delete answers true and drops its record, but only the regular
// file inside output is removed from disk.
TEST_F(DocumentVaultTest, DeleteRemovesOnlyFilesInsideTheSuiteFolders) {
    testing::write_file(home.path() / "precious.txt", "keep me");
    testing::write_file(suite_folder() / "beside.txt", "keep me too");
    stdfs::create_directories(inbox() / "folder");
    stdfs::create_directories(output());
    const bool linked = testing::make_symlink(home.path(), inbox() / "link");
    testing::write_file(output() / "mine.txt", "x");
    auto record = [&](const std::string& id, const stdfs::path& path) {
        // Fields are given by position: id, filename, filepath, file_type, size_bytes, source,
        // category, audit_hash, created_at.
        return DocumentRecord{id, "n", path.string(), "txt", 1, "s", "c", "h", "1"};
    };
    std::vector<DocumentRecord> records = {
        record("outside", home.path() / "precious.txt"),
        record("dotdot", inbox() / ".." / "beside.txt"),
        record("folder", inbox() / "folder"),
        record("mine", output() / "mine.txt"),
    };
    if (linked) records.push_back(record("through-link", inbox() / "link" / "precious.txt"));
    testing::write_file(registry(), registry_to_json(records));
    for (const auto& r : records)
        EXPECT_EQ(delete_answer(r.id).body, "true");
    EXPECT_EQ(testing::read_file(home.path() / "precious.txt"), "keep me");
    EXPECT_EQ(testing::read_file(suite_folder() / "beside.txt"), "keep me too");
    EXPECT_TRUE(stdfs::is_directory(inbox() / "folder"));
    EXPECT_FALSE(stdfs::exists(output() / "mine.txt"));
    EXPECT_EQ(testing::read_file(registry()), "[]");
}

TEST_F(DocumentVaultTest, AnUnreadableRegistryIsReportedAndLeftAsItIs) {
    struct Case {
        std::string content;
        std::string error;
    };
    // The cases are an object instead of a list, a leading byte order mark, a wrong field type
    // reported with line and column, and invalid UTF-8, which is a read error rather than a parse
    // error.
    const std::vector<Case> cases = {
        {R"({"not":"a list"})",
         "Failed to parse registry: invalid type: map, expected a sequence at line 1 column 1"},
        {"\xEF\xBB\xBF[]", "Failed to parse registry: expected value at line 1 column 1"},
        {"[\n  {\"id\": 1}\n]",
         "Failed to parse registry: invalid type: integer `1`, expected a string at line 2 column "
         "10"},
        {"[\xff]", "Failed to read registry: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        testing::write_file(registry(), c.content);
        for (const auto& [command, call] :
             std::vector<std::pair<std::string, std::function<Answer()>>>{
                 {"list_vault_documents", [&] { return list_answer(); }},
                 {"delete_vault_document", [&] { return delete_answer("1-a.txt"); }},
                 {"save_vault_document", [&] { return save_answer("new.txt", {1}, "upload"); }}}) {
            const auto answer = call();
            EXPECT_FALSE(answer.ok) << command;
            EXPECT_EQ(answer.body, c.error) << command;
        }
        // All three calls fail with the same text and leave the registry unchanged, and the failed
        // save writes no document.
        EXPECT_EQ(testing::read_file(registry()), c.content);
        EXPECT_FALSE(stdfs::exists(inbox() / "new.txt"));
    }
    stdfs::remove(registry());
    // A folder in place of the registry gives a read error carrying the OS reason.
    stdfs::create_directory(registry());
    EXPECT_EQ(list_answer().body,
              "Failed to read registry: " +
                  platform::fs::system_error_text(testing::kOsErrors.folder_opened_as_file));
}

TEST_F(DocumentVaultTest, ARewriteKeepsOnlyTheRecordsInThePrettyLayout) {
    const DocumentRecord old{"1-a.txt", "a.txt", "/x/a.txt", "txt", 5, "s", "c", "h", "1"};
    // The registry holds one record as a positional array and one as an object with extra and
    // reordered keys. Both are read, and the save rewrites the registry in the indented layout
    // with only the nine fields.
    testing::write_file(
        registry(),
        R"([["1-a.txt","a.txt","/x/a.txt","txt",5,"s","c","h","1"],)"
        R"({"created_at":"1","id":"1-b","filename":"b","filepath":"/x/b","file_type":"unknown",)"
        R"("size_bytes":0,"source":"s","category":"c","audit_hash":"h","extra":[{}]}])");
    const auto added = save_ok("c.txt");
    const DocumentRecord b{"1-b", "b", "/x/b", "unknown", 0, "s", "c", "h", "1"};
    EXPECT_EQ(testing::read_file(registry()), registry_to_json({old, b, added}));
}

// The suite name is lowercased for its folder, and the default suite's registry is left untouched.
TEST_F(DocumentVaultTest, TheSuiteChoosesTheVault) {
    suite = "Drovath";
    const auto record = save_ok("d.txt");
    const auto drovath = home.path() / ".kestrawind" / "workspaces" / "drovath";
    EXPECT_EQ(record.filepath, (drovath / "inbox" / "d.txt").string());
    EXPECT_TRUE(stdfs::exists(drovath / "documents_registry.json"));
    EXPECT_FALSE(stdfs::exists(registry()));
}

// Sixteen threads each save 12 documents and delete every even-indexed one right after its
// successor is saved. Each delete must answer true, and the final listing must hold exactly the
// odd-indexed names, 16 × 12 / 2 = 96 of them, with every file present. The inner block joins
// every jthread before the listing is read.
TEST_F(DocumentVaultTest, SixteenThreadsSavingAndDeletingLoseNothing) {
    constexpr int kThreads = 16;
    constexpr int kPerThread = 12;
    std::vector<std::vector<std::string>> kept(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([this, t, &kept] {
                std::vector<DocumentRecord> mine;
                for (int i = 0; i < kPerThread; ++i) {
                    const auto name = "t" + std::to_string(t) + "-" + std::to_string(i) + ".txt";
                    // Sizes run from 0 to 11 bytes, so the empty-file case is mixed in.
                    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(i), 7);
                    auto record = save_vault_document(suite, name, bytes,
                                                      i % 3 ? "upload" : "generated", "c", "h");
                    ASSERT_TRUE(record) << record.error();
                    mine.push_back(*record);
                    // Every second save is followed by deleting the one before it.
                    if (i % 2 == 1) {
                        auto removed =
                            delete_vault_document(suite, mine[static_cast<std::size_t>(i - 1)].id);
                        ASSERT_TRUE(removed) << removed.error();
                        EXPECT_TRUE(*removed);
                        kept[static_cast<std::size_t>(t)].push_back(name);
                    }
                }
            });
        }
    }
    auto records = list_vault_documents(suite);
    ASSERT_TRUE(records) << records.error();
    std::vector<std::string> expected;
    for (const auto& names : kept)
        expected.insert(expected.end(), names.begin(), names.end());
    std::vector<std::string> found;
    for (const auto& r : *records)
        found.push_back(r.filename);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(found.size(), static_cast<std::size_t>(kThreads * kPerThread / 2));
    for (const auto& r : *records)
        EXPECT_TRUE(stdfs::exists(r.filepath)) << r.filepath;
}

TEST(UnixSecondsTest, WholeSecondsSinceTheEpochOrAClearError) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    EXPECT_EQ(unix_seconds_text(epoch).value(), "0");
    // Whole seconds are truncated: 1999 ms after the epoch gives "1".
    EXPECT_EQ(unix_seconds_text(epoch + milliseconds(1999)).value(), "1");
    EXPECT_EQ(unix_seconds_text(epoch + seconds(1718000000)).value(), "1718000000");
    // A time before the epoch cannot be written and is answered with an error.
    const auto before = unix_seconds_text(epoch - milliseconds(1));
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error(),
              "Failed to read the system time: the clock is set before 1970-01-01 00:00:00 UTC");
}

}  // namespace
}  // namespace kestrawind::workspace
