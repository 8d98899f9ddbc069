"""The shared part of every Wayland compositor session: a private runtime folder and socket, the
start and the end, and the methods each kind drives its compositor by."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from .pictures import find_block
from .process import TIMEOUT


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
