#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/access.hpp"
#include "framework/plugin.hpp"
#include "framework/recording_app.hpp"

namespace kestrawind::testing {

// A backend without a display: records what plugins ask of it.
class FakeHost : public framework::PluginHost {
  public:
    using ApplicationContext = framework::ApplicationContext;

    explicit FakeHost(ApplicationContext context) : context_(std::move(context)) {}

    // The application's access rules, with the development location's pages local and `key`
    // as the invocation key.
    framework::AccessGate gate(std::string key) const {
        return framework::AccessGate(context_.authority, context_.config.dev_location,
                                     {"kestrawind"}, std::move(key));
    }
    framework::AppHandle& app() override { return *app_; }
    const ApplicationContext& context() const override { return context_; }
    framework::EventHub& events() override { return events_; }
    void eval_in_webview(std::uint64_t id, std::string script) override {
        evaluated.emplace_back(id, std::move(script));
    }
    std::optional<std::string> window_title(std::string_view label) override {
        if (label == "main") return "Main title";
        return std::nullopt;
    }
    void open_default(std::string target,
                      std::move_only_function<void(Result<void>)> done) override {
        opened.push_back(std::move(target));
        done({});
    }

    std::shared_ptr<framework::RecordingApp> app_ = std::make_shared<framework::RecordingApp>();
    ApplicationContext context_;
    framework::EventHub events_;
    std::vector<std::pair<std::uint64_t, std::string>> evaluated;
    std::vector<std::string> opened;  // by the desktop's default handler
};

}  // namespace kestrawind::testing
