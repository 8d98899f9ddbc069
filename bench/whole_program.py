#!/usr/bin/env python3
"""Whole-program benchmarks of the game against the floor program, and the micro-benchmarks;
prints one markdown table.

Usage: bench/whole_program.py BIN_DIR        (bench/run.sh builds BIN_DIR and calls this)

Both programs run under a private Xvfb, in turn (game, floor, floor, game, ...), RUNS times each
(environment variable BENCH_RUNS, default 21), with LP_NUM_THREADS=0 so that Mesa's rasterizer works
in the program's own thread and its CPU time is the program's. BENCH_MICRO, a regular expression,
picks the micro-benchmarks to run (default: all; empty: none); BENCH_BIG=0 leaves out the
12-megapixel rows. Before each start the pointer is put in the same still place for both: parked
outside the window, and again, in a second set of runs, inside it (where the zombies come to rest
on it and draw over each other). Each run measures:

- start-up: from just before the process is started to the first position line on its stdout;
- frames per second: position lines / 10 read from the stdout pipe over a WINDOW-second window
  (BENCH_WINDOW, default 3) that opens WARMUP seconds (0.5) after the first line;
- CPU per frame: utime + stime of the process (/proc/PID/stat) over the same window, per frame;
- peak resident memory: VmHWM at the end of the window.

Then start-up and peak memory once more with a 12-megapixel JPEG as the sprite: a copy of each
program in a temporary folder with that picture as data/img.jpg beside it.

Figures are medians over the runs; the ratio is the median of the ratios of runs taken in pairs,
given with the distribution-free 95 % confidence interval of that median (from the order statistics
of the paired ratios), so a gap whose interval leaves out 1 is not noise.
"""

import json
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts"))
from xvfb import XvfbDisplay  # noqa: E402

RUNS = int(os.environ.get("BENCH_RUNS", "21"))
WINDOW = float(os.environ.get("BENCH_WINDOW", "3"))
WARMUP = float(os.environ.get("BENCH_WARMUP", "0.5"))
MICRO = os.environ.get("BENCH_MICRO", ".")  # a regular expression: the micro-benchmarks to run
BIG = os.environ.get("BENCH_BIG", "1") != "0"
TIMEOUT = 30.0
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
LINE = re.compile(rb"^-?\d+ - -?\d+$")


def fail(message):
    sys.exit(f"bench: {message}")


class Xvfb:
    """A private Xvfb (the one launcher in scripts/xvfb.py) and its pointer."""

    def __enter__(self):
        self.server = XvfbDisplay()
        self.display = self.server.__enter__()
        return self

    # Bottom-right corner of the screen, well outside the 720 x 480 window at the top left; or the
    # window's middle.
    POINTER_PLACES = {"outside": ("1279", "1023"), "inside": ("360", "240")}

    def place_pointer(self, place):
        subprocess.run(["xdotool", "mousemove", *self.POINTER_PLACES[place]],
                       env=dict(os.environ, DISPLAY=self.display), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def __exit__(self, *exc):
        return self.server.__exit__(*exc)


class Reader(threading.Thread):
    """Drains one pipe to its end, counting lines and noting when the first one arrived."""

    def __init__(self, pipe, keep):
        super().__init__(daemon=True)
        self.pipe = pipe
        self.keep = keep
        self.lines = 0
        self.first_line_at = None
        self.first_line = b""
        self.text = bytearray()
        self.got_line = threading.Event()
        self.start()

    def run(self):
        fd = self.pipe.fileno()
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            newlines = chunk.count(b"\n")
            if newlines and self.first_line_at is None:
                self.first_line_at = time.monotonic()
                self.first_line = (bytes(self.text) + chunk).split(b"\n", 1)[0]
                self.got_line.set()
            self.lines += newlines
            if self.keep or self.first_line_at is None:
                self.text += chunk[: 4096]
        self.got_line.set()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime, stime


def peak_resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def run_once(xvfb, program, window, pointer):
    """Starts the program, measures it, ends it with SIGTERM; returns a dict of figures."""
    xvfb.place_pointer(pointer)
    env = dict(os.environ, DISPLAY=xvfb.display, LP_NUM_THREADS="0")
    started = time.monotonic()
    proc = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env)
    out = Reader(proc.stdout, keep=False)
    err = Reader(proc.stderr, keep=True)
    try:
        if not out.got_line.wait(TIMEOUT) or out.first_line_at is None:
            fail(f"{program} wrote no line (stderr: {bytes(err.text).decode(errors='replace')})")
        if not LINE.match(out.first_line):
            fail(f"{program}: unexpected first line {out.first_line!r}")
        figures = {"startup": out.first_line_at - started}
        if window:
            time.sleep(WARMUP)
            lines0, cpu0, t0 = out.lines, cpu_seconds(proc.pid), time.monotonic()
            time.sleep(WINDOW)
            lines1, cpu1, t1 = out.lines, cpu_seconds(proc.pid), time.monotonic()
            frames = (lines1 - lines0) / 10
            figures["fps"] = frames / (t1 - t0)
            figures["cpu_per_frame"] = (cpu1 - cpu0) / frames if frames else float("nan")
        figures["hwm"] = peak_resident_mib(proc.pid)
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        out.join(5)
        err.join(5)
    if proc.returncode != 0:
        fail(f"{program} ended with status {proc.returncode}")
    if err.text:
        fail(f"{program} wrote to stderr: {bytes(err.text).decode(errors='replace')}")
    return figures


def paired(xvfb, game, floor, window, pointer="outside"):
    """RUNS runs of each, in the order game floor floor game ... so neither always goes first."""
    results = {"game": [], "floor": []}
    for run in range(RUNS):
        order = [("game", game), ("floor", floor)]
        if run % 2:
            order.reverse()
        for name, program in order:
            results[name].append(run_once(xvfb, program, window, pointer))
        print(f"  run {run + 1}/{RUNS}", file=sys.stderr)
    return results


def median_interval(values):
    """The distribution-free confidence interval of the median, at 95 % or just above: the k-th
    smallest and k-th largest of n values, k the largest for which the binomial(n, 1/2) tails
    outside hold no more than 5 %. None when there are too few values (n < 6)."""
    ordered = sorted(values)
    n = len(ordered)
    below = 0.0  # P(fewer than k of n below the median)
    best = None
    for k in range(1, n // 2 + 1):
        below += math.comb(n, k - 1) / 2 ** n
        if 2 * below > 0.05:
            break
        best = k
    return None if best is None else (ordered[best - 1], ordered[n - best])


def summary(results, key, scale=1.0):
    game = [r[key] * scale for r in results["game"]]
    floor = [r[key] * scale for r in results["floor"]]
    ratios = [g / f for g, f in zip(game, floor)]
    return statistics.median(game), statistics.median(floor), statistics.median(ratios), median_interval(ratios)


def micro_benchmarks(bin_dir):
    if not MICRO:
        return {}
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([os.path.join(bin_dir, "micro-bench"), f"--benchmark_out={out.name}",
                        "--benchmark_out_format=json", "--benchmark_repetitions=5",
                        "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
                        f"--benchmark_filter={MICRO}"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        data = json.load(out)
    medians = {}
    order = {}
    for entry in data["benchmarks"]:
        order.setdefault(entry["run_name"], (entry["family_index"], entry.get("per_family_instance_index", 0)))
        if entry.get("aggregate_name") == "median":
            medians[entry["run_name"]] = (entry["real_time"], entry["time_unit"])
    rows = {}
    for name, (value, unit) in sorted(medians.items(), key=lambda item: order[item[0]]):
        measure, side = name.rsplit("/", 1)
        rows.setdefault(measure, {})[side] = (value, unit)
    return rows


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mesa = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libgl1-mesa-dri"], capture_output=True, text=True)
    mesa_version = mesa.stdout.strip() if mesa.returncode == 0 else "unknown"
    return f"{model}, {os.cpu_count()} cores, Mesa {mesa_version}"


def number(value):
    if value != value:
        return "n/a"
    if value >= 100:
        return f"{value:.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def main():
    if len(sys.argv) != 2:
        fail("usage: whole_program.py BIN_DIR")
    bin_dir = os.path.abspath(sys.argv[1])
    game = os.path.join(bin_dir, "zombies")
    floor = os.path.join(bin_dir, "floor")

    load_before = os.getloadavg()[0]
    with tempfile.TemporaryDirectory(prefix="zombies-bench-") as scratch, Xvfb() as xvfb:
        big = os.path.join(scratch, "12mp.jpg")
        subprocess.run([os.path.join(bin_dir, "make-picture"), "4000", "3000", big], check=True)
        copies = {}
        for name, program in (("game", game), ("floor", floor)):
            folder = os.path.join(scratch, name)
            os.makedirs(os.path.join(folder, "data"))
            shutil.copy2(program, folder)
            shutil.copy2(big, os.path.join(folder, "data", "img.jpg"))
            copies[name] = os.path.join(folder, os.path.basename(program))

        print(f"whole program, pointer outside: {RUNS} runs each, {WINDOW:g} s window", file=sys.stderr)
        steady = paired(xvfb, game, floor, window=True, pointer="outside")
        print(f"whole program, pointer inside: {RUNS} runs each, {WINDOW:g} s window", file=sys.stderr)
        inside = paired(xvfb, game, floor, window=True, pointer="inside")
        big_sprite = None
        if BIG:
            print("whole program, 12-megapixel sprite", file=sys.stderr)
            big_sprite = paired(xvfb, copies["game"], copies["floor"], window=False)
    print("micro-benchmarks", file=sys.stderr)
    micro = micro_benchmarks(bin_dir)

    rows = []

    def whole(label, results, key, scale, target, check):
        g, f, ratio, interval = summary(results, key, scale)
        verdict = "" if target is None else (" met" if check(ratio, interval or (ratio, ratio)) else " **missed**")
        spread = f"{interval[0]:.2f}–{interval[1]:.2f}" if interval else ""
        rows.append((label, number(g), number(f), f"{ratio:.2f}", spread, (target or "") + verdict))

    # "At the floor's": met unless the interval lies wholly on the worse side of 1.
    at_least = lambda r, i: i[1] >= 1.0  # noqa: E731
    at_most = lambda r, i: i[0] <= 1.0  # noqa: E731
    whole("start-up, exec to first line (ms)", steady, "startup", 1000, "≤ 1.03", lambda r, i: r <= 1.03)
    whole("frames per second, pointer outside", steady, "fps", 1, "the floor's", at_least)
    whole("CPU per frame (ms), pointer outside", steady, "cpu_per_frame", 1000, "the floor's", at_most)
    whole("frames per second, pointer inside", inside, "fps", 1, "the floor's", at_least)
    whole("CPU per frame (ms), pointer inside", inside, "cpu_per_frame", 1000, "the floor's", at_most)
    whole("peak resident memory (MiB)", steady, "hwm", 1, "≤ 1.1", lambda r, i: r <= 1.1)
    if big_sprite:
        whole("start-up, 12 MP sprite (ms)", big_sprite, "startup", 1000, "≤ 1.1", lambda r, i: r <= 1.1)
        whole("peak resident memory, 12 MP sprite (MiB)", big_sprite, "hwm", 1, "≤ 1.05", lambda r, i: r <= 1.05)
    for measure, sides in micro.items():
        game_value, unit = sides.get("game", (float("nan"), ""))
        floor_value = sides.get("floor", (float("nan"), unit))[0]
        ratio = f"{game_value / floor_value:.2f}" if floor_value == floor_value else ""
        rows.append((f"micro: {measure} ({unit})", number(game_value),
                     number(floor_value) if floor_value == floor_value else "", ratio, "", ""))

    cores = ",".join(str(core) for core in sorted(os.sched_getaffinity(0)))
    print(f"Medians of {RUNS} runs each under Xvfb, LP_NUM_THREADS=0, on cores {cores} (load average "
          f"{load_before:.1f} before, {os.getloadavg()[0]:.1f} after); micro-benchmarks: medians of 5 repetitions.")
    print(f"Machine: {machine()}.")
    print()
    print("| measure | game | floor | game/floor | 95 % interval | target |")
    print("| --- | ---: | ---: | ---: | :---: | --- |")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
