// The example front end: shows the active suite and the events it receives, and invokes
// commands. Pages: "/<suite>/workspace" and "/desktop?skill=<id>".
(function () {
  "use strict";
  var SUITES = ["halvane", "pellam-quellet", "sundrel", "tolvish-orbet", "wenmir-caskel", "drovath"];
  var COMMANDS = [
    "get_current_suite", "navigate_to_suite", "spawn_agent", "get_workspace_folders",
    "save_workspace_output", "watch_inbox_directory", "start_continuous_workspace_watcher",
    "save_vault_document", "list_vault_documents", "delete_vault_document",
    "read_document_content", "secure_vault_set", "secure_vault_get", "select_project_dir",
    "list_project_tree", "read_project_file", "write_project_file", "execute_terminal_command",
    "start_native_engine", "check_local_models"
  ];
  var api = window.__KESTRAWIND__;
  var $ = function (id) { return document.getElementById(id); };

  // Small builders the panels share. `ui.element(tag, properties, children)` makes a node;
  // `ui.labelled(text, input)` wraps it in a label; `ui.field`, `ui.input` and `ui.button` make a
  // control and append it to the panel's section.
  function panelControls(section) {
    function element(tag, properties, children) {
      var node = document.createElement(tag);
      Object.keys(properties || {}).forEach(function (key) { node[key] = properties[key]; });
      (children || []).forEach(function (child) { node.appendChild(child); });
      return node;
    }
    function labelled(text, input) {
      return element("label", {}, [document.createTextNode(text + " "), input]);
    }
    function field(label, input) {
      section.appendChild(labelled(label, input));
      return input;
    }
    return {
      element: element,
      labelled: labelled,
      field: field,
      input: function (label, value) {
        return field(label, element("input", { value: value || "" }));
      },
      button: function (label, action) {
        var button = element("button", { type: "button", textContent: label });
        button.addEventListener("click", action);
        section.appendChild(button);
        return button;
      }
    };
  }

  // Panels (panels/*.js) add their section with `kestrawindPanel(title, build)`; `build` gets the
  // section element, the client API, `show(value)` / `showError(text)` for its output and the
  // shared control builders.
  window.kestrawindPanel = function (title, build) {
    var section = document.createElement("section");
    var heading = document.createElement("h2");
    heading.textContent = title;
    section.appendChild(heading);
    var output = document.createElement("pre");
    output.className = "panel-output";
    $("panels").appendChild(section);
    if (!api) {
      section.appendChild(document.createTextNode("(not in the workstation)"));
      return;
    }
    build(section, api, {
      show: function (value) {
        output.className = "panel-output";
        output.textContent = typeof value === "string" ? value : JSON.stringify(value, null, 2);
      },
      showError: function (text) {
        output.className = "panel-output error";
        output.textContent = String(text);
      }
    }, panelControls(section));
    section.appendChild(output);
  };

  var path = window.location.pathname;
  var params = new URLSearchParams(window.location.search);
  var match = /^\/([^/]+)\/workspace\/?$/.exec(path);
  if (path === "/desktop") {
    $("heading").textContent = "Agent desk";
    $("where").textContent = "Skill: " + (params.get("skill") || "(none)");
  } else {
    var shown = match ? decodeURIComponent(match[1]) : "(no suite page)";
    $("heading").textContent = "Workspace";
    $("where").textContent = "Page of suite " + shown;
  }

  SUITES.forEach(function (suite) {
    var link = document.createElement("a");
    link.textContent = suite;
    link.href = "/" + suite + "/workspace";
    if (match && match[1] === suite) link.className = "current";
    link.addEventListener("click", function (event) {
      if (!api) return;
      event.preventDefault();
      api.core.invoke("navigate_to_suite", { suite: suite }).catch(showError);
    });
    $("suites").appendChild(link);
  });
  COMMANDS.forEach(function (name) {
    var option = document.createElement("option");
    option.value = name;
    $("command-names").appendChild(option);
  });

  function showResult(value) {
    $("command-result").className = "";
    $("command-result").textContent = JSON.stringify(value, null, 2);
  }
  function showError(text) {
    $("command-result").className = "error";
    $("command-result").textContent = String(text);
  }

  if (!api) {
    $("suite").textContent = "(not in the workstation)";
    $("title").textContent = "(not in the workstation)";
    return;
  }

  api.core.invoke("get_current_suite").then(function (suite) {
    $("suite").textContent = suite;
  }, function (error) { $("suite").textContent = "error: " + error; });
  api.window.title().then(function (title) {
    $("title").textContent = title;
  }, function (error) { $("title").textContent = "error: " + error; });

  $("command-form").addEventListener("submit", function (event) {
    event.preventDefault();
    var args;
    try {
      args = JSON.parse($("command-args").value || "{}");
    } catch (error) {
      showError("Arguments are not JSON: " + error.message);
      return;
    }
    api.core.invoke($("command-name").value, args).then(showResult, showError);
  });

  api.event.listen("workspace-inbox-file", function (event) {
    var list = $("events");
    var empty = list.querySelector(".empty");
    if (empty) empty.remove();
    var item = document.createElement("li");
    item.textContent = new Date().toLocaleTimeString() + "  " + event.event + "  " +
      JSON.stringify(event.payload);
    list.insertBefore(item, list.firstChild);
  }).catch(showError);
})();
