"""Just enough of Xlib (through ctypes) to find the application's windows and close one the way a
window manager's close button does: a WM_DELETE_WINDOW client message."""
import ctypes
import ctypes.util

_xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", Window), ("class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormaps", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_xlib.XOpenDisplay.restype = ctypes.c_void_p
_xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_xlib.XDefaultRootWindow.restype = Window
_xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_xlib.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                             ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_xlib.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
_xlib.XInternAtom.restype = Atom
_xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_xlib.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
_xlib.XFlush.argtypes = [ctypes.c_void_p]
_xlib.XFree.argtypes = [ctypes.c_void_p]
_xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
_xlib.XUnmapWindow.argtypes = [ctypes.c_void_p, Window]
_xlib.XMapWindow.argtypes = [ctypes.c_void_p, Window]
_xlib.XCreateSimpleWindow.restype = Window
_xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                      ctypes.c_ulong]
_xlib.XChangeProperty.argtypes = [ctypes.c_void_p, Window, Atom, Atom, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_void_p, ctypes.c_int]

# Windows come and go while a test looks at them: a request about a window that has just gone
# fails with BadWindow, which must not end the test (Xlib's own handler exits the process).
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_xlib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
_xlib.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))

XA_ATOM = 4
XA_WINDOW = 33
PROP_MODE_REPLACE = 0
_xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
_xlib.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
    ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_xlib.XTranslateCoordinates.argtypes = [
    ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(Window)]
_xlib.XStringToKeysym.restype = ctypes.c_ulong
_xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
_xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
_xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

_xtest = None


def _xtest_library():
    """The XTest extension's library, loaded on first use: input as if from the user."""
    global _xtest
    if _xtest is None:
        _xtest = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        _xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_int, ctypes.c_ulong]
        _xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        _xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                             ctypes.c_ulong]
    return _xtest


class Display:
    def __init__(self):
        self.handle = _xlib.XOpenDisplay(None)
        if not self.handle:
            raise RuntimeError("cannot open the X display")

    def close(self):
        _xlib.XCloseDisplay(self.handle)

    def _read_property(self, window, name, length, kind=0, read=None):
        """The property `name` of `window`, up to `length` 32-bit units of it, of type `kind` (0:
        any): its type (0 when it has none) and, with `read`, read(data, item count) of its data,
        or None when there is no data."""
        found, fmt, count, after = Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if _xlib.XGetWindowProperty(self.handle, window, self._atom(name), 0, length, 0, kind,
                                    ctypes.byref(found), ctypes.byref(fmt), ctypes.byref(count),
                                    ctypes.byref(after), ctypes.byref(data)) != 0:
            return 0, None
        value = None
        if data.value:
            if read is not None:
                value = read(data.value, count.value)
            _xlib.XFree(data)
        return found.value, value

    def _title(self, window):
        # _NET_WM_NAME (UTF-8) first, then WM_NAME.
        _, text = self._read_property(
            window, "_NET_WM_NAME", 1024, self._atom("UTF8_STRING"),
            lambda data, count: ctypes.string_at(data, count).decode("utf-8", "replace"))
        if text is not None:
            return text
        name = ctypes.c_char_p()
        if _xlib.XFetchName(self.handle, window, ctypes.byref(name)) and name.value is not None:
            return name.value.decode("latin-1")
        return None

    def icon_sizes(self, window):
        """(width, height) of each picture in a window's _NET_WM_ICON."""
        def sizes_in(data, count):
            # Format 32 comes as C longs: width, height, then width * height pixels, repeated.
            values = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))
            sizes, at = [], 0
            while at + 2 <= count:
                width, height = values[at], values[at + 1]
                sizes.append((width, height))
                at += 2 + width * height
            return sizes

        _, sizes = self._read_property(window, "_NET_WM_ICON", 1 << 24, read=sizes_in)
        return sizes or []

    def _children(self, parent):
        """(window id, its attributes) of each child of `parent`, in stacking order."""
        root_out, parent_out = Window(), Window()
        children = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        _xlib.XQueryTree(self.handle, parent, ctypes.byref(root_out), ctypes.byref(parent_out),
                         ctypes.byref(children), ctypes.byref(count))
        found = []
        for i in range(count.value):
            attributes = XWindowAttributes()
            _xlib.XGetWindowAttributes(self.handle, children[i], ctypes.byref(attributes))
            found.append((children[i], attributes))
        if children:
            _xlib.XFree(children)
        return found

    def _top_levels(self):
        return self._children(_xlib.XDefaultRootWindow(self.handle))

    def _has_property(self, window, name):
        kind, _ = self._read_property(window, name, 0)
        return kind != 0

    def embedded(self):
        """(x, y, width, height) on the screen of every shown window that another window embeds
        (XEmbed), such as the icons in a notification area of that kind; left to right."""
        root = _xlib.XDefaultRootWindow(self.handle)
        found, pending = [], [root]
        while pending:
            for window, attributes in self._children(pending.pop()):
                if attributes.map_state != 2:
                    continue
                if self._has_property(window, "_XEMBED_INFO"):
                    found.append(self._place(window, attributes))
                else:
                    pending.append(window)
        return sorted(found)

    def _place(self, window, attributes):
        x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
        _xlib.XTranslateCoordinates(self.handle, window, _xlib.XDefaultRootWindow(self.handle), 0,
                                    0, ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        return (x.value, y.value, attributes.width, attributes.height)

    def place(self, window):
        """(x, y, width, height) of `window` on the screen."""
        attributes = XWindowAttributes()
        _xlib.XGetWindowAttributes(self.handle, window, ctypes.byref(attributes))
        return self._place(window, attributes)

    def click(self, x, y, button):
        """Moves the pointer to (x, y) and presses and releases `button` (1 left, 3 right)."""
        xtest = _xtest_library()
        xtest.XTestFakeMotionEvent(self.handle, -1, x, y, 0)
        xtest.XTestFakeButtonEvent(self.handle, button, 1, 0)
        xtest.XTestFakeButtonEvent(self.handle, button, 0, 0)
        _xlib.XFlush(self.handle)

    def press(self, key):
        """Presses and releases the key named `key` ("Down", "Return", "Escape")."""
        xtest = _xtest_library()
        code = _xlib.XKeysymToKeycode(self.handle, _xlib.XStringToKeysym(key.encode()))
        xtest.XTestFakeKeyEvent(self.handle, code, 1, 0)
        xtest.XTestFakeKeyEvent(self.handle, code, 0, 0)
        _xlib.XFlush(self.handle)

    def windows(self):
        """(window id, title, width, height) of every mapped top-level window that has a title."""
        found = []
        for window, attributes in self._top_levels():
            title = self._title(window)
            if title is not None and attributes.map_state == 2:  # IsViewable
                found.append((window, title, attributes.width, attributes.height))
        return found

    def popups(self):
        """The ids of the mapped windows that bypass the window manager: menus and the like."""
        return [window for window, attributes in self._top_levels()
                if attributes.override_redirect and attributes.map_state == 2]

    def close_window(self, window):
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = _xlib.XInternAtom(self.handle, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = _xlib.XInternAtom(self.handle, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        _xlib.XSendEvent(self.handle, window, 0, 0, ctypes.byref(event))
        _xlib.XFlush(self.handle)

    def hide_window(self, window):
        """Takes the window off the screen from outside, as a window manager does when it moves
        it away; the application is not asked."""
        _xlib.XUnmapWindow(self.handle, window)
        _xlib.XFlush(self.handle)

    def _set_atoms(self, window, prop, kind, values):
        data = (ctypes.c_ulong * max(len(values), 1))(*values)
        _xlib.XChangeProperty(self.handle, window, self._atom(prop), kind, 32, PROP_MODE_REPLACE,
                              data, len(values))

    def _atom(self, name):
        return _xlib.XInternAtom(self.handle, name.encode(), 0)

    def minimise_window(self, window):
        """Minimises the window as a desktop's window manager does: the state
        _NET_WM_STATE_HIDDEN, then off the screen."""
        self._set_atoms(window, "_NET_WM_STATE", XA_ATOM, [self._atom("_NET_WM_STATE_HIDDEN")])
        _xlib.XUnmapWindow(self.handle, window)
        _xlib.XFlush(self.handle)

    def restore_window(self, window):
        self._set_atoms(window, "_NET_WM_STATE", XA_ATOM, [])
        _xlib.XMapWindow(self.handle, window)
        _xlib.XFlush(self.handle)


class WindowManagerClaim:
    """Announces on the root window a window manager that supports _NET_WM_STATE_HIDDEN, as a
    desktop's does. The toolkit then learns that a window is minimised from its _NET_WM_STATE,
    instead of taking every unmapping from outside for a minimisation, so a test can tell a
    minimised window from one that was only taken off the screen. Lasts while the object lives;
    it must exist before the application starts."""

    def __init__(self):
        self.display = Display()
        handle = self.display.handle
        root = _xlib.XDefaultRootWindow(handle)
        self.check = _xlib.XCreateSimpleWindow(handle, root, -1, -1, 1, 1, 0, 0, 0)
        for window in (root, self.check):
            self.display._set_atoms(window, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, [self.check])
        supported = ["_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_STATE",
                     "_NET_WM_STATE_HIDDEN"]
        self.display._set_atoms(root, "_NET_SUPPORTED", XA_ATOM,
                                [self.display._atom(name) for name in supported])
        _xlib.XFlush(handle)

    def close(self):
        self.display.close()
