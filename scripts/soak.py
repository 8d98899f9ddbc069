#!/usr/bin/env python3
"""Soak run: the real game under an Xvfb of its own for many frames while the pointer keeps moving,
then SIGTERM. Reports the peak resident memory (VmHWM) early and at the end, the resident memory
(VmRSS), the frames seen and the exit status; fails unless the game ends with status 0.

    scripts/soak.py [binary] [frames]      defaults: build/bin/zombies, 200000

A frame is ten position lines, counted from the game's stdout, which is read as fast as the game
writes it. Xvfb's software rendering ignores vsync, so the game runs as fast as it can: 200,000
frames take from ten minutes to most of an hour. Not part of CI.
"""

import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
from xvfb import XvfbDisplay  # noqa: E402

HORDE = 10
EARLY_FRAMES = 5000
PROGRESS_EVERY = 20000
SCREEN = (1280, 1024)
WIDTH, HEIGHT = 720, 480


def xdotool(*args, capture=False):
    result = subprocess.run(["xdotool", *map(str, args)], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=30, check=True)
    return result.stdout.decode() if capture else None


def memory(pid):
    """VmHWM and VmRSS of a running process, in kB."""
    values = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, rest = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                values[key] = int(rest.split()[0])
    return values["VmHWM"], values["VmRSS"]


def mib(kb):
    return f"{kb / 1024:.1f} MiB"


def soak(binary, frames_wanted):
    # The pointer is out of the window before the game starts: it begins with its own first frames.
    xdotool("mousemove", SCREEN[0] - 1, SCREEN[1] - 1)
    stderr_file = tempfile.TemporaryFile()
    game = subprocess.Popen([binary], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=stderr_file, bufsize=1 << 20)
    started = time.monotonic()

    # The pointer keeps moving over the window: a bounded number of moves, ending with the game.
    stop_moving = threading.Event()
    moves = [0]


    def move_pointer():
        window = None
        for _ in range(200):
            try:
                window = xdotool("search", "--onlyvisible", "--pid", game.pid, capture=True).split()[0]
                break
            except (subprocess.CalledProcessError, IndexError):
                if stop_moving.wait(0.05):
                    return
        if window is None:
            return
        rng = random.Random(20240601)
        for _ in range(1_000_000):
            if stop_moving.is_set():
                return
            try:
                xdotool("mousemove", "--window", window, rng.randrange(WIDTH), rng.randrange(HEIGHT))
            except subprocess.CalledProcessError:
                return  # the window is gone
            moves[0] += 1
            stop_moving.wait(0.02)


    mover = threading.Thread(target=move_pointer, daemon=True)
    mover.start()

    positions = 0
    other_lines = 0
    early = None
    next_progress = PROGRESS_EVERY
    for line in game.stdout:
        if b" - " in line:
            positions += 1
        else:
            other_lines += 1
        frames = positions // HORDE
        if positions % HORDE:
            continue
        if early is None and frames >= EARLY_FRAMES:
            early = memory(game.pid)
            print(f"soak: after {frames} frames: peak {mib(early[0])}, resident {mib(early[1])}", flush=True)
        if frames >= next_progress:
            hwm, rss = memory(game.pid)
            rate = frames / (time.monotonic() - started)
            print(f"soak: {frames} frames ({rate:.0f}/s), peak {mib(hwm)}, resident {mib(rss)}, "
                  f"{moves[0]} pointer moves", flush=True)
            next_progress += PROGRESS_EVERY
        if frames >= frames_wanted:
            break

    end = memory(game.pid) if game.poll() is None else None
    stop_moving.set()
    mover.join(10)
    game.send_signal(signal.SIGTERM)
    # Drain what the game still writes until it has ended.
    for line in game.stdout:
        if b" - " in line:
            positions += 1
        else:
            other_lines += 1
    status = game.wait()
    elapsed = time.monotonic() - started
    stderr_file.seek(0)
    stderr_lines = stderr_file.read().decode(errors="replace").splitlines()

    print(f"soak: {positions // HORDE} frames ({positions} position lines, {other_lines} other lines) "
          f"in {elapsed:.0f} s, {positions // HORDE / elapsed:.0f} frames/s, {moves[0]} pointer moves")
    if early:
        print(f"soak: peak resident memory after {EARLY_FRAMES} frames: {mib(early[0])}")
    if end:
        print(f"soak: peak resident memory at the end: {mib(end[0])}, resident then: {mib(end[1])}")
    print(f"soak: exit status {status}, {len(stderr_lines)} lines on stderr")
    for line in stderr_lines[:10]:
        print("  " + line)
    ok = status == 0 and end is not None and positions // HORDE >= frames_wanted
    return 0 if ok else 1


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build", "bin", "zombies"))
    frames_wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    if not os.access(binary, os.X_OK):
        sys.exit(f"soak: {binary} is not an executable (build first: scripts/play.sh builds it)")
    with XvfbDisplay() as display:
        os.environ["DISPLAY"] = display
        return soak(binary, frames_wanted)


if __name__ == "__main__":
    sys.exit(main())
