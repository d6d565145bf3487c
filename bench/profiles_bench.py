#!/usr/bin/env python3
"""The game library scan and the auto-boost watcher's idle cost, each beside a baseline from the same run.

    python3 bench/profiles_bench.py [--games 200] [--files 100000] [--rounds 5] [--idle-seconds 60]
                                    [--processes 300] [--skip-scan] [--skip-idle]

Scan: a Steam library of generated games (the Linux root ~/.local/share/Steam of a fresh home
folder, its libraryfolders.vdf listing the root itself) is scanned through /api/scangames, and
`find <common> -name '*.exe' -printf '%s %p\\n'` walks the same tree; both run once to warm the
page cache, then in alternation, and the medians are compared.

Idle: two copies of the program run side by side for the same window while extra `sleep`
processes bring the machine to the wanted process count: one with auto-boost on and a profile
whose game never runs (the watcher reads the process table every 4 s), one with auto-boost off
(the baseline). Each one's own CPU time (utime + stime from /proc/<pid>/stat) is compared.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telemetry_bench import Traxelon, cpu_seconds  # noqa: E402


def call(t, path, body=None):
    req = urllib.request.Request(t.url + path, data=body, headers={"Host": t.host, "X-TX-Token": t.token})
    if body is not None:
        req.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(req, timeout=600) as r:
        return r.read()


def make_library(home, games, files):
    """games folders under steamapps/common with files spread over sub-folders; a few executables
    per game (the game, a crash handler, an installer under Redist) among ordinary data files."""
    root = os.path.join(home, ".local", "share", "Steam")
    common = os.path.join(root, "steamapps", "common")
    os.makedirs(common)
    with open(os.path.join(root, "steamapps", "libraryfolders.vdf"), "w") as f:
        f.write('"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' % root)
    per_game = files // games
    for g in range(games):
        game = os.path.join(common, "Game %03d" % g)
        for i in range(per_game):
            sub = os.path.join(game, "data%02d" % (i % 20), "pak%d" % (i % 3))
            os.makedirs(sub, exist_ok=True)
            if i == 0:
                name, size = os.path.join(game, "Game%03d.exe" % g), 4096 + g
            elif i == 1:
                name, size = os.path.join(game, "UnityCrashHandler64.exe"), 8192
            elif i == 2:
                os.makedirs(os.path.join(game, "Redist"), exist_ok=True)
                name, size = os.path.join(game, "Redist", "vcredist_x64.exe"), 9000
            elif i % 97 == 0:
                name, size = os.path.join(sub, "tool%d.exe" % i), 100
            else:
                name, size = os.path.join(sub, "file%05d.dat" % i), 0
            with open(name, "wb") as f:
                if size:
                    f.truncate(size)
    return common


def scan(games, files, rounds):
    t = Traxelon()
    try:
        home = os.path.join(t.dir, "userprofile")
        t0 = time.monotonic()
        common = make_library(home, games, files)
        made = time.monotonic() - t0
        counted = sum(len(fs) for _, _, fs in os.walk(common))
        find_cmd = ["find", common, "-name", "*.exe", "-printf", "%s %p\\n"]

        def run_scan():
            t1 = time.perf_counter()
            body = call(t, "/api/scangames")
            return time.perf_counter() - t1, json.loads(body)["games"]

        def run_find():
            t1 = time.perf_counter()
            out = subprocess.run(find_cmd, stdout=subprocess.PIPE, check=True).stdout
            return time.perf_counter() - t1, out

        _, found = run_scan()
        _, listed = run_find()
        scans, finds = [], []
        for _ in range(rounds):
            scans.append(run_scan()[0])
            finds.append(run_find()[0])
        s, f = statistics.median(scans), statistics.median(finds)
        return {"games_generated": games, "files": counted, "generation_s": round(made, 1),
                "games_found": len(found), "exe_files_find_listed": listed.count(b"\n"),
                "scan_median_ms": round(s * 1000, 1), "find_median_ms": round(f * 1000, 1),
                "ratio_scan_to_find": round(s / f, 2),
                "scan_all_ms": [round(x * 1000, 1) for x in scans],
                "find_all_ms": [round(x * 1000, 1) for x in finds]}
    finally:
        t.stop()


def process_count():
    return sum(1 for d in os.listdir("/proc") if d.isdigit())


def idle(seconds, processes):
    watched = Traxelon()
    baseline = Traxelon()
    sleepers = []
    try:
        profile = {"game": "Never Runs", "processName": "neverruns.exe", "perfMode": True}
        call(watched, "/api/profiles", json.dumps(profile).encode())
        call(watched, "/api/autoboost", b'{"on":true}')
        call(baseline, "/api/profiles", json.dumps(profile).encode())
        while process_count() < processes:
            sleepers.append(subprocess.Popen(["sleep", str(seconds + 120)]))
        time.sleep(5)  # past start-up and the first watcher pass
        pids = {"auto-boost on": watched.proc.pid, "baseline: auto-boost off": baseline.proc.pid}
        before = {k: cpu_seconds(p) for k, p in pids.items()}
        running = process_count()
        t0 = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - t0
        after = {k: cpu_seconds(p) for k, p in pids.items()}
        out = {"window_s": round(elapsed, 1), "processes_running": running}
        for k in pids:
            cpu = after[k] - before[k]
            out[k] = {"cpu_s": round(cpu, 3), "cpu_pct_of_core": round(100 * cpu / elapsed, 3)}
        out["state"] = json.loads(call(watched, "/api/autoboost"))
        return out
    finally:
        for s in sleepers:
            s.kill()
        for s in sleepers:
            s.wait()
        watched.stop()
        baseline.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--games", type=int, default=200)
    ap.add_argument("--files", type=int, default=100000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--idle-seconds", type=int, default=60)
    ap.add_argument("--processes", type=int, default=300)
    ap.add_argument("--skip-scan", action="store_true")
    ap.add_argument("--skip-idle", action="store_true")
    a = ap.parse_args()
    if not shutil.which("find"):
        sys.exit("needs find")
    result = {}
    if not a.skip_scan:
        result["scan"] = scan(a.games, a.files, a.rounds)
    if not a.skip_idle:
        result["idle"] = idle(a.idle_seconds, a.processes)
    print(json.dumps(result, indent=2))


if __name__ == "__main__":
    main()
