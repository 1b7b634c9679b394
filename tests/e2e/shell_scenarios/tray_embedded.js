// The notification-area icons where the desktop's notification area embeds windows (XEmbed)
// instead of watching the session bus: checked from outside (tray_embedded.py).
e2e.scenario({
  name: "tray_embedded",
  // Linux only: it reads the icons an XEmbed notification area embeds as X windows.
  systems: ["linux"],
  run: async function (t) { await t.sleep(100); }
});
