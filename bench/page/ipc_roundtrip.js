// Round trips from a page of the real application: get_current_suite through the whole bridge
// (key, access rules, command table, task pool, answer) next to a bare echo that the raw message
// handler answers at once. Blocks alternate so both see the same conditions.
e2e.scenario({
  name: "bench_ipc_roundtrip",
  timeout: 120000,
  run: async function (t) {
    var calls = roundTrips.calls(t), bare = calls.bare, command = calls.command;
    var time = roundTrips.time, percentile = roundTrips.percentile;
    var warm = [];
    await time(bare, 200, warm);
    await time(command, 200, warm);
    var echoes = [], commands = [];
    for (var block = 0; block < 20; block++) {
      await time(bare, 100, echoes);
      await time(command, 100, commands);
    }
    t.record("isolated", window.crossOriginIsolated);
    t.record("count", commands.length);
    t.record("command_p50_ms", percentile(commands, 0.5));
    t.record("command_p99_ms", percentile(commands, 0.99));
    t.record("echo_p50_ms", percentile(echoes, 0.5));
    t.record("echo_p99_ms", percentile(echoes, 0.99));
  }
});

// A 10 MiB document saved in the vault, its bytes as a Uint8Array (carried beside the JSON text)
// and as a plain array of numbers (inside it); main-loop stalls are read from the native monitor.
e2e.scenario({
  name: "bench_large_request",
  timeout: 180000,
  run: async function (t) {
    var invoke = window.__KESTRAWIND__.core.invoke;
    var bytes = new Uint8Array(10 * 1024 * 1024);
    for (var i = 0; i < bytes.length; i++) bytes[i] = (i * 31) & 255;
    var plain = Array.from(bytes);
    var rounds = [];
    for (var round = 0; round < 3; round++) {
      for (var form of ["Uint8Array", "array"]) {
        var start = performance.now();
        var record = await t.resolves(invoke("save_vault_document", {
          filename: "bench-" + round + ".bin", bytes: form === "array" ? plain : bytes,
          source: "bench", category: "bench", auditHash: "none"
        }), "save_vault_document");
        var total = performance.now() - start;
        t.ok(record && record.id, "a document record");
        rounds.push({ form: form, total_ms: total });
      }
    }
    t.record("rounds", rounds);
  }
});

// A 20 MB text file read back: a 20 MB answer, pulled by the page in pieces.
e2e.scenario({
  name: "bench_large_answer",
  timeout: 180000,
  run: async function (t) {
    var invoke = window.__KESTRAWIND__.core.invoke;
    var rounds = [];
    for (var round = 0; round < 3; round++) {
      var start = performance.now();
      var text = await t.resolves(invoke("read_project_file", {
        rootDir: t.params.big_file_root, filePath: t.params.big_file
      }), "read_project_file");
      rounds.push({ total_ms: performance.now() - start });
      t.equal(text.length, t.params.big_file_chars, "answer length");
    }
    t.record("rounds", rounds);
  }
});
