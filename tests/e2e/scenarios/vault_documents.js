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
    // A record's filepath keeps the system's own separators, unlike the folders' paths.
    t.equal(upload.filepath, await t.native("app_path", { path: folders.inbox_dir + "/" + UPLOAD }),
            "an upload goes to the inbox");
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
    t.equal(saved.filepath, await t.native("app_path", { path: folders.output_dir + "/" + name }),
            "GENERATED goes to the output folder");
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
    t.equal([event.suite, event.file_path, event.size_bytes],
            ["halvane", folders.inbox_dir + "/" + UPLOAD, 1000],
            "the announcement");
    await begun.unlisten();
    t.equal(await t.resolves(t.invoke("delete_vault_document", { docId: upload.id })), true,
            "the upload deleted");
    t.record("upload", upload.filepath);
    t.record("saved", saved.filepath);
  }
});

// Bytes sent as an ordinary array of numbers: the command sees exactly what the JSON text of the
// arguments would hold, however the page has built the array, and any array that is not all
// bytes is refused as the argument reader refuses it.
e2e.scenario({
  name: "vault_byte_lists",
  timeout: 60000,
  run: async function (t) {
    function save(bytes) {
      return t.invoke("save_vault_document", {
        filename: "e2e list.bin", bytes: bytes, source: "Generated", category: "c", auditHash: "h"
      });
    }
    async function stored(call, what) {
      var record = await t.resolves(call, what);
      var bytes = await t.native("stored_bytes", { path: record.filepath });
      await t.resolves(t.invoke("delete_vault_document", { docId: record.id }), "delete " + what);
      return bytes;
    }

    // An upload as a plain array crosses beside the JSON text, which keeps an empty array.
    var upload = Array.from(uploadBytes());
    var messages = [];
    function overhear(event) { messages.push(String(event.detail)); }
    document.addEventListener("kestrawind-request", overhear);
    var saving = save(upload);
    document.removeEventListener("kestrawind-request", overhear);
    t.equal(await stored(saving, "the upload"), upload, "the stored upload");
    t.ok(messages.length === 1 && messages[0].indexOf('"bytes":["bytes"]') > 0 &&
         messages[0].indexOf('"bytes":[],') > 0, "the array went beside the JSON text");

    // Arrays that read back as bytes, each element read once, as JSON.stringify reads it.
    var reads = 0;
    var withGetter = [1, 0, 3];
    Object.defineProperty(withGetter, 1, { get: function () { reads++; return 9; }, enumerable: true });
    var seen = {};
    var changing = new Proxy([0, 0, 0], {
      get: function (target, key, receiver) {
        if (typeof key === "string" && /^\d+$/.test(key)) return seen[key]++ ? 300 : (seen[key] = 1, 7);
        return Reflect.get(target, key, receiver);
      }
    });
    var holey = [1, , 3];
    var ownToJSON = [1, 2, 3];
    ownToJSON.toJSON = function () { return [9, 8]; };
    var accepted = [
      ["zero, minus zero and 255", function () { return save([0, -0, 255]); }, [0, 0, 255]],
      ["an empty array", function () { return save([]); }, []],
      ["an element behind a getter", function () { return save(withGetter); }, [1, 9, 3]],
      ["a proxy that changes on a second read", function () { return save(changing); }, [7, 7, 7]],
      ["a Number object", function () { return save([new Number(5)]); }, [5]],
      ["an own toJSON", function () { return save(ownToJSON); }, [9, 8]],
      ["a hole that Array.prototype fills", function () {
        Array.prototype[1] = 42;
        try { return save(holey); } finally { delete Array.prototype[1]; }
      }, [1, 42, 3]],
      ["arguments that Object.prototype.toJSON rewrites", function () {
        Object.prototype.toJSON = function () {
          if (!("filename" in this)) return this;
          return { filename: this.filename, bytes: [this.bytes.length], source: this.source,
                   category: this.category, auditHash: this.auditHash };
        };
        try { return save([1, 2, 3]); } finally { delete Object.prototype.toJSON; }
      }, [3]],
      ["a toJSON that appears while the arguments are read", function () {
        var args = { filename: "e2e list.bin", bytes: [1, 2, 3, 4] };
        Object.defineProperty(args, "source", { enumerable: true, get: function () {
          Object.prototype.toJSON = function () {
            return "filename" in this ? { filename: this.filename, bytes: [this.bytes.length],
                                          source: "Generated", category: "c", auditHash: "h" } : this;
          };
          return "Generated";
        } });
        args.category = "c";
        args.auditHash = "h";
        try { return t.invoke("save_vault_document", args); } finally { delete Object.prototype.toJSON; }
      }, [4]]
    ];
    for (var a = 0; a < accepted.length; a++) {
      t.equal(await stored(accepted[a][1](), accepted[a][0]), accepted[a][2], accepted[a][0]);
    }
    t.equal(reads, 1, "reads of the element behind a getter");

    // Anything else is refused exactly as its JSON text is.
    var prefix = "invalid args `bytes` for command `save_vault_document`: ";
    var sparse = [];
    sparse.length = Math.pow(2, 32) - 1;
    sparse[0] = 10n;
    // Which fault the engine's JSON.stringify meets first (the element or the length) is its own.
    var sparseError;
    try { JSON.stringify(sparse); } catch (error) { sparseError = error.message; }
    var holes = [];
    holes.length = 1 << 20;
    var refused = [
      ["256", [1, 256], prefix + "invalid value: integer `256`, expected u8"],
      ["-1", [-1], prefix + "invalid value: integer `-1`, expected u8"],
      ["2.5", [2.5], prefix + "invalid type: floating point `2.5`, expected u8"],
      ["a text", ["7"], prefix + 'invalid type: string "7", expected u8'],
      ["null", [null], prefix + "invalid type: null, expected u8"],
      ["a hole", [1, , 3], prefix + "invalid type: null, expected u8"],
      ["Infinity", [Infinity], prefix + "invalid type: null, expected u8"],
      ["an array", [[1]], prefix + "invalid type: sequence, expected u8"],
      ["a million holes", holes, prefix + "invalid type: null, expected u8"],
      ["2^32 - 1 elements", sparse, sparseError]
    ];
    for (var r = 0; r < refused.length; r++) {
      await t.rejects(save(refused[r][1]), refused[r][2], "bytes with " + refused[r][0]);
    }
    Array.prototype.toJSON = function () { return "x"; };
    try { var arrayToJSON = save([1, 2]); } finally { delete Array.prototype.toJSON; }
    await t.rejects(arrayToJSON, prefix + 'invalid type: string "x", expected a sequence',
                    "Array.prototype.toJSON");
    Object.defineProperty(Object.prototype, "bytes", { configurable: true, set: function () {} });
    try { var swallowed = save([1, 2]); } finally { delete Object.prototype.bytes; }
    await t.rejects(swallowed, prefix + "command save_vault_document missing required key bytes",
                    "a setter on Object.prototype");

    // An array where a text or a number belongs is still an array to the command.
    await t.rejects(t.invoke("read_document_content", { filepath: [1, 2, 3] }),
                    "invalid args `filepath` for command `read_document_content`: " +
                    "invalid type: sequence, expected a string");
    await t.rejects(t.invoke("list_project_tree", { rootDir: ".", maxDepth: [1] }),
                    "invalid args `maxDepth` for command `list_project_tree`: " +
                    "invalid type: sequence, expected u64");

    // A plugin takes the JSON text whole: its arrays stay in it.
    var payloads = [];
    var unlisten = await t.resolves(t.api.event.listen("e2e-byte-list", function (e) {
      payloads.push(e.payload);
    }));
    await t.resolves(t.api.event.emit("e2e-byte-list", [1, 2, 3]), "emit");
    for (var i = 0; i < 100 && payloads.length === 0; i++) await t.sleep(20);
    t.equal(payloads, [[1, 2, 3]], "the event's payload");
    await unlisten();
  }
});
