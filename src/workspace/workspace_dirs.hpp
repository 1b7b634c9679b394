#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace kestrawind::workspace {

// A suite's two workspace folders, in native form.
struct WorkspaceDirs {
    std::filesystem::path inbox;
    std::filesystem::path output;
};

// The one routine that knows the layout: HOME/.kestrawind/workspaces/<suite>/{inbox,output}, the
// suite being `normalize_suite` of `suite`. Creates both folders (and every missing parent); on
// success both exist as folders.
Result<WorkspaceDirs> workspace_dirs(std::string_view suite);

// The suite folder (which also holds the document registry), without creating anything.
// Fails only when there is no home folder, with `missing_home_text`.
Result<std::filesystem::path> suite_dir(std::string_view suite, std::string_view missing_home_text);

}  // namespace kestrawind::workspace
