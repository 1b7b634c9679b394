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
    return {"root": workspace.page_path(root)}


def places(context, args):
    """The working directory as select_project_dir names it (the system's own separators) and as
    the tree names it to pages, with a folder "home" in it."""
    cwd = os.path.realpath(context.app.cwd)
    os.makedirs(os.path.join(cwd, "home"), exist_ok=True)
    page = context.workspace.page_path(cwd)
    # Wine leaves a dangling link out of a listing.
    listed = context.workspace.listing(context.workspace.home / "project-tree")
    return {"selected": context.workspace.app_path(page), "cwd": page, "gone": "gone" in listed}
