// What a page sends is bounded. The messages here are made as a hostile page can make them: on
// the document's request event, straight to the isolated client, without the page's client.
function e2eFloodChannel() {
  var waiting = new Map(), next = 0;
  document.addEventListener("kestrawind-reply", function (event) {
    var reply = event.detail, cut = reply.indexOf(":"), id = reply.slice(0, cut);
    var resolve = waiting.get(id);
    if (!resolve) return;
    waiting.delete(id);
    resolve(reply.slice(cut + 1));
  });
  return function send(message) {
    return new Promise(function (resolve) {
      var id = "flood" + next++;
      waiting.set(id, resolve);
      document.dispatchEvent(new CustomEvent("kestrawind-request", { detail: id + ":" + message }));
    });
  };
}

var E2E_LIMIT_PASSED = "0IPC call refused: the page would hold more than 512 MiB in transit";

// The local page holds what a page may: pieces of a call it never sends and large answers it
// never pulls, up to its limit. Its next page (the remote one) finds all of it freed.
e2e.scenario({
  name: "page_flood_local",
  // Linux only: floods the isolated client of WebKit's script world, which WebView2 does not have.
  systems: ["linux"],
  timeout: 120000,
  run: async function (t) {
    var send = e2eFloodChannel();
    await t.native("rss", "idle");
    t.equal(await send('a{"cmd":"write_project_file","sizes":[2147483648]}'), E2E_LIMIT_PASSED,
            "2 GiB announced");
    var open = await send('a{"cmd":"write_project_file","sizes":[167772160]}');
    t.equal(open.charAt(0), ">", "a call of 160 MiB announced: " + open.slice(0, 60));
    var piece = "x".repeat(262144);
    for (var i = 0; i < 640; i++) {
      var taken = await send("p" + open.slice(1) + ":0:" + piece);
      if (taken !== ">") t.fail("piece " + i + ": " + taken.slice(0, 80));
    }
    var args = JSON.stringify({ rootDir: t.params.page_flood.root, filePath: t.params.page_flood.file });
    for (var n = 0; n < 8; n++) {
      var reply = await send('c{"cmd":"read_project_file"}\n' + args);
      t.equal(reply.slice(0, 2), "2t", "a large answer waiting: " + reply.slice(0, 60));
    }
    t.equal(await send('a{"cmd":"write_project_file","sizes":[268435456]}'), E2E_LIMIT_PASSED,
            "a call past the page's limit");
    t.record("held", await t.native("rss", "held"));
  }
});

// A remote page sends 50 calls of 64 MiB, then floods announcements of 2 GiB and pieces of calls
// that were never admitted: each is refused at once, nothing is kept, the application goes on.
e2e.scenario({
  name: "page_flood",
  // Linux only: floods the isolated client of WebKit's script world, which WebView2 does not have.
  systems: ["linux"],
  origin: "remote",
  timeout: 180000,
  run: async function (t) {
    var send = e2eFloodChannel();
    var content = "z".repeat(64 * 1024 * 1024);
    for (var i = 0; i < 50; i++) {
      await t.rejects(t.invoke("save_workspace_output", { suite: "halvane", filename: "flood.txt", content: content }),
                      "Command save_workspace_output not allowed by ACL", "a call of 64 MiB");
    }
    var replies = [];
    for (var a = 0; a < 2000; a++) replies.push(send('a{"cmd":"write_project_file","sizes":[2147483648]}'));
    for (var p = 0; p < 70000; p++) replies.push(send("p" + (p % 100 + 1) + ":0:x"));
    var answers = await Promise.all(replies);
    var refused = answers.filter(function (r) { return r === "0Command write_project_file not allowed by ACL"; });
    var unknown = answers.filter(function (r) { return /^0IPC transfer \d+ not found$/.test(r); });
    t.equal([refused.length, unknown.length], [2000, 70000], "refused announcements and pieces of no call");
    t.record("after", await t.native("rss", "after"));
    await t.rejects(t.invoke("get_current_suite"), "Command get_current_suite not allowed by ACL",
                    "the application still answers");
  }
});
