def check(result, context):
    windows = [(title, width, height) for _, title, width, height in context.windows()]
    assert ("Kestrawind Command Center: Writer", 1050, 800) in windows, f"windows: {windows}"
    pages = [url for origin, url, _ in context.loaded_pages()]
    assert "http://localhost:3000/desktop?skill=e2e-writer" in pages, f"pages loaded: {pages}"
