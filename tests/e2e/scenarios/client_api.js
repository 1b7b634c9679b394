// Both client scripts run before the page's own first script; the key is nowhere on the page.
e2e.scenario({
  name: "client_api",
  run: async function (t) {
    t.equal(window.__E2E_EARLY__, { api: "object", invoke: "function", listen: "function", shellOpen: "function" },
            "what the page's first script sees");
    var api = window.__KESTRAWIND__;
    t.ok(Object.getOwnPropertyNames(window).every(function (name) {
      return !/invoke.?key/i.test(name);
    }), "no key on window");
    t.ok(JSON.stringify(Object.keys(api)) === JSON.stringify(["core", "event", "app", "window", "shell"]),
         "members: " + Object.keys(api).join(","));
    t.equal(await t.resolves(api.app.getName()), "Kestrawind Halvane", "app name");
    t.equal(await t.resolves(api.app.getVersion()), "0.1.1", "app version");
    t.equal(await t.resolves(api.app.getIdentifier()), "com.kestrawind.halvane", "identifier");
  }
});
