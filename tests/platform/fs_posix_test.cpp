#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fs/fs.hpp"
#include "support/temp_home.hpp"

namespace fs = kestrawind::platform::fs;
using kestrawind::testing::ScopedEnv;
using kestrawind::testing::TempDir;

namespace {

TEST(Fs, SystemErrorText) {
    EXPECT_EQ(fs::system_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(fs::OsError::detected("program not found").text(), "program not found");
}

TEST(Fs, HomeFolderFromTheEnvironmentElseThePasswordDatabase) {
    {
        ScopedEnv home("HOME", "/somewhere/else");
        EXPECT_EQ(fs::home_dir().value(), "/somewhere/else");
    }
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_TRUE(fs::home_dir().has_value());
}

TEST(Fs, ReadingText) {
    TempDir dir;
    kestrawind::testing::write_file(dir.path() / "good", "\xEF\xBB\xBFhi");
    kestrawind::testing::write_file(dir.path() / "bad", "a\xFF");
    EXPECT_EQ(fs::read_text_file(dir.path() / "good").value(), "\xEF\xBB\xBFhi");
    EXPECT_EQ(fs::read_text_file(dir.path() / "bad").error().text(), fs::kInvalidUtf8);
    EXPECT_EQ(fs::read_file(dir.path()).error().text(), "Is a directory (os error 21)");
    EXPECT_EQ(fs::read_file(dir.path() / "none").error().code, ENOENT);
}

TEST(Fs, AtomicReplaceKeepsOrSetsPermissions) {
    TempDir dir;
    auto path = dir.path() / "secret";
    ASSERT_TRUE(fs::replace_file_atomically(path, "one", 0600));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(fs::replace_file_atomically(path, "two"));
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(kestrawind::testing::read_file(path), "two");
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(Fs, JoinInsideRefusesEscapes) {
    struct Case {
        std::string name;
        std::string joined;  // empty: refused
    };
    const Case cases[] = {
        {"a.txt", "/out/a.txt"},
        {"sub/b.txt", "/out/sub/b.txt"},
        {"sub/../c.txt", "/out/sub/../c.txt"},
        {"./d", "/out/./d"},
        {"", "/out/"},
        {"../x", ""},
        {"sub/../../x", ""},
        {"/etc/passwd", ""},
    };
    for (const auto& c : cases) {
        auto joined = fs::join_inside("/out", c.name);
        if (c.joined.empty()) {
            EXPECT_FALSE(joined.has_value()) << c.name;
        } else {
            ASSERT_TRUE(joined.has_value()) << c.name;
            EXPECT_EQ(joined->string(), c.joined);
        }
    }
}

}  // namespace
