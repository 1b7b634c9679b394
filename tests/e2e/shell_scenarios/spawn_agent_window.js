// Opens the agent window whose page runs the "agent" scenarios (agent_page.js, commands_all.js).
e2e.scenario({
  name: "spawn_agent_window",
  run: async function (t) {
    t.equal(await t.resolves(t.invoke("spawn_agent", { skillId: "e2e-desk", name: "Desk" })), null);
    var title = null;
    for (var i = 0; i < 100 && title === null; i++) {
      title = await t.invoke("plugin:window|title", { label: "agent-e2e-desk" }).catch(function () {
        return null;
      });
      if (title === null) await t.sleep(50);
    }
    t.equal(title, "Kestrawind Command Center: Desk", "the agent window's title");
  }
});
