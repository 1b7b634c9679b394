// A page of any other origin can call nothing: not the system's commands, not a granted
// framework command (its patterns name only the hosted origin), not even an unknown name.
e2e.scenario({
  name: "remote_access",
  origin: "remote",
  run: async function (t) {
    t.equal(typeof window.__KESTRAWIND__, "object", "the client API is on every page");
    await t.rejects(t.invoke("get_current_suite"), "Command get_current_suite not allowed by ACL");
    await t.rejects(t.invoke("no_such_command"), "Command no_such_command not allowed by ACL");
    await t.rejects(t.invoke("plugin:window|title"), "Command plugin:window|title not allowed by ACL");
    await t.rejects(t.invoke("plugin:event|listen", { event: "x", handler: 1 }),
                    "Command plugin:event|listen not allowed by ACL");
  }
});
