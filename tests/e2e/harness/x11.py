"""X servers: the private Xvfb, an X client that reads a display's windows and drives them with
real input (XTEST, through xdotool), and an X window manager on a display."""

import os
import subprocess
import sys
import time
import unittest

try:
    from Xlib import X, Xatom, display as xdisplay, error as xerror, ext as xext, protocol
except ImportError:  # an interpreter of its own (pyenv, venv) without Debian's python3-xlib
    sys.path.append("/usr/lib/python3/dist-packages")
    from Xlib import X, Xatom, display as xdisplay, error as xerror, ext as xext, protocol

# python3-xlib cannot register XWayland's RandR events (a TypeError at connect); nothing here uses RandR.
xext.__extensions__ = [e for e in xext.__extensions__ if e[0] != "RANDR"]

from .process import REPO, TIMEOUT

sys.path.insert(0, os.path.join(REPO, "scripts"))
from xvfb import XvfbDisplay, stop_process  # noqa: E402,F401  (the one Xvfb launcher)

SCREEN_W, SCREEN_H = 1280, 1024


class XClient:
    """Looks at and drives the windows of one display: python3-xlib for
    reading state, xdotool for input (XTEST events, as a person's would be)."""

    def __init__(self, display_name):
        self.name = display_name
        self.dpy = xdisplay.Display(display_name)
        self.root = self.dpy.screen().root
        self.env = dict(os.environ, DISPLAY=display_name)
        self.NET_WM_PID = self.dpy.intern_atom("_NET_WM_PID")
        self.WM_PROTOCOLS = self.dpy.intern_atom("WM_PROTOCOLS")
        self.WM_DELETE_WINDOW = self.dpy.intern_atom("WM_DELETE_WINDOW")

    def close(self):
        self.dpy.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=TIMEOUT)

    # -- windows

    def windows_of(self, pid):
        """Ids of the top-level windows whose _NET_WM_PID is pid, also where a reparenting
        window manager has put them inside frames of its own."""
        found = []
        candidates = list(self.root.query_tree().children)
        for frame in list(candidates):
            try:
                candidates += frame.query_tree().children
            except xerror.BadWindow:  # gone meanwhile
                continue
        for child in candidates:
            try:
                prop = child.get_full_property(self.NET_WM_PID, Xatom.CARDINAL)
            except xerror.BadWindow:
                continue
            if prop is not None and len(prop.value) and prop.value[0] == pid:
                found.append(child.id)
        return found

    def find_window(self, pid, visible=False, timeout=TIMEOUT):
        """The window of process pid (only once viewable if visible=True)."""
        deadline = time.monotonic() + timeout
        while True:
            for wid in self.windows_of(pid):
                if not visible or self.is_viewable(wid):
                    return wid
            if time.monotonic() > deadline:
                state = "viewable " if visible else ""
                raise AssertionError(f"no {state}window of pid {pid} within {timeout:.0f} s")
            time.sleep(0.02)

    def _window(self, wid):
        return self.dpy.create_resource_object("window", wid)

    def map_state(self, wid):
        """X.IsUnmapped, X.IsUnviewable or X.IsViewable."""
        return self._window(wid).get_attributes().map_state

    def is_viewable(self, wid):
        return self.map_state(wid) == X.IsViewable

    def geometry(self, wid):
        """(x, y, width, height) of the window's inside, x and y on the screen."""
        w = self._window(wid)
        g = w.get_geometry()
        origin = w.translate_coords(self.root, 0, 0)
        return (-origin.x, -origin.y, g.width, g.height)

    def wait_until_unviewable(self, wid, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.is_viewable(wid):
            if time.monotonic() > deadline:
                raise AssertionError(f"window {wid} still viewable after {timeout:.0f} s")
            time.sleep(0.02)

    def move_window(self, wid, x, y, timeout=TIMEOUT):
        self.xdotool("windowmove", wid, x, y)
        deadline = time.monotonic() + timeout
        while self.geometry(wid)[:2] != (x, y):
            if time.monotonic() > deadline:
                raise AssertionError(f"window {wid} did not move to {x},{y}")
            time.sleep(0.02)

    def close_window(self, wid):
        """Ask the window to close, as a window manager's close button does."""
        event = protocol.event.ClientMessage(
            window=self._window(wid), client_type=self.WM_PROTOCOLS,
            data=(32, [self.WM_DELETE_WINDOW, X.CurrentTime, 0, 0, 0]))
        self._window(wid).send_event(event, event_mask=X.NoEventMask)
        self.dpy.flush()

    # -- pointer and keys

    def pointer(self):
        p = self.root.query_pointer()
        return p.root_x, p.root_y

    def move_pointer(self, x, y, window=None):
        """Move the pointer to (x, y): screen coordinates, or relative to
        `window`'s inside. Waits until the server has it there."""
        if window is not None:
            wx, wy, _, _ = self.geometry(window)
            x, y = wx + x, wy + y
        self.xdotool("mousemove", x, y)
        deadline = time.monotonic() + TIMEOUT
        while self.pointer() != (x, y):
            if time.monotonic() > deadline:
                raise AssertionError(f"pointer did not reach {x},{y} (at {self.pointer()})")
            time.sleep(0.01)

    def park_pointer(self):
        """Put the pointer in the screen's bottom-right corner, out of any window."""
        self.move_pointer(SCREEN_W - 1, SCREEN_H - 1)

    def button_down(self, button=1):
        """xdotool's numbers: 1 left, 2 middle, 3 right."""
        self.xdotool("mousedown", button)

    def button_up(self, button=1):
        self.xdotool("mouseup", button)

    def key(self, name, window=None):
        """Press and release a key (xdotool name, e.g. Escape); with a window,
        give it the keyboard focus first."""
        if window is not None:
            self._window(window).set_input_focus(X.RevertToParent, X.CurrentTime)
            self.dpy.sync()
        self.xdotool("key", name)

    # -- pixels

    def screenshot(self, wid, x=0, y=0, width=None, height=None):
        """RGB rows (one bytes object of 3*width per row) of a region of the window."""
        w = self._window(wid)
        g = w.get_geometry()
        width = g.width - x if width is None else width
        height = g.height - y if height is None else height
        image = w.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        visual = self._visual(w.get_attributes().visual)
        bpp = next(f.bits_per_pixel for f in self.dpy.display.info.pixmap_formats
                   if f.depth == image.depth)
        if bpp != 32:
            raise NotImplementedError(f"{bpp} bits per pixel")
        lsb = self.dpy.display.info.image_byte_order == X.LSBFirst

        def byte_index(mask):
            shift = (mask & -mask).bit_length() - 1
            if mask >> shift != 0xFF or shift % 8:
                raise NotImplementedError(f"colour mask {mask:#x}")
            return shift // 8 if lsb else 3 - shift // 8

        data = bytes(image.data)
        stride = len(data) // height
        order = [byte_index(visual.red_mask), byte_index(visual.green_mask),
                 byte_index(visual.blue_mask)]
        rows = []
        for r in range(height):
            row = data[r * stride:r * stride + 4 * width]
            rgb = bytearray(3 * width)
            for c, i in enumerate(order):
                rgb[c::3] = row[i::4]
            rows.append(bytes(rgb))
        return rows

    def _visual(self, visual_id):
        for depth in self.dpy.screen().allowed_depths:
            for visual in depth.visuals:
                if visual.visual_id == visual_id:
                    return visual
        raise LookupError(f"visual {visual_id:#x}")


class DisplayTestCase(unittest.TestCase):
    """A test class with one private Xvfb (`display`) and an X client (`x`) for all its tests."""

    @classmethod
    def setUpClass(cls):
        xvfb = XvfbDisplay()
        cls.display = xvfb.__enter__()
        cls.addClassCleanup(xvfb.__exit__, None, None, None)
        cls.x = XClient(cls.display)
        cls.addClassCleanup(cls.x.close)


class WindowManager:
    """`with WindowManager(display, command):` an X window manager on `display`, ready once it
    has claimed the screen (the ICCCM manager selection WM_S0)."""

    def __init__(self, display_name, command):
        self.display_name = display_name
        self.command = command
        self._proc = None

    def __enter__(self):
        self._proc = subprocess.Popen(self.command, env=dict(os.environ, DISPLAY=self.display_name),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        dpy = xdisplay.Display(self.display_name)
        try:
            selection = dpy.intern_atom("WM_S0")
            deadline = time.monotonic() + TIMEOUT
            while dpy.get_selection_owner(selection) == X.NONE:
                if self._proc.poll() is not None or time.monotonic() > deadline:
                    self.__exit__(None, None, None)
                    raise RuntimeError(f"{self.command[0]} did not take over the screen")
                time.sleep(0.05)
        finally:
            dpy.close()
        return self

    def __exit__(self, *exc):
        stop_process(self._proc)
        return False
