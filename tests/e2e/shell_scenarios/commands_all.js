// Every command of the table from a page (the agent window, so that moving the main window does
// not end the run): once with valid arguments, then, for each command that takes arguments, once
// without one of them and once with one of the wrong JSON type. Runs with "--suite drovath".
e2e.scenario({
  name: "commands_all",
  origin: "agent",
  timeout: 30000,
  run: async function (t) {
    var home = t.params.home;
    var suiteDir = home + "/.kestrawind/workspaces/drovath";
    var project = home + "/e2e-project";
    var saved = null;  // the vault record, for the commands after save_vault_document
    var windows = t.system === "windows";
    // A document's record keeps the system's own separators.
    function native(path) { return windows ? path.replace(/\//g, "\\") : path; }
    // cmd has no `true`.
    var nothing = windows ? "exit /b 0" : "true";

    function prefix(cmd, key) { return "invalid args `" + key + "` for command `" + cmd + "`: "; }
    function isString(v) { return typeof v === "string"; }

    var table = [
      { cmd: "get_workspace_folders", args: { suite: "drovath" },
        answer: { suite: "drovath", inbox_dir: suiteDir + "/inbox", output_dir: suiteDir + "/output" },
        missing: "suite", mistyped: ["suite", 5, "invalid type: integer `5`, expected a string"] },
      { cmd: "save_workspace_output", args: { suite: "drovath", filename: "e2e-all.txt", content: "all" },
        answer: suiteDir + "/output/e2e-all.txt",
        missing: "content", mistyped: ["filename", true, "invalid type: boolean `true`, expected a string"] },
      { cmd: "navigate_to_suite", args: { suite: "Drovath" }, answer: true,
        missing: "suite", mistyped: ["suite", null, "invalid type: null, expected a string"] },
      { cmd: "spawn_agent", args: { skillId: "e2e-all", name: "All" }, answer: null,
        missing: "name", mistyped: ["skillId", [], "invalid type: sequence, expected a string"] },
      { cmd: "check_local_models", args: {}, answer: [] },
      { cmd: "start_native_engine", args: {}, engine: true },
      { cmd: "watch_inbox_directory", args: {},
        // The default suite's inbox, whatever the active suite.
        answer: home + "/.kestrawind/workspaces/halvane/inbox" },
      { cmd: "start_continuous_workspace_watcher", args: {}, answer: true },
      { cmd: "secure_vault_set", args: { key: "e2e", value: "secret" }, answer: true,
        missing: "value", mistyped: ["key", 1.5, "invalid type: floating point `1.5`, expected a string"] },
      { cmd: "secure_vault_get", args: { key: "e2e" }, answer: "secret",
        missing: "key", mistyped: ["key", {}, "invalid type: map, expected a string"] },
      { cmd: "get_current_suite", args: {}, answer: "drovath" },
      { cmd: "save_vault_document",
        args: { filename: "e2e-doc.txt", bytes: [104, 105], source: "upload", category: "notes", auditHash: "h1" },
        check: function (record) {
          saved = record;
          t.ok(/^[0-9]+-e2e-doc\.txt$/.test(record.id), "record id " + record.id);
          t.ok(/^[0-9]+$/.test(record.created_at), "created_at " + record.created_at);
          t.equal(Object.keys(record), ["id", "filename", "filepath", "file_type", "size_bytes",
                                        "source", "category", "audit_hash", "created_at"], "record keys");
          t.equal([record.filename, record.filepath, record.file_type, record.size_bytes,
                   record.source, record.category, record.audit_hash],
                  ["e2e-doc.txt", native(suiteDir + "/inbox/e2e-doc.txt"), "txt", 2, "upload", "notes", "h1"],
                  "record fields");
        },
        missing: "auditHash", mistyped: ["bytes", [256], "invalid value: integer `256`, expected u8"] },
      { cmd: "list_vault_documents", args: {},
        check: function (records) { t.equal(records, [saved], "the vault's records"); } },
      { cmd: "read_document_content", args: function () { return { filepath: saved.filepath }; },
        answer: "hi",
        missing: "filepath", mistyped: ["filepath", 7, "invalid type: integer `7`, expected a string"] },
      { cmd: "delete_vault_document", args: function () { return { docId: saved.id }; }, answer: true,
        missing: "docId", mistyped: ["docId", false, "invalid type: boolean `false`, expected a string"] },
      { cmd: "select_project_dir", args: {},
        // The application runs in the folder that holds the temporary home.
        answer: windows ? null : home.replace(/\/home$/, ""),
        // Under wine the program runs in a folder of its own, beside the profile rather than in it.
        check: windows ? async function (dir) {
          t.equal(dir, await t.native("working_dir", {}), "select_project_dir's answer");
        } : null },
      { cmd: "write_project_file", args: { rootDir: project, filePath: "notes.txt", content: "plan" },
        answer: project + "/notes.txt",
        missing: "content", mistyped: ["content", [1], "invalid type: sequence, expected a string"] },
      { cmd: "list_project_tree", args: { rootDir: project, maxDepth: 2 },
        answer: [{ name: "notes.txt", path: project + "/notes.txt", relative_path: "notes.txt",
                   is_directory: false, size_bytes: 4, extension: "txt", children: null }],
        missing: "maxDepth", mistyped: ["maxDepth", 2.5, "invalid type: floating point `2.5`, expected u64"] },
      { cmd: "read_project_file", args: { rootDir: project, filePath: "notes.txt" }, answer: "plan",
        missing: "filePath", mistyped: ["rootDir", 3, "invalid type: integer `3`, expected a string"] },
      { cmd: "execute_terminal_command", args: { command: nothing, cwd: home },
        check: function (result) {
          t.equal(Object.keys(result), ["command", "stdout", "stderr", "exit_code", "duration_ms"], "keys");
          t.equal([result.command, result.stdout, result.stderr, result.exit_code],
                  [nothing, "", "", 0], "the result");
          t.ok(Number.isInteger(result.duration_ms) && result.duration_ms >= 0, "duration_ms");
        },
        missing: "cwd", mistyped: ["command", { a: 1 }, "invalid type: map, expected a string"] }
    ];
    t.equal(table.length, 20, "rows");

    for (var i = 0; i < table.length; i++) {
      var row = table[i];
      var args = typeof row.args === "function" ? row.args() : row.args;
      var what = row.cmd;
      if (row.engine) {
        // Started or refused, depending on what this machine has; the answer's form is fixed.
        var outcome = await t.invoke(row.cmd, args).then(function (v) { return { value: v }; },
                                                          function (e) { return { error: e }; });
        if ("value" in outcome) {
          t.ok(["Native engine process launched on port 8000",
                "Engine is already running on port 8000"].indexOf(outcome.value) >= 0,
               what + " answered " + JSON.stringify(outcome.value));
        } else {
          t.ok(isString(outcome.error) && outcome.error.indexOf("Could not spawn python: ") === 0 &&
               /\. Please run 'python native_engine\.py'$/.test(outcome.error),
               what + " was rejected with " + JSON.stringify(outcome.error));
        }
      } else {
        var answer = await t.resolves(t.invoke(row.cmd, args), what);
        if (row.check) await row.check(answer);
        else t.equal(answer, row.answer, what + "'s answer");
      }
      if (row.missing) {
        var without = Object.assign({}, args);
        delete without[row.missing];
        await t.rejects(t.invoke(row.cmd, without),
                        prefix(row.cmd, row.missing) + "command " + row.cmd +
                        " missing required key " + row.missing, what + " without " + row.missing);
        var key = row.mistyped[0];
        var wrong = Object.assign({}, args);
        wrong[key] = row.mistyped[1];
        await t.rejects(t.invoke(row.cmd, wrong), prefix(row.cmd, key) + row.mistyped[2],
                        what + " with a mistyped " + key);
      }
    }

    // A skill id that cannot be a window label is answered with the framework's text.
    await t.rejects(t.invoke("spawn_agent", { skillId: "a b", name: "x" }),
                    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
    var title = null;
    for (var n = 0; n < 100 && title === null; n++) {
      title = await t.invoke("plugin:window|title", { label: "agent-e2e-all" }).catch(function () {
        return null;
      });
      if (title === null) await t.sleep(50);
    }
    t.equal(title, "Kestrawind Command Center: All", "the second agent window");
  }
});
