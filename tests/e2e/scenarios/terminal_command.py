import os


def prepare(workspace):
    folder = workspace.home / "terminal-cwd"
    folder.mkdir()
    # Bytes that are not UTF-8, for the interpreter that cannot write them itself (cmd types them).
    (folder / "invalid-out.bin").write_bytes(b"a\xffb")
    (folder / "invalid-err.bin").write_bytes(b"\xc0")
    dir = workspace.page_path(os.path.realpath(folder))
    return {"dir": dir, "shown": workspace.app_path(dir)}
