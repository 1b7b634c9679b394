// Notification-area icons.

#include <cstdio>

#include "framework/win32/backend.hpp"

namespace kestrawind::framework::win32 {

// Not shown on this system yet: the icon is accepted so that start-up goes on, and the missing
// icon is said on standard error rather than passed over.
Result<void> Backend::add_tray(TrayModel model) {
    std::fprintf(stderr,
                 "kestrawind: notification-area icon `%s` is not shown on this system yet\n",
                 model.id().c_str());
    return {};
}

}  // namespace kestrawind::framework::win32
