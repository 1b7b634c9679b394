import os


def prepare(workspace):
    folder = workspace.home / "terminal-cwd"
    folder.mkdir()
    return {"dir": os.path.realpath(folder)}
