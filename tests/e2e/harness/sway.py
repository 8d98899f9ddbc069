"""sway on its headless backend, driven by swaymsg, wtype, grim and a virtual pointer."""

import json
import os
import re
import subprocess

from .pictures import VirtualPointer
from .process import TIMEOUT
from .session import CompositorSession
from .x11 import stop_process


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

    def __init__(self, scale=1, second_scale=None, output_size=None):
        """second_scale: a second output, HEADLESS-2, at that scale, right of the first;
        output_size: (width, height) of the output(s) in pixels."""
        super().__init__(scale)
        self.second_scale = second_scale
        if output_size:
            self.OUTPUT_W, self.OUTPUT_H = output_size
        self.ipc = None
        self._keyboard = None
        self.pointer = None
        self._layout_box = (0, 0, 0, 0)  # x, y, width, height of the outputs' layout in points

    def _env(self):
        return dict(super()._env(), WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")

    def _client_env(self):
        return dict(self._env(), WAYLAND_DISPLAY=self.socket)

    def _start(self):
        self.socket = None  # sway names it
        config = os.path.join(self.runtime_dir, "sway.conf")
        with open(config, "w") as conf:
            conf.write(f"output HEADLESS-1 resolution {self.OUTPUT_W}x{self.OUTPUT_H} position 0 0 scale {self.scale}\n"
                       f"output HEADLESS-2 resolution {self.OUTPUT_W}x{self.OUTPUT_H} position "
                       f"{round(self.OUTPUT_W / self.scale)} 0 scale {self.second_scale or 1}\n"
                       "output * bg #102030 solid_color\n"
                       "default_border none\n"
                       "for_window [title=\".*\"] floating enable\n"
                       "focus_follows_mouse no\n"
                       # sway draws the pointer into its pictures: hidden while still, it cannot cover a
                       # window that a change of scale or of outputs brought under it
                       "seat * hide_cursor 100\n")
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
        if self.second_scale:
            self.swaymsg("create_output")
        self._outputs_changed()
        self.pointer = VirtualPointer(self.socket_path(), *self._layout_box[2:])

    def _disconnect_input(self):
        if self.pointer:
            self.pointer.close()
            self.pointer = None
        stop_process(self._keyboard)
        self._keyboard = None

    def pointer_unit(self):
        return self.scale  # the virtual pointer moves in the layout's points

    def set_scale(self, scale, output="HEADLESS-1"):
        """The scale of an output, as `swaymsg output ... scale` sets it."""
        self.swaymsg(f"output {output} scale {scale:g}")
        if output == "HEADLESS-1":
            self.scale = scale
        self._outputs_changed()

    def output_names(self):
        return [output["name"] for output in json.loads(self.swaymsg("-t", "get_outputs"))]

    def move_window(self, pid, x, y):
        """The window's top-left corner to (x, y) of the layout, in points."""
        self.swaymsg(f"[pid={pid}]", f"move absolute position {x} {y}")

    def move_window_to_output(self, pid, output):
        self.swaymsg(f"[pid={pid}]", f"move container to output {output}")

    def unplug(self, output):
        self.swaymsg(f"output {output} unplug")
        self._outputs_changed()

    def move_pointer(self, x, y):
        """To (x, y) of the layout, in points: the virtual pointer's absolute moves span the box
        around the outputs, which a change of scale or of outputs changes."""
        left, top, width, height = self._layout_box
        self.pointer.extent = (width, height)
        self.pointer.move_to(x - left, y - top)

    def park_pointer(self):
        left, top, width, height = self._layout_box
        self.move_pointer(left + width - 1, top + height - 1)

    def _outputs_changed(self):
        outputs = [o["rect"] for o in json.loads(self.swaymsg("-t", "get_outputs")) if o.get("active")]
        left, top = min(r["x"] for r in outputs), min(r["y"] for r in outputs)
        self._layout_box = (left, top, max(r["x"] + r["width"] for r in outputs) - left,
                            max(r["y"] + r["height"] for r in outputs) - top)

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
