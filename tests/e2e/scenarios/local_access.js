// What a page of the front-end origin may call.
e2e.scenario({
  name: "local_access",
  run: async function (t) {
    t.equal(await t.resolves(t.invoke("get_current_suite")), "halvane", "get_current_suite");
    t.equal(await t.resolves(t.invoke("get_current_suite", { extra: [1, 2] })), "halvane", "extra keys");
    await t.rejects(t.invoke("no_such_command"), "Command no_such_command not found");
    await t.rejects(t.invoke("Get_current_suite"), "Command Get_current_suite not found");
    await t.rejects(t.invoke("get_current_suite "), "Command get_current_suite  not found");
    await t.resolves(t.invoke("plugin:window|title"), "plugin:window|title");
    await t.rejects(t.invoke("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
    await t.rejects(t.invoke("plugin:window|set_title", { title: "x" }),
                    "Command plugin:window|set_title not allowed by ACL");
    await t.rejects(t.invoke("plugin:shell|execute"), "Command plugin:shell|execute not allowed by ACL");
    await t.rejects(t.invoke("plugin:shell|spawn"), "Command plugin:shell|spawn not allowed by ACL");
    await t.rejects(t.invoke("plugin:get_current_suite"),
                    "Command plugin:get_current_suite not allowed by ACL");
    await t.rejects(t.invoke("plugin:menu|new"),
                    "Command plugin:menu|new is not supported by this framework");
    t.equal(await t.resolves(t.invoke("plugin:app|toolkit_version")).then(function (v) {
      return typeof v;
    }), "string", "the framework's version");
  }
});

// The page moves within itself (history, fragments): its calls are still judged as its own.
e2e.scenario({
  name: "local_access_moved",
  run: async function (t) {
    var original = location.href;
    try {
      for (var address of ["/elsewhere/deeper?x=1", "#part", "/"]) {
        history.replaceState(null, "", address);
        t.equal(await t.resolves(t.invoke("get_current_suite")), "halvane", "called from " + address);
      }
      location.hash = "jump";
      t.equal(await t.resolves(t.invoke("get_current_suite")), "halvane", "after a fragment jump");
    } finally {
      history.replaceState(null, "", original);
    }
  }
});
