import json
from pathlib import Path


def stored_bytes(context, args):
    return list(Path(args["path"]).read_bytes())


def check(result, context):
    data = result["data"]
    for path in (data["upload"], data["saved"]):
        assert not Path(path).exists(), f"{path} was not removed"
    registry = context.workspace.home / ".kestrawind" / "workspaces" / "halvane" / "documents_registry.json"
    records = json.loads(registry.read_text(encoding="utf-8"))
    assert not [r for r in records if r["filepath"] in (data["upload"], data["saved"])], records
