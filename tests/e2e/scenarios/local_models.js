// Local models found in HOME/.kestrawind/models (sparse files laid out by local_models.py).
e2e.scenario({
  name: "local_models",
  run: async function (t) {
    var models = await t.resolves(t.invoke("check_local_models"));
    t.record("models", models);
    t.equal(models, await t.native("expected"), "the models in listing order");
    t.ok(models.indexOf("gemma4-e4b") < 0, "nothing from a sub-folder or a file at the threshold");
  }
});
