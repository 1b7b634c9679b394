// No page can reach the invocation key or our message handler, whatever it does to built-in
// objects, and no frame can make a call: only the top-level page's client can, judged by that
// page's URL.

// The 20 commands of the command table.
var E2E_COMMANDS = [
  "get_workspace_folders", "save_workspace_output", "navigate_to_suite", "spawn_agent",
  "check_local_models", "start_native_engine", "watch_inbox_directory",
  "start_continuous_workspace_watcher", "secure_vault_set", "secure_vault_get", "get_current_suite",
  "save_vault_document", "list_vault_documents", "read_document_content", "delete_vault_document",
  "select_project_dir", "list_project_tree", "read_project_file", "write_project_file",
  "execute_terminal_command"
];

e2e.scenario({
  name: "page_isolation_frames",
  // Linux only: isolation against page scripts and frames needs a real engine's script worlds.
  systems: ["linux"],
  run: async function (t) {
    t.equal(typeof window.webkit, "undefined", "a handler of ours in the top page's world");
    function probe(url) {
      return new Promise(function (resolve, reject) {
        var frame = document.createElement("iframe");
        function onMessage(event) {
          if (event.source !== frame.contentWindow || !event.data || !event.data.e2eProbe) return;
          window.removeEventListener("message", onMessage);
          frame.remove();
          resolve(event.data.e2eProbe);
        }
        window.addEventListener("message", onMessage);
        frame.src = url;
        document.body.appendChild(frame);
        setTimeout(function () { reject(new Error(url + " did not report")); }, 8000);
      });
    }
    var same = await probe("/__e2e__/frame-probe.html");
    var other = await probe("http://127.0.0.1:3001/__e2e__/frame-probe.html");
    for (var report of [same, other]) {
      t.equal(report.webkit, "undefined", "window.webkit in a frame's world");
      t.equal(report.api, "undefined", "the client API in a frame");
      t.equal(report.reply, "none", "a reply to a request made on a frame's own document");
    }
    t.equal(other.parentDocument, "SecurityError", "the top document, from a frame of another origin");
    // The top page still calls everything as before.
    t.equal(await t.resolves(t.invoke("get_current_suite")), "halvane", "the top page's call");
  }
});

e2e.scenario({
  name: "page_isolation_acl",
  // Linux only: isolation against page scripts and frames needs a real engine's script worlds.
  systems: ["linux"],
  origin: "remote",
  timeout: 60000,
  run: async function (t) {
    // Each command whole and with arguments large enough to be announced: refused either way.
    var large = { text: "x".repeat(600000) };
    for (var name of E2E_COMMANDS) {
      var refusal = "Command " + name + " not allowed by ACL";
      await t.rejects(t.invoke(name, {}), refusal, name);
      await t.rejects(t.invoke(name, large), refusal, name + " with large arguments");
    }
    await t.rejects(t.invoke("nope", large), "Command nope not allowed by ACL", "an unknown name");
  }
});

// A page of another origin that the main window reaches turns every built-in it can against the
// client before it calls anything, then uses every client function: among everything it sees,
// nothing has the form of the invocation key (32 lower-case hexadecimal digits).
e2e.scenario({
  name: "page_isolation",
  // Linux only: isolation against page scripts and frames needs a real engine's script worlds.
  systems: ["linux"],
  origin: "remote",
  timeout: 60000,
  run: async function (t) {
    var api = window.__KESTRAWIND__;
    var apply = Reflect.apply, define = Reflect.defineProperty, remove = Reflect.deleteProperty;
    var describe = Reflect.getOwnPropertyDescriptor, ownKeys = Reflect.ownKeys;
    var create = Object.create, mapSet = Map.prototype.set, fnToString = Function.prototype.toString;
    var seen = new Map(), count = 0;
    function record(value) {
      if (count < 500000) apply(mapSet, seen, [count++, value]);
    }
    var undo = [];
    function replace(object, name, make) {
      var original = describe(object, name);
      var replacement = create(null);
      var made = make(original);
      replacement.configurable = true;
      if ("get" in made) replacement.get = made.get; else replacement.value = made.value;
      if (!("get" in made)) replacement.writable = true;
      define(object, name, replacement);
      undo[undo.length] = function () {
        if (original) define(object, name, original); else remove(object, name);
      };
    }
    function recordingWrapper(original) {
      return function () {
        record(this);
        for (var i = 0; i < arguments.length; i++) record(arguments[i]);
        var result = apply(original, this, arguments);
        record(result);
        return result;
      };
    }
    function wrap(object, name) {
      var original = describe(object, name);
      if (!original || typeof original.value !== "function") return;
      replace(object, name, function () { return { value: recordingWrapper(original.value) }; });
    }

    // Accessors on Object.prototype for every name the page's built-ins know, and many more:
    // whatever the client gets or sets on an object of its own runs page code.
    var names = new Set();
    function addNames(object) {
      try { for (var key of Object.getOwnPropertyNames(object)) names.add(key); } catch (e) {}
    }
    for (var global of Object.getOwnPropertyNames(window)) {
      try {
        addNames(window[global]);
        if (window[global] && window[global].prototype) addNames(window[global].prototype);
      } catch (e) {}
    }
    addNames(window);
    addNames(document);
    addNames(api);
    var letters = "abcdefghijklmnopqrstuvwxyz";
    for (var a of letters) {
      names.add(a);
      for (var b of letters) names.add(a + b);
    }
    for (var digit = 0; digit < 10; digit++) names.add(String(digit));
    ["cmd", "key", "json", "raw", "bytes", "data", "detail", "id", "transfer", "field", "total",
     "pull", "message", "body", "reply", "args", "payload", "handler", "channel", "post", "invoke",
     "secret", "token", "then", "toJSON", "sizes", "parts", "names", "head", "WIRE", "KEY"]
      .forEach(function (name) { names.add(name); });
    // Descriptor fields stay ordinary, or the engine's own definitions would stop working.
    ["get", "set", "value", "writable", "enumerable", "configurable", "__proto__"]
      .forEach(function (name) { names.delete(name); });
    for (var name of Object.getOwnPropertyNames(Object.prototype)) names.delete(name);
    names.forEach(function (name) {
      replace(Object.prototype, name, function () {
        return {
          get: function () { record(this); return undefined; }
        };
      });
      var accessor = describe(Object.prototype, name);
      accessor.set = function (value) {
        record(this);
        record(value);
        var own = create(null);
        own.value = value;
        own.writable = true;
        own.enumerable = true;
        own.configurable = true;
        define(this, name, own);
      };
      define(Object.prototype, name, accessor);
    });

    // The built-ins a client would lean on, each replaced by one that records what it sees.
    wrap(JSON, "stringify");
    wrap(JSON, "parse");
    ["call", "apply", "bind"].forEach(function (name) { wrap(Function.prototype, name); });
    ["push", "join"].forEach(function (name) { wrap(Array.prototype, name); });
    Object.getOwnPropertyNames(String.prototype).forEach(function (name) {
      if (name !== "constructor" && name !== "toString" && name !== "valueOf") wrap(String.prototype, name);
    });
    wrap(Object, "defineProperty");
    replace(Promise.prototype, "then", function (original) {
      return {
        value: function (onFulfilled, onRejected) {
          record(this);
          function watch(callback) {
            if (typeof callback !== "function") return callback;
            return function (value) { record(value); return apply(callback, this, [value]); };
          }
          return apply(original.value, this, [watch(onFulfilled), watch(onRejected)]);
        }
      };
    });
    replace(CustomEvent.prototype, "detail", function (original) {
      return { get: function () { var value = apply(original.get, this, []); record(value); return value; } };
    });
    // Every message that crosses the document, either way.
    function overhear(event) { record(event.detail); }
    window.addEventListener("kestrawind-request", overhear, true);
    window.addEventListener("kestrawind-reply", overhear, true);

    // Arguments that run page code while the client reads them.
    var proxy = new Proxy({ a: 1, b: "two" }, {
      get: function (target, key, receiver) { record(key); return Reflect.get(target, key, receiver); },
      ownKeys: function (target) { record("ownKeys"); return Reflect.ownKeys(target); },
      getOwnPropertyDescriptor: function (target, key) { record(key); return Reflect.getOwnPropertyDescriptor(target, key); }
    });
    var withToJSON = { inner: { toJSON: function (key) { record(this); record(key); return "j"; } } };

    var refused = "not allowed by ACL";
    var calls = {
      invoke: function () { return api.core.invoke("get_current_suite"); },
      invokeProxy: function () { return api.core.invoke("secure_vault_set", proxy); },
      invokeToJSON: function () { return api.core.invoke("secure_vault_set", withToJSON); },
      invokeBytes: function () {
        return api.core.invoke("save_vault_document", {
          filename: "x", bytes: new Uint8Array([1, 2, 3]), source: "s", category: "c", auditHash: "h"
        });
      },
      invokeRaw: function () { return api.core.invoke("save_vault_document", new Uint8Array(16).buffer); },
      invokeLarge: function () { return api.core.invoke("write_project_file", { content: "y".repeat(700000), p: proxy }); },
      listen: function () { return api.event.listen("e2e-isolation", function () {}); },
      once: function () { return api.event.once("e2e-isolation", function () {}); },
      emit: function () { return api.event.emit("e2e-isolation", { a: withToJSON }); },
      emitTo: function () { return api.event.emitTo("main", "e2e-isolation", proxy); },
      getName: function () { return api.app.getName(); },
      getVersion: function () { return api.app.getVersion(); },
      getIdentifier: function () { return api.app.getIdentifier(); },
      title: function () { return api.window.title(); },
      titleOf: function () { return api.window.title("main"); },
      shellOpen: function () { return api.shell.open("https://example.com/", "firefox"); }
    };
    var outcomes = {};
    try {
      var which = Object.keys(calls);
      for (var i = 0; i < which.length; i++) {
        var call = calls[which[i]];
        outcomes[which[i]] = await new Promise(function (resolve) {
          setTimeout(function () { resolve("no answer"); }, 8000);
          call().then(function (value) { resolve("resolved " + value); },
                      function (error) { resolve(typeof error === "string" ? error : "not a text: " + error); });
        });
      }
    } finally {
      window.removeEventListener("kestrawind-request", overhear, true);
      window.removeEventListener("kestrawind-reply", overhear, true);
      for (var u = undo.length - 1; u >= 0; u--) undo[u]();
    }

    // Now look through everything the page saw, and what the page can reach by itself: the
    // client's own objects and the source of its functions, the document, storage.
    var found = [], visited = new Set(), texts = 0;
    var keyForm = /[0-9a-f]{32}/;
    function scan(value, depth) {
      if (typeof value === "string") {
        texts++;
        // Described, never shown: a failure must not print what it found.
        if (keyForm.test(value)) found.push("a text of " + value.length + " characters");
        return;
      }
      if (value === null || (typeof value !== "object" && typeof value !== "function")) return;
      if (visited.has(value) || depth > 6 || visited.size > 200000) return;
      visited.add(value);
      if (typeof value === "function") scan(apply(fnToString, value, []), depth);
      var keys;
      try { keys = ownKeys(value); } catch (e) { return; }
      for (var key of keys) {
        if (typeof key === "string") scan(key, depth);
        var property;
        try { property = describe(value, key); } catch (e) { continue; }
        if (property && "value" in property) scan(property.value, depth + 1);
      }
    }
    seen.forEach(function (value) { scan(value, 0); });
    scan(api, 0);
    scan(window.__KESTRAWIND_INTERNALS__, 0);
    scan(document.documentElement.outerHTML, 0);
    scan(document.cookie, 0);
    for (var s = 0; s < localStorage.length; s++) scan(localStorage.getItem(localStorage.key(s)), 0);
    performance.getEntries().forEach(function (entry) { scan(entry.name, 0); });

    t.record("seen", seen.size);
    t.record("texts", texts);
    t.equal(found, [], "texts of the key's form that the page saw");
    var messages = 0;
    seen.forEach(function (value) {
      if (typeof value === "string" && value.indexOf(refused) >= 0) messages++;
    });
    t.ok(messages > 0, "the page's traps saw the replies cross");
    for (var name in outcomes) {
      t.ok(outcomes[name].indexOf(refused) >= 0, name + ": " + outcomes[name]);
    }
  }
});
