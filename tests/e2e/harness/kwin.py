"""KDE's kwin, on its virtual backend under a D-Bus session bus of its own, driven by kwin scripts
loaded over D-Bus and by kscreen-doctor."""

import glob
import json
import os
import re
import subprocess
import time

from .process import TIMEOUT
from .session import CompositorSession, ensure_x11_socket_folder


class KwinSession(CompositorSession):
    """A private kwin (`kwin_wayland --virtual`) with one output or more, under a D-Bus session bus
    of its own (dbus-run-session), compositing with QPainter (KWIN_COMPOSE=Q: no GL here), its
    settings in the runtime folder (kwin keeps an output's scale across runs in its configuration).
    Windows are found, closed and minimised by kwin scripts (JavaScript loaded through its Scripting
    D-Bus API, whose print() lines come out in kwin's log); outputs are scaled and placed by
    kscreen-doctor (which speaks Wayland to kwin, through Qt's Wayland platform). kwin takes input
    and makes pictures for clients it has authorised only, which a test is not.

    second_scale: a second output, Virtual-1, at that scale, right of the first (Virtual-0);
    output_size: (width, height) of the output(s) in pixels;
    xwayland: also start kwin's X server; session.xwayland_display is its DISPLAY.
    """

    name = "kwin"
    TOOLS = ("kwin_wayland", "dbus-run-session", "qdbus6", "kscreen-doctor")
    OUTPUT_W, OUTPUT_H = 1280, 1024
    SCALES = (2, 1.5)
    HIDDEN = {"minimised": {}}
    CANNOT = {"input": "kwin takes input from outside only through its fake-input and EIS interfaces, which it "
                       "offers only to clients it has authorised (by their installed desktop files), which a test "
                       "is not",
              "picture": "kwin's screenshot interface (ScreenShot2) serves authorised clients only and needs its "
                         "OpenGL compositing, and it composites with QPainter here (KWIN_COMPOSE=Q)"}
    CANNOT["Escape"] = CANNOT["input"]

    def __init__(self, scale=1, second_scale=None, output_size=None, xwayland=False):
        super().__init__(scale)
        self.second_scale = second_scale
        if output_size:
            self.OUTPUT_W, self.OUTPUT_H = output_size
        self.xwayland = xwayland
        self.xwayland_display = None
        self._bus_address = None
        self._scripts = 0

    @classmethod
    def missing(cls):
        reason = super().missing()
        if not reason and not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland*.so"):
            reason = "qt6-wayland is not installed, which kscreen-doctor needs (scripts/install-deps.sh --tests installs it)"
        return reason

    def _env(self):
        return dict(super()._env(), KWIN_COMPOSE="Q", XDG_CONFIG_HOME=os.path.join(self.runtime_dir, "config"))

    def _client_env(self):
        return dict(self._env(), WAYLAND_DISPLAY=self.socket, DBUS_SESSION_BUS_ADDRESS=self._bus_address,
                    QT_QPA_PLATFORM="wayland")

    def _start(self):
        os.makedirs(os.path.join(self.runtime_dir, "config"))
        bus_file = os.path.join(self.runtime_dir, "bus")
        args = ["kwin_wayland", "--virtual", f"--socket={self.socket}", f"--width={self.OUTPUT_W}",
                f"--height={self.OUTPUT_H}", f"--output-count={2 if self.second_scale else 1}", "--no-lockscreen",
                "--no-global-shortcuts"]
        if self.xwayland:
            ensure_x11_socket_folder()
            args.append("--xwayland")
        self._launch(["dbus-run-session", "--", "sh", "-c", f'echo "$DBUS_SESSION_BUS_ADDRESS" > {bus_file}; exec "$@"',
                      "sh", *args], self._env())

    def _ready(self):
        if not self._bus_address:
            try:
                with open(os.path.join(self.runtime_dir, "bus")) as bus:
                    self._bus_address = bus.read().strip() or None
            except OSError:
                return False
        if not self._bus_address or not self._qdbus_answers():
            return False
        if self.xwayland and not self.xwayland_display:
            self.xwayland_display = self._own_x_display()
            return self.xwayland_display is not None
        return True

    def _qdbus_answers(self):
        done = subprocess.run(["qdbus6", "org.kde.KWin", "/Scripting"], env=self._client_env(), capture_output=True,
                              timeout=TIMEOUT)
        return done.returncode == 0

    def _own_x_display(self):
        """The X display whose lock file names a process of this session (kwin makes the sockets)."""
        for lock in glob.glob("/tmp/.X*-lock"):
            try:
                with open(lock) as text:
                    pid = int(text.read().strip())
                with open(f"/proc/{pid}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError):
                continue
            if self._proc.pid in (pid, parent):
                return ":" + re.search(r"\.X(\d+)-lock", lock).group(1)
        return None

    def _connect_input(self):
        settings = []
        if self.scale != 1:
            settings.append(f"output.Virtual-0.scale.{self.scale:g}")
        if self.second_scale:
            settings += [f"output.Virtual-1.scale.{self.second_scale:g}",
                         f"output.Virtual-1.position.{round(self.OUTPUT_W / self.scale)},0"]
        if settings:
            self.kscreen_doctor(*settings)

    # -- outputs

    def output_names(self):
        return [output["name"] for output in self._kscreen_outputs()]

    def _kscreen_outputs(self):
        text = subprocess.run(["kscreen-doctor", "-j"], env=self._client_env(), check=True, capture_output=True,
                              text=True, timeout=TIMEOUT).stdout
        return json.loads(text)["outputs"]

    def kscreen_doctor(self, *settings):
        subprocess.run(["kscreen-doctor", *settings], env=self._client_env(), check=True, capture_output=True,
                       timeout=TIMEOUT)

    def set_scale(self, scale, output=None):
        """The scale of an output (the first by default), as a user sets it in the display
        settings; waits until kwin reports it applied."""
        name = output or self.output_names()[0]
        self.kscreen_doctor(f"output.{name}.scale.{scale:g}")
        deadline = time.monotonic() + TIMEOUT
        while True:
            scales = {o["name"]: o["scale"] for o in self._kscreen_outputs()}
            if scales.get(name) == scale:
                break
            if time.monotonic() > deadline:
                raise AssertionError(f"kwin did not apply scale {scale:g} to {name}: {scales}")
            time.sleep(0.05)
        if output is None:
            self.scale = scale

    # -- windows, by kwin scripts

    def run_script(self, body):
        """Runs a kwin script and returns the lines it print()ed."""
        self._scripts += 1
        marker = f"harness-{self._scripts}"
        path = os.path.join(self.runtime_dir, f"{marker}.js")
        with open(path, "w") as script:
            script.write(f'function say(text) {{ print("{marker} " + text); }}\n{body}\nsay("end");\n')
        qdbus = ["qdbus6", "org.kde.KWin"]
        env = self._client_env()
        number = subprocess.run([*qdbus, "/Scripting", "org.kde.kwin.Scripting.loadScript", path, marker], env=env,
                                check=True, capture_output=True, text=True, timeout=TIMEOUT).stdout.strip()
        subprocess.run([*qdbus, f"/Scripting/Script{number}", "org.kde.kwin.Script.run"], env=env, check=True,
                       capture_output=True, timeout=TIMEOUT)
        deadline = time.monotonic() + TIMEOUT
        while True:
            lines = [line.split(f"{marker} ", 1)[1] for line in self.log().splitlines() if f"{marker} " in line]
            if "end" in lines:
                break
            if time.monotonic() > deadline:
                raise AssertionError(f"kwin's script {marker} did not end:\n{self.log()[-2000:]}")
            time.sleep(0.05)
        subprocess.run([*qdbus, "/Scripting", "org.kde.kwin.Scripting.unloadScript", marker], env=env,
                       capture_output=True, timeout=TIMEOUT)
        return lines[:lines.index("end")]

    def _for_window(self, pid, action):
        found = self.run_script(f"for (const w of workspace.windowList()) {{ if (w.pid == {pid}) {{ {action} }} }}")
        return found

    def window_rect(self, pid):
        """(x, y, width, height) in points of the window of process pid, its frame's title bar
        (drawn by libdecor: kwin here has no decoration plugin of its own) included."""
        lines = self._for_window(pid, 'const g = w.frameGeometry; say([g.x, g.y, g.width, g.height].join(" "));')
        return tuple(int(float(v)) for v in lines[0].split()) if lines else None

    def window_output(self, pid):
        lines = self._for_window(pid, "say(w.output.name);")
        return lines[0] if lines else None

    def move_window(self, pid, x, y):
        """The window's top-left corner to (x, y) of the layout, in points."""
        self._for_window(pid, f"const g = w.frameGeometry; w.frameGeometry = {{x: {x}, y: {y}, width: g.width, "
                              "height: g.height};")

    def move_window_to_output(self, pid, output):
        self._for_window(pid, f'workspace.sendClientToScreen(w, workspace.screens.find(o => o.name == "{output}"));')

    def close_window(self, pid):
        self._for_window(pid, "w.closeWindow();")

    def hide(self, way, pid):
        self._for_window(pid, "w.minimized = true;")

    def park_pointer(self):
        pass  # no pointer to move (CANNOT["input"])

    def unplug(self, output):
        """The output switched off in the display settings: kwin's virtual outputs are not
        unplugged, and a disabled one leaves the layout alike."""
        self.kscreen_doctor(f"output.{output}.disable")
