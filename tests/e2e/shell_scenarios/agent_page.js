// The agent window's page calls commands, receives inbox events and, once the main page is done,
// moves the main window to another suite without changing the active suite.
e2e.scenario({
  name: "agent_page",
  origin: "agent",
  run: async function (t) {
    t.equal(location.pathname + location.search, "/desktop?skill=e2e-desk", "the agent page");
    t.equal(await t.resolves(t.invoke("plugin:window|title")), "Kestrawind Command Center: Desk",
            "the agent window's title");
    t.equal(await t.resolves(t.invoke("get_current_suite")), "drovath", "the active suite");

    var events = [];
    await t.resolves(t.api.event.listen("workspace-inbox-file", function (e) {
      events.push(e.payload);
    }));
    var folders = await t.resolves(t.invoke("get_workspace_folders", { suite: "drovath" }));
    var written = await t.resolves(t.invoke("write_project_file", {
      rootDir: folders.inbox_dir, filePath: "e2e-agent-note.txt", content: "from the agent window"
    }));
    t.equal(written, folders.inbox_dir + "/e2e-agent-note.txt", "the written file");
    var mine = function () {
      return events.filter(function (p) { return p.filename === "e2e-agent-note.txt"; });
    };
    for (var i = 0; i < 160 && mine().length === 0; i++) await t.sleep(50);
    t.equal(mine(), [{
      suite: "drovath", filename: "e2e-agent-note.txt", file_path: written,
      inbox_dir: folders.inbox_dir, output_dir: folders.output_dir, size_bytes: 21
    }], "the inbox event");

    await t.pageDone("local");
    t.equal(await t.resolves(t.invoke("navigate_to_suite", { suite: "  SUNDR " })), true,
            "navigate_to_suite's answer");
    t.equal(await t.resolves(t.invoke("plugin:window|title", { label: "main" })),
            "Kestrawind: Sundrel Ommaris", "the main window's new title");
    t.equal(await t.resolves(t.invoke("get_current_suite")), "drovath", "the active suite after");
    t.equal(await t.resolves(t.invoke("plugin:window|title")), "Kestrawind Command Center: Desk",
            "the agent window keeps its title");
    await t.pageLoaded("http://localhost:3000/sundrel/workspace");
  }
});
