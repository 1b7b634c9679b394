import os


def prepare(workspace):
    """A small project under HOME: the sort example, names the walk skips and keeps, extensions,
    a link to a folder and a dangling link."""
    root = workspace.home / "project-tree"
    for folder in ("Build", "Zeta", "alpha/sub", "my.folder", ".git/objects", "node_modules/pkg"):
        (root / folder).mkdir(parents=True, exist_ok=True)
    files = {
        "Zeta/inner.txt": "inner",
        "alpha/sub/deep.txt": "deep",
        "B.txt": "B!",
        "a": "",
        "a.txt": "a text",
        "Report.PDF": "%PDF-",
        "build": "a file named build",
        ".git/HEAD": "ref",
        "node_modules/pkg/index.js": "x",
    }
    for name, text in files.items():
        (root / name).write_text(text)
    os.symlink("Zeta", root / "link-to-Zeta")
    os.symlink("missing-target", root / "gone")
    return {"root": str(root), "cwd": os.path.realpath(workspace.root)}
