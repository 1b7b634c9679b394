// Started with "--suite drovath": the main window takes that suite's title but stays on the
// configured halvane page.
e2e.scenario({
  name: "main_window_suite",
  run: async function (t) {
    t.equal(location.pathname, "/halvane/workspace", "the main window's page");
    t.equal(await t.resolves(t.invoke("plugin:window|title")), "Kestrawind: Drovath Ulmenor",
            "the main window's title");
    t.equal(await t.resolves(t.invoke("get_current_suite")), "drovath", "the active suite");
  }
});
