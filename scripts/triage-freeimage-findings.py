#!/usr/bin/env python3
"""Sorts the fuzzer's findings against FreeImage into distinct faults.

    scripts/triage-freeimage-findings.py [--jobs N] FUZZER FINDING...

Replays each finding alone (for 10 s at most) through FUZZER (build-fuzz-freeimage/cmake/bin/freeimage-fuzzer), reads
the sanitizer's or libFuzzer's report, and groups the findings by the kind of fault and the first
frame of the stack inside FreeImage or the library it called (the frame that names the reader).
Prints one line per group, tab-separated: the format FreeImage took the input for, the kind of fault,
the frame, how many findings, the smallest of them, its size and the report's one-line summary
(timeouts and out-of-memory inputs are grouped by format alone). Leaks are only reported where the fuzzer runs with -detect_leaks=1.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import time

FRAME = re.compile(r"^\s*#(\d+) 0x[0-9a-f]+ in (.+?) (\S+?)(?::\d+)*(?::\d+)?$")
SKIP = ("__asan", "__sanitizer", "__interceptor", "__ubsan", "fuzzer::", "LLVMFuzzer", "operator new",
        "malloc", "calloc", "realloc", "__libc", "abort", "raise", "__assert", "__GI_", "libc.so",
        "__pthread_kill", "free", "std::__throw", "operator delete", "_start", "main ", "FreeImage_Aligned_Malloc",
        "FreeImage_AllocateHeader", "FreeImage_Allocate")


# libFuzzer holds allocations to -malloc_limit_mb only while its own -detect_leaks is on; whether
# leaks are then reported is LeakSanitizer's detect_leaks.
def replay(fuzzer, path, leaks, seconds=10):
    environment = dict(os.environ, ASAN_OPTIONS="detect_leaks=%d" % leaks,
                       UBSAN_OPTIONS="print_stacktrace=1", FREEIMAGE_FUZZ_SHOW_FORMAT="1")
    try:
        result = subprocess.run([fuzzer, "-runs=1", "-timeout=%d" % seconds, "-rss_limit_mb=2048",
                                 "-malloc_limit_mb=2048", "-detect_leaks=1", path],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120, env=environment)
        report = result.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return path, "?", "hang", "(no report within 120 s)", "hang past 120 s"
    shown = re.search(r"^format: (\S+)$", report, re.M)
    return (path, shown.group(1) if shown else "?") + classify(report)


def classify(report):
    lines = report.splitlines()
    start = None
    kind = None
    for index, line in enumerate(lines):
        if "ERROR: AddressSanitizer:" in line or "ERROR: LeakSanitizer:" in line or "ERROR: libFuzzer:" in line:
            start = index
            match = re.search(r"ERROR: (\w+): ([\w-]+)", line)
            kind = match.group(2) if match else line
            if "deadly signal" in line:
                kind = "deadly signal"
            if "SEGV" in line:
                kind = "SEGV"
            if "stack-overflow" in line:
                kind = "stack-overflow"
            break
    if start is None:
        return "none", "", "no report"
    if "AddressSanitizer: SEGV" in report:
        kind = "SEGV"
    if kind == "libFuzzer" or kind == "out-of-memory":
        kind = "out-of-memory"
    if "libFuzzer: timeout" in report:
        kind = "timeout"
    if kind == "deadly signal" and "__assert_fail" in report:
        kind = "assertion"
    elif kind == "deadly signal" and "abort" in report:
        kind = "abort"
    if kind in ("heap-buffer-overflow", "stack-buffer-overflow", "global-buffer-overflow", "heap-use-after-free",
                "use-after-poison", "dynamic-stack-buffer-overflow"):
        access = next((l for l in lines[start:start + 3] if l.startswith(("READ", "WRITE"))), "")
        kind += " " + access.split(" ", 1)[0].lower()
    frame = ""
    for line in lines[start:]:
        match = FRAME.match(line)
        if not match:
            continue
        function, location = match.group(2), match.group(3)
        if any(function.startswith(skip) or skip in function for skip in SKIP) or function.startswith("std::") \
                or location.startswith(("/usr/include", "/usr/lib/gcc", "/usr/bin/../lib/gcc")) \
                or "FreeImageIO.cpp" in location:
            continue
        if "freeimage_fuzzer.cpp" in location:
            break
        frame = "%s (%s)" % (function.split("(")[0], os.path.basename(location).split(":")[0])
        break
    summary = next((l for l in lines[start:] if l.startswith("SUMMARY:")), lines[start].strip())
    if "libFuzzer: timeout" in report:
        summary = "libFuzzer: timeout"
    if "out-of-memory" in report:
        summary = next((l.strip() for l in lines[start:] if "out-of-memory" in l), summary)
    return kind, frame, summary.strip()


def group_key(format, kind, frame):
    # Where a decode ran too long or too big, the reader matters, not where it was caught.
    return (format, kind, "" if kind in ("timeout", "out-of-memory") else frame)


def minimise(fuzzer, path, leaks, target, budget):
    """Shrinks the file at path while it keeps its group: the end cut off first, then ever smaller
    pieces taken out. Timeouts are checked at 5 s, so a shrunk one runs at least that long."""
    seconds = 5 if target[1] == "timeout" else 10
    scratch = path + ".min"
    started = time.monotonic()

    def keeps(candidate):
        with open(scratch, "wb") as f:
            f.write(candidate)
        _, format, kind, frame, _ = replay(fuzzer, scratch, leaks, seconds)
        return group_key(format, kind, frame) == target

    data = open(path, "rb").read()
    low, high = 1, len(data)
    while low < high and time.monotonic() - started < budget / 2:
        middle = (low + high) // 2
        if keeps(data[:middle]):
            high = middle
        else:
            low = middle + 1
    if keeps(data[:high]):
        data = data[:high]
    pieces = 2
    while len(data) > 1 and time.monotonic() - started < budget:
        step = max(len(data) // pieces, 1)
        for start in range(0, len(data), step):
            candidate = data[:start] + data[start + step:]
            if time.monotonic() - started >= budget:
                break
            if candidate and keeps(candidate):
                data = candidate
                pieces = max(pieces - 1, 2)
                break
        else:
            if step == 1:
                break
            pieces = min(pieces * 2, len(data))
    os.remove(scratch)
    return data


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--leaks", action="store_true", help="replay with LeakSanitizer on")
    parser.add_argument("--minimise", metavar="FOLDER",
                        help="also write the smallest finding of each group, shrunk, to FOLDER")
    parser.add_argument("--budget", type=float, default=120, help="seconds of shrinking for each group")
    parser.add_argument("fuzzer")
    parser.add_argument("findings", nargs="+")
    arguments = parser.parse_args()
    groups = {}
    with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        for path, format, kind, frame, summary in pool.map(
                lambda p: replay(arguments.fuzzer, p, int(arguments.leaks)), arguments.findings):
            groups.setdefault(group_key(format, kind, frame), []).append((os.path.getsize(path), path, frame, summary))
        ordered = sorted(groups.items())
        shrunk = {}
        if arguments.minimise:
            os.makedirs(arguments.minimise, exist_ok=True)
            wanted = [(key, members) for key, members in ordered if key[1] not in ("none", "hang")]
            for (key, _), data in zip(wanted, pool.map(
                    lambda item: minimise(arguments.fuzzer, min(item[1])[1], int(arguments.leaks), item[0],
                                          arguments.budget), wanted)):
                name = "-".join(re.sub(r"[^A-Za-z0-9]+", "_", part).strip("_") for part in key if part)
                shrunk[key] = os.path.join(arguments.minimise, name)
                with open(shrunk[key], "wb") as f:
                    f.write(data)
    for key, members in ordered:
        members.sort()
        size, smallest, frame, summary = members[0]
        if key in shrunk:
            smallest, size = shrunk[key], os.path.getsize(shrunk[key])
        print("%s\t%s\t%s\t%d\t%s\t%d\t%s" % (key[0], key[1], frame, len(members), smallest, size, summary))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
