"""End-to-end tests of the game: the real zombies binary on a private Xvfb,
steered with real pointer motion from xdotool, read back from its position
lines and from screenshots.

Run: BIN_DIR=build/bin python3 tests/e2e/test_game.py
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

WIDTH, HEIGHT = 720, 480
BACKGROUND = (200, 200, 200)
HORDE = 10
FIXTURES = os.path.join(harness.REPO, "tests", "fixtures", "images")

LOAD_ERRORS = [
    '[ error ] ofImage: loadImage(): couldn\'t load image from "img.jpg"',
    "[ error ] ofImage: getBmpFromPixels(): unable to get FIBITMAP from ofPixels",
    "[ error ] ofImage: putBmpIntoPixels(): unable to set ofPixels from FIBITMAP",
]
UNALLOCATED = "[warning] ofGLRenderer: drawing an unallocated texture"

# Files that make the picture decoder crash, hang, abort or run away with memory, each of which
# the game must end as the logged failure (see the fixtures' README); those in EITHER_ENDING
# corrupt the decoder's heap, and whether the decoder notices depends on what lies beyond the
# buffer they overrun: they end as the logged failure or as a sprite.
EITHER_ENDING = {"fault-psd-heap-overflow-write.psd"}
HOSTILE = [
    "fault-exr-slow-header.exr",
    "fault-gif-slow-conversion.gif",
    "fault-ico-cut-picture.ico",
    "fault-ico-tall-rescale.ico",
    "fault-psd-heap-overflow-write.psd",
    "fault-psd-huge-allocation.psd",
    "fault-psd-rle-heap-overflow-read.psd",
    "fault-psd-rle-negative-size.psd",
    "fault-tga-cut-uncompressed.tga",
    "fault-xpm-stack-overflow-write.xpm",
    "huge-text-chunk.png",
    "overflowing-width.pbm",
]


def resting_point(start, target, speed=10):
    """Where one coordinate comes to rest: steps of a speed-th of the way,
    truncated toward zero, until a step changes nothing."""
    position = start
    while True:
        step = Fraction(position) + Fraction(target - position, speed)
        following = int(step)  # int() truncates toward zero
        if following == position:
            return position
        position = following


def gradient_sprite_pixel(x, y):
    """The 50 x 50 test picture rgb-50x50.png, as its maker script draws it."""
    marks = {(0, 0): (255, 0, 0), (49, 0): (0, 255, 0), (0, 49): (0, 0, 255),
             (49, 49): (255, 255, 255), (25, 25): (0, 0, 0)}
    return marks.get((x, y), (5 * x + 2, 5 * y + 2, 100))


def write_flat_png(path, side):
    """A valid grey PNG of side x side pixels, all black, in a few hundred kilobytes: a picture
    that takes the decoder seconds."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    packer = zlib.compressobj(1)
    row = bytes(side + 1)
    compressed = b"".join([packer.compress(row) for _ in range(side)] + [packer.flush()])
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)))
        f.write(chunk(b"IDAT", compressed) + chunk(b"IEND", b""))


def children_of(pid):
    """(pid, state) of every process whose parent is pid."""
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            children.append((int(entry), fields[0]))
    return children


def children_once_reaped(pid, seconds=2.0):
    """children_of(pid) once none is an unreaped zombie, or as it is after seconds: the game reaps
    a decoder it killed at its next frame, and one may end between two frames."""
    deadline = time.monotonic() + seconds
    children = children_of(pid)
    while any(state == "Z" for _, state in children) and time.monotonic() < deadline:
        time.sleep(0.02)
        children = children_of(pid)
    return children


def resident_bytes(pid):
    try:
        with open(f"/proc/{pid}/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    except OSError:
        return 0


def alive(pids):
    return [pid for pid in pids if os.path.exists(f"/proc/{pid}")]


def pixels_unlike_the_gradient_sprite_at(rows, place):
    """((x, y), seen, wanted) for every pixel of a window screenshot that is not the gradient
    sprite with its top-left corner at place over the background."""
    wrong = []
    for y in range(HEIGHT):
        row = rows[y]
        for x in range(WIDTH):
            inside = place[0] <= x < place[0] + 50 and place[1] <= y < place[1] + 50
            want = gradient_sprite_pixel(x - place[0], y - place[1]) if inside else BACKGROUND
            seen = tuple(row[3 * x:3 * x + 3])
            if seen != want:
                wrong.append(((x, y), seen, want))
    return wrong


class GameCase(harness.DisplayTestCase):
    """One Xvfb for the class; a fresh game for each test."""

    @classmethod
    def setUpClass(cls):
        cls.game = harness.binary("zombies")
        super().setUpClass()

    def copy_of_game(self, sprite):
        """A copy of the game in a folder of its own, with `sprite` (a fixture
        name, or None for none) as its data/img.jpg."""
        folder = tempfile.mkdtemp(prefix="zombies-")
        self.addCleanup(shutil.rmtree, folder)
        os.mkdir(os.path.join(folder, "data"))
        if sprite:
            shutil.copy(os.path.join(FIXTURES, sprite), os.path.join(folder, "data", "img.jpg"))
        copy = os.path.join(folder, "zombies")
        shutil.copy(self.game, copy)
        return copy

    def start(self, binary=None):
        self.x.park_pointer()
        # Started from a folder without data/, so the data folder beside the binary is what counts.
        game = harness.Process([binary or self.game], display=self.display, cwd=tempfile.gettempdir())
        self.addCleanup(game.kill)
        wid = self.x.find_window(game.pid, visible=True)
        return game, wid

    def wait_until_resting(self, game, line, start=0):
        """Waits for `line` from line `start` on, then for three more frames of it: the horde
        has settled."""
        index, _ = game.wait_for_line(f"^{line}$", start=start)
        for _ in range(3 * HORDE):
            index, seen = game.wait_for_line(r"^-?\d+ - -?\d+$", start=index + 1)
            self.assertEqual(seen, line, "the horde moved on after reaching " + line)
        return index

    def assert_frames_in_lockstep(self, lines):
        whole = len(lines) - len(lines) % HORDE
        for frame in range(0, whole, HORDE):
            self.assertEqual(len(set(lines[frame:frame + HORDE])), 1, f"frame at line {frame}")

    def end_with_escape(self, game, wid):
        self.x.key("Escape", window=wid)
        self.assertEqual(game.wait(), 0, game.describe())


class Chase(GameCase):
    def test_first_frame_and_lockstep(self):
        game, wid = self.start()
        game.wait_for_line(r".", start=20 * HORDE)
        lines = game.lines()
        # No mouse event yet: the target is (0, 0), and (1, 1) steps onto it.
        self.assertEqual(lines[:HORDE], ["0 - 0"] * HORDE)
        self.assert_frames_in_lockstep(lines)
        self.end_with_escape(game, wid)
        self.assertEqual(game.lines("stderr"), [])

    def test_rests_short_to_the_right_and_below_exactly_to_the_left_and_above(self):
        game, wid = self.start()
        game.wait_for_line("^0 - 0$")
        for target in [(300, 200), (100, 50), (719, 479), (3, 2)]:
            with self.subTest(target=target):
                lines = game.lines()
                start = tuple(int(v) for v in lines[-1].split(" - "))
                self.x.move_pointer(*target, window=wid)
                rest = (resting_point(start[0], target[0]), resting_point(start[1], target[1]))
                self.wait_until_resting(game, f"{rest[0]} - {rest[1]}", start=len(lines))
                going_right_or_down = [t > s for s, t in zip(start, target)]
                for axis in range(2):
                    gap = target[axis] - rest[axis]
                    if going_right_or_down[axis]:
                        self.assertTrue(1 <= gap <= 9, f"axis {axis} rests {gap} short")
                    else:
                        self.assertEqual(gap, 0)
        self.assert_frames_in_lockstep(game.lines())
        self.end_with_escape(game, wid)

    def test_screenshot_shows_the_sprite_at_its_place_pixel_for_pixel(self):
        game, wid = self.start(self.copy_of_game("rgb-50x50.png"))
        game.wait_for_line("^0 - 0$")
        self.x.move_pointer(400, 300, window=wid)
        rest = (resting_point(0, 400), resting_point(0, 300))
        index = self.wait_until_resting(game, f"{rest[0]} - {rest[1]}")
        game.wait_for_line(".", start=index + 3 * HORDE)  # the frames shown since are of the resting horde
        rows = self.x.screenshot(wid)
        self.assertEqual((len(rows[0]) // 3, len(rows)), (WIDTH, HEIGHT))
        wrong = pixels_unlike_the_gradient_sprite_at(rows, rest)
        self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels differ")
        self.end_with_escape(game, wid)

    def test_our_sprite_is_drawn_over_the_grey(self):
        game, wid = self.start()
        game.wait_for_line(".", start=5 * HORDE)
        rows = self.x.screenshot(wid, 0, 0, 50, 50)
        sprite_colours = harness.distinct_colours(rows)
        self.assertGreater(len(sprite_colours), 50, "a picture, not a flat square")
        self.assertNotIn(BACKGROUND, sprite_colours)
        rest_of_window = harness.distinct_colours(self.x.screenshot(wid, 50, 0))
        self.assertEqual(rest_of_window, {BACKGROUND})
        self.end_with_escape(game, wid)


class MissingSprite(GameCase):
    def test_logged_at_set_up_and_before_every_line_and_the_game_runs_on(self):
        game, wid = self.start(self.copy_of_game(None))
        game.wait_for_line(".", start=20 * 2 * HORDE)
        self.assertEqual(game.lines("stderr"), LOAD_ERRORS * HORDE)
        lines = game.lines()
        lines = lines[:len(lines) - len(lines) % 2]
        self.assertEqual(lines[0::2], [UNALLOCATED] * (len(lines) // 2))
        self.assertTrue(all(line.endswith(" - 0") or " - " in line for line in lines[1::2]))
        self.assertEqual(lines[1:2 * HORDE:2], ["0 - 0"] * HORDE)
        self.assertTrue(game.running())
        self.end_with_escape(game, wid)


class HostileSprites(GameCase):
    def test_each_ends_as_the_logged_failure_and_leaves_no_decoder_behind(self):
        for fixture in HOSTILE:
            with self.subTest(fixture=fixture):
                game, wid = self.start(self.copy_of_game(fixture))
                game.wait_for_line(".", start=2 * 2 * HORDE)
                endings = [LOAD_ERRORS * HORDE] + ([[]] if fixture in EITHER_ENDING else [])
                self.assertIn(game.lines("stderr"), endings)
                decoders = children_once_reaped(game.pid)
                self.assertNotIn("Z", [state for _, state in decoders], "a decoder left unreaped")
                self.end_with_escape(game, wid)
                self.assertEqual(alive(pid for pid, _ in decoders), [], "a decoder outlived the game")

    def test_the_largest_picture_allowed_still_loads(self):
        copy = self.copy_of_game(None)
        write_flat_png(os.path.join(os.path.dirname(copy), "data", "img.jpg"), 16384)
        game, wid = self.start(copy)
        game.wait_for_line(".", start=3 * HORDE)
        self.assertEqual(game.lines("stderr"), [])
        self.assertEqual(harness.distinct_colours(self.x.screenshot(wid, 0, 0, 50, 50)), {(0, 0, 0)})
        self.end_with_escape(game, wid)

    def test_termination_signal_during_a_long_decode_ends_the_game_and_the_decoder(self):
        copy = self.copy_of_game(None)
        write_flat_png(os.path.join(os.path.dirname(copy), "data", "img.jpg"), 16384)
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.x.park_pointer()
                game = harness.Process([copy], display=self.display, cwd=tempfile.gettempdir())
                self.addCleanup(game.kill)
                # The decoder is at work once it holds much more memory than a fork of the game.
                deadline = time.monotonic() + harness.TIMEOUT
                decoders, started = [], {}
                while time.monotonic() < deadline:
                    decoders = [pid for pid, _ in children_of(game.pid)]
                    started = {pid: started.get(pid) or resident_bytes(pid) for pid in decoders}
                    if any(resident_bytes(pid) > started[pid] + (64 << 20) for pid in decoders):
                        break
                    time.sleep(0.005)
                self.assertTrue(decoders, "no decoder started")
                game.send_signal(sig)
                self.assertEqual(game.wait(), 0, game.describe())
                self.assertEqual(alive(decoders), [], "a decoder outlived the game")
                self.assertEqual(game.lines("stderr"), LOAD_ERRORS * HORDE)


def mapped_files(pid):
    """The file names of the files mapped into process `pid`; none once it has gone."""
    try:
        with open(f"/proc/{pid}/maps") as maps:
            fields = [line.split(None, 5) for line in maps]
    except OSError:
        return set()
    return {os.path.basename(entry[5].strip()) for entry in fields if len(entry) == 6}


# Libraries that only the zygote and its decoders call, by the start of their file names.
DECODERS_LIBRARIES = ("libheif.so", "libjxl.so", "libde265.so", "libseccomp.so")


class DecodersLibraries(GameCase):
    def test_the_game_maps_none_and_its_zygote_decodes_heif_and_jpeg_xl_with_them(self):
        for fixture in ("picture.heic", "picture.avif", "picture.jxl"):
            with self.subTest(fixture=fixture):
                game, wid = self.start(self.copy_of_game(fixture))
                game.wait_for_line(".", start=2 * HORDE)
                self.assertEqual(game.lines("stderr"), [])
                files = mapped_files(game.pid)
                self.assertEqual([f for f in files if f.startswith(DECODERS_LIBRARIES)], [])
                # The zygote is the child that outlives the set-up's decoder.
                zygote_files = set().union(*(mapped_files(pid) for pid, state in children_of(game.pid)
                                             if state != "Z"))
                for library in DECODERS_LIBRARIES:
                    self.assertTrue(any(f.startswith(library) for f in zygote_files), library)
                self.end_with_escape(game, wid)

    def test_a_zygote_that_cannot_load_them_fails_every_load_with_the_logged_line(self):
        # No file may grow, memory files included: the zygote cannot hold the module's bytes.
        game = harness.Process(["prlimit", "--fsize=0", "--", self.copy_of_game("picture.heic")],
                               display=self.display, cwd=tempfile.gettempdir(), ignore_signals=(signal.SIGXFSZ,))
        self.addCleanup(game.kill)
        wid = self.x.find_window(game.pid, visible=True)
        game.wait_for_line(".", start=2 * HORDE)
        self.assertEqual(game.lines("stderr"), LOAD_ERRORS * HORDE)
        self.assertNotIn("Z", [state for _, state in children_once_reaped(game.pid)], "a zygote left unreaped")
        self.end_with_escape(game, wid)


class InstalledLayout(GameCase):
    def test_started_through_the_games_link_it_finds_its_sprite_in_the_shared_data(self):
        # The build's own install rules, as the package lays the game out: the executable in
        # libexec/zombies beside data, a link to share/games/zombies, and games/zombies a link to it.
        root = tempfile.mkdtemp(prefix="zombies-installed-")
        self.addCleanup(shutil.rmtree, root)
        subprocess.run(["cmake", "--install", os.path.dirname(harness.bin_dir()), "--prefix", "/usr"],
                       env=dict(os.environ, DESTDIR=root), check=True, stdout=subprocess.DEVNULL)
        usr = os.path.join(root, "usr")
        self.assertEqual(os.readlink(os.path.join(usr, "games", "zombies")), "../libexec/zombies/zombies")
        self.assertEqual(os.readlink(os.path.join(usr, "libexec", "zombies", "data")), "../../share/games/zombies")
        self.assertTrue(os.path.isfile(os.path.join(usr, "share", "games", "zombies", "img.jpg")))
        game, wid = self.start(os.path.join(usr, "games", "zombies"))
        game.wait_for_line(".", start=5 * HORDE)
        sprite_colours = harness.distinct_colours(self.x.screenshot(wid, 0, 0, 50, 50))
        self.assertGreater(len(sprite_colours), 50, "a picture, not a flat square")
        self.end_with_escape(game, wid)
        self.assertEqual(game.lines("stderr"), [])


class Ends(GameCase):
    def test_escape_and_close_button_end_with_status_zero(self):
        for how in ["Escape", "close button"]:
            with self.subTest(how=how):
                game, wid = self.start()
                game.wait_for_line(".", start=3 * HORDE)
                if how == "Escape":
                    self.x.key("Escape", window=wid)
                else:
                    self.x.close_window(wid)
                self.assertEqual(game.wait(), 0, game.describe())
                self.assertEqual(len(game.lines()) % HORDE, 0, "a frame was cut short")
                self.assertEqual(game.lines("stderr"), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
