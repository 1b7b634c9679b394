// A call without the invocation key, or with a wrong one, gets no answer at all.
e2e.scenario({
  name: "invoke_key",
  run: async function (t) {
    var handler = window.webkit.messageHandlers.kestrawind_ipc;
    var missing = handler.postMessage({ cmd: "get_current_suite", json: "{}" });
    t.equal(await missing, undefined, "the raw post of a call without a key");
    var wrong = handler.postMessage({ cmd: "get_current_suite", key: "0123456789abcdef0123456789abcdef", json: "{}" });
    t.equal(await wrong, undefined, "the raw post of a call with a wrong key");
  }
});
