// The workspace folders, output saving, document reading and the key-value vault, answered to
// the page.
e2e.scenario({
  name: "workspace_commands",
  run: async function (t) {
    var home = await t.native("home");
    var suite = home + "/.kestrawind/workspaces/halvane";
    var folders = await t.resolves(t.invoke("get_workspace_folders", { suite: "halvane" }));
    t.equal(Object.keys(folders), ["suite", "inbox_dir", "output_dir"], "fields in order");
    t.equal(folders, { suite: "halvane", inbox_dir: suite + "/inbox", output_dir: suite + "/output" },
            "halvane's folders");
    var other = await t.resolves(t.invoke("get_workspace_folders", { suite: "  WENMIR-CASKEL " }));
    t.equal(other.suite, "wenmir-caskel", "a suite named in another case");

    var name = "e2e output ü.md";
    var content = "# Heading\r\nline ✓ with \"quotes\" and a tab\t\n";
    var saved = await t.resolves(t.invoke("save_workspace_output",
                                          { suite: "halvane", filename: name, content: content }));
    t.equal(saved, folders.output_dir + "/" + name, "the saved file's path");
    t.record("saved", saved);
    t.record("content", content);
    var refused = await t.rejects(t.invoke("save_workspace_output",
                                           { suite: "halvane", filename: "../escaped.txt", content: "x" }));
    t.ok(refused.indexOf("Failed to write output file: ") === 0, "a name leading out is refused: " + refused);
    var missing = await t.rejects(t.invoke("save_workspace_output",
                                           { suite: "halvane", filename: "no-such-folder/a.txt", content: "x" }));
    t.ok(missing.indexOf("Failed to write output file: ") === 0 && /\(os error \d+\)$/.test(missing),
         "a missing sub-folder gives the system's error: " + missing);

    t.equal(await t.resolves(t.invoke("read_document_content", { filepath: saved })), content,
            "the saved text read back");
    await t.rejects(t.invoke("read_document_content", { filepath: folders.output_dir + "/none.txt" }),
                    "File does not exist");
    var folder = await t.rejects(t.invoke("read_document_content", { filepath: folders.output_dir }));
    t.ok(folder.indexOf("Failed to read file: ") === 0, "a folder cannot be read: " + folder);

    var secret = "s3cr\"et ü\n";
    t.equal(await t.resolves(t.invoke("secure_vault_set", { key: "e2e-token", value: secret })), true,
            "a vault set");
    t.equal(await t.resolves(t.invoke("secure_vault_get", { key: "e2e-token" })), secret, "its value");
    t.equal(await t.resolves(t.invoke("secure_vault_get", { key: "E2E-TOKEN" })), "",
            "keys are case-sensitive");
    await t.rejects(t.invoke("secure_vault_set", { key: "e2e-token" }),
                    "invalid args `value` for command `secure_vault_set`: command secure_vault_set missing required key value");
  }
});
