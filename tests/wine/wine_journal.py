"""The restore journal under Wine: Latency Mode's mouse values go through the real
SystemParametersInfoW, the process is killed while the mode is on, and the next start puts the
user's values back; a stopped service left in the journal is started again with Wine's own sc.exe.
Wine has no powercfg, so the power plan's round trip is left to the Linux tests.

Runs after smoke.py in the same prefix (run.sh); TX_MOUSE_PROBE is mouse_probe.exe, which reads
and sets the mouse values from another process.
"""
import json
import os
import re
import subprocess
import time
import unittest

from smoke import EXE, FAKE_WINDIR, WINE, WORK, unix_path, wait_until, wine_output

MOUSE_PROBE = os.environ["TX_MOUSE_PROBE"]
USER_MOUSE = "6 10 1"


def mouse():
    return wine_output(MOUSE_PROBE, "get")


def service_state(name):
    out = subprocess.run([WINE, "sc", "query", name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         timeout=60).stdout.decode("utf-8", "replace")
    m = re.search(r"STATE\s*:\s*\d+\s+(\w+)", out)
    return m.group(1) if m else ""


class Program:
    """One traxelon.exe of the prefix, started as smoke.py starts it."""

    def __init__(self, local):
        self.url_file = os.path.join(local, "TRAXELON", "dashboard-url.txt")
        if os.path.exists(self.url_file):
            os.remove(self.url_file)
        env = dict(os.environ)
        env["WINEPATH"] = FAKE_WINDIR
        env["TX_FAKE_LOG"] = wine_output("winepath", "-w", os.path.join(WORK, "rundll32-journal.log"))
        self.output = open(os.path.join(WORK, "traxelon-journal-output.txt"), "ab")
        self.proc = subprocess.Popen([WINE, EXE], env=env, stdin=subprocess.DEVNULL, stdout=self.output,
                                     stderr=subprocess.STDOUT)
        text = wait_until(lambda: self.address(), 120, "dashboard-url.txt")
        self.port = int(text.rsplit(":", 1)[1])
        page = self.request("/")[1]
        self.token = re.search(rb'const TX_TOKEN = "([0-9a-f]{36})"', page).group(1).decode()

    def address(self):
        if self.proc.poll() is not None:
            raise AssertionError("traxelon.exe ended early with status %s" % self.proc.returncode)
        if os.path.exists(self.url_file):
            with open(self.url_file, encoding="utf-8") as f:
                text = f.read()
            if text.endswith("\n"):
                return text[:-1]
        return None

    def request(self, path, method="GET", body=None):
        import http.client
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            headers = {"Host": "127.0.0.1:%d" % self.port}
            if getattr(self, "token", None):
                headers["X-TX-Token"] = self.token
            if body is not None:
                body = json.dumps(body).encode()
                headers["Content-Type"] = "application/json"
            conn.request(method, path, body=body, headers=headers)
            r = conn.getresponse()
            return r.status, r.read()
        finally:
            conn.close()

    def json(self, path, method="GET", body=None):
        status, raw = self.request(path, method, body)
        if status != 200:
            raise AssertionError("%s answered %s" % (path, status))
        return json.loads(raw)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=30)
        self.output.close()

    def quit(self):
        self.request("/api/quit", method="POST")
        self.proc.wait(timeout=30)
        self.output.close()


class WineJournalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.local = unix_path(wine_output("cmd", "/c", "echo %LOCALAPPDATA%"))
        cls.journal = os.path.join(unix_path(wine_output("cmd", "/c", "echo %APPDATA%")), "GlintMeter", "journal.json")

    def read_journal(self):
        with open(self.journal, encoding="utf-8") as f:
            return json.load(f)

    def test_1_mouse_values_come_back_after_a_kill(self):
        subprocess.run([WINE, MOUSE_PROBE, "set", *USER_MOUSE.split()], timeout=60, check=True)
        self.assertEqual(mouse(), USER_MOUSE)
        p = Program(self.local)
        try:
            self.assertEqual(p.json("/api/latency", "POST", {"on": True})["on"], True)
            self.assertEqual(mouse(), "0 0 0")
            self.assertEqual(self.read_journal()["mouse"],
                             {"threshold1": 6, "threshold2": 10, "acceleration": 1, "saved": True})
        finally:
            p.kill()
        # Killed: no clean-up ran, the session keeps Latency Mode's values.
        self.assertEqual(mouse(), "0 0 0")
        p = Program(self.local)
        try:
            self.assertEqual(mouse(), USER_MOUSE)
            report = p.json("/api/journal")
            self.assertTrue(report["restoredMouse"], report)
            self.assertIsNone(self.read_journal()["mouse"])
            self.assertEqual(p.json("/api/latency"), {"on": False})
        finally:
            p.quit()

    def test_2_a_stopped_service_is_started_with_wines_sc(self):
        # Wine installs the print spooler as a demand-start service, stopped at first.
        if service_state("Spooler") == "":
            self.skipTest("this Wine has no Spooler service")
        if service_state("Spooler") == "RUNNING":
            subprocess.run([WINE, "sc", "stop", "Spooler"], stdout=subprocess.DEVNULL, timeout=60)
            wait_until(lambda: service_state("Spooler") == "STOPPED", 30, "the spooler stopped")
        with open(self.journal, "w", encoding="utf-8") as f:
            json.dump({"stoppedServices": ["Spooler"]}, f)
        p = Program(self.local)
        try:
            self.assertEqual(p.json("/api/journal")["restartedServices"], ["Spooler"])
            self.assertIn(service_state("Spooler"), ("RUNNING", "START_PENDING"))
            self.assertEqual(self.read_journal()["stoppedServices"], [])
        finally:
            p.quit()


if __name__ == "__main__":
    unittest.main(verbosity=2)
