// Runs the e2e scenarios inside a page of the application and reports to the harness.
// Served by the harness only; the example front end knows nothing of it.
(function () {
  "use strict";
  var origin = window.__E2E_ORIGIN__ || "local";
  var registered = [];
  var loading = null;  // the scenario file being loaded: its native side is the .py beside it

  function post(path, body) {
    return fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body)
    });
  }
  function show(value) {
    if (value === undefined) return "undefined";
    try { return JSON.stringify(value); } catch (e) { return String(value); }
  }
  function Failure(message) { this.message = message; }
  function sleep(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }
  var PENDING = {};
  function settle(promise, ms) {
    return Promise.race([
      Promise.resolve(promise).then(function (value) { return { value: value }; },
                                    function (error) { return { error: error }; }),
      sleep(ms).then(function () { return PENDING; })
    ]);
  }

  // The assertions a scenario gets as `t`.
  function tools(params, file, system) {
    var data = {};
    return {
      data: data,
      params: params || {},
      system: system,
      sleep: sleep,
      api: window.__KESTRAWIND__,
      invoke: function (cmd, args) { return window.__KESTRAWIND__.core.invoke(cmd, args); },
      record: function (key, value) { data[key] = value; },
      native: async function (step, args) {
        var response = await post("/__e2e__/native", { file: file, step: step, args: args });
        var outcome = await response.json();
        if ("error" in outcome) throw new Failure("native step " + step + ": " + outcome.error);
        return outcome.value;
      },
      fail: function (message) { throw new Failure(message); },
      ok: function (condition, what) {
        if (!condition) throw new Failure(what || "expected a true condition");
      },
      equal: function (actual, expected, what) {
        if (show(actual) !== show(expected)) {
          throw new Failure((what || "value") + ": expected " + show(expected) + ", got " + show(actual));
        }
      },
      resolves: async function (promise, what) {
        var outcome = await settle(promise, 10000);
        if (outcome === PENDING) throw new Failure((what || "call") + " got no answer");
        if ("error" in outcome) throw new Failure((what || "call") + " was rejected: " + show(outcome.error));
        return outcome.value;
      },
      rejects: async function (promise, expected, what) {
        var outcome = await settle(promise, 10000);
        if (outcome === PENDING) throw new Failure((what || "call") + " got no answer");
        if (!("error" in outcome)) throw new Failure((what || "call") + " resolved with " + show(outcome.value));
        if (expected !== undefined && outcome.error !== expected) {
          throw new Failure((what || "call") + ": expected rejection " + show(expected) + ", got " + show(outcome.error));
        }
        return outcome.error;
      },
      // Waits until every scenario of another page (an origin: "local", "agent", ...) has
      // reported, e.g. before moving the main window's page away.
      pageDone: async function (page, ms) {
        var deadline = performance.now() + (ms || 10000);
        while (performance.now() < deadline) {
          var answer = await (await fetch("/__e2e__/done?origin=" + page)).json();
          if (answer.done) return;
          await sleep(50);
        }
        throw new Failure("the " + page + " page did not finish its scenarios");
      },
      // Waits until a page with this URL has loaded in some window.
      pageLoaded: async function (url, ms) {
        var deadline = performance.now() + (ms || 10000);
        while (performance.now() < deadline) {
          var pages = await (await fetch("/__e2e__/pages")).json();
          if (pages.indexOf(url) >= 0) return;
          await sleep(50);
        }
        throw new Failure(url + " did not load");
      },
      unanswered: async function (promise, ms, what) {
        var outcome = await settle(promise, ms || 1500);
        if (outcome !== PENDING) throw new Failure((what || "call") + " was answered: " + show(outcome));
      }
    };
  }

  window.e2e = {
    scenario: function (definition) {
      definition.file = loading;
      registered.push(definition);
    }
  };

  function load(src) {
    return new Promise(function (resolve, reject) {
      var script = document.createElement("script");
      script.src = src;
      script.onload = resolve;
      script.onerror = function () { reject(new Error("cannot load " + src)); };
      document.head.appendChild(script);
    });
  }

  async function main() {
    await post("/__e2e__/loaded", { origin: origin, url: location.href });
    var plan = await (await fetch("/__e2e__/plan?origin=" + origin)).json();
    if (!plan.run) return;  // this page's scenarios ran already (the page was reloaded)
    for (var i = 0; i < plan.files.length; i++) {
      loading = plan.files[i];
      await load("/__e2e__/file/" + plan.files[i]);
    }
    loading = null;
    // A scenario runs on every system unless it names the ones it runs on (`systems`).
    var mine = registered.filter(function (s) {
      return (s.origin || "local") === origin && (!plan.only || plan.only.indexOf(s.name) >= 0) &&
             (!s.systems || s.systems.indexOf(plan.system) >= 0);
    });
    await post("/__e2e__/declare", { origin: origin, names: mine.map(function (s) { return s.name; }) });
    // A scenario's `begin` starts before the first scenario runs, so what takes its time to
    // arrive (a file the inbox watcher has yet to find) overlaps the other scenarios; `run`
    // awaits it as `t.begun`.
    var kits = mine.map(function (s) {
      var kit = tools(plan.params, s.file, plan.system);
      kit.begun = s.begin ? Promise.resolve().then(function () { return s.begin(kit); }) : Promise.resolve();
      kit.begun.catch(function () {});  // reported by `run`, which awaits it
      return kit;
    });
    for (var j = 0; j < mine.length; j++) {
      var scenario = mine[j];
      var t = kits[j];
      var started = performance.now();
      var result;
      try {
        var outcome = await settle(scenario.run(t), scenario.timeout || 20000);
        if (outcome === PENDING) throw new Failure("timed out");
        if ("error" in outcome) throw outcome.error;
        result = { ok: true };
      } catch (error) {
        result = { ok: false, detail: error instanceof Failure ? error.message : String(error && error.stack || error) };
      }
      result.name = scenario.name;
      result.origin = origin;
      result.data = t.data;
      result.ms = performance.now() - started;
      await post("/__e2e__/result", result);
    }
    if (plan.next) location.href = plan.next;
  }

  window.addEventListener("load", function () {
    main().catch(function (error) {
      post("/__e2e__/error", { origin: origin, detail: String(error && error.stack || error) });
    });
  });
})();
