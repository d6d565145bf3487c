#!/usr/bin/env python3
"""Reading a large frame-time capture, beside `wc -l` on the same file in the same run.

    python3 bench/captures_bench.py [--mb 200] [--rounds 5] [--processes 2]

A PresentMon 1.x capture of about --mb megabytes (the game's rows and, with --processes 2, the
desktop compositor's rows between them, as a capture of all processes has) is written into the
captures folder of a fresh home folder. `wc -l` reads it once to bring it into the page cache;
then, in alternation, the program summarises it through /api/capture (the file's time is moved
before each call so the summary cache never answers) and `wc -l` counts its lines. `wc -l` is a
floor for one pass over the bytes; the figure to watch is the ratio of the medians.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telemetry_bench import Traxelon  # noqa: E402

HEADER = ("Application,ProcessID,SwapChainAddress,Runtime,SyncInterval,PresentFlags,AllowsTearing,PresentMode,"
          "Dropped,TimeInSeconds,MsBetweenPresents,MsBetweenDisplayChange,MsInPresentAPI,MsUntilRenderComplete,"
          "MsUntilDisplayed")


def write_capture(path, megabytes, processes):
    rng = random.Random(29)
    target = megabytes * 1_000_000
    clock, n, size = 0.0, 0, 0
    with open(path, "w") as f:
        f.write(HEADER + "\n")
        while size < target:
            rows = []
            for _ in range(20000):
                t = rng.uniform(5.5, 9.5) if rng.random() > 0.002 else rng.uniform(20, 80)
                clock += t / 1000
                rows.append("Cyberpunk2077.exe,4242,0x000001F2A3B4C5D0,DXGI,1,0,0,Hardware: Independent Flip,0,"
                            "%.7f,%.4f,%.4f,0.2134,1.5321,8.1234" % (clock, t, t))
                if processes > 1 and n % 2 == 0:
                    rows.append("dwm.exe,1100,0x000001F2A3B4C5D1,DXGI,1,0,0,Composed: Flip,0,%.7f,6.9444,6.9444,"
                                "0.0811,0.4112,1.0021" % clock)
                n += 1
            text = "\n".join(rows) + "\n"
            f.write(text)
            size += len(text)
    return n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=200)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--processes", type=int, default=2, choices=(1, 2))
    args = ap.parse_args()

    t = Traxelon()
    try:
        with urllib.request.urlopen(urllib.request.Request(
                t.url + "/api/captures", headers={"Host": t.host, "X-TX-Token": t.token}), timeout=60) as r:
            r.read()
        folder = os.path.join(t.dir, "userprofile", "Documents", "TRAXELON", "Captures")
        path = os.path.join(folder, "bench.csv")
        frames = write_capture(path, args.mb, args.processes)
        size = os.path.getsize(path)
        subprocess.run(["wc", "-l", path], check=True, stdout=subprocess.DEVNULL)  # into the page cache
        reads, counts = [], []
        for i in range(args.rounds):
            os.utime(path, (1700000000 + i, 1700000000 + i))
            req = urllib.request.Request(t.url + "/api/capture?file=bench.csv",
                                         headers={"Host": t.host, "X-TX-Token": t.token})
            start = time.perf_counter()
            with urllib.request.urlopen(req, timeout=600) as r:
                body = r.read()
            reads.append(time.perf_counter() - start)
            if b'"frames":%d' % frames not in body:
                raise SystemExit("unexpected answer: %r" % body[:300])
            start = time.perf_counter()
            subprocess.run(["wc", "-l", path], check=True, stdout=subprocess.DEVNULL)
            counts.append(time.perf_counter() - start)
        mb = size / 1e6
        read, count = statistics.median(reads), statistics.median(counts)
        print("capture: %.1f MB, %d game frames, %d process(es)" % (mb, frames, args.processes))
        print("/api/capture  median %.3f s  %.0f MB/s  (all: %s)" % (read, mb / read, " ".join("%.3f" % x for x in reads)))
        print("wc -l         median %.3f s  %.0f MB/s  (all: %s)" % (count, mb / count, " ".join("%.3f" % x for x in counts)))
        print("ratio         %.2fx wc -l (goal <= 3x)" % (read / count))
    finally:
        t.stop()


if __name__ == "__main__":
    main()
