// The notification-area icons are checked from outside (tray_icons.py); the page only waits a
// moment so that both have registered.
e2e.scenario({
  name: "tray_icons",
  run: async function (t) { await t.sleep(300); }
});
