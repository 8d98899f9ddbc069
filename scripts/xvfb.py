#!/usr/bin/env python3
"""The one private Xvfb launcher of the tests, scripts and benchmarks.

As a command, runs COMMAND with DISPLAY set to an Xvfb server of its own, stopped afterwards, and
exits with COMMAND's status:

    scripts/xvfb.py [--screen WxHxD] COMMAND [ARGUMENT...]

As a module, `with XvfbDisplay() as name:` yields the display name (':N') of a server that lives
as long as the block. Each server takes a free display number of its own (-displayfd), listens on
no TCP port and never resets (-noreset: it would at its last client's leaving), so any number can
run at once.
"""

import os
import select
import signal
import subprocess
import sys
import tempfile
import time

SCREEN = "1280x1024x24"
START_TIMEOUT = float(os.environ.get("E2E_TIMEOUT", "20"))


def stop_process(proc, grace=5):
    """Ends a server process the polite way, or after `grace` seconds the hard way."""
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class XvfbDisplay:
    """`with XvfbDisplay() as name:` a private Xvfb; `log()` is what it wrote."""

    def __init__(self, screen=SCREEN):
        self.screen = screen
        self.name = None
        self._proc = None
        self._log = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self._log = tempfile.TemporaryFile()
        try:
            self._proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen, "-noreset", "-nolisten", "tcp"],
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log)
        finally:
            os.close(write_fd)
        try:
            number = self._read_display_number(read_fd)
        except BaseException:
            self._stop()
            raise
        finally:
            os.close(read_fd)
        self.name = f":{number}"
        return self.name

    def _read_display_number(self, fd):
        deadline = time.monotonic() + START_TIMEOUT
        data = b""
        while not data.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or self._proc.poll() is not None:
                raise RuntimeError(f"Xvfb did not start: {self.log()}")
            ready, _, _ = select.select([fd], [], [], min(remaining, 0.2))
            if ready:
                chunk = os.read(fd, 64)
                if not chunk:
                    raise RuntimeError(f"Xvfb closed -displayfd without a number: {self.log()}")
                data += chunk
        return int(data.strip())

    def log(self):
        if self._log is None:
            return ""
        self._log.seek(0)
        return self._log.read().decode(errors="replace")

    def _stop(self):
        # Xvfb now and then misses a SIGTERM that comes while it goes to sleep with no clients,
        # and would then wait for ever: it gets two seconds, then SIGKILL.
        stop_process(self._proc, grace=2)

    def __exit__(self, *exc):
        self._stop()
        if self._log:
            self._log.close()
        return False


def main(arguments):
    screen = SCREEN
    if arguments[:1] == ["--screen"]:
        screen, arguments = arguments[1], arguments[2:]
    if not arguments:
        sys.exit("usage: xvfb.py [--screen WxHxD] COMMAND [ARGUMENT...]")
    with XvfbDisplay(screen) as name:
        command = subprocess.Popen(arguments, env=dict(os.environ, DISPLAY=name))
        # A terminal's Ctrl-C reaches the command's process group by itself; a signal sent to the
        # launcher alone is passed on.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        for sig in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, lambda number, _frame: command.send_signal(number))
        status = command.wait()
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main(sys.argv[1:])
