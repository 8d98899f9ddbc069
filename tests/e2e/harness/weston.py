"""weston, nested in a private Xvfb (real input and pictures) or headless."""

import os
import re
import shutil
import subprocess
import time

from .pictures import find_block
from .process import TIMEOUT
from .session import CompositorSession, ensure_x11_socket_folder
from .x11 import XClient, XvfbDisplay


class WestonSession(CompositorSession):
    """A private weston.

    backend "headless": no screen and no input, as a compositor on a server would be.
    backend "x11": weston's output is a window on a private Xvfb (session.outer, with
        session.outer_x an XClient for it): xdotool input there reaches weston's clients as
        Wayland (or XWayland) input, and screenshots of that window show what weston shows.
    xwayland: also start weston's X server; session.xwayland_display is its DISPLAY.
    idle_time: seconds without input after which the output goes to sleep (0: never).
    """

    name = "weston"
    TOOLS = ("weston",)
    OUTPUT_W, OUTPUT_H = 1000, 800
    SHELL_COLOUR = (0x10, 0x20, 0x30)
    # No animations: while the desktop fades in at start, weston's shell takes no input.
    SHELL_SETTINGS = ["panel-position=none", "locking=false", "startup-animation=none",
                      "animation=none", "close-animation=none", "focus-animation=none"]
    # Whole scales only: weston 14 takes --scale as a whole number (1.5 is "unhandled") and offers
    # clients no fractional-scale protocol.
    SCALES = (2,)
    HIDDEN = {"on an output gone to sleep": {"idle_time": 1}}
    # weston sends the close request from no binding or tool of its own: close_window clicks the
    # close button of the frame libdecor draws for the client, above the probe's grey surface.
    CANNOT = {"scale while running": "weston takes its outputs' scale once, at start (--scale, or weston.ini), "
                                     "and has no way to change it while running",
              "close request while hidden": "a sleeping output is under weston's black curtain, which takes "
                                            "the pointer: the first input wakes the output and reaches no "
                                            "client, and the window gets the pointer again only once the "
                                            "curtain has faded out, shown"}
    PROBE_SURFACE = (720, 480, (200, 200, 200))
    TITLE_ROOM = 60  # pixels above the surface where the title bar must be on the output

    def __init__(self, backend="x11", xwayland=False, scale=1, idle_time=0):
        super().__init__(scale)
        self.backend = backend
        self.idle_time = idle_time
        self.xwayland = xwayland
        self.xwayland_display = None
        self.outer = None
        self.outer_x = None
        self._xvfb = None

    @staticmethod
    def version():
        """weston's version as a tuple of numbers."""
        text = subprocess.run(["weston", "--version"], capture_output=True, text=True,
                              timeout=TIMEOUT).stdout
        return tuple(int(n) for n in re.search(r"(\d+)\.(\d+)", text).groups())

    @staticmethod
    def missing_xwayland():
        reason = WestonSession.missing()
        if reason:
            return reason
        if not shutil.which("Xwayland"):
            return "Xwayland is not installed (scripts/install-deps.sh installs it)"
        return None

    def _start(self):
        config = os.path.join(self.runtime_dir, "weston.ini")
        with open(config, "w") as ini:
            r, g, b = self.SHELL_COLOUR
            ini.write(f"[core]\nidle-time={self.idle_time}\n[shell]\nbackground-color=0xff{r:02x}{g:02x}{b:02x}\n"
                      + "".join(f"{setting}\n" for setting in self.SHELL_SETTINGS))
        env = self._env()
        args = ["weston", f"--socket={self.socket}", f"--config={config}",
                f"--log={os.path.join(self.runtime_dir, 'weston.log')}"]
        if self.backend == "x11":
            self._xvfb = XvfbDisplay()
            self.outer = self._xvfb.__enter__()
            env["DISPLAY"] = self.outer
            # Sizes in points: the output window is OUTPUT_W x OUTPUT_H pixels at any scale.
            args += ["--backend=x11-backend.so", "--use-pixman",
                     f"--width={self.OUTPUT_W // self.scale}", f"--height={self.OUTPUT_H // self.scale}"]
        else:
            args += ["--backend=headless-backend.so", "--use-pixman",
                     f"--width={self.OUTPUT_W}", f"--height={self.OUTPUT_H}"]
        if self.scale != 1:
            args.append(f"--scale={self.scale}")
        if self.xwayland:
            ensure_x11_socket_folder()
            args.append("--xwayland")
        self._proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, start_new_session=True)

    def _ready(self):
        if self.xwayland:
            found = re.search(r"xserver listening on display (:\d+)", self.log())
            if not found:
                return False
            self.xwayland_display = found.group(1)
        return not self.outer or bool(self.output_window())

    def _connect_input(self):
        if self.outer:
            self.outer_x = XClient(self.outer)

    def _disconnect_input(self):
        if self.outer_x:
            self.outer_x.close()
            self.outer_x = None

    def __exit__(self, *exc):
        super().__exit__(*exc)
        if self._xvfb:
            self._xvfb.__exit__(None, None, None)
            self._xvfb = None
        return False

    def output_window(self):
        """Id of weston's output window on the outer Xvfb, or None."""
        with XClient(self.outer) as outer:
            for child in outer.root.query_tree().children:
                geometry = child.get_geometry()
                if (geometry.width, geometry.height) == (self.OUTPUT_W, self.OUTPUT_H):
                    return child.id
        return None

    def screenshot(self):
        """RGB rows of weston's whole output (backend "x11")."""
        return self.outer_x.screenshot(self.output_window())

    def move_pointer(self, x, y):
        """Moves the pointer to (x, y) on weston's output, in its pixels (backend "x11")."""
        self.outer_x.move_pointer(x, y)

    def key(self, name):
        self.outer_x.key(name)

    def button(self, name, down):
        xdotool_button = {"left": 1, "right": 3}[name]
        (self.outer_x.button_down if down else self.outer_x.button_up)(xdotool_button)

    def hide(self, way, pid):
        time.sleep(2 * self.idle_time)  # no input for twice the idle time: the output sleeps

    def close_window(self, pid):
        """Clicks the close button of the probe's frame."""
        self.move_pointer(*self.close_button())
        self.button("left", True)
        self.button("left", False)

    def close_button(self):
        """Place of the close button of the frame libdecor draws above the probe's surface (its
        gtk plugin's and its cairo plugin's alike), the window first dragged (Super and the left
        button, weston's own move) to where the title bar is on the output. The button is the
        rightmost mark in the bar of a colour far from the bar's; the pointer comes onto it by a
        motion over it, as the frame lights a button up on a motion and acts on a click only then."""
        width, height, colour = self.PROBE_SURFACE
        surface = self.find_surface(width, height, colour)
        if surface is None:
            raise AssertionError("no grey surface of the probe on weston's output")
        if surface[1] < self.TITLE_ROOM:
            x, y = surface[0] + width // 2, surface[1] + height // 2
            self.move_pointer(x, y)
            self.outer_x.xdotool("keydown", "super")
            self.button("left", True)
            for step in range(1, 11):
                self.move_pointer(x, y + step * (self.TITLE_ROOM - surface[1]) // 10)
            self.button("left", False)
            self.outer_x.xdotool("keyup", "super")
            self.park_pointer()  # weston draws the pointer into its output
            deadline = time.monotonic() + TIMEOUT
            while surface is None or surface[1] < self.TITLE_ROOM:
                if time.monotonic() > deadline:
                    raise AssertionError("weston did not move the probe's window")
                surface = find_block(self.screenshot(), width, height, colour)
        rows = self.screenshot()
        left, top = surface

        def pixel(x, y):
            return rows[y][3 * x:3 * x + 3]

        def difference(a, b):
            return sum(abs(p - q) for p, q in zip(a, b))

        # The bar: the rows above the surface that shade into one another at its right end (the
        # gtk plugin's bar is a gradient); the marks: in its middle half, clear of its rounded
        # corners and its edges' lines.
        edge = left + width - 4
        bar_top = top - 3  # above the line between bar and surface
        while bar_top > 0 and difference(pixel(edge, bar_top - 1), pixel(edge, bar_top)) < 24:
            bar_top -= 1
        bar = pixel(edge, (bar_top + top) // 2)
        quarter = (top - bar_top) // 4
        marks = {(x, y) for y in range(bar_top + quarter, top - quarter) for x in range(left, edge)
                 if difference(pixel(x, y), bar) > 192}
        if not marks:
            raise AssertionError("no buttons in the title bar above the probe's surface")
        columns = {x for x, _ in marks}
        right = max(columns)
        glyph_left = right
        while glyph_left - 1 in columns:
            glyph_left -= 1
        ys = [y for x, y in marks if glyph_left <= x <= right]
        button = ((glyph_left + right) // 2, (min(ys) + max(ys)) // 2)
        self.move_pointer(button[0] - 2, button[1])
        return button
