// The application as the builder makes it: the portable host over the native side of the window
// backend that the executable links (`create_native_side`).

#include <memory>
#include <utility>

#include "framework/application.hpp"
#include "framework/host.hpp"
#include "platform/process/end.hpp"

namespace kestrawind::framework {

namespace {

// The application owns the host; the handle shares it for the life of the process.
class HostedApplication : public Application {
  public:
    explicit HostedApplication(std::shared_ptr<Host> host) : host_(std::move(host)) {}

    std::shared_ptr<AppHandle> handle() override { return host_; }

    [[noreturn]] void run() override {
        end_on_uncaught_exceptions();
        platform::process::end_process(host_->run());
    }

  private:
    std::shared_ptr<Host> host_;
};

}  // namespace

Result<std::unique_ptr<Application>> Builder::build(ApplicationContext context) && {
    auto host = std::make_shared<Host>(
        std::move(context), Host::Parts{std::move(plugins_), std::move(handler_), std::move(known_),
                                        std::move(setup_), std::move(invoke_key_)});
    auto native = create_native_side(*host);
    if (!native) return fail(native.error());
    if (auto attached = host->attach(std::move(*native)); !attached) return fail(attached.error());
    return std::unique_ptr<Application>(std::make_unique<HostedApplication>(std::move(host)));
}

}  // namespace kestrawind::framework
