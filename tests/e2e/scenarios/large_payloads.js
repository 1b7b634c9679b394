// Texts larger than one piece cross the bridge in pieces both ways and arrive whole, with
// characters outside the basic plane cut nowhere.
e2e.scenario({
  name: "large_payloads",
  timeout: 60000,
  run: async function (t) {
    var events = window.__KESTRAWIND__.event;
    var text = "x" + "😀é\"\\".repeat(700000);  // 3.5 M UTF-16 units, pairs across every boundary
    var got = null;
    var unlisten = await t.resolves(events.listen("e2e-big", function (e) { got = e.payload; }));
    await t.resolves(events.emit("e2e-big", { text: text }), "a 3.5 MB event from the page");
    for (var i = 0; i < 100 && got === null; i++) await t.sleep(50);
    t.ok(got !== null, "the event came back");
    t.ok(got.text === text, "the event's text came back unchanged (length " + (got.text || "").length + ")");
    await unlisten();

    // An unknown name is echoed in its answer: a 3.6 MB UTF-8 answer, pulled in pieces.
    var name = "é😀".repeat(600000);
    var refused = await t.rejects(t.invoke(name));
    t.ok(refused === "Command " + name + " not found", "the large answer came back whole");

    // Two large answers pulled at the same time: each gets its own pieces, in order.
    var names = ["a😀".repeat(500000), "bé".repeat(700000)];
    var both = await Promise.all(names.map(function (n) {
      return t.invoke(n).then(function () { return null; }, function (error) { return error; });
    }));
    t.ok(both[0] === "Command " + names[0] + " not found" &&
         both[1] === "Command " + names[1] + " not found",
         "two large answers pulled together came back whole");
  }
});
