import os


def drop_inbox_file(context, args):
    """Moves a finished file into the suite's inbox in one step, as a download or copy tool
    would; answers the HOME the application runs with, as it names it to pages."""
    inbox = context.workspace.home / ".kestrawind" / "workspaces" / args["suite"] / "inbox"
    assert inbox.is_dir(), f"{inbox} does not exist"
    staged = context.workspace.root / "inbox-drop.tmp"
    staged.write_text(args["text"], encoding="utf-8")
    os.replace(staged, inbox / args["name"])
    return context.workspace.page_home
