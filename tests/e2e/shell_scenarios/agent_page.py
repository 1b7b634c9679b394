def check(result, context):
    windows = [(title, width, height) for _, title, width, height in context.windows()]
    assert ("Kestrawind Command Center: Desk", 1050, 800) in windows, f"windows: {windows}"
