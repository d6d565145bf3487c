#!/usr/bin/env python3
"""Idle CPU with the frame counter in the program, beside the program without it, in one run.

    python3 bench/frames_idle_bench.py --before PATH/TO/OLDER/traxelon [--idle-seconds 60]

Three copies run side by side over the same window, each with fresh folders, no outside tools on
PATH and no page open: the build before the frame counter (--before), this build, and this build
with /api/frames asked once a second, as an open overlay does (on Linux every answer is
"unavailable"; the failed start is remembered, so asking costs one request, never a session try).
Each one's own CPU time (utime + stime from /proc/<pid>/stat) and peak resident memory are read.
"""
import argparse
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import telemetry_bench  # noqa: E402
from telemetry_bench import cpu_seconds, peak_rss_kib  # noqa: E402


def start(binary):
    telemetry_bench.BINARY = binary
    return telemetry_bench.Traxelon()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--before", required=True, help="traxelon built without the frame counter")
    ap.add_argument("--after", default=os.path.join(telemetry_bench.SOURCE, "build", "linux", "traxelon"))
    ap.add_argument("--idle-seconds", type=int, default=60)
    args = ap.parse_args()

    progs = {"before (no frame counter)": start(args.before), "after, idle": start(args.after),
             "after, /api/frames every 1 s": start(args.after)}
    asker = progs["after, /api/frames every 1 s"]
    stop = threading.Event()
    answers = []

    def ask():
        while not stop.wait(1.0):
            answers.append(json.loads(asker.fetch("/api/frames"))["state"])

    try:
        time.sleep(3)  # past start-up
        t = threading.Thread(target=ask)
        t.start()
        before = {k: cpu_seconds(p.proc.pid) for k, p in progs.items()}
        t0 = time.monotonic()
        time.sleep(args.idle_seconds)
        elapsed = time.monotonic() - t0
        after = {k: cpu_seconds(p.proc.pid) for k, p in progs.items()}
        stop.set()
        t.join()
        base = after["before (no frame counter)"] - before["before (no frame counter)"]
        out = {"window_s": round(elapsed, 1), "frames_answers": sorted(set(answers)), "requests": len(answers)}
        for k, p in progs.items():
            cpu = after[k] - before[k]
            out[k] = {"cpu_s": round(cpu, 3), "cpu_pct_of_core": round(100 * cpu / elapsed, 3),
                      "ratio_to_before": round(cpu / base, 2) if base > 0 else None,
                      "peak_rss_mib": round(peak_rss_kib(p.proc.pid) / 1024, 2)}
        print(json.dumps(out, indent=2))
    finally:
        stop.set()
        for p in progs.values():
            p.stop()


if __name__ == "__main__":
    main()
