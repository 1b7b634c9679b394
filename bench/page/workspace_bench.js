// The workspace's heavy calls from a page, end to end: read_document_content of a 20 MB text
// file and save_vault_document of 10 MiB. Each round is bracketed by marks in the application's
// standard error, so the main-loop stalls the native monitor reports can be told apart per round.
async function timedRounds(t, count, call) {
  var rounds = [];
  for (var round = 0; round < count; round++) {
    var from = await t.native("mark");
    var start = performance.now();
    var value = await t.resolves(call(round));
    var total = performance.now() - start;
    var to = await t.native("mark");
    rounds.push({ total_ms: total, stderr_from: from, stderr_to: to, value: value });
  }
  return rounds;
}

e2e.scenario({
  name: "bench_read_document",
  timeout: 120000,
  run: async function (t) {
    var path = t.params.big_file_root + "/" + t.params.big_file;
    var rounds = await timedRounds(t, 5, function () {
      return t.invoke("read_document_content", { filepath: path });
    });
    rounds.forEach(function (r) {
      t.equal(r.value.length, t.params.big_file_chars, "the whole text");
      delete r.value;
    });
    t.record("rounds", rounds);
  }
});

e2e.scenario({
  name: "bench_save_document",
  timeout: 120000,
  run: async function (t) {
    var bytes = new Uint8Array(10 * 1024 * 1024);
    for (var i = 0; i < bytes.length; i++) bytes[i] = (i * 31) & 255;
    var rounds = await timedRounds(t, 5, function (round) {
      return t.invoke("save_vault_document", {
        filename: "bench-document-" + round + ".bin", bytes: bytes, source: "bench",
        category: "bench", auditHash: "none"
      });
    });
    rounds.forEach(function (r) {
      t.equal(r.value.size_bytes, bytes.length, "the whole document");
      delete r.value;
    });
    t.record("rounds", rounds);
  }
});
