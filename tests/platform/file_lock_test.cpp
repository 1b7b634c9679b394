#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/fs/fs.hpp"
#include "support/environment.hpp"
#include "support/temp_home.hpp"

namespace fs = kestrawind::platform::fs;
namespace stdfs = std::filesystem;
using kestrawind::testing::TempDir;

namespace {

std::set<std::string> entries(const stdfs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The lock is held on the folder, not on the file: rewriting the file does not free it, and it
// leaves nothing of its own in the folder. Another taker (another thread here; the shared-store
// tests use processes) waits until the holder lets go.
TEST(FileLock, ATakerWaitsForTheHolderThroughReplaces) {
    TempDir dir;
    const auto file = dir.path() / "store.json";
    std::atomic<bool> taken{false};
    std::jthread other;
    {
        auto held = fs::lock_file(file);
        ASSERT_TRUE(held) << held.error().text();
        other = std::jthread([&] {
            auto lock = fs::lock_file(file);
            EXPECT_TRUE(lock) << lock.error().text();
            taken = true;
        });
        for (const char* content : {"one", "two", "three"}) {
            ASSERT_TRUE(fs::replace_file_atomically(file, content));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(taken) << "taken while held, after writing " << content;
        }
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"store.json"});
    }
    other.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(kestrawind::testing::read_file(file), "three");
}

// A folder that cannot hold the file fails the lock with the error a write below it gets.
TEST(FileLock, WithoutItsFolderTheLockFailsAsAWriteWould) {
    TempDir dir;
    kestrawind::testing::write_file(dir.path() / "plain", "x");
    for (const auto& file :
         {dir.path() / "missing" / "store.json", dir.path() / "plain" / "store.json"}) {
        auto lock = fs::lock_file(file);
        auto write = fs::write_file(file, "x");
        ASSERT_FALSE(lock) << file.string();
        ASSERT_FALSE(write) << file.string();
        EXPECT_EQ(lock.error().code, write.error().code) << file.string();
    }
    EXPECT_EQ(fs::lock_file(dir.path() / "missing" / "store.json").error().code,
              kestrawind::testing::kOsErrors.missing_folder_on_the_way);
}

// What a writer that died half-way left behind is gone after the next replace.
TEST(FileLock, TheNextReplaceRemovesALeftTemporary) {
    TempDir dir;
    const auto file = dir.path() / "store.json";
    kestrawind::testing::write_file(file, "old");
    kestrawind::testing::write_file(dir.path() / "store.json.tmp", std::string(4096, 's'));
    auto lock = fs::lock_file(file);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(fs::replace_file_atomically(file, "new"));
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"store.json"});
    EXPECT_EQ(kestrawind::testing::read_file(file), "new");
}

}  // namespace
