// Panel: a suite's workspace folders, saving an output, reading a document and the key-value
// vault. The inbox events are listed by app.js.
window.kestrawindPanel("Workspace", function (section, api, out) {
  "use strict";
  function field(label, element) {
    var wrapper = document.createElement("label");
    wrapper.textContent = label + " ";
    wrapper.appendChild(element);
    section.appendChild(wrapper);
    return element;
  }
  function input(label, value) {
    var element = document.createElement("input");
    element.value = value || "";
    return field(label, element);
  }
  function button(label, action) {
    var element = document.createElement("button");
    element.type = "button";
    element.textContent = label;
    element.addEventListener("click", function () {
      Promise.resolve().then(action).then(out.show, out.showError);
    });
    section.appendChild(element);
    return element;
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
