// The shell's open command: its target check, and links with target "_blank".
var OPEN_REFUSED = "Scoped command argument at position 0 was found, but failed regex validation " +
  "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";

e2e.scenario({
  name: "shell_open",
  // Linux only: clicks links of the page, which needs a real engine's DOM.
  systems: ["linux"],
  run: async function (t) {
    var shell = window.__KESTRAWIND__.shell;
    await t.rejects(shell.open("file:///etc/passwd"), OPEN_REFUSED, "a file: target");
    await t.rejects(shell.open("https://a"), OPEN_REFUSED, "https:// and one character");
    await t.rejects(shell.open("javascript:alert(1)"), OPEN_REFUSED, "a script target");
    await t.rejects(t.invoke("plugin:shell|open", {}),
                    "invalid args `path` for command `open`: command open missing required key path");
    t.equal(await t.resolves(shell.open("mailto:ab")), null, "mailto: and two word characters");
    t.equal(await t.resolves(shell.open("https://example.com/e2e-open")), null, "an https target");

    // A click inside a link with target _blank goes to the shell and stays on the page.
    var link = document.createElement("a");
    link.href = "https://example.com/e2e-link";
    link.target = "_blank";
    var inner = document.createElement("span");
    inner.textContent = "link";
    link.appendChild(inner);
    document.body.appendChild(link);
    var seen = null;
    document.addEventListener("click", function record(event) {
      seen = event.defaultPrevented;
      event.preventDefault();  // never leave the page, whatever the script did
      document.removeEventListener("click", record);
    });
    inner.click();
    t.equal(seen, true, "the shell's script took the _blank link");

    // The same link without target _blank is the web view's business.
    link.removeAttribute("target");
    seen = null;
    document.addEventListener("click", function record(event) {
      seen = event.defaultPrevented;
      event.preventDefault();
      document.removeEventListener("click", record);
    });
    inner.click();
    t.equal(seen, false, "a link without target _blank is left alone");
    link.remove();
  }
});
