#!/usr/bin/env python3
"""What the background readings cost on a machine without a working NVIDIA tool: outside-process
starts per minute and the program's own processor time over the same window.

    python3 bench/readings_bench.py [--seconds 60] [--settle 8] [--skip-wine] [--skip-linux]

Three runs one after the other, each past its start-up (the hardware inventory, the rated-clock
script) by --settle seconds before the window opens:

- Windows build under Wine, counters read in process (Wine's pdh.dll loads);
- Windows build under Wine with WINEDLLOVERRIDES pdh=d, so pdh.dll cannot load and the counter
  scripts run as the fallback: the baseline, in the same prefix and the same run;
- Windows build under Wine, in process again, with no nvidia-smi at all (what the readings
  themselves cost once the GPU loop's failing tool starts are gone);
- Linux build with the stand-ins of tests/fakes, for comparison.

In the Wine runs logging stand-ins (tests/wine/fake_opener.exe copied as powershell.exe,
nvidia-smi.exe and rundll32.exe) come first on the search path; PowerShell answers the counter
scripts with fixed figures, nvidia-smi prints nothing (no working GPU tool). In the Linux run the
fakes answer the same scripts and nvidia-smi fails. Processor time is utime + stime of the
program's own process from /proc (the stand-ins are separate processes and are not counted; under
Wine the wineserver's time is shown beside it, since every process start also costs the server).
Needs the windows preset built (traxelon, fake_opener) and the linux preset built, wine64 and Xvfb.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import urllib.request

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
LINUX_BINARY = os.environ.get("TX_BINARY", os.path.join(SOURCE, "build", "linux", "traxelon"))
WINDOWS_BUILD = os.environ.get("TX_WINDOWS_BUILD", os.path.join(SOURCE, "build", "windows"))
FAKES = os.path.join(SOURCE, "tests", "fakes")
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def count_lines(path, prog=None):
    if not os.path.exists(path):
        return 0
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = [line for line in f if line.strip()]
    if prog is None:
        return len(lines)
    return sum(1 for line in lines if json.loads(line).get("prog") == prog)


def wait_url(url_file, proc, timeout):
    deadline = time.time() + timeout
    while not (os.path.exists(url_file) and open(url_file, encoding="utf-8").read().endswith("\n")):
        if time.time() > deadline or proc.poll() is not None:
            raise RuntimeError("the program did not start")
        time.sleep(0.2)
    return open(url_file, encoding="utf-8").read().strip()


def fetch(url, path, token=None):
    req = urllib.request.Request(url + path, headers={"Host": url.split("//", 1)[1]})
    if token:
        req.add_header("X-TX-Token", token)
    with urllib.request.urlopen(req, timeout=30) as r:
        return r.read()


def measure(pid, counters, seconds, settle, extra_pids=()):
    """Starts per minute of each counter (a function giving a running count) and CPU over the window."""
    time.sleep(settle)
    before = {k: f() for k, f in counters.items()}
    cpu0 = cpu_seconds(pid)
    extra0 = [cpu_seconds(p) for p in extra_pids]
    t0 = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    cpu = cpu_seconds(pid) - cpu0
    out = {"window_s": round(elapsed, 1), "cpu_s": round(cpu, 2), "cpu_pct_of_core": round(100 * cpu / elapsed, 2)}
    for k, f in counters.items():
        out[k + "_per_min"] = round((f() - before[k]) * 60 / elapsed, 1)
    if extra_pids:
        out["wineserver_cpu_s"] = round(sum(cpu_seconds(p) for p in extra_pids) - sum(extra0), 2)
    return out


# ---- Wine ------------------------------------------------------------------------------------


class WinePrefix:
    def __init__(self, work):
        self.wine = next(c for c in ("/usr/lib/wine/wine64", shutil.which("wine64"), shutil.which("wine"))
                         if c and os.path.exists(c))
        self.wineserver = shutil.which("wineserver") or os.path.join(os.path.dirname(self.wine), "wineserver")
        self.env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("WAYLAND_DISPLAY", None)
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            display = f.readline().strip()  # Xvfb writes its display number once it is ready
        if not display:
            raise RuntimeError("Xvfb gave no display")
        self.env["DISPLAY"] = ":" + display
        subprocess.run([self.wine, "wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=True)
        subprocess.run([self.wineserver, "-w"], env=self.env)
        self.server = subprocess.Popen([self.wineserver, "-f", "-p"], env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        time.sleep(1)

    def output(self, *args):
        r = subprocess.run([self.wine, *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=120, check=True)
        return r.stdout.decode("utf-8", "replace").strip()

    def close(self):
        subprocess.run([self.wineserver, "-k"], env=self.env)
        for p in (self.server, self.xvfb):
            if p.poll() is None:
                p.kill()
            p.wait()


def wine_run(prefix, work, tag, overrides, seconds, settle, nvidia_smi=True):
    fakes = os.path.join(work, tag)
    os.makedirs(fakes)
    opener = os.path.join(WINDOWS_BUILD, "tests", "wine", "fake_opener.exe")
    for name in ("powershell.exe", "rundll32.exe") + (("nvidia-smi.exe",) if nvidia_smi else ()):
        shutil.copy(opener, os.path.join(fakes, name))
    log = os.path.join(fakes, "calls.log")
    local = prefix.output("winepath", "-u", prefix.output("cmd", "/c", "echo %LOCALAPPDATA%"))
    url_file = os.path.join(local, "TRAXELON", "dashboard-url.txt")
    if os.path.exists(url_file):
        os.remove(url_file)
    env = dict(prefix.env, WINEPATH=prefix.output("winepath", "-w", fakes),
               TX_FAKE_LOG=prefix.output("winepath", "-w", log), WINEDLLOVERRIDES=overrides)
    proc = subprocess.Popen([prefix.wine, os.path.join(WINDOWS_BUILD, "traxelon.exe")], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        url = wait_url(url_file, proc, 120)
        # Wine runs the first program of a command in the process it was started as.
        with open("/proc/%d/cmdline" % proc.pid, "rb") as f:
            if b"traxelon.exe" not in f.read().lower():
                raise RuntimeError("traxelon.exe is not process %d" % proc.pid)
        counters = {"powershell_starts": lambda: count_lines(log, "powershell.exe"),
                    "nvidia_smi_starts": lambda: count_lines(log, "nvidia-smi.exe")}
        out = measure(proc.pid, counters, seconds, settle, extra_pids=[prefix.server.pid])
        token = re.search(rb'const TX_TOKEN = "([^"]*)"', fetch(url, "/")).group(1).decode()
        stats = json.loads(fetch(url, "/api/stats", token))
        out["check"] = {"procs": stats["extra"]["procs"], "gpu_source": stats["gpu"]["source"],
                        "gpu_load": stats["gpu"]["loadPct"]}
        fetch(url, "/api/quit", token)
        proc.wait(timeout=30)
        return out
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def wine_runs(seconds, settle):
    work = tempfile.mkdtemp(prefix="tx-readings-bench-")
    prefix = WinePrefix(work)
    try:
        base = prefix.env["WINEDLLOVERRIDES"]
        return {"wine, in process (pdh.dll)": wine_run(prefix, work, "native", base, seconds, settle),
                "wine, scripts (pdh=d)": wine_run(prefix, work, "fallback", base + ";pdh=d", seconds, settle),
                "wine, in process, no nvidia-smi on the path": wine_run(prefix, work, "native-no-smi", base, seconds,
                                                                        settle, nvidia_smi=False)}
    finally:
        prefix.close()
        shutil.rmtree(work, ignore_errors=True)


# ---- Linux -----------------------------------------------------------------------------------


def linux_run(seconds, settle):
    work = tempfile.mkdtemp(prefix="tx-readings-bench-")
    env = {k: os.path.join(work, k.lower()) for k in ("APPDATA", "LOCALAPPDATA", "USERPROFILE")}
    fakedir, bindir = os.path.join(work, "fakes"), os.path.join(work, "bin")
    for d in list(env.values()) + [fakedir, bindir]:
        os.makedirs(d)
    opener = os.path.join(bindir, "xdg-open")  # never a real browser
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(opener, 0o755)
    rules = [{"match": "MaxClockSpeed", "stdout": "3000\r\n"},
             {"match": "Processor Performance", "stdout": "7,3145728,1048576,250000,125000,4321\r\n"},
             {"match": "GPU Engine", "stdout": "37,2048,6144\r\n"}]
    with open(os.path.join(fakedir, "powershell.json"), "w") as f:
        json.dump(rules, f)  # nvidia-smi has no rules: it fails, as without a working GPU tool
    env.update(PATH=bindir + ":" + FAKES + ":/usr/bin:/bin", TX_FAKE_DIR=fakedir, HOME=env["USERPROFILE"],
               LANG="C.UTF-8")
    proc = subprocess.Popen([LINUX_BINARY], cwd=work, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_url(os.path.join(env["LOCALAPPDATA"], "TRAXELON", "dashboard-url.txt"), proc, 30)
        counters = {"powershell_starts": lambda: count_lines(os.path.join(fakedir, "powershell.log")),
                    "nvidia_smi_starts": lambda: count_lines(os.path.join(fakedir, "nvidia-smi.log"))}
        return {"linux, stand-ins": measure(proc.pid, counters, seconds, settle)}
    finally:
        proc.kill()
        proc.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seconds", type=int, default=60, help="measuring window of each run")
    ap.add_argument("--settle", type=int, default=8, help="seconds after start-up before the window opens")
    ap.add_argument("--skip-wine", action="store_true")
    ap.add_argument("--skip-linux", action="store_true")
    a = ap.parse_args()
    results = {}
    if not a.skip_wine:
        results.update(wine_runs(a.seconds, a.settle))
    if not a.skip_linux:
        results.update(linux_run(a.seconds, a.settle))
    native, script = results.get("wine, in process (pdh.dll)"), results.get("wine, scripts (pdh=d)")
    if native and script:
        results["ratio in process / scripts (wine)"] = {
            "powershell_starts": round(native["powershell_starts_per_min"] / max(script["powershell_starts_per_min"], 1e-9), 3),
            "cpu": round(native["cpu_s"] / max(script["cpu_s"], 1e-9), 3),
        }
    print(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
