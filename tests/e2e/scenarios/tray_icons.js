// The notification-area icons are checked from outside (tray_icons.py); the page only waits a
// moment so that both have registered.
e2e.scenario({
  name: "tray_icons",
  // Linux only: the D-Bus notification area; the Windows tray is checked by backend_e2e.py.
  systems: ["linux"],
  run: async function (t) { await t.sleep(300); }
});
