#include "project/local_models.hpp"

#include <array>

#include "platform/fs/fs.hpp"
#include "platform/fs/listing.hpp"
#include "platform/text/text.hpp"

namespace kestrawind::project {

namespace {

struct ModelRule {
    std::array<std::string_view, 2> marks;
    std::string_view model;
};

// In this order: "12b" must win over the "2b" it contains.
constexpr std::array<ModelRule, 4> kModelRules = {{
    {{"12b", ""}, "gemma4-e12b"},
    {{"2b", ""}, "gemma4-e2b"},
    {{"4b", ""}, "gemma4-e4b"},
    {{"27b", "26b"}, "gemma4-e27b"},
}};

}  // namespace

std::string_view model_name_for(std::string_view lower_case_file_name) {
    for (const auto& rule : kModelRules) {
        for (auto mark : rule.marks) {
            if (!mark.empty() && lower_case_file_name.find(mark) != std::string_view::npos) {
                return rule.model;
            }
        }
    }
    return {};
}

Result<std::vector<std::string>> check_local_models() {
    auto home = platform::fs::home_dir();
    if (!home) return fail(std::string(kNoHomeForModels));
    auto folder = *home / ".kestrawind" / "models";

    std::vector<std::string> models;
    auto names = platform::fs::list_folder(folder);
    if (!names) return models;
    for (const auto& name : *names) {
        // No test of the entry's kind: a folder counts by the size reported for it, like a file.
        auto size = platform::fs::reported_size(folder / name.native);
        if (!size || *size <= kModelSizeThreshold) continue;
        auto model = model_name_for(platform::text::to_lower(name.text));
        if (model.empty()) continue;
        if (!models.empty() && models.back() == model) continue;
        models.emplace_back(model);
    }
    return models;
}

}  // namespace kestrawind::project
