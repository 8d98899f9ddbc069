"""End-to-end tests of the desktops the kit runs on: which window system it picks in each
environment; native Wayland under private compositors, one table of them (weston nested in a
private Xvfb for real input and pictures, a headless sway, a headless mutter, a virtual kwin),
every row running the same cases; and XWayland under weston's own reparenting X window manager and
under kwin, and X11 under openbox.

Native Wayland needs a GLFW with its Wayland platform (3.4 or later, as on Debian 13); each
compositor, XWayland and openbox need their packages (scripts/install-deps.sh). Cases whose needs
are missing, and cases a compositor cannot do, are skipped with the reason.

Run: BIN_DIR=build/bin python3 tests/e2e/test_desktops.py
"""

import glob
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import WestonSession  # noqa: E402
from test_game import FIXTURES, HORDE, pixels_unlike_the_gradient_sprite_at, resting_point  # noqa: E402

WIDTH, HEIGHT = 720, 480
BACKGROUND = (200, 200, 200)
KIT_LOG_LINE = r"^\[[ a-z]{7}\] \w+: "
PROBE_LINE = (r"^((setup|update|draw|resized|key|keyup|moved|dragged|pressed|released|entered"
              r"|exited|scrolled|status) |exit$)")
INIT_FAILED = "[ error ] ofAppGLFWWindow: couldn't init GLFW"
DISPLAY_LOST = "[ error ] ofAppGLFWWindow: the connection to the display is lost"

_platforms = None


def wait_for_frames(probe, count):
    """Waits until the probe has drawn count more frames: its loop goes on."""
    mark = probe.wait_for_line(r"^draw \d+$", start=probe.line_count())[0]
    for _ in range(count):
        mark = probe.wait_for_line(r"^draw \d+$", start=mark + 1)[0]


def wait_for_the_pointer(probe, mark):
    """Waits until the probe feels the pointer after line mark, and then for every line of that
    move: a pointer that enters the surface gives an "entered" line and may give a "moved" line
    after it, written a moment later, which must not be read as the next move's."""
    probe.wait_for_line(r"^(entered|moved) ", start=mark)
    wait_for_frames(probe, 2)


def end_with_sigterm(test, probe):
    probe.send_signal(signal.SIGTERM)
    test.assertEqual(probe.wait(), 0, probe.describe())
    test.assertEqual(probe.lines()[-1], "status 15", probe.describe())


def glfw_platforms():
    """The window systems the kit's GLFW supports, as kit-probe --platforms tells."""
    global _platforms
    if _platforms is None:
        line = subprocess.run([harness.binary("kit-probe"), "--platforms"], check=True,
                              capture_output=True, text=True, timeout=harness.TIMEOUT).stdout
        _platforms = set(line.split()[1:])
    return _platforms


def no_native_wayland():
    """Why native Wayland cannot be tested here, or None."""
    if "wayland" not in glfw_platforms():
        return ("this GLFW has no Wayland platform (one platform per build before GLFW 3.4; "
                f"this one: {', '.join(sorted(glfw_platforms()))})")
    return WestonSession.missing()


class SilentSockets:
    """Sockets in a runtime folder, named like a compositor's, that give no Wayland answer or only
    one: "silent" accepts and says nothing, "garbage" answers bytes that are no Wayland message,
    "busy" never accepts (its one place in the backlog taken), "hanging up" answers a client's
    first round trip as a compositor with a seat and the XDG shell would, and then hangs up, as a
    hung, half-dead or crashing compositor would."""

    NAMES = ("silent", "garbage", "busy", "hanging up")
    GLOBALS = (("wl_compositor", 4), ("wl_shm", 1), ("wl_seat", 5), ("xdg_wm_base", 2), ("wl_output", 3))

    def __init__(self, folder):
        self.folder = folder
        self.sockets = []
        for name in self.NAMES:
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(os.path.join(folder, name))
            listener.listen(0)
            self.sockets.append(listener)
            if name == "busy":
                filler = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                filler.setblocking(False)
                filler.connect(os.path.join(folder, name))
                self.sockets.append(filler)
            else:
                threading.Thread(target=self._serve, args=(listener, name), daemon=True).start()

    def _serve(self, listener, name):
        while True:
            try:
                client, _ = listener.accept()
            except OSError:  # closed
                return
            self.sockets.append(client)
            if name == "garbage":
                client.sendall(b"\xff" * 64 + b"HTTP/1.0 400 Bad Request\r\n\r\n")
            elif name == "hanging up":
                threading.Thread(target=self._answer_once, args=(client,), daemon=True).start()

    @classmethod
    def _answer_once(cls, client):
        """Reads requests up to the first wl_display.sync, answers the registry's globals and the
        sync's done, and hangs up."""
        def string(text):
            data = text.encode() + b"\0"
            return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

        def event(obj, opcode, body):
            return struct.pack("<II", obj, (8 + len(body)) << 16 | opcode) + body

        received, registry, callback = b"", None, None
        with client:
            while callback is None:
                try:
                    chunk = client.recv(4096)
                except OSError:
                    return
                if not chunk:
                    return
                received += chunk
                while len(received) >= 8 and len(received) >= struct.unpack_from("<I", received, 4)[0] >> 16:
                    obj, word = struct.unpack_from("<II", received)
                    size, opcode = word >> 16, word & 0xFFFF
                    if obj == 1 and opcode == 1:  # wl_display.get_registry
                        registry = struct.unpack_from("<I", received, 8)[0]
                    elif obj == 1 and opcode == 0:  # wl_display.sync
                        callback = struct.unpack_from("<I", received, 8)[0]
                    received = received[size:]
            answer = b""
            if registry is not None:
                for number, (interface, version) in enumerate(cls.GLOBALS, 1):
                    answer += event(registry, 0, struct.pack("<I", number) + string(interface)
                                    + struct.pack("<I", version))  # wl_registry.global
            answer += event(callback, 0, struct.pack("<I", 1))  # wl_callback.done
            answer += event(1, 1, struct.pack("<I", callback))  # wl_display.delete_id
            client.sendall(answer)

    def close(self):
        for s in self.sockets:
            s.close()


class Environments(unittest.TestCase):
    """One Xvfb and one headless weston with XWayland for the whole table."""

    @classmethod
    def setUpClass(cls):
        xvfb = harness.XvfbDisplay()
        cls.display = xvfb.__enter__()
        cls.addClassCleanup(xvfb.__exit__, None, None, None)
        cls.weston = cls.headless = None
        cls.weston_missing = WestonSession.missing_xwayland()
        if not cls.weston_missing:
            # Nested in an Xvfb of its own, weston has a seat (the X server's pointer and keyboard);
            # headless, it has none, and GLFW 3.4 cannot start on it.
            cls.weston = WestonSession(backend="x11", xwayland=True).__enter__()
            cls.addClassCleanup(cls.weston.__exit__, None, None, None)
            cls.headless = WestonSession(backend="headless").__enter__()
            cls.addClassCleanup(cls.headless.__exit__, None, None, None)
        cls.stale = tempfile.mkdtemp(prefix="xdg-runtime-")
        cls.addClassCleanup(shutil.rmtree, cls.stale, True)
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as left_behind:
            left_behind.bind(os.path.join(cls.stale, "wayland-0"))  # bound, never listened on
        cls.silent = SilentSockets(cls.stale)
        cls.addClassCleanup(cls.silent.close)

    @staticmethod
    def missing_plugin(plugin):
        if not glob.glob(f"/usr/lib/*/libdecor/plugins-1/libdecor-{plugin}.so"):
            return f"libdecor's {plugin} plugin is not installed (libdecor-0-plugin-1-{plugin})"
        return None

    def run_probe(self, display, env):
        probe = harness.Process([harness.binary("kit-probe")], display=display, env=env,
                                noise=r"^(update|draw) ")
        self.addCleanup(probe.kill)
        return probe

    def assert_own_lines_only(self, probe):
        self.assertEqual([l for l in probe.lines("stderr") if not re.match(KIT_LOG_LINE, l)], [],
                         probe.describe())
        self.assertEqual([l for l in probe.lines() if not re.match(PROBE_LINE, l)
                          and not re.match(KIT_LOG_LINE, l)], [], probe.describe())

    def test_each_environment_gets_its_window_system_or_a_logged_failure(self):
        weston, headless = self.weston, self.headless
        no_wayland = no_native_wayland() or self.weston_missing
        absent = os.path.join(self.stale, "absent")

        # (environment, DISPLAY, other variables, expected platform or None for no window,
        #  why it cannot run here)
        def x11(**env):
            return self.display, env

        cases = [
            ("X11 alone (Xvfb, CI)", lambda: x11(), "x11", None),
            ("X11, WAYLAND_DISPLAY without XDG_RUNTIME_DIR",
             lambda: x11(WAYLAND_DISPLAY="wayland-0"), "x11", None),
            ("X11, WAYLAND_DISPLAY naming no socket",
             lambda: x11(XDG_RUNTIME_DIR=self.stale, WAYLAND_DISPLAY="wayland-1"), "x11", None),
            ("X11, WAYLAND_DISPLAY naming a socket nobody listens on",
             lambda: x11(XDG_RUNTIME_DIR=self.stale, WAYLAND_DISPLAY="wayland-0"), "x11", None),
            ("X11, XDG_RUNTIME_DIR relative",
             lambda: x11(XDG_RUNTIME_DIR="run", WAYLAND_DISPLAY="wayland-0"), "x11", None),
            ("X11, XDG_RUNTIME_DIR missing",
             lambda: x11(XDG_RUNTIME_DIR=absent, WAYLAND_DISPLAY="wayland-0"), "x11", None),
            ("X11, WAYLAND_SOCKET not a descriptor",
             lambda: x11(WAYLAND_SOCKET="99"), "x11", None),
            *[(f"X11, WAYLAND_DISPLAY naming a {name} socket",
               lambda name=name: x11(XDG_RUNTIME_DIR=self.stale, WAYLAND_DISPLAY=name), "x11", None)
              for name in SilentSockets.NAMES],
            *[(f"a {name} Wayland socket alone",
               lambda name=name: (None, {"XDG_RUNTIME_DIR": self.stale, "WAYLAND_DISPLAY": name}), None, None)
              for name in SilentSockets.NAMES],
            ("no display", lambda: (None, {}), None, None),
            ("no display, WAYLAND_DISPLAY without XDG_RUNTIME_DIR",
             lambda: (None, {"WAYLAND_DISPLAY": "wayland-0"}), None, None),
            ("no display, a runtime folder without a compositor",
             lambda: (None, {"XDG_RUNTIME_DIR": self.stale, "WAYLAND_DISPLAY": "wayland-0"}),
             None, None),
            ("Wayland", lambda: (None, weston.wayland_env()), "wayland", no_wayland),
            ("Wayland with XWayland's DISPLAY too (a desktop session)",
             lambda: (weston.xwayland_display, weston.wayland_env()), "wayland", no_wayland),
            ("Wayland, WAYLAND_DISPLAY an absolute path, no XDG_RUNTIME_DIR",
             lambda: (None, {"WAYLAND_DISPLAY": weston.socket_path()}), "wayland", no_wayland),
            ("XWayland alone", lambda: (weston.xwayland_display, {}), "x11", self.weston_missing),
            ("a Wayland compositor without a seat (headless), and X11",
             lambda: x11(**headless.wayland_env()), "x11", self.weston_missing),
            ("a Wayland compositor without a seat (headless) alone",
             lambda: (None, headless.wayland_env()), None, self.weston_missing),
        ]
        for name, environment, platform, missing in cases:
            with self.subTest(name):
                if missing:
                    self.skipTest(missing)
                display, env = environment()
                probe = self.run_probe(display, env)
                if platform is None:
                    code = probe.wait()
                    self.assertGreater(code, 0, probe.describe())
                    self.assertIn(INIT_FAILED, probe.lines("stderr"), probe.describe())
                    self.assertFalse(any(l.startswith("setup") for l in probe.lines()), probe.describe())
                    self.assert_own_lines_only(probe)
                    continue
                _, setup = probe.wait_for_line(r"^setup ")
                self.assertEqual(setup, f"setup visible=0 platform={platform} surface=720x480 scale=1")
                after = probe.wait_for_line(r"^update \d+ visible=1$")[0]
                for _ in range(3):
                    after = probe.wait_for_line(r"^draw \d+$", start=after + 1)[0]
                probe.send_signal(signal.SIGTERM)
                self.assertEqual(probe.wait(), 0, probe.describe())
                self.assertEqual(probe.lines()[-1], "status 15", probe.describe())
                self.assert_own_lines_only(probe)

    def test_a_termination_signal_while_a_silent_socket_is_asked_ends_the_start_with_status_zero(self):
        if "wayland" not in glfw_platforms():
            self.skipTest("this GLFW has no Wayland platform, so the kit asks no Wayland socket")
        probe = self.run_probe(None, {"XDG_RUNTIME_DIR": self.stale, "WAYLAND_DISPLAY": "silent"})
        time.sleep(0.3)  # well within the probe's wait for an answer
        probe.send_signal(signal.SIGTERM)
        self.assertEqual(probe.wait(), 0, probe.describe())
        self.assertEqual((probe.lines(), probe.lines("stderr")), ([], []), probe.describe())

    def test_an_x_server_that_goes_away_ends_the_game_with_the_kits_line_and_status_zero(self):
        with harness.XvfbDisplay() as display:
            game = harness.Process([harness.binary("zombies")], display=display, cwd=tempfile.gettempdir())
            self.addCleanup(game.kill)
            game.wait_for_line(".", start=3 * HORDE)
        self.assert_ends_on_a_lost_display(game)

    def assert_ends_on_a_lost_display(self, game):
        self.assertEqual(game.wait(), 0, game.describe())
        self.assertEqual(game.lines("stderr"), [DISPLAY_LOST], game.describe())
        self.assertEqual(len(game.lines()) % HORDE, 0, "a frame was cut short")


class HordeChecks:
    """What the desktop cases check on the game, whatever moves the pointer."""

    def copy_of_game(self, sprite):
        folder = tempfile.mkdtemp(prefix="zombies-")
        self.addCleanup(shutil.rmtree, folder)
        os.mkdir(os.path.join(folder, "data"))
        shutil.copy(os.path.join(FIXTURES, sprite), os.path.join(folder, "data", "img.jpg"))
        copy = os.path.join(folder, "zombies")
        shutil.copy(harness.binary("zombies"), copy)
        return copy

    def settled(self, game):
        """The horde's place once it has kept it for three frames."""
        index = game.line_count()
        while True:
            index, line = game.wait_for_line(r"^-?\d+ - -?\d+$", start=index)
            following = [game.wait_for_line(r"^-?\d+ - -?\d+$", start=index + 1 + i)[1]
                         for i in range(3 * HORDE)]
            if set(following) == {line}:
                return tuple(int(v) for v in line.split(" - "))
            index += 1

    def assert_rests_then_shows_the_sprite_there(self, game, point_at, park, picture, target):
        """Points at `target` with point_at(x, y) (surface pixels), waits until the horde rests,
        moves the pointer away with park(), and compares picture() (the 720 x 480 surface) with
        the sprite drawn at the resting point."""
        # Entering is no motion on Wayland (GLFW drops the place the enter event carries) and
        # under XWayland: come in near the target and wait until the horde has taken it in.
        point_at(max(target[0] - 20, 0), max(target[1] - 20, 0))
        start = self.settled(game)
        point_at(*target)
        rest = (resting_point(start[0], target[0]), resting_point(start[1], target[1]))
        index, _ = game.wait_for_line(f"^{rest[0]} - {rest[1]}$", start=game.line_count() - HORDE)
        for _ in range(3 * HORDE):
            index, seen = game.wait_for_line(r"^-?\d+ - -?\d+$", start=index + 1)
            self.assertEqual(seen, f"{rest[0]} - {rest[1]}", game.describe())
        park()
        game.wait_for_line(".", start=index + 3 * HORDE)
        rows = picture()
        wrong = pixels_unlike_the_gradient_sprite_at(rows, rest)
        self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels differ")


class CompositorRow(HordeChecks):
    """What every compositor of the table runs, the game and the probe as native Wayland clients:
    start-up with and without libdecor's plugins, frames and the grey surface, every way out, the
    window hidden each way the compositor hides one, the compositor going away, the sprite's pixels,
    and the pointer counted in surface pixels at scale 1 and on scaled outputs. A row that cannot do
    a case skips it with its kind's reason. One class per kind below (`kind`, a CompositorSession)."""

    kind = None

    @classmethod
    def setUpClass(cls):
        missing = no_native_wayland() or cls.kind.missing()
        if missing:
            raise unittest.SkipTest(missing)
        cls.sessions = {}
        cls.compositor = cls.session_with()

    @classmethod
    def session_with(cls, **options):
        """The class's running session with these options, started at the first ask."""
        key = tuple(sorted(options.items()))
        if key not in cls.sessions:
            cls.sessions[key] = cls.kind(**options).__enter__()
            cls.addClassCleanup(cls.sessions[key].__exit__, None, None, None)
        return cls.sessions[key]

    def needs(self, what):
        if what in self.kind.CANNOT:
            self.skipTest(f"{self.kind.name}: {self.kind.CANNOT[what]}")

    def start(self, session, program=None, env=None):
        """The probe (or `program`, run in a folder of its own) on `session`, the pointer parked;
        the probe once it has drawn a shown frame."""
        session.park_pointer()
        process = harness.Process([program or harness.binary("kit-probe")], env=dict(session.wayland_env(), **(env or {})),
                                  cwd=tempfile.gettempdir(), noise=r"^(update|draw) ")
        self.addCleanup(process.kill)
        if not program:
            process.wait_for_line(r"^update \d+ visible=1$")
        return process

    def end(self, session, probe, how):
        """Ends the probe by `how` ("SIGTERM", "SIGINT", "close request", "Escape") and checks it
        ended as asked, with status 0 and nothing on standard error."""
        if how.startswith("SIG"):
            number = getattr(signal, how)
            probe.send_signal(number)
            expected = f"status {int(number)}"
        elif how == "close request":
            session.close_window(probe.pid)
            expected = "status 0"
        else:
            session.focus(probe.pid)
            session.key("Escape")
            expected = "status 0"
        self.assertEqual(probe.wait(), 0, probe.describe())
        self.assertEqual(probe.lines()[-1], expected, probe.describe())
        self.assertIn("exit", probe.lines(), probe.describe())
        if how == "Escape":
            self.assertIn("key 27", probe.lines(), probe.describe())
        self.assertEqual(probe.lines("stderr"), [], probe.describe())

    def surface_origin(self, session, probe, unit=None):
        """Top-left of the probe's surface in move_pointer's units: where the compositor says, or
        where the grey surface is in its picture, or from where the probe feels the pointer at the
        output's centre (where mutter places a new window)."""
        unit = unit or session.pointer_unit()
        if hasattr(session, "window_rect"):
            return session.window_rect(probe.pid)[:2]
        if "picture" not in self.kind.CANNOT:
            found = session.find_surface(WIDTH, HEIGHT, BACKGROUND)
            self.assertIsNotNone(found, "no 720 x 480 grey surface in the compositor's picture\n" + probe.describe())
            return found[0] / unit, found[1] / unit
        # mutter may place the window anew as its frame comes: until two looks agree.
        width, height = session.layout_size()
        seen = None
        deadline = time.monotonic() + harness.TIMEOUT
        while True:
            mark = probe.line_count()
            session.move_pointer(width // 2 - 10, height // 2 - 10)
            wait_for_the_pointer(probe, mark)
            mark = probe.line_count()
            session.move_pointer(width // 2, height // 2)
            x, y = map(int, probe.wait_for_line(r"^moved ", start=mark)[1].split()[1:3])
            if (x, y) == seen:
                return width // 2 - x / unit, height // 2 - y / unit
            self.assertLess(time.monotonic(), deadline, "the window kept moving")
            seen = (x, y)
            wait_for_frames(probe, 10)

    def assert_pointer_in_pixels(self, session, probe, pixels):
        """The pointer put over each surface pixel of `pixels` comes to the probe as that pixel."""
        ox, oy = self.surface_origin(session, probe)
        unit = session.pointer_unit()
        mark = probe.line_count()
        session.move_pointer(round(ox + 10 / unit), round(oy + 10 / unit))
        probe.wait_for_line(r"^(entered|moved) ", start=mark)  # entering is no motion on Wayland
        for x, y in pixels:
            with self.subTest(at=(x, y)):
                mark = probe.line_count()
                session.move_pointer(round(ox + x / unit), round(oy + y / unit))
                probe.wait_for_line(rf"^moved {x} {y} rec={x},{y}$", start=mark)

    def assert_a_move_counts_in_pixels(self, session, probe, scale, unit=None):
        """A move of (100, 50) window points comes to the probe as one of (100, 50) times the scale
        in pixels: (200, 100) at 2, (150, 75) at 1.5. (Measured from where the pointer was, as the
        surface's corner may lie between two of mutter's points.) `unit`: output pixels per unit of
        move_pointer where the window is, if not the session's."""
        unit = unit or session.pointer_unit()
        ox, oy = self.surface_origin(session, probe, unit)
        start = (round(ox + 40 / unit), round(oy + 40 / unit))
        mark = probe.line_count()
        session.move_pointer(start[0] - 10, start[1] - 10)
        wait_for_the_pointer(probe, mark)
        mark = probe.line_count()
        session.move_pointer(*start)
        x, y = map(int, probe.wait_for_line(r"^moved ", start=mark)[1].split()[1:3])
        mark = probe.line_count()
        session.move_pointer(round(start[0] + 100 * scale / unit), round(start[1] + 50 * scale / unit))
        x, y = x + round(100 * scale), y + round(50 * scale)
        probe.wait_for_line(rf"^moved {x} {y} rec={x},{y}$", start=mark)

    def test_starts_shows_its_grey_surface_and_writes_only_its_own_lines(self):
        absent = os.path.join(self.compositor.runtime_dir, "absent")
        for decoration, plugin_dir in [("libdecor's plugins as installed", None), ("libdecor without plugins", absent),
                                       ("libdecor's gtk plugin", "gtk"), ("libdecor's cairo plugin", "cairo")]:
            with self.subTest(decoration):
                env = {}
                if plugin_dir in ("gtk", "cairo"):
                    missing = Environments.missing_plugin(plugin_dir)
                    if missing:
                        self.skipTest(missing)
                    env["LIBDECOR_PLUGIN_DIR"] = plugin_folder(self, plugin_dir)
                elif plugin_dir:
                    env["LIBDECOR_PLUGIN_DIR"] = plugin_dir
                probe = self.start(self.compositor, env=env)
                self.assertEqual(probe.lines()[0], "setup visible=0 platform=wayland surface=720x480 scale=1")
                if "picture" not in self.kind.CANNOT:
                    self.assertIsNotNone(self.compositor.find_surface(WIDTH, HEIGHT, BACKGROUND),
                                         "no 720 x 480 grey surface in the compositor's picture")
                wait_for_frames(probe, 30)
                self.end(self.compositor, probe, "SIGTERM")
                self.assertEqual([l for l in probe.lines() if not re.match(PROBE_LINE, l)], [], probe.describe())

    def test_every_way_out_ends_it(self):
        # The close request also from a frame of each of libdecor's plugins (weston's comes from a
        # click on the frame's close button).
        for how, plugin in [("SIGTERM", None), ("SIGINT", None), ("close request", None), ("Escape", None),
                            ("close request", "gtk"), ("close request", "cairo")]:
            with self.subTest(how, frame=plugin or "as installed"):
                self.needs(how)
                env = {}
                if plugin:
                    missing = Environments.missing_plugin(plugin)
                    if missing:
                        self.skipTest(missing)
                    env["LIBDECOR_PLUGIN_DIR"] = plugin_folder(self, plugin)
                probe = self.start(self.compositor, env=env)
                wait_for_frames(probe, 5)
                self.end(self.compositor, probe, how)

    def test_hidden_the_loop_goes_on_and_every_way_out_ends_it(self):
        if not self.kind.HIDDEN:
            self.skipTest(f"{self.kind.name} hides no window")
        for way, options in self.kind.HIDDEN.items():
            for how in ("SIGTERM", "SIGINT", "SIGHUP", "close request"):
                with self.subTest(hidden=way, end=how):
                    self.needs(how)
                    self.needs(f"{how} while hidden")
                    session = self.session_with(**options)
                    probe = self.start(session)
                    session.hide(way, probe.pid)
                    wait_for_frames(probe, 5)
                    self.end(session, probe, how)

    def test_the_compositor_going_away_ends_the_game(self):
        session = self.kind().__enter__()
        self.addCleanup(session.__exit__, None, None, None)
        game = self.start(session, harness.binary("zombies"))
        game.wait_for_line(".", start=3 * HORDE)
        if "input" not in self.kind.CANNOT:
            session.move_pointer(300, 200)  # pointer events on their way as the compositor goes
        session.stop()
        self.assertEqual(game.wait(), 0, game.describe())
        self.assertEqual(game.lines("stderr"), [DISPLAY_LOST], game.describe())
        self.assertEqual(len(game.lines()) % HORDE, 0, "a frame was cut short")

    def test_game_chases_the_pointer_and_shows_its_sprite_pixel_for_pixel(self):
        self.needs("picture")
        session = self.compositor
        game = self.start(session, self.copy_of_game("rgb-50x50.png"))
        lines = game.wait_for_line(".", start=3 * HORDE)[0]
        # Until the pointer comes over the window the target is (0, 0), as on X11.
        self.assertEqual(set(game.lines()[:lines]), {"0 - 0"}, game.describe())
        below_sprite = session.find_surface(WIDTH, HEIGHT - 50, BACKGROUND)
        self.assertIsNotNone(below_sprite, game.describe())
        origin = (below_sprite[0], below_sprite[1] - 50)
        unit = session.pointer_unit()

        def surface():
            rows = session.screenshot()[origin[1]:origin[1] + HEIGHT]
            return [row[3 * origin[0]:3 * (origin[0] + WIDTH)] for row in rows]

        self.assert_rests_then_shows_the_sprite_there(
            game, lambda x, y: session.move_pointer(round((origin[0] + x) / unit), round((origin[1] + y) / unit)),
            session.park_pointer, surface, (400, 300))
        session.focus(game.pid)
        session.key("Escape")
        self.assertEqual(game.wait(), 0, game.describe())
        self.assertEqual(len(game.lines()) % HORDE, 0, "a frame was cut short")
        self.assertEqual(game.lines("stderr"), [], game.describe())

    def test_pointer_and_buttons_count_in_surface_pixels(self):
        self.needs("input")
        probe = self.start(self.compositor)
        self.assert_pointer_in_pixels(self.compositor, probe, [(360, 240), (0, 1), (719, 479), (123, 45)])
        for button, kit_button in [("left", 0), ("right", 2)]:
            with self.subTest(button=button):
                mark = probe.line_count()
                self.compositor.button(button, True)
                mark = probe.wait_for_line(rf"^pressed 123 45 {kit_button} rec=123,45$", start=mark)[0]
                self.compositor.button(button, False)
                probe.wait_for_line(rf"^released 123 45 {kit_button} rec=123,45$", start=mark)
        self.end(self.compositor, probe, "SIGTERM")

    def test_on_scaled_outputs_the_surface_stays_720x480_pixels_and_the_pointer_counts_in_pixels(self):
        # At 2 the window is 360 x 240 points, at 1.5 480 x 320.
        for scale in self.kind.SCALES:
            with self.subTest(scale=scale):
                session = self.session_with(scale=scale)
                probe = self.start(session)
                probe.wait_for_line(r"^resized 720 480$")
                # The window first comes up at the scale's size and the compositor may place it anew
                # once it has shrunk: look for it once the shrunk size has been drawn.
                wait_for_frames(probe, 10)
                self.assertEqual({l for l in probe.lines() if l.startswith("resized")}, {"resized 720 480"},
                                 probe.describe())
                self.assert_surface_fits(session, probe, scale)
                self.end(session, probe, "SIGTERM")

    def assert_surface_fits(self, session, probe, scale, unit=None):
        """The probe's surface is 720 x 480 pixels at `scale`: in the compositor's picture, by the
        window's width in points where the compositor tells it, and by a pointer move counted in
        pixels. `unit` as for assert_a_move_counts_in_pixels."""
        if "picture" not in self.kind.CANNOT:
            self.assertIsNotNone(session.find_surface(WIDTH, HEIGHT, BACKGROUND),
                                 "no 720 x 480 pixel grey surface in the compositor's picture\n" + probe.describe())
        if hasattr(session, "window_rect"):
            self.assertEqual(session.window_rect(probe.pid)[2], round(WIDTH / scale), probe.describe())
        if "input" not in self.kind.CANNOT:
            self.assert_a_move_counts_in_pixels(session, probe, scale, unit)

    def assert_refits(self, session, probe, change, scale, unit=None):
        """After change(), the probe reports a 720 x 480 pixel surface, and only that size, and
        its surface fits `scale`."""
        mark = probe.line_count()
        change()
        probe.wait_for_line(r"^resized 720 480$", start=mark)
        wait_for_frames(probe, 10)
        self.assertEqual({l for l in probe.lines()[mark:] if l.startswith("resized")}, {"resized 720 480"},
                         probe.describe())
        self.assert_surface_fits(session, probe, scale, unit)

    def own_session(self, **options):
        """A session of the row's kind for this test alone (its outputs are changed)."""
        session = self.kind(**options).__enter__()
        self.addCleanup(session.__exit__, None, None, None)
        return session

    def test_scale_steps_while_running_keep_the_surface_720x480_pixels(self):
        # sway and mutter 1 -> 2 -> 1.5 -> 1, kwin also: the window 360 x 240, 480 x 320, 720 x 480 points.
        self.needs("scale while running")
        session = self.own_session()
        probe = self.start(session)
        for scale in (2, *[s for s in self.kind.SCALES if s != 2], 1, 2, 1):
            with self.subTest(scale=scale):
                self.assert_refits(session, probe, lambda: session.set_scale(scale), scale)
        self.end(session, probe, "SIGTERM")

    def two_outputs(self):
        """A session with a scale-2 output and a scale-1 output right of it, where the kind has them."""
        if not hasattr(self.kind, "move_window_to_output"):
            self.skipTest(f"the tests have no way to give {self.kind.name} a second output and move a window there")
        return self.own_session(scale=2, second_scale=1)

    def start_on_the_scale_2_output(self, session):
        """The probe, shown on the first output (where the compositor places a new window), fitted."""
        probe = self.start(session)
        probe.wait_for_line(r"^resized 720 480$")
        wait_for_frames(probe, 10)
        self.assert_surface_fits(session, probe, 2)
        return probe

    def test_moved_between_outputs_of_two_scales_it_keeps_720x480_pixels(self):
        session = self.two_outputs()
        first, second = session.output_names()
        probe = self.start_on_the_scale_2_output(session)
        for output, scale in [(second, 1), (first, 2), (second, 1)]:
            with self.subTest(output=output):
                self.assert_refits(session, probe, lambda: session.move_window_to_output(probe.pid, output), scale,
                                   unit=scale)
        self.end(session, probe, "SIGTERM")

    def test_its_output_unplugged_it_keeps_720x480_pixels_on_the_other(self):
        session = self.two_outputs()
        first, _ = session.output_names()
        probe = self.start_on_the_scale_2_output(session)
        self.assert_refits(session, probe, lambda: session.unplug(first), 1, unit=1)
        self.end(session, probe, "SIGTERM")

    def test_across_two_outputs_it_settles_where_each_size_would_change_its_scale(self):
        # The scale-1 output left, the scale-2 one right, the window's left 270 points on the left:
        # at 720 points most of it is on the right (scale 2), at 360 most of it on the left (scale 1).
        # It settles at 720 points, the whole field shown at scale 2, instead of see-sawing.
        if not hasattr(self.kind, "move_window"):
            self.skipTest(f"the tests have no way to give {self.kind.name} a second output and move a window there")
        session = self.own_session(scale=1, second_scale=2)
        probe = self.start(session)
        wait_for_frames(probe, 10)
        session.move_window(probe.pid, round(session.OUTPUT_W) - 270, 100)
        probe.wait_for_line(r"^resized ", start=probe.line_count())
        wait_for_frames(probe, 60)
        mark = probe.line_count()
        wait_for_frames(probe, 30)
        self.assertEqual([l for l in probe.lines()[mark:] if l.startswith("resized")], [], "it goes on resizing")
        self.assertEqual([l for l in probe.lines() if l.startswith("resized")][-1], "resized 1440 960", probe.describe())
        self.assertEqual(session.window_rect(probe.pid)[2], WIDTH, probe.describe())
        if "input" not in self.kind.CANNOT:
            self.assert_a_move_counts_in_pixels(session, probe, 2, unit=2)
        self.end(session, probe, "SIGTERM")

    def small_output(self, size, scale):
        if "output_size" not in self.kind.__init__.__code__.co_varnames:
            self.skipTest(f"the tests size no output of {self.kind.name} at will")
        return self.own_session(scale=scale, output_size=size)

    def test_on_an_output_narrower_than_the_window_in_points_it_keeps_720x480_pixels(self):
        # 1024 x 1024 pixels at scale 2: 512 points wide, where the 720-point window first asked for
        # does not fit and the 360-point one does.
        session = self.small_output((1024, 1024), 2)
        probe = self.start(session)
        probe.wait_for_line(r"^resized 720 480$")
        wait_for_frames(probe, 10)
        self.assertEqual({l for l in probe.lines() if l.startswith("resized")}, {"resized 720 480"}, probe.describe())
        self.assert_surface_fits(session, probe, 2)
        self.end(session, probe, "SIGTERM")

    def test_on_an_output_smaller_than_its_surface_it_keeps_the_compositors_size(self):
        # 640 x 400 pixels at scale 1, which no 720 x 480 pixel surface fits: kwin leaves the window
        # as it is at the output's corner and shows what the output holds, sway shrinks it to the
        # output. The game draws into the surface it is given, the pointer counted in its pixels.
        session = self.small_output((640, 400), 1)
        probe = self.start(session)
        wait_for_frames(probe, 10)
        width = session.window_rect(probe.pid)[2]
        resized = [l for l in probe.lines() if l.startswith("resized")]
        self.assertEqual(resized[-1].split()[1], str(width), probe.describe())
        if "input" not in self.kind.CANNOT:
            self.assert_pointer_in_pixels(session, probe, [(0, 1), (width - 40, 300)])
        self.end(session, probe, "SIGTERM")


def plugin_folder(test, plugin):
    """A folder holding only libdecor's `plugin`, so that libdecor takes that one."""
    folder = tempfile.mkdtemp(prefix=f"libdecor-{plugin}-")
    test.addCleanup(shutil.rmtree, folder)
    library = glob.glob(f"/usr/lib/*/libdecor/plugins-1/libdecor-{plugin}.so")[0]
    os.symlink(library, os.path.join(folder, os.path.basename(library)))
    return folder


# The table: one row of every case above per compositor.
for _kind in harness.COMPOSITORS:
    _name = f"NativeWaylandUnder{_kind.name.capitalize()}"
    globals()[_name] = type(_name, (CompositorRow, unittest.TestCase), {"kind": _kind, "__doc__": _kind.__doc__})
del _kind, _name


class NestedWestonCase(HordeChecks, unittest.TestCase):
    """One weston nested in a private Xvfb for the class: real input through the outer display."""

    xwayland = False
    scale = 1

    @classmethod
    def setUpClass(cls):
        missing = cls.missing()
        if missing:
            raise unittest.SkipTest(missing)
        cls.weston = WestonSession(backend="x11", xwayland=cls.xwayland, scale=cls.scale).__enter__()
        cls.addClassCleanup(cls.weston.__exit__, None, None, None)

    def assert_rests_then_shows_the_sprite_there_on_weston(self, game, origin, target, picture):
        """The same with the surface's top-left at `origin` on weston's output."""
        self.assert_rests_then_shows_the_sprite_there(
            game, lambda x, y: self.weston.move_pointer(origin[0] + x, origin[1] + y),
            self.weston.park_pointer, picture, target)


class XWaylandUnderWestonsWindowManager(NestedWestonCase):
    """The game as an X11 client of XWayland, framed by weston's reparenting window manager."""

    xwayland = True

    @staticmethod
    def missing():
        missing = WestonSession.missing_xwayland()
        if not missing and WestonSession.version() < (12, 0):
            missing = (f"weston {'.'.join(map(str, WestonSession.version()))} hands XWayland pointer "
                       "places measured from where the pointer came in, not from the screen")
        return missing

    def setUp(self):
        self.x = harness.XClient(self.weston.xwayland_display)
        self.addCleanup(self.x.close)

    def start(self, binary):
        self.weston.park_pointer()
        program = harness.Process([binary], display=self.weston.xwayland_display,
                                  cwd=tempfile.gettempdir(), noise=r"^(update|draw) ")
        self.addCleanup(program.kill)
        wid = self.x.find_window(program.pid, visible=True)
        # The window manager places its frame after the window is mapped: wait until the
        # window has stayed in one place for twenty frames.
        program.wait_for_line(".", start=3 * HORDE)
        place = None
        deadline = time.monotonic() + harness.TIMEOUT
        while True:
            mark = program.line_count()
            seen = self.x.geometry(wid)
            program.wait_for_line(".", start=mark + 20 * HORDE)
            if seen == place:
                break
            self.assertLess(time.monotonic(), deadline, "the window kept moving")
            place = seen
        return program, wid

    def test_frame_does_not_shift_the_mouse_and_the_picture_is_exact(self):
        game, wid = self.start(self.copy_of_game("rgb-50x50.png"))
        x, y, width, height = self.x.geometry(wid)
        self.assertEqual((width, height), (WIDTH, HEIGHT))
        self.assertNotEqual(self.x.dpy.create_resource_object("window", wid).query_tree().parent,
                            self.x.root, "weston's window manager did not reparent the window")
        self.assert_rests_then_shows_the_sprite_there_on_weston(game, (x, y), (400, 300),
                                                                lambda: self.x.screenshot(wid))
        self.x.key("Escape", window=wid)
        self.assertEqual(game.wait(), 0, game.describe())
        self.assertEqual(game.lines("stderr"), [], game.describe())

    def test_maximising_and_minimising_keep_the_frames_coming(self):
        probe, wid = self.start(harness.binary("kit-probe"))
        x, y, width, _ = self.x.geometry(wid)
        # weston's frame buttons, right to left: close, maximise, minimise.
        for name, button, after in [("maximise", 43, r"^resized (\d+) (\d+)$"),
                                    ("minimise", 73, None)]:
            with self.subTest(name):
                mark = probe.line_count()
                self.press_frame_button(x + width - button, y - 13)
                if after:
                    _, line = probe.wait_for_line(after, start=mark)
                    self.assertNotEqual(line, "resized 720 480")
                wait_for_frames(probe, 30)
        end_with_sigterm(self, probe)

    def press_frame_button(self, x, y):
        # The frame lights a button up on a motion over it and acts on a click only then.
        self.weston.move_pointer(x - 2, y)
        self.weston.move_pointer(x, y)
        self.weston.outer_x.button_down(1)
        self.weston.outer_x.button_up(1)

    def test_weston_going_away_ends_the_game(self):
        weston = WestonSession(xwayland=True).__enter__()
        self.addCleanup(weston.__exit__, None, None, None)
        weston.park_pointer()
        game = harness.Process([harness.binary("zombies")], display=weston.xwayland_display,
                               cwd=tempfile.gettempdir())
        self.addCleanup(game.kill)
        game.wait_for_line(".", start=3 * HORDE)
        weston.stop()
        self.assertEqual(game.wait(), 0, game.describe())
        self.assertEqual(game.lines("stderr"), [DISPLAY_LOST], game.describe())
        self.assertEqual(len(game.lines()) % HORDE, 0, "a frame was cut short")

    def test_close_button_ends_the_game_with_status_zero(self):
        game, wid = self.start(harness.binary("zombies"))
        x, y, width, _ = self.x.geometry(wid)
        # weston's frame: a title bar above the window, its close button at the right end.
        self.press_frame_button(x + width - 13, y - 13)
        self.assertEqual(game.wait(), 0, game.describe())
        self.assertEqual(len(game.lines()) % HORDE, 0, "a frame was cut short")
        self.assertEqual(game.lines("stderr"), [], game.describe())


class XWaylandUnderKwin(unittest.TestCase):
    """The probe and the game as X11 clients of kwin's XWayland: they start on X11, draw, end by the
    signal and by kwin's close, and end with the kit's line when kwin does. (kwin takes no input
    from a test and makes it no pictures: harness.KwinSession.CANNOT.)"""

    @classmethod
    def setUpClass(cls):
        missing = harness.KwinSession.missing()
        if not missing and not shutil.which("Xwayland"):
            missing = "Xwayland is not installed (scripts/install-deps.sh installs it)"
        if missing:
            raise unittest.SkipTest(missing)
        cls.kwin = harness.KwinSession(xwayland=True).__enter__()
        cls.addClassCleanup(cls.kwin.__exit__, None, None, None)

    def start(self, session, binary):
        program = harness.Process([binary], display=session.xwayland_display, cwd=tempfile.gettempdir(),
                                  noise=r"^(update|draw) ")
        self.addCleanup(program.kill)
        return program

    def test_starts_on_x11_and_every_way_out_ends_it(self):
        for how in ("SIGTERM", "close request"):
            with self.subTest(how):
                probe = self.start(self.kwin, harness.binary("kit-probe"))
                self.assertEqual(probe.wait_for_line(r"^setup ")[1], "setup visible=0 platform=x11 surface=720x480 scale=1")
                probe.wait_for_line(r"^update \d+ visible=1$")
                wait_for_frames(probe, 5)
                if how == "SIGTERM":
                    end_with_sigterm(self, probe)
                    continue
                self.kwin.close_window(probe.pid)
                self.assertEqual(probe.wait(), 0, probe.describe())
                self.assertEqual(probe.lines()[-1], "status 0", probe.describe())
                self.assertEqual(probe.lines("stderr"), [], probe.describe())

    def test_kwin_going_away_ends_the_game(self):
        kwin = harness.KwinSession(xwayland=True).__enter__()
        self.addCleanup(kwin.__exit__, None, None, None)
        game = self.start(kwin, harness.binary("zombies"))
        game.wait_for_line(".", start=3 * HORDE)
        kwin.stop()
        self.assertEqual(game.wait(), 0, game.describe())
        self.assertEqual(game.lines("stderr"), [DISPLAY_LOST], game.describe())
        self.assertEqual(len(game.lines()) % HORDE, 0, "a frame was cut short")


class ReparentingX11WindowManager(HordeChecks, harness.DisplayTestCase):
    """openbox on a private Xvfb: the window in a frame of the manager's, with title bar and
    borders, closed, resized and minimised the manager's way."""

    @classmethod
    def setUpClass(cls):
        if not shutil.which("openbox"):
            raise unittest.SkipTest("openbox is not installed (scripts/install-deps.sh installs it)")
        super().setUpClass()
        manager = harness.WindowManager(cls.display, ["openbox", "--sm-disable"])
        manager.__enter__()
        cls.addClassCleanup(manager.__exit__, None, None, None)

    def start(self, binary):
        self.x.park_pointer()
        program = harness.Process([binary], display=self.display, cwd=tempfile.gettempdir(),
                                  noise=r"^(update|draw) ")
        self.addCleanup(program.kill)
        wid = self.x.find_window(program.pid, visible=True)
        frame = self.x.dpy.create_resource_object("window", wid).query_tree().parent
        self.assertNotEqual(frame, self.x.root, "the window manager did not reparent the window")
        _, window_y, _, _ = self.x.geometry(wid)
        self.assertGreater(window_y - self.x.geometry(frame.id)[1], 0, "no title bar above the window")
        return program, wid

    def test_frame_does_not_shift_the_mouse_and_the_picture_is_exact(self):
        game, wid = self.start(self.copy_of_game("rgb-50x50.png"))
        self.assertEqual(self.x.geometry(wid)[2:], (WIDTH, HEIGHT))
        self.assert_rests_then_shows_the_sprite_there(
            game, lambda x, y: self.x.move_pointer(x, y, window=wid), self.x.park_pointer,
            lambda: self.x.screenshot(wid), (400, 300))
        self.x.key("Escape", window=wid)
        self.assertEqual(game.wait(), 0, game.describe())
        self.assertEqual(game.lines("stderr"), [], game.describe())

    def test_the_managers_close_ends_the_game_with_status_zero(self):
        game, wid = self.start(harness.binary("zombies"))
        game.wait_for_line(".", start=3 * HORDE)
        self.x.key("alt+F4", window=wid)  # openbox's close, the same request as its close button
        self.assertEqual(game.wait(), 0, game.describe())
        self.assertEqual(len(game.lines()) % HORDE, 0, "a frame was cut short")
        self.assertEqual(game.lines("stderr"), [], game.describe())

    def test_resizing_and_minimising_keep_the_frames_coming(self):
        probe, wid = self.start(harness.binary("kit-probe"))
        for name, how, after in [
                ("resize", lambda: self.x.xdotool("windowsize", wid, 500, 300), r"^resized 500 300$"),
                ("minimise", lambda: self.x.xdotool("windowminimize", wid), None)]:
            with self.subTest(name):
                mark = probe.line_count()
                how()
                if after:
                    probe.wait_for_line(after, start=mark)
                else:
                    self.x.wait_until_unviewable(wid)
                wait_for_frames(probe, 30)
        end_with_sigterm(self, probe)


if __name__ == "__main__":
    unittest.main(verbosity=2)
