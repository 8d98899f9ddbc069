"""End-to-end test harness: a private X server or Wayland compositor, the
program under test as a real process whose output is drained continuously, and
real input sent to its window from outside.

Nothing here is global: each XvfbDisplay is its own server on a free display
number and each compositor session (weston, sway, mutter) a compositor in a
runtime folder of its own, so several test modules can run at once.
"""

import fcntl
import json
import os
import re
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

try:
    from Xlib import X, Xatom, display as xdisplay, error as xerror, ext as xext, protocol
except ImportError:  # an interpreter of its own (pyenv, venv) without Debian's python3-xlib
    sys.path.append("/usr/lib/python3/dist-packages")
    from Xlib import X, Xatom, display as xdisplay, error as xerror, ext as xext, protocol

# python3-xlib cannot register XWayland's RandR events (a TypeError at connect); nothing here uses RandR.
xext.__extensions__ = [e for e in xext.__extensions__ if e[0] != "RANDR"]

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "scripts"))
from xvfb import XvfbDisplay, stop_process  # noqa: E402,F401  (the one Xvfb launcher)

# How long any single wait may take before the test gives up. Only there so a
# broken program cannot hang the run; nothing asserts on how fast things are.
TIMEOUT = float(os.environ.get("E2E_TIMEOUT", "20"))

SCREEN_W, SCREEN_H = 1280, 1024


def bin_dir():
    return os.environ.get("BIN_DIR") or os.path.join(REPO, "build", "bin")


def binary(name):
    """Path of an executable the build made; fails loudly when it is missing."""
    path = os.path.abspath(os.path.join(bin_dir(), name))
    if not os.access(path, os.X_OK):
        raise FileNotFoundError(f"{path} not found or not executable (build first, or set BIN_DIR)")
    return path


# --------------------------------------------------------------------------- processes


class _Stream:
    """Lines of one output pipe, filled by a thread that reads it to its end."""

    def __init__(self, fd, keep_raw, paused):
        self.fd = fd
        self.keep_raw = keep_raw
        self.raw = bytearray()
        self.lines = []
        self.partial = bytearray()
        self.closed = False
        self.cond = threading.Condition()
        self.go = threading.Event()
        if not paused:
            self.go.set()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        self.go.wait()
        try:
            while True:
                chunk = os.read(self.fd, 1 << 20)
                if not chunk:
                    break
                self._feed(chunk)
        finally:
            with self.cond:
                if self.partial:  # a last line without its newline
                    self.lines.append(self.partial.decode(errors="replace"))
                    self.partial = bytearray()
                self.closed = True
                self.cond.notify_all()
            os.close(self.fd)

    def _feed(self, chunk):
        if self.keep_raw:
            self.raw += chunk
        new = []
        start = 0
        while True:
            end = chunk.find(b"\n", start)
            if end < 0:
                self.partial += chunk[start:]
                break
            self.partial += chunk[start:end]
            new.append(self.partial.decode(errors="replace"))
            self.partial = bytearray()
            start = end + 1
        if new:
            with self.cond:
                self.lines.extend(new)
                self.cond.notify_all()

    def unread_bytes(self):
        """Bytes waiting in the pipe that nobody has read yet."""
        buf = bytearray(4)
        fcntl.ioctl(self.fd, termios.FIONREAD, buf)
        return int.from_bytes(buf, sys.byteorder)

    def capacity(self):
        return fcntl.fcntl(self.fd, 1032)  # F_GETPIPE_SZ


def _matcher(pattern):
    if callable(pattern):
        return pattern
    regex = re.compile(pattern)
    return lambda line: regex.search(line) is not None


class LineTimeout(AssertionError):
    pass


class ProcessTimeout(AssertionError):
    pass


class Process:
    """The program under test, with stdout and stderr drained into line lists.

    display: value for DISPLAY (None leaves DISPLAY out of the environment); the
        Wayland variables of the session running the tests are left out too.
    env: extra variables; a value of None removes that variable.
    ignore_signals: signals set to SIG_IGN in the child before exec, as a shell
        does for a background job.
    read_stdout: False leaves stdout unread (the pipe fills and the program
        blocks in write) until resume_stdout().
    noise: regex of stdout lines that failure messages also list the rest without.
    """

    def __init__(self, args, display=None, env=None, cwd=None, ignore_signals=(),
                 read_stdout=True, keep_raw=False, noise=None):
        self.noise = re.compile(noise) if noise else None
        full_env = dict(os.environ)
        full_env.pop("DISPLAY", None)
        for name in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"):
            full_env.pop(name, None)
        if display is not None:
            full_env["DISPLAY"] = display
        for key, value in (env or {}).items():
            if value is None:
                full_env.pop(key, None)
            else:
                full_env[key] = value
        ignored = tuple(ignore_signals)

        def preexec():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # a crash leaves no core file
            for sig in ignored:
                signal.signal(sig, signal.SIG_IGN)

        self.args = list(args)
        self.popen = subprocess.Popen(
            self.args, env=full_env, cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=preexec)
        self.pid = self.popen.pid
        self.started = time.monotonic()
        # The reader threads own the descriptors from here on.
        out_fd = os.dup(self.popen.stdout.fileno())
        err_fd = os.dup(self.popen.stderr.fileno())
        self.popen.stdout.close()
        self.popen.stderr.close()
        self.stdout = _Stream(out_fd, keep_raw, paused=not read_stdout)
        self.stderr = _Stream(err_fd, False, paused=False)

    # -- output

    def _stream(self, name):
        return self.stdout if name == "stdout" else self.stderr

    def lines(self, stream="stdout"):
        s = self._stream(stream)
        with s.cond:
            return list(s.lines)

    def line_count(self, stream="stdout"):
        s = self._stream(stream)
        with s.cond:
            return len(s.lines)

    def wait_for_line(self, pattern, timeout=TIMEOUT, start=0, stream="stdout"):
        """Index and text of the first line at or after `start` that matches
        (a regex searched in the line, or a predicate). Raises LineTimeout."""
        match = _matcher(pattern)
        s = self._stream(stream)
        deadline = time.monotonic() + timeout
        i = start
        with s.cond:
            while True:
                while i < len(s.lines):
                    if match(s.lines[i]):
                        return i, s.lines[i]
                    i += 1
                remaining = deadline - time.monotonic()
                if s.closed or remaining <= 0:
                    break
                s.cond.wait(min(remaining, 0.5))
        why = "output ended" if s.closed else f"{timeout:.0f} s passed"
        raise LineTimeout(f"no {stream} line matching {pattern!r} after line {start}: {why}\n"
                          + self.describe())

    def resume_stdout(self):
        self.stdout.go.set()

    def blocked_writing_stdout(self):
        """True when the unread stdout pipe is (all but a page) full and the
        process's main thread sleeps in a pipe write."""
        if self.stdout.unread_bytes() < self.stdout.capacity() - os.sysconf("SC_PAGE_SIZE"):
            return False
        try:
            with open(f"/proc/{self.pid}/wchan") as wchan:
                return "pipe_write" in wchan.read()
        except OSError:
            return False

    def describe(self, tail=15):
        """The command, its state and its last lines, for a failure message."""
        def short(line):
            return line if len(line) <= 120 else f"{line[:60]}...<{len(line)} chars>"

        def listing(lines):
            return "\n".join("    " + short(l) for l in lines[-tail:])

        out = self.lines()
        text = (f"  {' '.join(self.args)} (pid {self.pid}, returncode {self.popen.poll()})\n"
                f"  last stdout lines:\n{listing(out)}\n")
        if self.noise:
            text += f"  last stdout lines but {self.noise.pattern!r}:\n"
            text += listing([l for l in out if not self.noise.search(l)]) + "\n"
        return text + f"  last stderr lines:\n{listing(self.lines('stderr'))}"

    # -- lifetime

    def send_signal(self, sig):
        self.popen.send_signal(sig)

    def pending_signals(self):
        """Signals sent to the process and not yet delivered (from /proc)."""
        pending = 0
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith(("SigPnd:", "ShdPnd:")):
                    pending |= int(line.split()[1], 16)
        return {sig for sig in range(1, 65) if pending >> (sig - 1) & 1}

    def wait(self, timeout=TIMEOUT):
        """Return code (negative: killed by that signal), once both pipes are
        read to their end. Raises ProcessTimeout."""
        try:
            code = self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ProcessTimeout(f"still running after {timeout:.0f} s\n" + self.describe()) from None
        self.resume_stdout()
        for s in (self.stdout, self.stderr):
            s.thread.join(timeout)
        return code

    def running(self):
        return self.popen.poll() is None

    def kill(self):
        if self.running():
            self.popen.kill()
        self.popen.wait()
        self.resume_stdout()
        for s in (self.stdout, self.stderr):
            s.thread.join(5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        return False


# --------------------------------------------------------------------------- X client side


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


def distinct_colours(rows):
    """The set of (r, g, b) that appear in screenshot rows."""
    colours = set()
    for row in rows:
        if row == row[:3] * (len(row) // 3):
            colours.add(tuple(row[:3]))
        else:
            colours.update(zip(row[0::3], row[1::3], row[2::3]))
    return colours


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


# --------------------------------------------------------------------------- Wayland


def _accepts_connection(path):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(path)
            return True
        except OSError:
            return False


def ensure_x11_socket_folder():
    """weston's XWayland binds /tmp/.X11-unix/XN without making the folder; a fresh root may lack it."""
    folder = "/tmp/.X11-unix"
    if not os.path.isdir(folder):
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o1777)


def find_block(rows, width, height, colour):
    """Top-left (x, y) of the first width x height block of one colour in screenshot rows."""
    run = bytes(colour) * width
    for y in range(len(rows) - height + 1):
        start = 0
        while True:
            offset = rows[y].find(run, start)
            if offset < 0:
                break
            if offset % 3 == 0:
                x = offset // 3
                if all(rows[y + dy][3 * x:3 * (x + width)] == run for dy in range(1, height)):
                    return x, y
            start = offset + 1
    return None


class CompositorSession:
    """`with Kind(scale=...) as session:` a private Wayland compositor of one kind, in a private 0700
    XDG_RUNTIME_DIR (session.runtime_dir) holding its socket (session.socket); session.wayland_env()
    is the environment of a native Wayland client. The kinds (weston, sway, mutter) drive it each
    their own way, behind the same methods:

    move_pointer(x, y)   the pointer to (x, y) of the output, in units of pointer_unit() pixels
    button(name, down)   a pointer button ("left", "right") pressed or released
    park_pointer()       the pointer where no window is
    key(name)            a key press as a person's ("Escape", "alt+F4", ...) to the focused window
    focus(pid)           the keyboard to the window of process pid
    close_window(pid)    the close request to that window, as the desktop's user gives it
    hide(way, pid)       that window out of sight, one of the kind's HIDDEN ways
    screenshot()         RGB rows of the whole output, in pixels
    stop()               the compositor ended now, as a user's logging out would

    What a kind cannot do is in CANNOT (what -> why), the output scales besides 1 it has in SCALES,
    the session options a way of hiding needs in HIDDEN.
    """

    name = "compositor"
    TOOLS = ()
    OUTPUT_W, OUTPUT_H = 1280, 800  # the output's pixels
    SCALES = (2, 1.5)
    HIDDEN = {}
    CANNOT = {}

    def __init__(self, scale=1):
        self.scale = scale
        self.runtime_dir = None
        self.socket = "wayland-test"
        self._proc = None

    @classmethod
    def missing(cls):
        """Why no session of this kind can start here, or None."""
        for tool in cls.TOOLS:
            if not shutil.which(tool):
                return f"{tool} is not installed (scripts/install-deps.sh installs it on Debian 13)"
        return None

    def socket_path(self):
        return os.path.join(self.runtime_dir, self.socket)

    def wayland_env(self):
        return {"XDG_RUNTIME_DIR": self.runtime_dir, "WAYLAND_DISPLAY": self.socket}

    def log(self):
        try:
            with open(os.path.join(self.runtime_dir, f"{self.name}.log"), errors="replace") as log:
                return log.read()
        except OSError:
            return ""

    def _env(self):
        """The compositor's own environment: none of the session's display variables."""
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        return env

    def _launch(self, args, env):
        with open(os.path.join(self.runtime_dir, f"{self.name}.log"), "w") as log:
            self._proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                          start_new_session=True)

    def __enter__(self):
        self.runtime_dir = tempfile.mkdtemp(prefix="xdg-runtime-")  # mkdtemp makes it 0700
        try:
            self._start()
            deadline = time.monotonic() + TIMEOUT
            while not (self._ready() and _accepts_connection(self.socket_path())):
                if self._proc.poll() is not None:
                    raise RuntimeError(f"{self.name} ended with {self._proc.returncode}:\n{self.log()}")
                if time.monotonic() > deadline:
                    raise RuntimeError(f"{self.name} not ready after {TIMEOUT:.0f} s:\n{self.log()}")
                time.sleep(0.05)
            self._connect_input()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        raise NotImplementedError

    def _ready(self):
        """Whatever the kind waits for beyond its socket's accepting (which it may name here)."""
        return True

    def _connect_input(self):
        """The kind's way to send input, once the compositor is ready."""

    def _disconnect_input(self):
        pass

    def stop(self):
        self.__exit__(None, None, None)

    def __exit__(self, *exc):
        self._disconnect_input()
        if self._proc and self._proc.poll() is None:
            os.killpg(self._proc.pid, signal.SIGTERM)
            try:
                self._proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self._proc.pid, signal.SIGKILL)
                self._proc.wait()
        if self.runtime_dir:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
            self.runtime_dir = None
        return False

    # -- driving; each kind has its own way

    def pointer_unit(self):
        """Output pixels per unit of move_pointer: 1 where it moves in pixels, the scale where in points."""
        return 1

    def layout_size(self):
        """The output in move_pointer's units."""
        return round(self.OUTPUT_W / self.pointer_unit()), round(self.OUTPUT_H / self.pointer_unit())

    def move_pointer(self, x, y):
        raise NotImplementedError

    def park_pointer(self):
        width, height = self.layout_size()
        self.move_pointer(width - 1, height - 1)

    def key(self, name):
        raise NotImplementedError

    BUTTONS = {"left": 0x110, "right": 0x111}  # evdev's codes; the kit's 0 and 2

    def button(self, name, down):
        """Presses (down=True) or releases a pointer button: "left" or "right"."""
        raise NotImplementedError

    def focus(self, pid):
        pass

    def close_window(self, pid):
        raise NotImplementedError(self.CANNOT.get("close request"))

    def hide(self, way, pid):
        raise NotImplementedError(way)

    def screenshot(self):
        raise NotImplementedError(self.CANNOT.get("picture"))

    def find_surface(self, width, height, colour, timeout=TIMEOUT):
        """Top-left (x, y) in output pixels of the first width x height block of `colour`, or None."""
        deadline = time.monotonic() + timeout
        while True:
            found = find_block(self.screenshot(), width, height, colour)
            if found or time.monotonic() > deadline:
                return found
            time.sleep(0.05)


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
    CANNOT = {"close request while hidden": "a sleeping output is under weston's black curtain, which takes "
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


class SwaySession(CompositorSession):
    """A private sway on its headless backend, which has a seat but no input devices: a virtual
    pointer of the wlr protocol (VirtualPointer) moves the pointer, swaymsg (session.swaymsg) moves
    and hides windows and sends the close request, wtype types keys into the focused window, grim
    takes pictures of the output. Every window floats, at the size it asks for."""

    name = "sway"
    TOOLS = ("sway", "swaymsg", "grim", "wtype")
    OUTPUT_W, OUTPUT_H = 1920, 1200
    HIDDEN = {"in the scratchpad": {}, "on another workspace": {}}
    HIDE_COMMANDS = {"in the scratchpad": "move scratchpad",
                     "on another workspace": "move container to workspace number 2"}

    def __init__(self, scale=1):
        super().__init__(scale)
        self.ipc = None
        self._keyboard = None
        self.pointer = None

    def _env(self):
        return dict(super()._env(), WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")

    def _client_env(self):
        return dict(self._env(), WAYLAND_DISPLAY=self.socket)

    def _start(self):
        self.socket = None  # sway names it
        config = os.path.join(self.runtime_dir, "sway.conf")
        with open(config, "w") as conf:
            conf.write(f"output HEADLESS-1 resolution {self.OUTPUT_W}x{self.OUTPUT_H} position 0 0 scale {self.scale}\n"
                       "output * bg #102030 solid_color\n"
                       "default_border none\n"
                       "for_window [title=\".*\"] floating enable\n"
                       "focus_follows_mouse no\n")
        self._launch(["sway", "--config", config], self._env())

    def _ready(self):
        names = os.listdir(self.runtime_dir)
        sockets = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
        ipc = [n for n in names if n.startswith("sway-ipc.")]
        if not (sockets and ipc):
            return False
        self.socket, self.ipc = sockets[0], os.path.join(self.runtime_dir, ipc[0])
        return True

    def _connect_input(self):
        # A keyboard on the seat for the session's length (a virtual one that waits and would type
        # F24), so that clients have one before wtype types into them.
        self._keyboard = subprocess.Popen(["wtype", "-s", "3600000", "-k", "F24"], env=self._client_env(),
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
        self.pointer = VirtualPointer(self.socket_path(), *self.layout_size())

    def _disconnect_input(self):
        if self.pointer:
            self.pointer.close()
            self.pointer = None
        stop_process(self._keyboard)
        self._keyboard = None

    def pointer_unit(self):
        return self.scale  # the virtual pointer moves in the layout's points

    def move_pointer(self, x, y):
        self.pointer.move_to(x, y)

    def button(self, name, down):
        self.pointer.button(self.BUTTONS[name], down)

    def window_rect(self, pid):
        """(x, y, width, height) in points of the window of process pid, as sway has it."""
        def find(node):
            if node.get("pid") == pid:
                rect = node["rect"]
                return rect["x"], rect["y"], rect["width"], rect["height"]
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = find(child)
                if found:
                    return found
            return None
        return find(json.loads(self.swaymsg("-t", "get_tree")))

    def swaymsg(self, *command):
        env = dict(self._env(), SWAYSOCK=self.ipc)
        return subprocess.run(["swaymsg", *command], env=env, check=True, capture_output=True, text=True,
                              timeout=TIMEOUT).stdout

    def key(self, name):
        *modifiers, key = name.split("+")
        arguments = [a for m in modifiers for a in ("-M", m)] + ["-k", key] + [a for m in modifiers for a in ("-m", m)]
        subprocess.run(["wtype", *arguments], env=self._client_env(), check=True, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TIMEOUT)

    def focus(self, pid):
        self.swaymsg(f"[pid={pid}]", "focus")

    def close_window(self, pid):
        self.swaymsg(f"[pid={pid}]", "kill")

    def hide(self, way, pid):
        self.swaymsg(f"[pid={pid}]", self.HIDE_COMMANDS[way])

    def screenshot(self):
        ppm = subprocess.run(["grim", "-t", "ppm", "-"], env=self._client_env(), check=True, capture_output=True,
                             timeout=TIMEOUT).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        width, height = int(header.group(1)), int(header.group(2))
        data = ppm[header.end():]
        return [data[3 * width * r:3 * width * (r + 1)] for r in range(height)]


class MutterSession(CompositorSession):
    """A private headless mutter (GNOME's compositor) with a virtual monitor, under a D-Bus session
    bus of its own (dbus-run-session), with a PipeWire daemon and its session manager (wireplumber)
    on that bus, its settings in a key file of the runtime folder: two fixed workspaces, Super+F12
    moving a window to the second, and fractional scales (GNOME's "scale-monitor-framebuffer"),
    which its DisplayConfig D-Bus API sets. Input goes through its RemoteDesktop D-Bus API
    (python3-dbus): keys by keysym, through mutter's own shortcuts too (Alt+F4 is its close request,
    Super+H minimises), and the pointer by relative motion from the output's top-left corner, in the
    layout's points. Pictures come from a ScreenCast session of the same remote desktop, recording
    the monitor (without the pointer) into a PipeWire stream, one frame of which GStreamer's
    pipewiresrc takes for each screenshot. The sessions live as long as the D-Bus connection that
    made them."""

    name = "mutter"
    TOOLS = ("mutter", "dbus-run-session", "pipewire", "wireplumber", "gst-launch-1.0")
    OUTPUT_W, OUTPUT_H = 1920, 1200  # a size for which mutter offers scales 1.5 and 2
    HIDDEN = {"minimised": {}, "on another workspace": {}}
    HIDE_KEYS = {"minimised": "super+h", "on another workspace": "super+F12"}
    CANNOT = {"close request while hidden": "mutter sends the close request only to the focused window (its "
                                            "Alt+F4 shortcut and window menu), which a hidden one is not, and "
                                            "none of its D-Bus interfaces names a window to close"}
    KEYSYMS = {"Escape": 0xFF1B, "alt": 0xFFE9, "F4": 0xFFC1, "super": 0xFFEB, "h": 0x68, "F12": 0xFFC9,
               "shift": 0xFFE1}
    SETTINGS = ("[org/gnome/mutter]\ndynamic-workspaces=false\nexperimental-features=['scale-monitor-framebuffer']\n"
                "[org/gnome/desktop/wm/preferences]\nnum-workspaces=2\n"
                "[org/gnome/desktop/wm/keybindings]\nmove-to-workspace-2=['<Super>F12']\n")

    def __init__(self, scale=1):
        super().__init__(scale)
        self._bus = None
        self._remote = None
        self._remote_path = None
        self._stream_node = None
        self._at = (0, 0)

    @classmethod
    def missing(cls):
        reason = super().missing()
        if not reason:
            try:
                import dbus  # noqa: F401
                from dbus.mainloop.glib import DBusGMainLoop  # noqa: F401
                from gi.repository import GLib  # noqa: F401
            except ImportError:
                reason = ("python3-dbus or python3-gi is not installed (scripts/install-deps.sh installs them "
                          "on Debian 13)")
        return reason

    def _start(self):
        config = os.path.join(self.runtime_dir, "config", "glib-2.0", "settings")
        os.makedirs(config)
        with open(os.path.join(config, "keyfile"), "w") as keyfile:
            keyfile.write(self.SETTINGS)
        env = dict(self._env(), XDG_CONFIG_HOME=os.path.join(self.runtime_dir, "config"), GSETTINGS_BACKEND="keyfile")
        bus_file = os.path.join(self.runtime_dir, "bus")
        self._launch(["dbus-run-session", "--", "sh", "-c",
                      f'echo "$DBUS_SESSION_BUS_ADDRESS" > {bus_file}; pipewire & '
                      # wireplumber ends at once where the daemon's socket is not there yet
                      'while [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ]; do sleep 0.05; done; wireplumber & exec "$@"',
                      "sh", "mutter", "--wayland", "--headless", "--no-x11",
                      f"--virtual-monitor={self.OUTPUT_W}x{self.OUTPUT_H}", f"--wayland-display={self.socket}"], env)

    def _ready(self):
        import dbus
        from dbus.mainloop.glib import DBusGMainLoop
        if self._remote_path:
            return True
        if not os.path.exists(os.path.join(self.runtime_dir, "pipewire-0")):
            return False  # mutter's stream needs the daemon when the session starts
        try:
            with open(os.path.join(self.runtime_dir, "bus")) as bus:
                address = bus.read().strip()
        except OSError:
            return False
        if not address:
            return False
        try:
            # A main loop for the stream's signal, which names its PipeWire node.
            self._bus = self._bus or dbus.bus.BusConnection(address, mainloop=DBusGMainLoop())
            desktop = self._bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
            self._remote_path = desktop.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
        except dbus.DBusException:  # not on the bus yet
            return False
        return True

    def _start_sessions(self):
        """Starts the remote desktop session with a screen cast of the monitor in it; once started,
        mutter names the stream's PipeWire node in a signal."""
        import dbus
        from gi.repository import GLib
        remote = self._bus.get_object("org.gnome.Mutter.RemoteDesktop", self._remote_path)
        self._remote = dbus.Interface(remote, "org.gnome.Mutter.RemoteDesktop.Session")
        session_id = remote.Get("org.gnome.Mutter.RemoteDesktop.Session", "SessionId",
                                dbus_interface="org.freedesktop.DBus.Properties")
        cast = self._bus.get_object("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast")
        cast_path = cast.CreateSession({"remote-desktop-session-id": session_id},
                                       dbus_interface="org.gnome.Mutter.ScreenCast")
        cast_session = dbus.Interface(self._bus.get_object("org.gnome.Mutter.ScreenCast", cast_path),
                                      "org.gnome.Mutter.ScreenCast.Session")
        stream = cast_session.RecordMonitor(self._connector(), {"cursor-mode": dbus.UInt32(0)})  # no pointer
        nodes = []
        self._bus.add_signal_receiver(lambda node: nodes.append(int(node)), signal_name="PipeWireStreamAdded",
                                      dbus_interface="org.gnome.Mutter.ScreenCast.Stream", path=stream)
        self._remote.Start()
        context = GLib.MainContext.default()
        deadline = time.monotonic() + TIMEOUT
        while not nodes:
            if not context.iteration(False):
                time.sleep(0.01)
            if time.monotonic() > deadline:
                raise RuntimeError(f"mutter's screen cast named no PipeWire node:\n{self.log()}")
        self._stream_node = nodes[0]

    def _display_config(self):
        import dbus
        return dbus.Interface(self._bus.get_object("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig"),
                              "org.gnome.Mutter.DisplayConfig")

    def _connector(self):
        _, monitors, _, _ = self._display_config().GetCurrentState()
        (connector, *_), _, _ = monitors[0]
        return connector

    def _set_scale(self):
        import dbus
        config = self._display_config()
        serial, monitors, _, _ = config.GetCurrentState()
        (connector, *_), modes, _ = monitors[0]
        config.ApplyMonitorsConfig(serial, dbus.UInt32(1),  # for the session, not saved
                                   [(0, 0, dbus.Double(self.scale), dbus.UInt32(0), True, [(connector, modes[0][0], {})])],
                                   {})

    def screenshot(self):
        """RGB rows of the monitor, in pixels: one frame of the screen cast's stream."""
        frame = subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", f"path={self._stream_node}", "num-buffers=1",
                                "!", "videoconvert", "!", "video/x-raw,format=RGB", "!", "fdsink", "fd=1"],
                               env=self._env(), check=True, capture_output=True, timeout=TIMEOUT).stdout
        stride = 3 * self.OUTPUT_W
        if len(frame) != stride * self.OUTPUT_H:
            raise AssertionError(f"a frame of {len(frame)} bytes from the screen cast, not "
                                 f"{self.OUTPUT_W} x {self.OUTPUT_H} pixels")
        return [frame[stride * r:stride * (r + 1)] for r in range(self.OUTPUT_H)]

    def pointer_unit(self):
        return self.scale

    def _connect_input(self):
        if self.scale != 1:
            self._set_scale()
        self._start_sessions()
        self._remote.NotifyPointerMotionRelative(-10.0 * self.OUTPUT_W, -10.0 * self.OUTPUT_H)  # to (0, 0)
        self._at = (0, 0)
        self.key("shift")  # the virtual keyboard's first key can come before its device is on the seat

    def _disconnect_input(self):
        if self._bus:
            self._bus.close()
            self._bus = self._remote = self._remote_path = None

    def move_pointer(self, x, y):
        self._remote.NotifyPointerMotionRelative(float(x - self._at[0]), float(y - self._at[1]))
        self._at = (x, y)

    def key(self, name):
        import dbus
        keysyms = [dbus.UInt32(self.KEYSYMS[k]) for k in name.split("+")]
        for keysym in keysyms:
            self._remote.NotifyKeyboardKeysym(keysym, True)
        for keysym in reversed(keysyms):
            self._remote.NotifyKeyboardKeysym(keysym, False)

    def button(self, name, down):
        self._remote.NotifyPointerButton(self.BUTTONS[name], down)

    def focus(self, pid):
        # mutter gives new windows of a client without a user's input no keyboard focus: a click
        # does. It places them at the output's centre.
        width, height = self.layout_size()
        self.move_pointer(width // 2, height // 2)
        self.button("left", True)
        self.button("left", False)

    def close_window(self, pid):
        self.focus(pid)
        self.key("alt+F4")

    def hide(self, way, pid):
        self.focus(pid)
        self.key(self.HIDE_KEYS[way])


COMPOSITORS = (WestonSession, SwaySession, MutterSession)


class VirtualPointer:
    """A pointer on a wlroots compositor's seat, which a headless one has none of: the wlr
    virtual-pointer protocol, spoken over the compositor's socket directly (the few messages it
    takes need no client library). Moves are absolute, in the layout's logical points."""

    def __init__(self, socket_path, layout_width, layout_height):
        self.extent = (layout_width, layout_height)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect(socket_path)
        self.buffer = b""
        self.next_id = 2
        self.globals = {}
        registry = self._new_id()
        self._send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
        self._roundtrip(on_event=lambda obj, opcode, body: self._global(obj, registry, opcode, body))
        for name in ("wl_seat", "zwlr_virtual_pointer_manager_v1"):
            if name not in self.globals:
                raise RuntimeError(f"the compositor offers no {name}")
        seat = self._bind(registry, "wl_seat", 1)
        manager = self._bind(registry, "zwlr_virtual_pointer_manager_v1", 1)
        self.pointer = self._new_id()
        self._send(manager, 0, struct.pack("<II", seat, self.pointer))  # create_virtual_pointer
        self._roundtrip()

    def move_to(self, x, y):
        # A quarter point past (x, y): the compositor's arithmetic in floating point lands within
        # the same whole point, where exactly (x, y) could come out a hair below it.
        fine = 4
        self._send(self.pointer, 1, struct.pack("<IIIII", self._time(), fine * x + 1, fine * y + 1,
                                                fine * self.extent[0], fine * self.extent[1]))  # motion_absolute
        self._send(self.pointer, 4, b"")  # frame
        self._roundtrip()

    def button(self, code, down):
        """Presses or releases the button of that evdev code."""
        self._send(self.pointer, 2, struct.pack("<III", self._time(), code, 1 if down else 0))  # button
        self._send(self.pointer, 4, b"")  # frame
        self._roundtrip()

    def close(self):
        self.sock.close()

    @staticmethod
    def _time():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def _new_id(self):
        self.next_id += 1
        return self.next_id - 1

    @staticmethod
    def _string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def _send(self, obj, opcode, body):
        self.sock.sendall(struct.pack("<II", obj, (8 + len(body)) << 16 | opcode) + body)

    def _bind(self, registry, interface, version):
        new = self._new_id()
        body = struct.pack("<I", self.globals[interface]) + self._string(interface) + struct.pack("<II", version, new)
        self._send(registry, 0, body)  # wl_registry.bind
        return new

    def _global(self, obj, registry, opcode, body):
        if obj == registry and opcode == 0:  # wl_registry.global
            name, length = struct.unpack_from("<II", body)
            self.globals.setdefault(body[8:8 + length - 1].decode(), name)

    def _roundtrip(self, on_event=None):
        callback = self._new_id()
        self._send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while True:
            while len(self.buffer) < 8 or len(self.buffer) < (struct.unpack_from("<I", self.buffer, 4)[0] >> 16):
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise RuntimeError("the compositor closed the virtual pointer's connection")
                self.buffer += chunk
            obj, word = struct.unpack_from("<II", self.buffer)
            size, opcode = word >> 16, word & 0xFFFF
            body, self.buffer = self.buffer[8:size], self.buffer[size:]
            if obj == 1 and opcode == 0:  # wl_display.error
                raise RuntimeError(f"Wayland protocol error {struct.unpack_from('<II', body)}")
            if obj == callback:
                return
            if on_event:
                on_event(obj, opcode, body)
