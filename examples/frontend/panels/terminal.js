// Panel: a small terminal (one command line per run, in a folder of choice) and the local engine
// and models.
window.kestrawindPanel("Terminal", function (section, api, out, ui) {
  "use strict";
  var invoke = api.core.invoke;

  var element = ui.element, labelled = ui.labelled;

  var command = element("input", { id: "terminal-command", placeholder: "command line" });
  var cwd = element("input", { id: "terminal-cwd", placeholder: "folder (empty: the working directory)" });
  var runButton = element("button", { type: "submit", id: "terminal-run", textContent: "Run" });
  var form = element("form", { id: "terminal-form" }, [
    labelled("Command", command), labelled("In", cwd), runButton
  ]);
  var status = element("p", { id: "terminal-status" });
  var stdout = element("pre", { id: "terminal-stdout" });
  var stderr = element("pre", { id: "terminal-stderr", className: "error" });
  var engine = element("button", { type: "button", id: "terminal-engine", textContent: "Start native engine" });
  var models = element("button", { type: "button", id: "terminal-models", textContent: "Check local models" });

  [form, status, labelled("Standard output", stdout), labelled("Standard error", stderr),
   element("p", {}, [engine, document.createTextNode(" "), models])].forEach(function (node) {
    section.appendChild(node);
  });

  // Runs may overlap; only the latest one's result is shown.
  var latest = 0;
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    var run = ++latest;
    status.textContent = "Running " + command.value + " …";
    invoke("execute_terminal_command", { command: command.value, cwd: cwd.value }).then(function (result) {
      if (run !== latest) return;
      status.textContent = "exit code " + result.exit_code + " after " + result.duration_ms + " ms";
      stdout.textContent = result.stdout;
      stderr.textContent = result.stderr;
    }, function (error) {
      if (run !== latest) return;
      status.textContent = "";
      stdout.textContent = "";
      stderr.textContent = "";
      out.showError(error);
    });
  });

  engine.addEventListener("click", function () {
    invoke("start_native_engine").then(out.show, out.showError);
  });
  models.addEventListener("click", function () {
    invoke("check_local_models").then(function (names) {
      out.show(names.length ? "Local models: " + names.join(", ") : "No local models found.");
    }, out.showError);
  });
});
