import json
import stat


def home(context, args):
    return context.workspace.page_home


def check(result, context):
    base = context.workspace.home / ".kestrawind"
    saved = base / "workspaces" / "halvane" / "output" / "e2e output ü.md"
    assert context.workspace.page_path(saved) == result["data"]["saved"], result["data"]["saved"]
    # Written as the UTF-8 of the text, line ends untouched.
    assert saved.read_bytes() == result["data"]["content"].encode("utf-8"), saved.read_bytes()
    assert not (base / "workspaces" / "halvane" / "escaped.txt").exists(), "a refused name was written"
    vault = base / ".vault.bin"
    if context.workspace.system == "linux":
        # Owner-only is a POSIX mode; wine's files carry none of the Windows build's choosing.
        assert stat.S_IMODE(vault.stat().st_mode) == 0o600, oct(vault.stat().st_mode)
    text = vault.read_text(encoding="utf-8")
    assert json.loads(text).get("e2e-token") == "s3cr\"et ü\n", text
    assert "\n" not in text and ": " not in text, f"not compact: {text!r}"
