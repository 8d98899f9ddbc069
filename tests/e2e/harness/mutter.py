"""GNOME's mutter, headless with a virtual monitor, driven over its D-Bus APIs."""

import os
import subprocess
import time

from .process import TIMEOUT
from .session import CompositorSession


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

    def set_scale(self, scale):
        """The monitor's scale, set through DisplayConfig as GNOME's display settings set it. The
        monitor's screen cast ends with its old configuration: a remote desktop session of its own
        is started again, the pointer at the output's top-left corner."""
        self.scale = scale
        self._set_scale()
        self._remote.Stop()
        desktop = self._bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
        self._remote_path = desktop.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
        self._start_sessions()
        self._remote.NotifyPointerMotionRelative(-10.0 * self.OUTPUT_W, -10.0 * self.OUTPUT_H)
        self._at = (0, 0)

    def screenshot(self):
        """RGB rows of the monitor, in pixels: one frame of the screen cast's stream, taken by a new
        consumer of its node. Under load a consumer now and then gets no frame at all, while the
        next one gets its frame at once: one that has none after a quarter of a step's time is ended
        and another made (a new link to the node, and the stream started anew for it), until that
        time is up."""
        deadline = time.monotonic() + TIMEOUT
        stalled = 0
        while True:
            try:
                frame = subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", f"path={self._stream_node}",
                                        "num-buffers=1", "!", "videoconvert", "!", "video/x-raw,format=RGB", "!",
                                        "fdsink", "fd=1"], env=self._env(), check=True, capture_output=True,
                                       timeout=max(min(TIMEOUT / 4, deadline - time.monotonic()), 1)).stdout
                break
            except subprocess.TimeoutExpired as stall:
                stalled += 1
                if time.monotonic() >= deadline:
                    raise RuntimeError(f"no frame from mutter's screen cast (node {self._stream_node}) for "
                                       f"{stalled} consumers in {TIMEOUT:.0f} s; the last one's errors:\n"
                                       f"{(stall.stderr or b'').decode(errors='replace')}\nmutter's log:\n"
                                       f"{self.log()[-4000:]}") from stall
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
        # GStreamer's first run in a new home scans its plugins, which may take longer than a
        # capture waits for its frame: done here, once, with a step's time.
        subprocess.run(["gst-inspect-1.0", "pipewiresrc"], env=self._env(), check=True, capture_output=True,
                       timeout=TIMEOUT)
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
