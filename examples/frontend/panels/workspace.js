// Panel: a suite's workspace folders, saving an output, reading a document and the key-value
// vault. The inbox events are listed by app.js.
window.kestrawindPanel("Workspace", function (section, api, out, ui) {
  "use strict";
  var field = ui.field, input = ui.input;
  // Every button shows what its call answered.
  function button(label, action) {
    return ui.button(label, function () {
      Promise.resolve().then(action).then(out.show, out.showError);
    });
  }
  function invoke(command, args) { return api.core.invoke(command, args); }

  var suite = input("Suite");
  api.core.invoke("get_current_suite").then(function (current) {
    if (!suite.value) suite.value = current;
  }, function () {});
  button("Folders", function () {
    return invoke("get_workspace_folders", { suite: suite.value });
  });

  var filename = input("Output file name", "notes.txt");
  var content = field("Content", document.createElement("textarea"));
  content.rows = 3;
  button("Save output", function () {
    return invoke("save_workspace_output",
                  { suite: suite.value, filename: filename.value, content: content.value })
      .then(function (path) {
        document.getElementById("workspace-read-path").value = path;
        return "Saved to " + path;
      });
  });

  var readPath = input("Document path");
  readPath.id = "workspace-read-path";
  button("Read document", function () {
    return invoke("read_document_content", { filepath: readPath.value });
  });

  var key = input("Vault key");
  var value = input("Vault value");
  value.type = "password";
  value.autocomplete = "off";
  button("Set", function () {
    return invoke("secure_vault_set", { key: key.value, value: value.value }).then(function () {
      value.value = "";
      return "Stored under " + JSON.stringify(key.value);
    });
  });
  button("Get", function () {
    return invoke("secure_vault_get", { key: key.value }).then(function (found) {
      return found === "" ? "(nothing stored under " + JSON.stringify(key.value) + ")" : found;
    });
  });
});
