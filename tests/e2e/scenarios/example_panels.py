def prepare(workspace):
    root = workspace.home / "panel-project"
    (root / "docs").mkdir(parents=True)
    (root / "hello.txt").write_text("hello from disk\n")
    (root / "docs" / "guide.md").write_text("# Guide\n")
    return {"root": str(root)}


def check(result, context):
    saved = context.workspace.home / "panel-project" / "hello.txt"
    assert saved.read_bytes() == b"hello from disk\nedited in the panel\n", saved.read_bytes()
