def mark(context, args):
    """Where the application's standard error stands now (a character offset)."""
    return len(context.stderr_text())
