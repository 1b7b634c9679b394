// The Windows file layer: path texts, the platform's join of Windows paths, system error texts,
// whole-file reads and writes, the profile folder and the process information. Messages from
// wine differ from those of Windows, so error texts are checked for their shape only.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>

#include "platform/fs/fs.hpp"
#include "platform/process/process_info.hpp"
#include "support/temp_home.hpp"

namespace fs = kestrawind::platform::fs;
namespace process = kestrawind::platform::process;
using kestrawind::testing::ScopedEnv;
using kestrawind::testing::TempDir;
using kestrawind::testing::TempHome;

namespace {

// "<a message> (os error N)" with the given number and no line break.
void expect_os_error_shape(const std::string& text, int code) {
    // regex_match must cover the whole text, so the message needs at least one character and no
    // line break, then one space and the number in parentheses; for code 2 the tail must read "
    // (os error 2)".
    EXPECT_TRUE(
        std::regex_match(text, std::regex("[^\r\n]+ \\(os error " + std::to_string(code) + "\\)")))
        << text;
}

// Each wide path goes through path_text: a well-formed surrogate pair becomes one four-byte UTF-8
// sequence, while a high surrogate followed by a non-surrogate or a low surrogate at the end each
// turn into one three-byte replacement sequence.
TEST(WindowsPathText, WideNamesBecomeUtf8WithUnpairedSurrogatesReplaced) {
    struct Case {
        std::wstring wide;
        std::string text;
    };
    // The last case gives two replacements, because a low surrogate followed by a high one is not
    // a pair.
    const Case cases[] = {
        {L"C:\\Users\\me\\file.txt", "C:\\Users\\me\\file.txt"},
        {L"C:\\\u00E4\\\U0001F600", "C:\\\xC3\xA4\\\xF0\x9F\x98\x80"},
        {std::wstring(L"a") + wchar_t(0xD800) + L"b",
         "a\xEF\xBF\xBD"
         "b"},
        {std::wstring(L"a") + wchar_t(0xDC00), "a\xEF\xBF\xBD"},
        {std::wstring(1, wchar_t(0xDC00)) + wchar_t(0xD800), "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs::path_text(std::filesystem::path(c.wide)), c.text) << c.text;
    // The reverse direction rebuilds the same wide native text from well-formed UTF-8, so such a
    // path survives the round trip.
    EXPECT_EQ(fs::path_from_text("C:\\\xC3\xA4\\\xF0\x9F\x98\x80").native(),
              L"C:\\\u00E4\\\U0001F600");
}

TEST(WindowsPathText, BackslashesTurnIntoForwardSlashes) {
    EXPECT_EQ(fs::path_text_forward(fs::path_from_text("C:\\Users\\me\\.kestrawind\\workspaces")),
              "C:/Users/me/.kestrawind/workspaces");
    // The two leading backslashes of a network path become two slashes, and a slash already in the
    // text stays as it is.
    EXPECT_EQ(fs::path_text_forward(fs::path_from_text("\\\\server\\share\\a/b")),
              "//server/share/a/b");
    // forward_slashes works on plain text rather than a path and gives the same rewrite for mixed
    // separators.
    EXPECT_EQ(fs::forward_slashes("C:\\proj\\src/app.ts"), "C:/proj/src/app.ts");
}

TEST(WindowsPathJoin, FollowsTheRulesOfWindowsPaths) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    // The join inserts a backslash only when the folder does not already end in either separator;
    // a name with its own drive, root or leading double separator replaces the folder wholly or in
    // part, as the comments mark, and "\\\\server" with no share counts only as a root.
    const Case cases[] = {
        {"C:\\proj", "src/app.ts",
         "C:\\proj\\src/app.ts"},                    // the join's backslash, the name's slash
        {"C:\\proj\\", "a.txt", "C:\\proj\\a.txt"},  // no second separator
        {"C:/proj/", "a.txt", "C:/proj/a.txt"},
        {"C:/proj", "a.txt", "C:/proj\\a.txt"},
        {"C:\\proj", "..\\notes.txt", "C:\\proj\\..\\notes.txt"},    // ".." stays
        {"C:\\proj", "D:\\other\\notes.md", "D:\\other\\notes.md"},  // drive and root replace
        {"C:\\proj", "D:/other/notes.md", "D:/other/notes.md"},
        {"C:\\proj", "\\\\server\\share\\x", "\\\\server\\share\\x"},  // network path replaces
        {"C:\\proj", "\\notes.txt", "C:\\notes.txt"},  // root without drive keeps the drive
        {"\\\\server\\share\\proj", "\\x", "\\\\server\\share\\x"},  // ... or the share
        {"C:\\proj", "D:notes.txt", "D:notes.txt"},                  // drive without root replaces
        {"C:", "notes.txt", "C:notes.txt"},  // a bare drive takes no separator
        {"C:\\out", "", "C:\\out\\"},        // an empty name ends in a separator
        {"proj", "src", "proj\\src"},
        {"", "src", "src"},
        {"C:\\proj", "\\\\.\\COM1", "\\\\.\\COM1"},    // device path replaces
        {"C:\\proj", "\\\\?\\C:\\x", "\\\\?\\C:\\x"},  // verbatim path replaces
        {"\\\\?\\UNC\\srv\\sh\\p", "\\x", "\\\\?\\UNC\\srv\\sh\\x"},
        {"C:\\proj", "\\\\server", "C:\\\\server"},  // no share: only a root
    };
    for (const auto& c : cases) {
        auto joined = fs::join(fs::path_from_text(c.folder), fs::path_from_text(c.name));
        EXPECT_EQ(fs::path_text(joined), c.joined) << c.folder << " + " << c.name;
    }
}

TEST(WindowsPathJoin, AbsolutePathsNeedADriveAndARootOrTwoSeparators) {
    // Absolute means a drive with a root, with either separator, or two leading separators, which
    // covers network, device and verbatim paths.
    for (const char* path : {"C:\\x", "c:/x", "\\\\server\\share", "//server/share/x",
                             "\\\\.\\COM1", "\\\\?\\C:\\x"}) {
        EXPECT_TRUE(fs::is_absolute(fs::path_from_text(path))) << path;
    }
    // A drive without a root is relative to that drive's current folder and a root without a drive
    // is relative to the current drive, so neither counts, and neither does the empty path.
    for (const char* path : {"C:x", "C:", "\\x", "/x", "x\\y", "..\\notes.txt", ""}) {
        EXPECT_FALSE(fs::is_absolute(fs::path_from_text(path))) << path;
    }
}

TEST(WindowsPathJoin, ComponentsCompareAlikeWhateverTheSeparator) {
    auto root = fs::path_from_text("C:/proj");
    auto entry = fs::path_from_text("C:\\proj\\src\\lib\\util.rs");
    // std::mismatch compares components with path equality, under which "/" and "\\" as root
    // separators match, so "C:/proj" agrees with the start of the backslashed entry.
    auto [root_end, entry_at] = std::mismatch(root.begin(), root.end(), entry.begin(), entry.end());
    // root_end reaching root.end() means every component of root matched, so root is a prefix of
    // entry.
    ASSERT_EQ(root_end, root.end());
    std::filesystem::path rest;
    // The remaining components are joined with /=, which puts the native backslash between them;
    // path_text_forward then yields "src/lib/util.rs".
    for (auto it = entry_at; it != entry.end(); ++it)
        rest /= *it;
    EXPECT_EQ(fs::path_text_forward(rest), "src/lib/util.rs");
}

TEST(WindowsSystemError, TextIsTheSystemMessageAndTheNumber) {
    for (int code : {2, 3, 5, 183, 267})
        expect_os_error_shape(fs::system_error_text(code), code);
    // A detected error carries no system number, so its text is the message alone, with no "(os
    // error N)" tail.
    EXPECT_EQ(fs::OsError::detected("program not found").text(), "program not found");
}

TEST(WindowsSystemError, StandardLibraryErrorsBecomeSystemErrors) {
    // The C++ library reports a missing file by the C library's number; the text must still be
    // the system's message for its own number.
    TempDir dir;
    std::error_code error;
    (void)std::filesystem::file_size(dir.path() / "missing", error);
    ASSERT_TRUE(error);
    // from_error_code turns the library's report of the missing file into ERROR_FILE_NOT_FOUND; a
    // code already in the system category, as next, keeps its number.
    EXPECT_EQ(fs::OsError::from_error_code(error).code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(
        fs::OsError::from_error_code(std::error_code(ERROR_ACCESS_DENIED, std::system_category()))
            .code,
        ERROR_ACCESS_DENIED);
    // A portable errc value is translated as well, permission_denied to ERROR_ACCESS_DENIED.
    EXPECT_EQ(fs::OsError::from_error_code(std::make_error_code(std::errc::permission_denied)).code,
              ERROR_ACCESS_DENIED);
}

TEST(WindowsFiles, WholeFilesAreWrittenAndReadBack) {
    TempDir dir;
    auto file = dir.path() / L"n\u00E4me.txt";
    ASSERT_TRUE(fs::write_file(file, "first\r\nline"));
    // The shorter second write must truncate the first, so only "second" is read back.
    ASSERT_TRUE(fs::write_file(file, "second"));
    EXPECT_EQ(fs::read_text_file(file).value(), "second");
    // An empty write leaves an empty file, and reading it succeeds with an empty value rather than
    // failing.
    ASSERT_TRUE(fs::write_file(file, ""));
    EXPECT_EQ(fs::read_file(file).value(), "");

    ASSERT_TRUE(fs::write_file(file, "bad \xFF"));
    // read_text_file checks UTF-8 and refuses the stray 0xFF byte with kInvalidUtf8, while
    // read_file returns the same bytes unchecked.
    EXPECT_EQ(fs::read_text_file(file).error().text(), fs::kInvalidUtf8);
    EXPECT_EQ(fs::read_file(file).value(), "bad \xFF");
}

TEST(WindowsFiles, FailuresCarryTheSystemErrorNumber) {
    TempDir dir;
    auto missing = fs::read_file(dir.path() / "missing.txt");
    ASSERT_FALSE(missing);
    // The error's own number is checked against its text, so both must come from the same failure.
    expect_os_error_shape(missing.error().text(), missing.error().code);
    EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);

    // A folder read as a file is refused by the system, not reported as missing.
    auto folder = fs::read_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().code, 0);
    EXPECT_NE(folder.error().code, ERROR_FILE_NOT_FOUND);

    // write_file makes no missing parent folder, so writing under "no" fails with
    // ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND.
    auto into_missing_folder = fs::write_file(dir.path() / "no" / "file.txt", "x");
    ASSERT_FALSE(into_missing_folder);
    EXPECT_EQ(into_missing_folder.error().code, ERROR_PATH_NOT_FOUND);
}

TEST(WindowsFiles, CreateDirAllMakesEveryMissingFolderAndRefusesAFileInTheWay) {
    TempDir dir;
    auto deep = dir.path() / "a" / "b" / "c";
    ASSERT_TRUE(fs::create_dir_all(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(fs::create_dir_all(deep));  // existing folders count as created

    kestrawind::testing::write_file(dir.path() / "file", "x");
    // A plain file in the middle of the path stops the creation with a system error; only its
    // shape is pinned, not its number.
    auto blocked = fs::create_dir_all(dir.path() / "file" / "inbox");
    ASSERT_FALSE(blocked);
    expect_os_error_shape(blocked.error().text(), blocked.error().code);
    // When the last component is itself a file, the error is ERROR_ALREADY_EXISTS, so an existing
    // non-folder does not count as created.
    auto itself = fs::create_dir_all(dir.path() / "file");
    ASSERT_FALSE(itself);
    EXPECT_EQ(itself.error().code, ERROR_ALREADY_EXISTS);
}

TEST(WindowsFiles, AtomicReplaceLeavesOnlyTheNewFile) {
    TempDir dir;
    auto file = dir.path() / "registry.json";
    ASSERT_TRUE(fs::replace_file_atomically(file, "old", 0600));
    ASSERT_TRUE(fs::replace_file_atomically(file, "new"));
    EXPECT_EQ(kestrawind::testing::read_file(file), "new");
    // Counting the folder's entries shows that no temporary file is left beside the result.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
    // A missing parent folder makes the replace fail instead of creating the folder.
    EXPECT_FALSE(fs::replace_file_atomically(dir.path() / "missing" / "x.json", "x"));
}

TEST(WindowsProfile, HomeIsTheProfileFolderUnlessATestMovesIt) {
    auto system_home = fs::home_dir();
    ASSERT_TRUE(system_home);
    EXPECT_TRUE(system_home->is_absolute()) << fs::path_text(*system_home);
    {
        TempHome home;
        EXPECT_EQ(fs::home_dir(), home.path());
        // An empty override makes home_dir report no home at all rather than an empty path.
        fs::override_home_dir(std::filesystem::path());
        EXPECT_FALSE(fs::home_dir());
    }
    // Leaving the block restores the system profile folder, even after the empty override made
    // inside it.
    EXPECT_EQ(fs::home_dir(), system_home);
}

TEST(WindowsProcessInfo, ReportsTheProgramTheArgumentsTheEnvironmentAndTheFolder) {
    auto executable = process::executable_path();
    ASSERT_TRUE(executable);
    EXPECT_TRUE(executable->is_absolute());
    // executable_file_name gives the name without its folder, so it is compared exactly, while the
    // full path is only checked to be absolute.
    EXPECT_EQ(process::executable_file_name(), "kestrawind_platform_tests.exe");
    auto arguments = process::command_line();
    ASSERT_FALSE(arguments.empty());
    // The first argument need not be the bare name, so only the presence of the name inside it is
    // checked.
    EXPECT_NE(arguments[0].find("kestrawind_platform_tests"), std::string::npos) << arguments[0];

    {
        ScopedEnv value("KESTRAWIND_TEST_VALUE", "p\xC3\xA4llam quellet");
        EXPECT_EQ(process::environment_variable("KESTRAWIND_TEST_VALUE"), "p\xC3\xA4llam quellet");
        ScopedEnv empty("KESTRAWIND_TEST_EMPTY", "");
        // value_or("unset") tells an empty value from a missing variable: a set but empty variable
        // must give an empty string, not nothing.
        EXPECT_EQ(process::environment_variable("KESTRAWIND_TEST_EMPTY").value_or("unset"), "");
    }
    // Once both ScopedEnv objects are gone the variable is unset again, so the lookup yields no
    // value.
    EXPECT_FALSE(process::environment_variable("KESTRAWIND_TEST_VALUE"));

    auto current = process::current_dir();
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, std::filesystem::current_path());
}

}  // namespace
