import json


def app_path(context, args):
    """The application's own form of a path it handed to the page."""
    return context.workspace.app_path(args["path"])


def stored_bytes(context, args):
    return list(context.workspace.local_path(args["path"]).read_bytes())


def check(result, context):
    data = result["data"]
    for path in (data["upload"], data["saved"]):
        assert not context.workspace.local_path(path).exists(), f"{path} was not removed"
    registry = context.workspace.home / ".kestrawind" / "workspaces" / "halvane" / "documents_registry.json"
    records = json.loads(registry.read_text(encoding="utf-8"))
    assert not [r for r in records if r["filepath"] in (data["upload"], data["saved"])], records
