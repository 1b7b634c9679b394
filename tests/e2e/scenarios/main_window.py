import x11


def check(result, context):
    windows = [(title, width, height) for _, title, width, height in context.windows()]
    assert ("Kestrawind: Halvane Tessary", 1400, 900) in windows, f"top-level windows: {windows}"
    # The window's icon reaches the X server small: a 128 px one put every later frame of the
    # window on the server's slow path, and the main loop waited for it.
    main = next(window for window, title, _, _ in context.windows()
                if title == "Kestrawind: Halvane Tessary")
    display = x11.Display()
    try:
        sizes = display.icon_sizes(main)
    finally:
        display.close()
    assert sizes and all(w <= 64 and h <= 64 for w, h in sizes), f"window icon sizes: {sizes}"
