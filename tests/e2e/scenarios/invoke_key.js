// The invocation key and our message handler live in the isolated client's world: the page's own
// world has no handler to post a call to, with or without a key. What the page hands over
// through its client reaches the native side with the key that the isolated client puts in.
e2e.scenario({
  name: "invoke_key",
  run: async function (t) {
    t.equal(typeof window.webkit, "undefined", "window.webkit in the page's world");
    t.equal(await t.resolves(t.invoke("get_current_suite")), "halvane", "a call through the client");
  }
});
