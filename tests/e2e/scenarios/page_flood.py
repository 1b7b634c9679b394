MEASURED = {}


def prepare(workspace):
    folder = workspace.root / "flood"
    folder.mkdir(exist_ok=True)
    line = "Kestrawind flood test, a line of text with é and ü.\n"
    text = line * (20_000_000 // len(line.encode()))
    (folder / "big.txt").write_text(text, encoding="utf-8")
    return {"root": str(folder), "file": "big.txt"}


def rss(context, name):
    """The application's resident memory now, in bytes, kept as `name`."""
    with open(f"/proc/{context.app.process.pid}/status") as status:
        value = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmRSS:"))
    MEASURED[name] = value
    return value


def check(result, context):
    assert context.app.process.poll() is None, "the application ended"
    idle, held, after = MEASURED["idle"], MEASURED["held"], MEASURED["after"]
    megabytes = {name: round(value / 1e6) for name, value in MEASURED.items()}
    print(f"page_flood: resident memory in MB {megabytes}")
    assert after <= idle + 100_000_000, f"resident memory (MB) did not come back: {megabytes}"
