// What the command table checks of a call's arguments before a body runs: a missing or mistyped
// key is answered, and nothing is created on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/invoke.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::shell {
namespace {

using testing::invoke;
using testing::TempHome;
namespace stdfs = std::filesystem;

TEST(SaveWorkspaceOutput, ArgumentsAreTakenInOrder) {
    TempHome home;
    auto answer = invoke("save_workspace_output", R"({"suite":"halvane","content":1})");
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.body.find("invalid args `filename` for command `save_workspace_output`"),
              std::string::npos)
        << answer.body;
    EXPECT_FALSE(stdfs::exists(home.path() / ".kestrawind"));
}

TEST(DocumentVault, ArgumentsAreCheckedBeforeAnythingIsCreated) {
    TempHome home;
    const auto answer =
        invoke("save_vault_document", R"({"filename":"a.txt","bytes":[1,256],"source":"x",)"
                                      R"("category":"c","auditHash":"h"})");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body.rfind("invalid args `bytes` for command `save_vault_document`", 0), 0u)
        << answer.body;
    const auto missing = invoke("save_vault_document", R"({"filename":"a.txt","bytes":[]})");
    EXPECT_EQ(missing.body.rfind("invalid args `source` for command `save_vault_document`", 0), 0u)
        << missing.body;
    EXPECT_EQ(invoke("delete_vault_document").body.rfind("invalid args `docId`", 0), 0u);
    EXPECT_FALSE(stdfs::exists(home.path() / ".kestrawind"));
}

}  // namespace
}  // namespace kestrawind::shell
