// The project directory and tree, asked from the page: the working directory, depth limits, the
// skip list, the byte-wise order with directories first, extensions and links.
e2e.scenario({
  name: "project_tree",
  run: async function (t) {
    var p = t.params.project_tree;
    var root = p.root;
    var places = await t.native("places");
    t.equal(await t.resolves(t.invoke("select_project_dir")), places.selected, "the working directory");

    function file(rel, size, extension) {
      var name = rel.split("/").pop();
      return { name: name, path: root + "/" + rel, relative_path: rel, is_directory: false,
               size_bytes: size, extension: extension, children: null };
    }
    function dir(rel, children) {
      var name = rel.split("/").pop();
      return { name: name, path: root + "/" + rel, relative_path: rel, is_directory: true,
               size_bytes: null, extension: null, children: children };
    }
    var expected = [
      dir("Build", []),
      dir("Zeta", [file("Zeta/inner.txt", 5, "txt")]),
      dir("alpha", [dir("alpha/sub", [])]),
      dir("link-to-Zeta", [file("link-to-Zeta/inner.txt", 5, "txt")]),
      dir("my.folder", []),
      file("B.txt", 2, "txt"),
      file("Report.PDF", 5, "pdf"),
      file("a", 0, null),
      file("a.txt", 6, "txt")
    ];
    if (places.gone) expected.push(file("gone", null, null));
    var two = await t.resolves(t.invoke("list_project_tree", { rootDir: root, maxDepth: 2 }));
    t.equal(two, expected, "the tree to depth 2");

    var shallow = expected.map(function (node) {
      return node.is_directory ? dir(node.relative_path, []) : node;
    });
    t.equal(await t.resolves(t.invoke("list_project_tree", { rootDir: root, maxDepth: 1 })),
            shallow, "the tree to depth 1");
    t.equal(await t.resolves(t.invoke("list_project_tree", { rootDir: root, maxDepth: 0 })),
            shallow, "depth 0 lists as depth 1 does");

    t.equal(await t.resolves(t.invoke("list_project_tree", { rootDir: root + "/nowhere", maxDepth: 3 })),
            [], "a missing root");
    t.equal(await t.resolves(t.invoke("list_project_tree", { rootDir: root + "/B.txt", maxDepth: 3 })),
            [], "a file as the root");

    var here = await t.resolves(t.invoke("list_project_tree", { rootDir: "", maxDepth: 1 }));
    var home = here.filter(function (node) { return node.name === "home"; })[0];
    t.ok(home, "an empty root lists the working directory: " + JSON.stringify(here.map(function (n) { return n.name; })));
    t.equal([home.path, home.relative_path, home.is_directory], [places.cwd + "/home", "home", true],
            "the working directory's entry");

    await t.rejects(t.invoke("list_project_tree", { rootDir: root, maxDepth: -1 }));
    await t.rejects(t.invoke("list_project_tree", { rootDir: root }),
                    "invalid args `maxDepth` for command `list_project_tree`: " +
                    "command list_project_tree missing required key maxDepth");
  }
});
