// The configured main window: label "main", its title, its inner size and its first page.
e2e.scenario({
  name: "main_window",
  // Linux only: the page's inner size and the window icon on the X server are the real engine's and GTK's.
  systems: ["linux"],
  run: async function (t) {
    t.equal(location.pathname, "/halvane/workspace", "first page");
    t.equal([window.innerWidth, window.innerHeight], [1400, 900], "inner size");
    var own = await t.resolves(t.invoke("plugin:window|title"), "title of the calling window");
    var main = await t.resolves(t.invoke("plugin:window|title", { label: "main" }), "title of main");
    // The setup hook has replaced the configured "Kestrawind Halvane Tessary".
    t.equal(own, "Kestrawind: Halvane Tessary", "title");
    t.equal(main, own, "the calling window is the one labelled main");
    await t.rejects(t.invoke("plugin:window|title", { label: "nowhere" }), "window not found");
  }
});
