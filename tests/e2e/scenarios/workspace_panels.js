// The example front end's workspace and vault panels, driven as a user would.
e2e.scenario({
  name: "workspace_panels",
  // Linux only: drives the example front end's DOM, which only a real engine renders.
  systems: ["linux"],
  run: async function (t) {
    function panel(title) {
      var heading = Array.from(document.querySelectorAll("#panels h2")).find(function (h) {
        return h.textContent === title;
      });
      t.ok(heading, "the panel " + title);
      return heading.parentNode;
    }
    function control(section, label) {
      var found = Array.from(section.querySelectorAll("label")).find(function (l) {
        return l.firstChild.textContent.trim() === label;
      });
      t.ok(found, "the field " + label);
      return found.querySelector("input, textarea");
    }
    function click(section, label) {
      var found = Array.from(section.querySelectorAll("button")).find(function (b) {
        return b.textContent === label;
      });
      t.ok(found, "the button " + label);
      found.click();
    }
    async function output(section, expected, what) {
      var pre = section.querySelector("pre.panel-output");
      for (var i = 0; i < 100 && !expected(pre.textContent); i++) await t.sleep(20);
      t.ok(expected(pre.textContent), what + ": " + pre.textContent);
      t.ok(!pre.classList.contains("error"), what + " is no error");
      return pre.textContent;
    }

    var workspace = panel("Workspace");
    for (var i = 0; i < 50 && !control(workspace, "Suite").value; i++) await t.sleep(20);
    t.equal(control(workspace, "Suite").value, "halvane", "the active suite filled in");
    click(workspace, "Folders");
    var folders = JSON.parse(await output(workspace, function (text) { return text.indexOf("inbox_dir") >= 0; },
                                          "the folders"));
    control(workspace, "Output file name").value = "panel note.txt";
    control(workspace, "Content").value = "from the panel";
    click(workspace, "Save output");
    await output(workspace, function (text) { return text.indexOf("Saved to ") === 0; }, "the save");
    t.equal(control(workspace, "Document path").value, folders.output_dir + "/panel note.txt", "path offered");
    click(workspace, "Read document");
    await output(workspace, function (text) { return text === "from the panel"; }, "the read");
    control(workspace, "Vault key").value = "panel-key";
    control(workspace, "Vault value").value = "panel secret";
    click(workspace, "Set");
    await output(workspace, function (text) { return text.indexOf("Stored under") === 0; }, "the set");
    t.equal(control(workspace, "Vault value").value, "", "the secret is not left in the field");
    click(workspace, "Get");
    await output(workspace, function (text) { return text === "panel secret"; }, "the get");

    var vault = panel("Document vault");
    var transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array([0, 1, 254, 255])], "panel upload.bin"));
    control(vault, "File").files = transfer.files;
    click(vault, "Upload");
    var record = JSON.parse(await output(vault, function (text) { return text.indexOf("\"id\"") >= 0; },
                                         "the upload"));
    t.equal([record.filename, record.size_bytes, record.source, record.filepath],
            ["panel upload.bin", 4, "upload", folders.inbox_dir + "/panel upload.bin"], "the record");
    function row() {
      return Array.from(vault.querySelectorAll("li")).find(function (li) {
        return li.textContent.indexOf("panel upload.bin") === 0;
      });
    }
    for (var j = 0; j < 50 && !row(); j++) await t.sleep(20);
    t.ok(row(), "the upload is listed");
    row().querySelector("button").click();
    await output(vault, function (text) { return text === "Deleted " + record.id; }, "the delete");
    for (var k = 0; k < 50 && row(); k++) await t.sleep(20);
    t.ok(!row(), "the row is gone");
  }
});
