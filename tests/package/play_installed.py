#!/usr/bin/env python3
"""Plays the installed game as a user would, for scripts/test-package.sh: starts a private Xvfb
here, runs COMMAND (in which {display} is replaced by its name) that starts the game inside the
package's root, which reaches the server through its abstract socket, and checks that the window
shows the sprite over the grey, that the zombies write their lines, that a close request ends the
game with status 0 and that nothing was written to standard error.

Usage: tests/package/play_installed.py COMMAND [ARGUMENT...]
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness.x11 import Xatom  # noqa: E402

BACKGROUND = (200, 200, 200)
HORDE = 10


def game_window(x):
    """The one viewable top-level window that names a process: the game's, whose process id
    is one of the root's PID namespace."""
    deadline = time.monotonic() + harness.TIMEOUT
    while time.monotonic() < deadline:
        for child in x.root.query_tree().children:
            prop = child.get_full_property(x.NET_WM_PID, Xatom.CARDINAL)
            if prop is not None and x.is_viewable(child.id):
                return child.id
        time.sleep(0.05)
    raise AssertionError("no window of the game appeared")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with harness.XvfbDisplay() as display, harness.XClient(display) as x:
        x.park_pointer()
        command = [argument.replace("{display}", display) for argument in sys.argv[1:]]
        game = harness.Process(command)
        try:
            game.wait_for_line(r"^-?\d+ - -?\d+$", start=5 * HORDE)
            window = game_window(x)
            rows = x.screenshot(window, 0, 0, 50, 50)
            sprite = harness.distinct_colours(rows)
            assert len(sprite) > 50 and BACKGROUND not in sprite, \
                f"no sprite at the top left ({len(sprite)} colours)\n{game.describe()}"
            grey = harness.distinct_colours(x.screenshot(window, 50, 0))
            assert grey == {BACKGROUND}, f"the rest of the window is not the grey: {sorted(grey)[:5]}"
            x.close_window(window)
            status = game.wait()
            assert status == 0, f"exit status {status}\n{game.describe()}"
            assert game.lines("stderr") == [], "standard error:\n" + "\n".join(game.lines("stderr"))
        finally:
            game.kill()
    print(f"played: the sprite over the grey, {len(game.lines())} position lines, status 0, "
          "nothing on standard error")


if __name__ == "__main__":
    main()
