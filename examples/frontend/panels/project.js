// Panel: a project folder. Lists its tree to a chosen depth; a file picked in the tree (or named
// by hand) opens in the editor and is saved back with the same root and path.
window.kestrawindPanel("Project", function (section, api, out, ui) {
  "use strict";
  var invoke = api.core.invoke;

  var element = ui.element, labelled = ui.labelled;

  var root = element("input", { id: "project-root", placeholder: "project folder" });
  var depth = element("input", { id: "project-depth", type: "number", min: "0", value: "2" });
  var listForm = element("form", { id: "project-list-form" }, [
    labelled("Folder", root), labelled("Depth", depth),
    element("button", { type: "submit", textContent: "List" })
  ]);
  var tree = element("div", { id: "project-tree", className: "project-tree" });

  var file = element("input", { id: "project-file", placeholder: "file, relative or absolute" });
  var content = element("textarea", { id: "project-content", rows: 10, spellcheck: false });
  var openButton = element("button", { type: "button", id: "project-open", textContent: "Open" });
  var saveButton = element("button", { type: "submit", id: "project-save", textContent: "Save" });
  var fileForm = element("form", { id: "project-file-form" }, [
    labelled("File", file), openButton, labelled("Content", content), saveButton
  ]);

  section.appendChild(listForm);
  section.appendChild(tree);
  section.appendChild(fileForm);

  // The tree's texts are file names from disk: they go in as text, never as markup.
  function renderNodes(nodes) {
    var list = element("ul");
    nodes.forEach(function (node) {
      var item = element("li");
      if (node.is_directory) {
        item.appendChild(element("span", { className: "project-dir", textContent: node.name + "/" }));
        if (node.children && node.children.length) item.appendChild(renderNodes(node.children));
      } else {
        var size = node.size_bytes === null ? "?" : node.size_bytes + " B";
        var link = element("a", { href: "#", className: "project-file", textContent: node.name,
                                  title: node.relative_path });
        link.dataset.relativePath = node.relative_path;
        link.addEventListener("click", function (event) {
          event.preventDefault();
          file.value = node.relative_path;
          openFile();
        });
        item.appendChild(link);
        item.appendChild(document.createTextNode("  " + size));
      }
      list.appendChild(item);
    });
    return list;
  }

  function listTree() {
    var maxDepth = Math.max(0, parseInt(depth.value, 10) || 0);
    tree.textContent = "Listing…";
    return invoke("list_project_tree", { rootDir: root.value, maxDepth: maxDepth }).then(function (nodes) {
      tree.textContent = "";
      tree.appendChild(nodes.length ? renderNodes(nodes)
                                    : element("p", { className: "empty", textContent: "Nothing listed." }));
      out.show(nodes.length + " entries at the top level");
    }, function (error) {
      tree.textContent = "";
      out.showError(error);
    });
  }

  function openFile() {
    return invoke("read_project_file", { rootDir: root.value, filePath: file.value }).then(function (text) {
      content.value = text;
      out.show("Opened " + file.value + " (" + text.length + " characters)");
    }, out.showError);
  }

  function saveFile() {
    var args = { rootDir: root.value, filePath: file.value, content: content.value };
    return invoke("write_project_file", args).then(function (path) {
      out.show("Saved " + path);
    }, out.showError);
  }

  listForm.addEventListener("submit", function (event) {
    event.preventDefault();
    listTree();
  });
  openButton.addEventListener("click", openFile);
  fileForm.addEventListener("submit", function (event) {
    event.preventDefault();
    saveFile();
  });

  // The working directory is the default project; the tree waits for "List", since the folder
  // the workstation was started in may be a large one.
  invoke("select_project_dir").then(function (dir) {
    if (!root.value) root.value = dir;
  }, out.showError);
});
