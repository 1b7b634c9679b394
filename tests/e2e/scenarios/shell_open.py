def check(result, context):
    expected = ["mailto:ab", "https://example.com/e2e-open", "https://example.com/e2e-link"]
    opened = context.opened_links(expected_count=len(expected))
    assert sorted(opened) == sorted(expected), f"the desktop's handler got {opened}"
