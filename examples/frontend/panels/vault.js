// Panel: the active suite's document vault. Uploads a file's bytes as a Uint8Array, lists the
// records and deletes them.
window.kestrawindPanel("Document vault", function (section, api, out, ui) {
  "use strict";
  var field = ui.field, input = ui.input, button = ui.button;

  var file = document.createElement("input");
  file.type = "file";
  field("File", file);
  // "GENERATED" (in any case) stores into the output folder, anything else into the inbox.
  var source = input("Source", "upload");
  var category = input("Category", "document");
  var auditHash = input("Audit hash");
  var records = document.createElement("ul");

  function refresh() {
    return api.core.invoke("list_vault_documents").then(function (list) {
      records.textContent = "";
      if (list.length === 0) {
        var empty = document.createElement("li");
        empty.className = "empty";
        empty.textContent = "No documents.";
        records.appendChild(empty);
      }
      list.forEach(function (record) {
        var item = document.createElement("li");
        item.textContent = record.filename + " (" + record.size_bytes + " bytes, " + record.file_type +
          ", " + record.source + ", " + new Date(Number(record.created_at) * 1000).toLocaleString() + ") ";
        item.title = record.filepath;
        var remove = document.createElement("button");
        remove.type = "button";
        remove.textContent = "Delete";
        remove.addEventListener("click", function () {
          api.core.invoke("delete_vault_document", { docId: record.id }).then(function (removed) {
            out.show(removed ? "Deleted " + record.id : "No record " + record.id);
            return refresh();
          }).catch(out.showError);
        });
        item.appendChild(remove);
        records.appendChild(item);
      });
    });
  }

  button("Upload", function () {
    var chosen = file.files && file.files[0];
    if (!chosen) {
      out.showError("Choose a file first.");
      return;
    }
    chosen.arrayBuffer().then(function (buffer) {
      return api.core.invoke("save_vault_document", {
        filename: chosen.name, bytes: new Uint8Array(buffer), source: source.value,
        category: category.value, auditHash: auditHash.value
      });
    }).then(function (record) {
      out.show(record);
      file.value = "";
      return refresh();
    }).catch(out.showError);
  });
  button("Refresh list", function () { refresh().catch(out.showError); });
  section.appendChild(records);
  refresh().catch(out.showError);
});
