// The example front end's project and terminal panels, driven through their controls.
e2e.scenario({
  name: "example_panels",
  // Linux only: drives the example front end's DOM, which only a real engine renders.
  systems: ["linux"],
  run: async function (t) {
    var root = t.params.example_panels.root;
    var $ = function (id) { return document.getElementById(id); };
    async function until(condition, what) {
      for (var i = 0; i < 100; i++) {
        if (condition()) return;
        await t.sleep(50);
      }
      t.fail("waited in vain for " + what);
    }
    function output(id) { return $(id).closest("section").querySelector(".panel-output"); }

    // The folder defaults to the working directory.
    var cwd = await t.resolves(t.invoke("select_project_dir"));
    await until(function () { return $("project-root").value === cwd; }, "the working directory");

    $("project-root").value = root;
    $("project-depth").value = "1";
    $("project-list-form").querySelector("button[type=submit]").click();
    await until(function () { return $("project-tree").querySelectorAll(".project-file").length === 1; },
                "the tree's one file at depth 1");
    t.equal(Array.prototype.map.call($("project-tree").querySelectorAll(".project-dir"),
                                     function (n) { return n.textContent; }), ["docs/"], "the folders");

    $("project-tree").querySelector(".project-file").click();
    await until(function () { return $("project-content").value === "hello from disk\n"; }, "the file's text");
    t.equal($("project-file").value, "hello.txt", "the file picked");
    $("project-content").value += "edited in the panel\n";
    $("project-save").click();
    await until(function () { return /^Saved /.test(output("project-root").textContent); }, "the save");
    t.equal(output("project-root").textContent, "Saved " + root + "/hello.txt", "where it was saved");

    $("terminal-command").value = "echo hi; echo oops >&2; exit 4";
    $("terminal-cwd").value = root;
    $("terminal-run").click();
    await until(function () { return /^exit code/.test($("terminal-status").textContent); }, "the run");
    t.ok(/^exit code 4 after \d+ ms$/.test($("terminal-status").textContent), $("terminal-status").textContent);
    t.equal([$("terminal-stdout").textContent, $("terminal-stderr").textContent], ["hi\n", "oops\n"],
            "both streams");

    var models = await t.resolves(t.invoke("check_local_models"));
    var before = output("terminal-command").textContent;
    $("terminal-models").click();
    await until(function () { return output("terminal-command").textContent !== before; }, "the models");
    t.equal(output("terminal-command").textContent,
            models.length ? "Local models: " + models.join(", ") : "No local models found.", "the models");
  }
});
