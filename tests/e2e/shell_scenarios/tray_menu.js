// The second notification-area icon and its menu are driven from outside (tray_menu.py); its
// "Quit Application" ends the run, so this is the last check of the run.
e2e.scenario({
  name: "tray_menu",
  // Linux only: it drives the icon and its menu through the notification area on the session bus.
  systems: ["linux"],
  run: async function (t) { await t.sleep(100); }
});
