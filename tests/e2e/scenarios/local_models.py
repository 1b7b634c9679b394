THRESHOLD = 52_428_800
# name: (size, model it must yield or None)
FILES = {
    "Gemma-E2B-it.gguf": (THRESHOLD + 1, "gemma4-e2b"),
    "other-2b-copy.bin": (THRESHOLD * 2, "gemma4-e2b"),
    "weights-12B.bin": (THRESHOLD + 1, "gemma4-e12b"),
    "model-26b.q4": (THRESHOLD + 1, "gemma4-e27b"),
    "mixed-4b-2b.bin": (THRESHOLD + 1, "gemma4-e2b"),
    "exactly-4b.bin": (THRESHOLD, None),
    "tiny-27b.txt": (10, None),
    "no-mark.bin": (THRESHOLD + 1, None),
}


def sparse(path, size):
    with open(path, "wb") as file:
        file.truncate(size)


def prepare(workspace):
    """Sparse model files in HOME/.kestrawind/models."""
    folder = workspace.home / ".kestrawind" / "models"
    (folder / "sub-4b").mkdir(parents=True)
    sparse(folder / "sub-4b" / "inner-4b.bin", THRESHOLD + 1)
    for name, (size, _) in FILES.items():
        sparse(folder / name, size)


def expected(context, args):
    """The answer in the order in which the application's system lists the folder."""
    models = []
    for name in context.workspace.listing(context.workspace.home / ".kestrawind" / "models"):
        model = FILES.get(name, (0, None))[1]
        if model and (not models or models[-1] != model):
            models.append(model)
    return models
