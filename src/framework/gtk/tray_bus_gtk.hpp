#pragma once

// What the two halves of a notification-area icon share: the item on the session bus
// (tray_bus_gtk.cpp) and the toolkit's side, the icon's menu widget and the status icon shown where
// no notification host takes the item (tray_gtk.cpp). Main thread only.

#include <memory>
#include <string>

#include "framework/tray.hpp"
#include "platform/result.hpp"

namespace kestrawind::framework::gtk {

// What the item on the bus asks of the toolkit's side.
class TrayWidgets {
  public:
    // A host asked the item to open its menu at `x`, `y` (screen coordinates).
    virtual void pop_up_menu_at(std::int32_t x, std::int32_t y) = 0;
    // No notification host shows the item (none is there, or it turned the item down).
    virtual void show_status_icon() = 0;
    // A notification host took the item.
    virtual void hide_status_icon() = 0;

  protected:
    ~TrayWidgets() = default;
};

// An icon served on the session bus, for as long as the holder lives.
class TrayBusItem {
  public:
    virtual ~TrayBusItem() = default;
};

// Serves `model` at the object path `path` as a StatusNotifierItem of its own, with its menu (if
// it has one) as com.canonical.dbusmenu, and registers it with every notification host that comes;
// `widgets` hears when the status icon is wanted instead. Without a session bus nothing is served,
// the status icon shows at once and the holder is empty. `model` and `widgets` outlive the item.
Result<std::unique_ptr<TrayBusItem>> serve_on_bus(const TrayModel& model, TrayWidgets& widgets,
                                                  std::string path);

}  // namespace kestrawind::framework::gtk
