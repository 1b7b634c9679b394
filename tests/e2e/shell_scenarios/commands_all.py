import os


def working_dir(context, args):
    """The program's working directory as select_project_dir names it."""
    page = context.workspace.page_path(os.path.realpath(context.app.cwd))
    return context.workspace.app_path(page)
