import os
from pathlib import Path

NOTES = "\ufeffh\u00e9llo w\u00f6rld\r\nline 2\n"


def prepare(workspace):
    root = workspace.home / "project-files"
    (root / "folder").mkdir(parents=True)
    (root / "notes.txt").write_bytes(NOTES.encode("utf-8"))
    (root / "bad.bin").write_bytes(b"ok\xff\xfe")
    (root / "blocker").write_text("a file where a folder must go")
    (root / "emptied.txt").write_text("old content")
    return {"root": workspace.page_path(root), "notes": NOTES}


def places(context, args):
    """The working directory as the application names it to pages, and a way from it to the
    project (through drive Z: on Windows, where the project is on another drive)."""
    cwd = os.path.realpath(context.app.cwd)
    project = os.path.realpath(context.workspace.home / "project-files")
    return {"cwd": context.workspace.page_path(cwd),
            "missing": context.workspace.app_join(args["root"], "missing.txt"),
            "fromCwd": Path(os.path.relpath(project, cwd)).as_posix() + "/from-cwd.txt"}


def check(result, context):
    root = context.workspace.home / "project-files"
    expected = {
        root / "src" / "deep" / "app.ts": "export const answer = \"\u00e9\";\r\n".encode("utf-8"),
        root / "from-cwd.txt": b"written from the working directory\n",
        root / "emptied.txt": b"",
        root / "notes.txt": NOTES.encode("utf-8"),
    }
    for path, content in expected.items():
        assert path.is_file(), f"{path} was not written"
        assert path.read_bytes() == content, f"{path} holds {path.read_bytes()!r}"
    assert not (root / "blocker").is_dir(), "the file standing in the way was replaced"
    assert sorted(p.name for p in root.iterdir()) == sorted(
        ["folder", "notes.txt", "bad.bin", "blocker", "emptied.txt", "src", "from-cwd.txt"])
