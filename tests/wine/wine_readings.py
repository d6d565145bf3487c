"""traxelon.exe under Wine reads its extra and GPU counters in process: with pdh.dll loadable no
counter script starts after start-up and /api/stats carries the process count of the program's
own snapshot; with pdh.dll made unloadable (WINEDLLOVERRIDES pdh=d) the scripts run again, exactly
as written, and their figures reach /api/stats.

A logging stand-in PowerShell (fake_opener.exe started as powershell.exe, which answers the
counter scripts with fixed figures) comes first on the program's search path, so every script
start is seen. Run by run.sh after smoke.py, in the same prefix and with the same variables.
"""
import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from smoke import EXE, WINE, WORK, FAKE_BROWSER, unix_path, wine_output

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from test_telemetry import EXTRA_SCRIPT, GPU_SCRIPT, MAX_CLOCK_SCRIPT, PS  # noqa: E402

# What the stand-in answers (see fake_opener.cpp), as /api/stats shows it with a 3000 MHz rated clock.
SCRIPT_EXTRA = {"cpuClockMHz": 210, "cpuPerfPct": 7, "diskReadMBs": 3, "diskWriteMBs": 1, "netDownMbps": 2,
                "netUpMbps": 1, "procs": 4321}
SCRIPT_GPU = {"present": True, "name": None, "tempC": 0, "loadPct": 37, "vramUsedMB": 2048, "vramTotalMB": 6144,
              "coreClkMHz": 0, "memClkMHz": 0, "powerW": 0, "fanPct": 0, "source": "counters"}
WATCH_SECONDS = 30


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class Program:
    """One traxelon.exe with the stand-ins first on its search path."""

    def __init__(self, tag, dll_overrides):
        self.fakes = os.path.join(WORK, "readings-" + tag)
        os.makedirs(self.fakes, exist_ok=True)
        for name in ("powershell.exe", "rundll32.exe"):
            shutil.copy(FAKE_BROWSER, os.path.join(self.fakes, name))
        self.log = os.path.join(self.fakes, "calls.log")
        local = unix_path(wine_output("cmd", "/c", "echo %LOCALAPPDATA%"))
        url_file = os.path.join(local, "TRAXELON", "dashboard-url.txt")
        if os.path.exists(url_file):
            os.remove(url_file)
        env = dict(os.environ)
        env["WINEPATH"] = wine_output("winepath", "-w", self.fakes)
        env["TX_FAKE_LOG"] = wine_output("winepath", "-w", self.log)
        env["WINEDLLOVERRIDES"] = dll_overrides
        self.output = open(os.path.join(WORK, "traxelon-readings-%s.txt" % tag), "wb")
        self.proc = subprocess.Popen([WINE, EXE], env=env, stdin=subprocess.DEVNULL, stdout=self.output,
                                     stderr=subprocess.STDOUT)
        deadline = time.time() + 120
        while not (os.path.exists(url_file) and read_text(url_file).endswith("\n")):
            if self.proc.poll() is not None or time.time() > deadline:
                self.stop()
                raise AssertionError("traxelon.exe did not come up (status %s)" % self.proc.returncode)
            time.sleep(0.2)
        self.started = time.time()
        self.port = int(re.fullmatch(r"http://127\.0\.0\.1:(\d+)\n", read_text(url_file)).group(1))
        self.token = re.search(rb'const TX_TOKEN = "([0-9a-f]{36})"', self.request("/")).group(1).decode()

    def request(self, path):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            conn.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
            conn.putheader("Host", "127.0.0.1:%d" % self.port)
            if getattr(self, "token", None):
                conn.putheader("X-TX-Token", self.token)
            conn.endheaders()
            return conn.getresponse().read()
        finally:
            conn.close()

    def stats(self):
        return json.loads(self.request("/api/stats"))

    def scripts(self):
        """The script argument of every PowerShell start so far, each after checking the invocation."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            calls = [json.loads(line) for line in f if line.strip()]
        argvs = [c["argv"] for c in calls if c["prog"] == "powershell.exe"]
        for argv in argvs:
            if argv[:-1] != PS:
                raise AssertionError("PowerShell started as %r" % argv[:-1])
        return [argv[-1] for argv in argvs]

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.request("/api/quit")
                self.proc.wait(timeout=30)
            except Exception:
                self.proc.kill()
                self.proc.wait()
        self.output.close()


def wait_stats(program, ready, timeout):
    deadline = time.time() + timeout
    stats = program.stats()
    while not ready(stats) and time.time() < deadline:
        time.sleep(0.5)
        stats = program.stats()
    return stats


class WineReadingsTest(unittest.TestCase):
    def test_1_counters_in_process_start_no_scripts(self):
        p = Program("native", os.environ.get("WINEDLLOVERRIDES", ""))
        try:
            # Wine's pdh.dll opens the queries but knows none of the counters: the figures it
            # cannot give read 0, the process count comes from the snapshot, the GPU record is
            # the counters' one, and nothing falls back to the scripts.
            stats = wait_stats(p, lambda s: s["extra"]["procs"] > 0 and s["gpu"]["present"], 30)
            self.assertEqual(stats["gpu"]["source"], "counters", stats["gpu"])
            self.assertEqual(stats["gpu"]["loadPct"], 0)
            procs = stats["extra"]["procs"]
            self.assertTrue(2 <= procs < 1000, procs)
            time.sleep(max(0.0, p.started + WATCH_SECONDS - time.time()))
            scripts = p.scripts()
            self.assertIn(MAX_CLOCK_SCRIPT, scripts, "the stand-in PowerShell was not on the search path")
            self.assertEqual([s for s in scripts if "Get-Counter" in s], [])
            # Still alive and still counting after the watch.
            stats = p.stats()
            self.assertNotEqual(stats["extra"]["procs"], SCRIPT_EXTRA["procs"])
            self.assertGreater(stats["extra"]["procs"], 0)
        finally:
            p.stop()
        self.assertEqual(p.proc.returncode, 0)

    def test_2_scripts_return_without_pdh(self):
        overrides = ";".join(filter(None, [os.environ.get("WINEDLLOVERRIDES", ""), "pdh=d"]))
        p = Program("fallback", overrides)
        try:
            stats = wait_stats(p, lambda s: s["extra"]["procs"] == SCRIPT_EXTRA["procs"] and s["gpu"]["loadPct"] == 37, 60)
            self.assertEqual(stats["extra"], SCRIPT_EXTRA)
            gpu = dict(stats["gpu"], name=None)
            self.assertEqual(gpu, SCRIPT_GPU)
            self.assertTrue(stats["gpu"]["name"])
            scripts = p.scripts()
            self.assertIn(EXTRA_SCRIPT, scripts)
            self.assertIn(GPU_SCRIPT, scripts)
        finally:
            p.stop()
        self.assertEqual(p.proc.returncode, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
