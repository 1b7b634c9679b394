// Panel: filled in with its commands.
