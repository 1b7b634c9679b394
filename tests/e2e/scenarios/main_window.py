def check(result, context):
    windows = [(title, width, height) for _, title, width, height in context.windows()]
    assert ("Kestrawind: Halvane Tessary", 1400, 900) in windows, f"top-level windows: {windows}"
