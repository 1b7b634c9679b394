// A file that arrives in a suite's inbox from outside (the harness drops it) reaches a listening
// page as "workspace-inbox-file", with every path in forward slashes.
var INBOX_DROP = { suite: "sundrel", name: "dropped by e2e é #1.txt", text: "arrived from outside\n" };

e2e.scenario({
  name: "workspace_inbox_event",
  timeout: 20000,
  // The watcher finds the file within a pass and a settle pause: let that overlap the others.
  begin: async function (t) {
    var announce;
    var first = new Promise(function (resolve) { announce = resolve; });
    var unlisten = await t.api.event.listen("workspace-inbox-file", function (event) {
      if (!event.payload || event.payload.filename !== INBOX_DROP.name) return;
      announce(event);
    });
    var folders = await t.invoke("get_workspace_folders", { suite: INBOX_DROP.suite });
    var home = await t.native("drop_inbox_file", INBOX_DROP);
    return { home: home, folders: folders, first: first, unlisten: unlisten };
  },
  run: async function (t) {
    var begun = await t.resolves(t.begun, "listening and dropping the file");
    var event = await t.resolves(begun.first, "the inbox event");
    var inbox = begun.home + "/.kestrawind/workspaces/sundrel/inbox";
    t.equal(event.event, "workspace-inbox-file", "event name");
    t.equal(Object.keys(event.payload),
            ["suite", "filename", "file_path", "inbox_dir", "output_dir", "size_bytes"], "fields in order");
    t.equal(event.payload, {
      suite: "sundrel",
      filename: INBOX_DROP.name,
      file_path: inbox + "/" + INBOX_DROP.name,
      inbox_dir: inbox,
      output_dir: begun.home + "/.kestrawind/workspaces/sundrel/output",
      size_bytes: new TextEncoder().encode(INBOX_DROP.text).length
    }, "payload");
    t.equal([begun.folders.inbox_dir, begun.folders.output_dir],
            [event.payload.inbox_dir, event.payload.output_dir], "the folders the page was told");
    t.ok(JSON.stringify(event.payload).indexOf("\\\\") < 0, "no backslash in the payload");
    await begun.unlisten();
  }
});
