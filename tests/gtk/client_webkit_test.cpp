// The page client's WebKit transport: the one script that holds the invocation key.

#include <gtest/gtest.h>

#include <string>

#include "framework/client_scripts.hpp"
#include "framework/gtk/backend.hpp"
#include "framework/transfer.hpp"

namespace kestrawind::framework::gtk {
namespace {

TEST(IsolatedClient, HoldsTheKeyAndTheNativeSidesDefinitions) {
    std::string key = make_invoke_key();
    std::string script = isolated_client_script(key);
    EXPECT_EQ(script.find(kInvokeKeyPlaceholder), std::string::npos);
    EXPECT_NE(script.find("\"" + key + "\""), std::string::npos);
    EXPECT_NE(script.find(wire::script_definitions()), std::string::npos);
    EXPECT_NE(script.find(kIpcHandlerName), std::string::npos);
    // The page's own client never holds a key.
    EXPECT_EQ(global_client_api_script().find(key), std::string::npos);
}

}  // namespace
}  // namespace kestrawind::framework::gtk
