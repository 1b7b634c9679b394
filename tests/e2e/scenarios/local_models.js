// Local models found in HOME/.kestrawind/models (sparse files laid out by local_models.py).
e2e.scenario({
  name: "local_models",
  // Linux only: not yet on Windows: the expected order is this machine's listing of the folder, not the Windows build's.
  systems: ["linux"],
  run: async function (t) {
    var models = await t.resolves(t.invoke("check_local_models"));
    t.record("models", models);
    t.equal(models, t.params.local_models.expected, "the models in listing order");
    t.ok(models.indexOf("gemma4-e4b") < 0, "nothing from a sub-folder or a file at the threshold");
  }
});
