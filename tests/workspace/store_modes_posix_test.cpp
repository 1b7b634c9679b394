#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/environment.hpp"
#include "support/temp_home.hpp"
#include "workspace/document_vault.hpp"
#include "workspace/key_value_vault.hpp"

namespace kestrawind::workspace {
namespace {

namespace stdfs = std::filesystem;

// Sets the process's umask for the life of the object.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(old_); }

  private:
    mode_t old_;
};

unsigned mode_of(const stdfs::path& path) {
    return testing::posix_mode(path).value() & 07777;
}

// A new registry is an ordinary new file: the umask decides. One that exists keeps its mode.
TEST(StoreModes, ARegistryTakesTheUmaskWhenNewAndKeepsItsModeAfter) {
    struct Case {
        mode_t umask;
        unsigned created;
    };
    const std::vector<Case> cases = {{022, 0644}, {077, 0600}, {027, 0640}, {002, 0664}};
    const std::vector<std::uint8_t> bytes{1};
    for (const auto& c : cases) {
        testing::TempHome home;
        const auto registry =
            home.path() / ".kestrawind" / "workspaces" / "halvane" / "documents_registry.json";
        ScopedUmask mask(c.umask);
        ASSERT_TRUE(save_vault_document("halvane", "a.txt", bytes, "upload", "c", "h"));
        EXPECT_EQ(mode_of(registry), c.created) << "umask " << c.umask;

        ASSERT_EQ(::chmod(registry.c_str(), 0604), 0);
        ASSERT_TRUE(save_vault_document("halvane", "b.txt", bytes, "upload", "c", "h"));
        EXPECT_EQ(mode_of(registry), 0604u) << "umask " << c.umask;
    }
}

// The vault holds secrets: owner-only after every set, whatever the umask or its old mode.
TEST(StoreModes, TheVaultIsOwnerOnlyAfterEverySet) {
    struct Case {
        mode_t umask;
        std::optional<unsigned> existing;  // the mode of a vault already there
    };
    const std::vector<Case> cases = {
        {022, std::nullopt}, {0, std::nullopt}, {077, std::nullopt},
        {022, 0644},         {0, 0666},         {022, 0400},
    };
    for (const auto& c : cases) {
        testing::TempHome home;
        const auto vault = home.path() / ".kestrawind" / ".vault.bin";
        stdfs::create_directories(vault.parent_path());
        if (c.existing) {
            testing::write_file(vault, R"({"old":"secret"})");
            ASSERT_EQ(::chmod(vault.c_str(), *c.existing), 0);
        }
        ScopedUmask mask(c.umask);
        ASSERT_TRUE(secure_vault_set("k", "v"));
        EXPECT_EQ(mode_of(vault), 0600u)
            << "umask " << c.umask << ", mode before " << c.existing.value_or(0);
        EXPECT_EQ(secure_vault_get("k").value_or(""), "v");
    }
}

}  // namespace
}  // namespace kestrawind::workspace
