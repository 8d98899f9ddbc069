"""Pictures and pointers: what screenshot rows hold, and a virtual pointer for a wlroots
compositor's seat."""

import socket
import struct
import time

from .process import TIMEOUT


def distinct_colours(rows):
    """The set of (r, g, b) that appear in screenshot rows."""
    colours = set()
    for row in rows:
        if row == row[:3] * (len(row) // 3):
            colours.add(tuple(row[:3]))
        else:
            colours.update(zip(row[0::3], row[1::3], row[2::3]))
    return colours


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
