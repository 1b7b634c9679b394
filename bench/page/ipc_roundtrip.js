// Round trips from a page of the real application: get_current_suite through the whole bridge
// (key, access rules, command table, task pool, answer) next to a bare echo that the raw message
// handler answers at once. Blocks alternate so both see the same conditions.
e2e.scenario({
  name: "bench_ipc_roundtrip",
  timeout: 120000,
  run: async function (t) {
    var echo = window.webkit.messageHandlers.kestrawind_echo;
    t.ok(echo, "the echo handler (KESTRAWIND_BRIDGE_ECHO=1)");
    var invoke = window.__KESTRAWIND__.core.invoke;
    var message = { cmd: "get_current_suite", key: "0123456789abcdef0123456789abcdef", json: "{}" };
    function bare() { return echo.postMessage(message); }
    function command() { return invoke("get_current_suite"); }
    async function time(call, count, into) {
      for (var i = 0; i < count; i++) {
        var start = performance.now();
        await call();
        into.push(performance.now() - start);
      }
    }
    var warm = [];
    await time(bare, 200, warm);
    await time(command, 200, warm);
    var echoes = [], commands = [];
    for (var block = 0; block < 20; block++) {
      await time(bare, 100, echoes);
      await time(command, 100, commands);
    }
    function percentile(values, p) {
      var sorted = values.slice().sort(function (a, b) { return a - b; });
      return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
    }
    t.record("isolated", window.crossOriginIsolated);
    t.record("count", commands.length);
    t.record("command_p50_ms", percentile(commands, 0.5));
    t.record("command_p99_ms", percentile(commands, 0.99));
    t.record("echo_p50_ms", percentile(echoes, 0.5));
    t.record("echo_p99_ms", percentile(echoes, 0.99));
  }
});

// A 10 MiB byte array as an argument, while small echo calls measure how long the main loop is
// kept from answering (the worst echo round trip bounds the longest stall).
e2e.scenario({
  name: "bench_large_request",
  timeout: 120000,
  run: async function (t) {
    var echo = window.webkit.messageHandlers.kestrawind_echo;
    var invoke = window.__KESTRAWIND__.core.invoke;
    var bytes = new Uint8Array(10 * 1024 * 1024);
    for (var i = 0; i < bytes.length; i++) bytes[i] = i & 255;
    var message = { cmd: "x", key: "x", json: "{}" };
    var rounds = [];
    for (var round = 0; round < 3; round++) {
      var done = false, worst = 0;
      var probe = (async function () {
        while (!done) {
          var start = performance.now();
          await echo.postMessage(message);
          worst = Math.max(worst, performance.now() - start);
          await t.sleep(2);
        }
      })();
      var start = performance.now();
      var answer = await invoke("get_current_suite", { bytes: bytes });
      var total = performance.now() - start;
      done = true;
      await probe;
      t.equal(answer, "halvane", "answer");
      rounds.push({ total_ms: total, worst_echo_ms: worst });
    }
    t.record("rounds", rounds);
  }
});

