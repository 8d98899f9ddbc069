"""End-to-end tests of the kit's window, input and frame loop, through kit-probe:
a real window on a private Xvfb, real X input from xdotool, read back from the
probe's stdout and from screenshots.

Run: BIN_DIR=build/bin python3 tests/e2e/test_kit_window.py
"""

import os
import re
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import X  # noqa: E402

WIDTH, HEIGHT = 720, 480
BACKGROUND = (200, 200, 200)
BIG_LINE = 1_000_000
FRAME_LINE = r"^(update|draw) "


class KitProbeCase(harness.DisplayTestCase):
    """One Xvfb for the whole class; a fresh probe for each test."""

    @classmethod
    def setUpClass(cls):
        cls.probe = harness.binary("kit-probe")
        super().setUpClass()

    def start(self, *args, **kwargs):
        self.x.park_pointer()
        probe = harness.Process([self.probe, *args], display=self.display, noise=FRAME_LINE,
                                **kwargs)
        self.addCleanup(probe.kill)
        return probe

    def start_shown(self, *args, **kwargs):
        """A probe whose window is viewable and has drawn a few frames since."""
        probe = self.start(*args, **kwargs)
        wid = self.x.find_window(probe.pid, visible=True)
        after = probe.wait_for_line(r"^draw \d+$")[0]
        for _ in range(3):
            after = probe.wait_for_line(r"^draw \d+$", start=after + 1)[0]
        return probe, wid

    def wait_until(self, condition, what):
        deadline = time.monotonic() + harness.TIMEOUT
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"gave up waiting until {what}")
            time.sleep(0.01)


class WindowTest(KitProbeCase):
    def test_hidden_during_first_update_then_shown_720x480_in_the_background_grey(self):
        # The probe sleeps 1.5 s inside its first update and reports the update at
        # its end. The window is looked at again and again over the first second
        # after setup, well inside that sleep even if its report reaches us late.
        probe = self.start("--first-update-delay-ms", "1500")
        probe.wait_for_line(r"^setup ")
        setup_seen = time.monotonic()
        wid = self.x.find_window(probe.pid)
        states = []
        while time.monotonic() - setup_seen < 1.0:
            state = self.x.map_state(wid)
            if any(re.match(FRAME_LINE, l) for l in probe.lines()):
                break
            states.append(state)
            time.sleep(0.02)
        self.assertGreater(len(states), 0, "looked too late: the first update had ended")
        self.assertNotIn(X.IsViewable, states, "window viewable during the first update")
        probe.wait_for_line(r"^update 1 ")
        self.assertEqual(probe.lines()[:2], ["setup visible=0 platform=x11 surface=720x480 scale=1", "update 1 visible=0"],
                         probe.describe())

        probe.wait_for_line(r"^update \d+ visible=1$")
        self.x.find_window(probe.pid, visible=True)
        after = probe.wait_for_line(r"^draw \d+$")[0]
        for _ in range(5):
            after = probe.wait_for_line(r"^draw \d+$", start=after + 1)[0]
        self.assertTrue(self.x.is_viewable(wid))
        self.assertEqual(self.x.geometry(wid)[2:], (WIDTH, HEIGHT))
        rows = self.x.screenshot(wid)
        self.assertEqual((len(rows), len(rows[0]) // 3), (HEIGHT, WIDTH))
        self.assertEqual(harness.distinct_colours(rows), {BACKGROUND})


class MouseTest(KitProbeCase):
    def setUp(self):
        self.probe, self.wid = self.start_shown()
        # Away from the screen's origin, so points left of and above it exist.
        self.x.move_window(self.wid, 100, 100)

    def expect(self, regex, after):
        return self.probe.wait_for_line(regex, start=after)[0]

    def test_motion_is_recorded_exactly_and_buttons_carry_the_last_position(self):
        # Not (0, 0): GLFW 3.3 on X11 takes motion to exactly 0,0 for the echo of
        # a pointer warp of its own (none happened) and drops it.
        for x, y in [(360, 240), (0, 1), (719, 479), (123, 45)]:
            with self.subTest(at=(x, y)):
                mark = self.probe.line_count()
                self.x.move_pointer(x, y, window=self.wid)
                self.expect(rf"^moved {x} {y} rec={x},{y}$", mark)

        for xdo_button, kit_button in [(1, 0), (2, 1), (3, 2)]:
            with self.subTest(button=kit_button):
                mark = self.probe.line_count()
                self.x.button_down(xdo_button)
                mark = self.expect(rf"^pressed 123 45 {kit_button} rec=123,45$", mark)
                self.x.button_up(xdo_button)
                self.expect(rf"^released 123 45 {kit_button} rec=123,45$", mark)

    def test_drag_reports_where_the_pointer_is_even_outside_the_window(self):
        # (screen point, the same point relative to the window at 100,100)
        for screen, (x, y) in [((300, 200), (200, 100)),     # inside
                               ((20, 30), (-80, -70)),       # left of and above
                               ((1000, 800), (900, 700))]:   # right of and below
            with self.subTest(to=(x, y)):
                self.x.move_pointer(50, 50, window=self.wid)
                mark = self.probe.line_count()
                self.x.button_down(1)
                mark = self.expect(r"^pressed 50 50 0 ", mark)
                self.x.move_pointer(*screen)
                mark = self.expect(rf"^dragged {x} {y} 0 rec={x},{y}$", mark)
                self.x.button_up(1)
                self.expect(r"^released -?\d+ -?\d+ 0 ", mark)


class EndTest(KitProbeCase):
    def assert_clean_end(self, probe, status, cause):
        code = probe.wait()
        out = probe.lines()
        self.assertEqual(code, 0, probe.describe())
        self.assertIn("exit", out, probe.describe())
        if cause:
            self.assertIn(cause, out[:out.index("exit")], probe.describe())
        frames_after_exit = [l for l in out[out.index("exit") + 1:]
                             if re.match(FRAME_LINE, l)]
        self.assertEqual(frames_after_exit, [], probe.describe())
        self.assertEqual([l for l in out if l.startswith("status ")], [f"status {status}"])
        self.assertEqual(out[-1], f"status {status}")

    def test_each_way_to_end_closes_cleanly_with_its_status(self):
        ignored = (signal.SIGINT, signal.SIGQUIT)

        def press_escape(probe, wid):
            self.x.key("Escape", window=wid)

        def close_window(probe, wid):
            self.x.close_window(wid)

        def send(sig):
            return lambda probe, wid: probe.send_signal(sig)

        # (name, how, expected status, signals inherited as ignored, line before exit)
        cases = [
            ("Escape", press_escape, 0, (), "key 27"),
            ("WM_DELETE_WINDOW", close_window, 0, (), None),
            ("SIGINT", send(signal.SIGINT), 2, (), None),
            ("SIGINT, inherited as ignored", send(signal.SIGINT), 2, ignored, None),
            ("SIGQUIT, inherited as ignored", send(signal.SIGQUIT), 3, ignored, None),
            ("SIGTERM", send(signal.SIGTERM), 15, (), None),
            ("SIGQUIT", send(signal.SIGQUIT), 3, (), None),
            ("SIGHUP", send(signal.SIGHUP), 1, (), None),
        ]
        for name, end, status, ignore, cause in cases:
            with self.subTest(name):
                probe, wid = self.start_shown(ignore_signals=ignore)
                end(probe, wid)
                self.assert_clean_end(probe, status, cause)


class SlowReaderTest(KitProbeCase):
    def start_blocked(self):
        """A probe stuck writing its first big line into a full stdout pipe."""
        probe = self.start("--line-bytes", str(BIG_LINE), read_stdout=False)
        self.wait_until(lambda: probe.blocked_writing_stdout() or not probe.running(),
                        "the probe blocked writing to its full stdout")
        self.assertTrue(probe.running(), probe.describe())
        return probe

    def send_and_deliver(self, probe, sig):
        probe.send_signal(sig)
        self.wait_until(lambda: sig not in probe.pending_signals(), f"signal {sig} was taken")

    def test_sigterm_during_a_blocked_write_loses_no_output(self):
        probe = self.start_blocked()
        self.send_and_deliver(probe, signal.SIGTERM)
        probe.resume_stdout()
        code = probe.wait()
        out = probe.lines()
        big = [l for l in out if "xx" in l]
        self.assertGreater(len(big), 0, probe.describe())
        self.assertEqual({len(l) for l in big}, {BIG_LINE}, "a big line was cut or mixed")
        self.assertTrue(all(l == "x" * BIG_LINE for l in big))
        self.assertEqual(out[-1], "status 15", probe.describe())
        self.assertEqual(code, 0, probe.describe())

    def test_second_sigterm_kills_a_probe_stuck_in_write(self):
        probe = self.start_blocked()
        self.send_and_deliver(probe, signal.SIGTERM)
        probe.send_signal(signal.SIGTERM)
        self.assertEqual(probe.wait(), -signal.SIGTERM, probe.describe())


class NoDisplayTest(unittest.TestCase):
    def test_without_display_it_logs_and_fails_at_once(self):
        probe = harness.Process([harness.binary("kit-probe")], display=None)
        self.addCleanup(probe.kill)
        code = probe.wait(timeout=5)
        elapsed = time.monotonic() - probe.started
        print(f"\n  without DISPLAY the probe ended with {code} after {elapsed:.2f} s",
              file=sys.stderr)
        self.assertIn("[ error ] ofAppGLFWWindow: couldn't init GLFW", probe.lines("stderr"),
                      probe.describe())
        self.assertFalse(any(l.startswith("setup") for l in probe.lines()), probe.describe())
        self.assertGreater(code, 0, "killed by a signal, or ended with status 0")


if __name__ == "__main__":
    unittest.main(verbosity=2)
