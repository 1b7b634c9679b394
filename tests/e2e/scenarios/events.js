// Events from a page reach every listening page; unlisten stops them.
e2e.scenario({
  name: "events",
  run: async function (t) {
    var events = window.__KESTRAWIND__.event;
    var got = [];
    var unlisten = await t.resolves(events.listen("e2e-ping", function (e) { got.push(e); }));
    await t.resolves(events.emit("e2e-ping", { n: 1, text: "a\"b" }));
    await t.resolves(events.emitTo("main", "e2e-ping", 2));
    await t.resolves(events.emitTo("nowhere", "e2e-ping", 3));
    for (var i = 0; i < 50 && got.length < 2; i++) await t.sleep(20);
    t.equal(got.map(function (e) { return [e.event, e.payload]; }),
            [["e2e-ping", { n: 1, text: "a\"b" }], ["e2e-ping", 2]], "events received");
    t.equal(typeof got[0].id, "number", "event id");
    await unlisten();
    await t.resolves(events.emit("e2e-ping", 4));
    await t.sleep(200);
    t.equal(got.length, 2, "no event after unlisten");
    await t.rejects(events.emit("bad name", 1),
                    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
});
