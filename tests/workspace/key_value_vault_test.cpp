/*
 * Tests the per-user key-value vault through secure_vault_get and secure_vault_set, with HOME
 * pointing at a temporary folder. The fixture's get and set helpers turn each call into an answer
 * with answer_of: get expects success and returns the JSON body, so a missing key reads as two
 * quote characters, and set requires the body "true". The tests cover the exact bytes and mode of
 * the written file, how keys are replaced, string escapes, lenient reading, the refusal to touch
 * an unusable file, system error texts, and many threads writing at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"
#include "support/answer.hpp"
#include "support/environment.hpp"
#include "support/temp_home.hpp"
#include "workspace/key_value_vault.hpp"

namespace kestrawind::workspace {
namespace {

using testing::answer_of;
using testing::read_file;
using testing::TempHome;
using testing::write_file;
namespace stdfs = std::filesystem;
using namespace std::string_literals;

class KeyValueVaultTest : public ::testing::Test {
  protected:
    // The folder must exist beforehand because a set never creates it, as
    // WriteFailuresAnswerTheSystemErrorAlone shows.
    void SetUp() override { stdfs::create_directory(home.path() / ".kestrawind"); }
    stdfs::path vault() const { return home.path() / ".kestrawind" / ".vault.bin"; }
    std::string get(const std::string& key) {
        auto answer = answer_of(secure_vault_get(key));
        EXPECT_TRUE(answer.ok) << answer.body;
        return answer.body;
    }
    // A failed ASSERT here leaves only this helper, so the body check is skipped while the test
    // itself goes on.
    void set(const std::string& key, const std::string& value) {
        auto answer = answer_of(secure_vault_set(key, value));
        ASSERT_TRUE(answer.ok) << answer.body;
        EXPECT_EQ(answer.body, "true");
    }

    TempHome home;
};

// {"a":"1"} is exactly nine bytes, the compact form with no white space.
TEST_F(KeyValueVaultTest, FirstSetWritesNineBytesOwnerOnly) {
    // Reading a key before any set answers empty and creates no file.
    EXPECT_EQ(get("a"), R"("")");
    EXPECT_FALSE(stdfs::exists(vault()));
    set("a", "1");
    EXPECT_EQ(read_file(vault()), R"({"a":"1"})");
    // Windows files have no such bits: there the profile folder's access rules keep others out.
    if (auto mode = testing::posix_mode(vault())) {
        // Masking with 0777 keeps only the permission bits, dropping the file-type bits; 0600 is
        // read and write for the owner alone.
        EXPECT_EQ(*mode & 0777, 0600u);
    }
    EXPECT_EQ(get("a"), R"("1")");
    // Nothing but the vault itself is left in the folder.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(vault().parent_path()),
                            stdfs::directory_iterator()),
              1);
}

// Keys are case-sensitive, the empty key is a real key, and an empty value is stored as a member
// rather than removing it.
TEST_F(KeyValueVaultTest, SetsReplaceOneValueAndKeepTheRest) {
    set("Theme", "dark");
    set("token", "abc");
    set("Theme", "light");
    set("", "empty key");
    set("token", "");
    EXPECT_EQ(get("Theme"), R"("light")");
    EXPECT_EQ(get("theme"), R"("")");
    EXPECT_EQ(get(""), R"("empty key")");
    // An empty stored value reads the same as a missing key, yet the file still lists "token".
    EXPECT_EQ(get("token"), R"("")");
    // Members are written sorted by key bytes: "" before "Theme" because 'T' (0x54) sorts before
    // 't' (0x74).
    EXPECT_EQ(read_file(vault()), R"({"":"empty key","Theme":"light","token":""})");
}

TEST_F(KeyValueVaultTest, EscapesRoundTrip) {
    const std::string key = "quote\" back\\slash";
    // The s suffix keeps the embedded NUL and the bytes after it; a plain literal would end at the
    // \0.
    const std::string value = "line\nbreak\ttab \x01 nul\0 é ü /"s;
    set(key, value);
    EXPECT_EQ(read_file(vault()),
              R"({"quote\" back\\slash":"line\nbreak\ttab \u0001 nul\u0000 é ü /"})");
    // Called directly, get yields the raw value, not its JSON form, so it compares equal to the
    // input bytes.
    auto stored = secure_vault_get(key);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, value);
}

// Reading accepts CR, LF, tabs and spaces around any token, and a repeated key keeps its last
// value; the next set rewrites the file in compact sorted form.
TEST_F(KeyValueVaultTest, ReadingIsLenientAboutLayoutAndRepeatedKeys) {
    write_file(vault(), " \r\n{\n  \"b\" : \"2\",\n\t\"a\": \"first\", \"a\": \"last\"\n}\n ");
    EXPECT_EQ(get("a"), R"("last")");
    set("c", "3");
    EXPECT_EQ(read_file(vault()), R"({"a":"last","b":"2","c":"3"})");
}

TEST_F(KeyValueVaultTest, AnUnusableFileAnswersEmptyAndIsNeverOverwritten) {
    const std::string cases[] = {
        R"({"a":"1","n":2})",         // a member that is not a string
        "\xEF\xBB\xBF{\"a\":\"1\"}",  // a byte-order mark
        R"({"a":"1"} trailing)",
        R"(["a","1"])",
        "",
        "{\"a\":\"\xff\"}",  // not UTF-8
        R"({"a":"1")",
    };
    // Each case overwrites the same file, so no case depends on the one before.
    for (const auto& content : cases) {
        write_file(vault(), content);
        EXPECT_EQ(get("a"), R"("")") << content;
        auto answer = answer_of(secure_vault_set("x", "y"));
        EXPECT_FALSE(answer.ok) << content;
        // rfind with position 0 tests only for the prefix, that is, that the body starts with it.
        EXPECT_EQ(
            answer.body.rfind("The vault file was left unchanged because it cannot be used: ", 0),
            0u)
            << answer.body;
        EXPECT_EQ(read_file(vault()), content);
    }
    // The full answer is the fixed prefix followed by the reader's own error text.
    write_file(vault(), "{\"a\":\"\xff\"}");
    EXPECT_EQ(answer_of(secure_vault_set("x", "y")).body,
              "The vault file was left unchanged because it cannot be used: stream did not contain "
              "valid UTF-8");
}

TEST_F(KeyValueVaultTest, WriteFailuresAnswerTheSystemErrorAlone) {
    // A folder at the vault's path makes opening it fail; the answer carries only the system's
    // text, without the unusable-file prefix.
    stdfs::create_directory(vault());
    auto folder = answer_of(secure_vault_set("a", "1"));
    EXPECT_FALSE(folder.ok);
    EXPECT_EQ(folder.body,
              platform::fs::system_error_text(testing::kOsErrors.folder_opened_as_file));
    EXPECT_EQ(get("a"), R"("")");

    // Once the folder is gone, the vault's parent is missing.
    stdfs::remove_all(home.path() / ".kestrawind");
    auto missing = answer_of(secure_vault_set("a", "1"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.body,
              platform::fs::system_error_text(testing::kOsErrors.missing_folder_on_the_way));
    EXPECT_EQ(get("a"), R"("")");
    // The per-user folder is never created here.
    EXPECT_FALSE(stdfs::exists(home.path() / ".kestrawind"));
}

// 8 threads × 25 keys gives 200 distinct keys; a set that overwrote the file from a stale read
// would drop some of them and fail the count.
TEST_F(KeyValueVaultTest, ConcurrentSetsLoseNoKey) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                auto key = "k" + std::to_string(t) + "-" + std::to_string(i);
                // ASSERT inside the lambda only ends that thread's loop.
                ASSERT_TRUE(secure_vault_set(key, key));
            }
        });
    }
    for (auto& w : writers)
        w.join();
    // read_vault returns a variant that holds a Vault only when the file parsed.
    auto content = read_vault(vault());
    ASSERT_TRUE(std::holds_alternative<Vault>(content));
    EXPECT_EQ(std::get<Vault>(content).size(), 200u);
}

}  // namespace
}  // namespace kestrawind::workspace
