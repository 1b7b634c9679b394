def check(result, context):
    # Two from this scenario; the cross-origin frame's raw call may add one more.
    notices = [line for line in context.stderr_text().splitlines()
               if "dropped a call of `get_current_suite`" in line]
    assert len(notices) >= 2, f"expected a one-line notice per dropped call, got {notices}"
    assert all("\n" not in line and line.startswith("kestrawind: ") for line in notices)
