#!/usr/bin/env python3
"""Sorts the fuzzer's findings against FreeImage into distinct faults.

    scripts/triage-freeimage-findings.py [--jobs N] FUZZER FINDING...

Replays each finding alone through FUZZER (build-fuzz-freeimage/cmake/bin/freeimage-fuzzer), reads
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

FRAME = re.compile(r"^\s*#(\d+) 0x[0-9a-f]+ in (.+?) (\S+?)(?::\d+)*(?::\d+)?$")
SKIP = ("__asan", "__sanitizer", "__interceptor", "__ubsan", "fuzzer::", "LLVMFuzzer", "operator new",
        "malloc", "calloc", "realloc", "__libc", "abort", "raise", "__assert", "__GI_", "libc.so",
        "__pthread_kill", "free", "std::__throw", "operator delete", "_start", "main ", "FreeImage_Aligned_Malloc",
        "FreeImage_AllocateHeader", "FreeImage_Allocate")


def replay(fuzzer, path, leaks):
    environment = dict(os.environ, ASAN_OPTIONS="detect_leaks=%d" % leaks,
                       UBSAN_OPTIONS="print_stacktrace=1", FREEIMAGE_FUZZ_SHOW_FORMAT="1")
    try:
        result = subprocess.run([fuzzer, "-runs=1", "-timeout=25", "-rss_limit_mb=2048", "-malloc_limit_mb=2048",
                                 "-detect_leaks=%d" % leaks, path],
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
        summary = "libFuzzer: timeout after 25 s"
    if "out-of-memory" in report:
        summary = next((l.strip() for l in lines[start:] if "out-of-memory" in l), summary)
    return kind, frame, summary.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--leaks", action="store_true", help="replay with LeakSanitizer on")
    parser.add_argument("fuzzer")
    parser.add_argument("findings", nargs="+")
    arguments = parser.parse_args()
    groups = {}
    with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        for path, format, kind, frame, summary in pool.map(
                lambda p: replay(arguments.fuzzer, p, int(arguments.leaks)), arguments.findings):
            # Where a decode ran too long or too big, the reader matters, not where it was caught.
            key = (format, kind, "" if kind in ("timeout", "out-of-memory") else frame)
            groups.setdefault(key, []).append((os.path.getsize(path), path, frame, summary))
    for (format, kind, _), members in sorted(groups.items()):
        members.sort()
        size, smallest, frame, summary = members[0]
        print("%s\t%s\t%s\t%d\t%s\t%d\t%s" % (format, kind, frame, len(members), smallest, size, summary))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
