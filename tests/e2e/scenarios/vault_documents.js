// The document vault from the page: a save answers the record that the next listing ends with,
// a delete removes record and file, and a document saved into the inbox is later announced by
// the inbox watcher.
var UPLOAD = "e2e upload ü.bin";

function uploadBytes() {
  var bytes = new Uint8Array(1000);
  for (var i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 255;
  return bytes;
}

e2e.scenario({
  name: "vault_documents",
  timeout: 20000,
  // The watcher's announcement takes a pass and a settle pause: let that overlap the others.
  begin: async function (t) {
    var announce;
    var announced = new Promise(function (resolve) { announce = resolve; });
    var unlisten = await t.api.event.listen("workspace-inbox-file", function (event) {
      if (event.payload && event.payload.filename === UPLOAD) announce(event.payload);
    });
    var record = await t.invoke("save_vault_document", {
      filename: UPLOAD, bytes: uploadBytes(), source: "e2e upload", category: "scan", auditHash: "h1"
    });
    return { record: record, announced: announced, unlisten: unlisten };
  },
  run: async function (t) {
    var begun = await t.resolves(t.begun, "listening and saving the upload");
    var folders = await t.resolves(t.invoke("get_workspace_folders", { suite: "halvane" }));
    var upload = begun.record;
    t.equal(upload.filepath, folders.inbox_dir + "/" + UPLOAD, "an upload goes to the inbox");
    t.equal(upload.id, upload.created_at + "-" + UPLOAD, "id");
    t.ok(/^\d+$/.test(upload.created_at), "created_at holds the Unix second: " + upload.created_at);
    t.equal([upload.file_type, upload.size_bytes, upload.source, upload.category, upload.audit_hash],
            ["bin", 1000, "e2e upload", "scan", "h1"], "the upload's other fields");
    t.equal(await t.native("stored_bytes", { path: upload.filepath }), Array.from(uploadBytes()),
            "the stored bytes");

    var name = "e2e report.MD";
    var saved = await t.resolves(t.invoke("save_vault_document", {
      filename: name, bytes: new TextEncoder().encode("# Report\n"), source: "Generated",
      category: "report", auditHash: ""
    }));
    t.equal(Object.keys(saved), ["id", "filename", "filepath", "file_type", "size_bytes", "source",
                                 "category", "audit_hash", "created_at"], "fields in order");
    t.equal(saved.filepath, folders.output_dir + "/" + name, "GENERATED goes to the output folder");
    t.equal([saved.file_type, saved.size_bytes], ["MD", 9], "type and size");
    var listed = await t.resolves(t.invoke("list_vault_documents"));
    t.equal(listed[listed.length - 1], saved, "the save's answer ends the next listing");
    t.ok(listed.some(function (r) { return r.id === upload.id; }), "the upload is listed");

    t.equal(await t.resolves(t.invoke("delete_vault_document", { docId: saved.id })), true, "delete");
    listed = await t.resolves(t.invoke("list_vault_documents"));
    t.ok(!listed.some(function (r) { return r.id === saved.id; }), "the record is gone");
    await t.rejects(t.invoke("read_document_content", { filepath: saved.filepath }), "File does not exist");
    t.equal(await t.resolves(t.invoke("delete_vault_document", { docId: saved.id })), false,
            "a second delete finds nothing");

    var event = await t.resolves(begun.announced, "the watcher's announcement of the upload");
    t.equal([event.suite, event.file_path, event.size_bytes], ["halvane", upload.filepath, 1000],
            "the announcement");
    await begun.unlisten();
    t.equal(await t.resolves(t.invoke("delete_vault_document", { docId: upload.id })), true,
            "the upload deleted");
    t.record("upload", upload.filepath);
    t.record("saved", saved.filepath);
  }
});
