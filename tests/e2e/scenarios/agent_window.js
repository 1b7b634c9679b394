// A window created by a command task (a worker thread): it opens on the main loop with its
// label, title, size and page; a second request for the same label only focuses it.
e2e.scenario({
  name: "agent_window",
  run: async function (t) {
    t.equal(await t.resolves(t.invoke("spawn_agent", { skillId: "e2e-writer", name: "Writer" })), null);
    var title = null;
    for (var i = 0; i < 100 && title === null; i++) {
      title = await t.invoke("plugin:window|title", { label: "agent-e2e-writer" }).catch(function () {
        return null;
      });
      if (title === null) await t.sleep(50);
    }
    t.equal(title, "Kestrawind Command Center: Writer", "the new window's title");
    t.equal(await t.resolves(t.invoke("spawn_agent", { skillId: "e2e-writer", name: "Other" })), null);
    t.equal(await t.resolves(t.invoke("plugin:window|title", { label: "agent-e2e-writer" })),
            "Kestrawind Command Center: Writer", "the title after a second request");
    // Wait until the agent page has loaded before the harness looks at the window.
    await t.sleep(500);
  }
});
