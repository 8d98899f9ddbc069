"""The program under test as a real process whose stdout and stderr are drained continuously into
line lists (a pipe nobody reads would stall it), and where the build put it."""

import fcntl
import os
import re
import resource
import signal
import subprocess
import sys
import termios
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

# How long any single wait may take before the test gives up. Only there so a
# broken program cannot hang the run; nothing asserts on how fast things are.
TIMEOUT = float(os.environ.get("E2E_TIMEOUT", "20"))


def bin_dir():
    return os.environ.get("BIN_DIR") or os.path.join(REPO, "build", "bin")


def binary(name):
    """Path of an executable the build made; fails loudly when it is missing."""
    path = os.path.abspath(os.path.join(bin_dir(), name))
    if not os.access(path, os.X_OK):
        raise FileNotFoundError(f"{path} not found or not executable (build first, or set BIN_DIR)")
    return path


class _Stream:
    """Lines of one output pipe, filled by a thread that reads it to its end."""

    def __init__(self, fd, keep_raw, paused):
        self.fd = fd
        self.keep_raw = keep_raw
        self.raw = bytearray()
        self.lines = []
        self.partial = bytearray()
        self.closed = False
        self.cond = threading.Condition()
        self.go = threading.Event()
        if not paused:
            self.go.set()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        self.go.wait()
        try:
            while True:
                chunk = os.read(self.fd, 1 << 20)
                if not chunk:
                    break
                self._feed(chunk)
        finally:
            with self.cond:
                if self.partial:  # a last line without its newline
                    self.lines.append(self.partial.decode(errors="replace"))
                    self.partial = bytearray()
                self.closed = True
                self.cond.notify_all()
            os.close(self.fd)

    def _feed(self, chunk):
        if self.keep_raw:
            self.raw += chunk
        new = []
        start = 0
        while True:
            end = chunk.find(b"\n", start)
            if end < 0:
                self.partial += chunk[start:]
                break
            self.partial += chunk[start:end]
            new.append(self.partial.decode(errors="replace"))
            self.partial = bytearray()
            start = end + 1
        if new:
            with self.cond:
                self.lines.extend(new)
                self.cond.notify_all()

    def unread_bytes(self):
        """Bytes waiting in the pipe that nobody has read yet."""
        buf = bytearray(4)
        fcntl.ioctl(self.fd, termios.FIONREAD, buf)
        return int.from_bytes(buf, sys.byteorder)

    def capacity(self):
        return fcntl.fcntl(self.fd, 1032)  # F_GETPIPE_SZ


def _matcher(pattern):
    if callable(pattern):
        return pattern
    regex = re.compile(pattern)
    return lambda line: regex.search(line) is not None


class LineTimeout(AssertionError):
    pass


class ProcessTimeout(AssertionError):
    pass


class Process:
    """The program under test, with stdout and stderr drained into line lists.

    display: value for DISPLAY (None leaves DISPLAY out of the environment); the
        Wayland variables of the session running the tests are left out too.
    env: extra variables; a value of None removes that variable.
    ignore_signals: signals set to SIG_IGN in the child before exec, as a shell
        does for a background job.
    read_stdout: False leaves stdout unread (the pipe fills and the program
        blocks in write) until resume_stdout().
    noise: regex of stdout lines that failure messages also list the rest without.
    """

    def __init__(self, args, display=None, env=None, cwd=None, ignore_signals=(),
                 read_stdout=True, keep_raw=False, noise=None):
        self.noise = re.compile(noise) if noise else None
        full_env = dict(os.environ)
        full_env.pop("DISPLAY", None)
        for name in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"):
            full_env.pop(name, None)
        if display is not None:
            full_env["DISPLAY"] = display
        for key, value in (env or {}).items():
            if value is None:
                full_env.pop(key, None)
            else:
                full_env[key] = value
        ignored = tuple(ignore_signals)

        def preexec():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # a crash leaves no core file
            for sig in ignored:
                signal.signal(sig, signal.SIG_IGN)

        self.args = list(args)
        self.popen = subprocess.Popen(
            self.args, env=full_env, cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=preexec)
        self.pid = self.popen.pid
        self.started = time.monotonic()
        # The reader threads own the descriptors from here on.
        out_fd = os.dup(self.popen.stdout.fileno())
        err_fd = os.dup(self.popen.stderr.fileno())
        self.popen.stdout.close()
        self.popen.stderr.close()
        self.stdout = _Stream(out_fd, keep_raw, paused=not read_stdout)
        self.stderr = _Stream(err_fd, False, paused=False)

    # -- output

    def _stream(self, name):
        return self.stdout if name == "stdout" else self.stderr

    def lines(self, stream="stdout"):
        s = self._stream(stream)
        with s.cond:
            return list(s.lines)

    def line_count(self, stream="stdout"):
        s = self._stream(stream)
        with s.cond:
            return len(s.lines)

    def wait_for_line(self, pattern, timeout=TIMEOUT, start=0, stream="stdout"):
        """Index and text of the first line at or after `start` that matches
        (a regex searched in the line, or a predicate). Raises LineTimeout."""
        match = _matcher(pattern)
        s = self._stream(stream)
        deadline = time.monotonic() + timeout
        i = start
        with s.cond:
            while True:
                while i < len(s.lines):
                    if match(s.lines[i]):
                        return i, s.lines[i]
                    i += 1
                remaining = deadline - time.monotonic()
                if s.closed or remaining <= 0:
                    break
                s.cond.wait(min(remaining, 0.5))
        why = "output ended" if s.closed else f"{timeout:.0f} s passed"
        raise LineTimeout(f"no {stream} line matching {pattern!r} after line {start}: {why}\n"
                          + self.describe())

    def resume_stdout(self):
        self.stdout.go.set()

    def blocked_writing_stdout(self):
        """True when the unread stdout pipe is (all but a page) full and the
        process's main thread sleeps in a pipe write."""
        if self.stdout.unread_bytes() < self.stdout.capacity() - os.sysconf("SC_PAGE_SIZE"):
            return False
        try:
            with open(f"/proc/{self.pid}/wchan") as wchan:
                return "pipe_write" in wchan.read()
        except OSError:
            return False

    def describe(self, tail=15):
        """The command, its state and its last lines, for a failure message."""
        def short(line):
            return line if len(line) <= 120 else f"{line[:60]}...<{len(line)} chars>"

        def listing(lines):
            return "\n".join("    " + short(l) for l in lines[-tail:])

        out = self.lines()
        text = (f"  {' '.join(self.args)} (pid {self.pid}, returncode {self.popen.poll()})\n"
                f"  last stdout lines:\n{listing(out)}\n")
        if self.noise:
            text += f"  last stdout lines but {self.noise.pattern!r}:\n"
            text += listing([l for l in out if not self.noise.search(l)]) + "\n"
        return text + f"  last stderr lines:\n{listing(self.lines('stderr'))}"

    # -- lifetime

    def send_signal(self, sig):
        self.popen.send_signal(sig)

    def pending_signals(self):
        """Signals sent to the process and not yet delivered (from /proc)."""
        pending = 0
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith(("SigPnd:", "ShdPnd:")):
                    pending |= int(line.split()[1], 16)
        return {sig for sig in range(1, 65) if pending >> (sig - 1) & 1}

    def wait(self, timeout=TIMEOUT):
        """Return code (negative: killed by that signal), once both pipes are
        read to their end. Raises ProcessTimeout."""
        try:
            code = self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ProcessTimeout(f"still running after {timeout:.0f} s\n" + self.describe()) from None
        self.resume_stdout()
        for s in (self.stdout, self.stderr):
            s.thread.join(timeout)
        return code

    def running(self):
        return self.popen.poll() is None

    def kill(self):
        if self.running():
            self.popen.kill()
        self.popen.wait()
        self.resume_stdout()
        for s in (self.stdout, self.stderr):
            s.thread.join(5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        return False
