#!/usr/bin/env python3
"""What the real game does with a picture as its sprite.

    scripts/sprite-outcome.py [--timeout S] GAME PICTURE...

For each picture: copies the data folder beside GAME (its bin/data) to a folder of its own with the
picture as img.jpg, starts that copy of the game under an Xvfb of its own, reads its standard output
as fast as it writes, and ends it with SIGTERM one second after the first position line (or after
--timeout seconds, default 60, without one; then SIGKILL if it is still there 5 s later). Prints one markdown row a picture: its size, how the
game ended (status, or the signal that killed it), the seconds from start to the first position line
and the peak resident memory (the kernel's count for the process, from wait4).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from xvfb import XvfbDisplay  # noqa: E402

POSITION = re.compile(rb"^-?\d+ - -?\d+$")


def run(game, picture, display, timeout):
    folder = tempfile.mkdtemp(prefix="sprite-outcome-")
    try:
        shutil.copy2(game, os.path.join(folder, "zombies"))
        shutil.copytree(os.path.join(os.path.dirname(game), "data"), os.path.join(folder, "data"))
        shutil.copyfile(picture, os.path.join(folder, "data", "img.jpg"))
        environment = dict(os.environ, DISPLAY=display)
        started = time.monotonic()
        process = subprocess.Popen([os.path.join(folder, "zombies")], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=environment)
        first_line = threading.Event()
        seen = {}

        def drain_stdout():
            for line in process.stdout:
                if not first_line.is_set() and POSITION.match(line.strip()):
                    seen["first"] = time.monotonic() - started
                    first_line.set()

        errors = []
        readers = [threading.Thread(target=drain_stdout),
                   threading.Thread(target=lambda: errors.extend(process.stderr))]
        for reader in readers:
            reader.start()
        ended = {}

        def reap():
            _, status, usage = os.wait4(process.pid, 0)
            ended["status"], ended["usage"] = status, usage
            first_line.set()

        reaper = threading.Thread(target=reap)
        reaper.start()
        first_line.wait(timeout)
        ending = ""
        if "status" not in ended:
            if "first" in seen:
                time.sleep(1)
            else:
                ending = "no frame in %g s; SIGTERM: " % timeout
            os.kill(process.pid, signal.SIGTERM)
            reaper.join(5)
            if reaper.is_alive():
                ending = "no frame in %g s; SIGTERM ignored for 5 s; " % timeout if not seen else ending
                os.kill(process.pid, signal.SIGKILL)
        reaper.join()
        process.returncode = 0  # reaped by wait4 above
        for reader in readers:
            reader.join()
        status = ended["status"]
        if os.WIFSIGNALED(status):
            outcome = "killed by " + signal.Signals(os.WTERMSIG(status)).name
        else:
            outcome = "status %d" % os.WEXITSTATUS(status)
        outcome = ending + outcome
        first = "%.2f" % seen["first"] if "first" in seen else "none"
        peak = ended["usage"].ru_maxrss / 1024
        log = errors[0].decode(errors="replace").strip() if errors else ""
        return outcome, first, peak, log
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("game")
    parser.add_argument("pictures", nargs="+")
    arguments = parser.parse_args()
    with XvfbDisplay("1024x768x24") as display:
        print("| picture | bytes | game ends | first line (s) | peak RSS (MiB) | first log line |")
        print("| --- | ---: | --- | ---: | ---: | --- |")
        for picture in arguments.pictures:
            outcome, first, peak, log = run(os.path.abspath(arguments.game), picture, display, arguments.timeout)
            print("| %s | %d | %s | %s | %.0f | %s |" % (os.path.basename(picture), os.path.getsize(picture),
                                                        outcome, first, peak, log[:100]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
