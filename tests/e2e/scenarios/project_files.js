// Project files read and written from the page; project_files.py checks the bytes on disk.
e2e.scenario({
  name: "project_files",
  run: async function (t) {
    var p = t.params.project_files;
    var root = p.root;
    function read(rootDir, filePath) {
      return t.invoke("read_project_file", { rootDir: rootDir, filePath: filePath });
    }
    function write(rootDir, filePath, content) {
      return t.invoke("write_project_file", { rootDir: rootDir, filePath: filePath, content: content });
    }

    t.equal(await t.resolves(read(root, "notes.txt")), p.notes, "a file with a byte-order mark");
    t.equal(await t.resolves(read("/nowhere", root + "/notes.txt")), p.notes,
            "an absolute path ignores the root");
    t.equal(await t.resolves(read(root + "/folder", "../notes.txt")), p.notes, "a path through ..");
    var places = await t.native("places", { root: root });
    await t.rejects(read(root, "missing.txt"), "File does not exist: " + places.missing);
    // The system's own text for each error.
    var os = {
      linux: { isDirectory: "Is a directory (os error 21)", exists: "File exists (os error 17)" },
      windows: { isDirectory: "Access denied. (os error 5)", exists: "File already exists. (os error 183)" }
    }[t.system];
    await t.rejects(read(root, "folder"), "Failed to read file: " + os.isDirectory);
    await t.rejects(read(root, "bad.bin"), "Failed to read file: stream did not contain valid UTF-8");

    var app = "export const answer = \"\u00e9\";\r\n";
    t.equal(await t.resolves(write(root, "src/deep/app.ts", app)), root + "/src/deep/app.ts",
            "a write creating its folders");
    t.equal(await t.resolves(read(root, "src/deep/app.ts")), app, "read back");
    t.equal(await t.resolves(write("", places.fromCwd, "written from the working directory\n")),
            places.cwd + "/" + places.fromCwd, "an empty root means the working directory");
    t.equal(await t.resolves(write(root, "emptied.txt", "")), root + "/emptied.txt",
            "the empty text over a file");
    await t.rejects(write(root, "blocker/inner.txt", "x"),
                    "Failed to create directories: " + os.exists);
    await t.rejects(write(root, "folder", "x"), "Failed to write file: " + os.isDirectory);
    await t.rejects(t.invoke("write_project_file", { rootDir: root, filePath: "x.txt" }),
                    "invalid args `content` for command `write_project_file`: " +
                    "command write_project_file missing required key content");
  }
});
