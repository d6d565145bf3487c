"""One running traxelon.exe per session under Wine: a second start brings the first one's
dashboard window forward and ends with status 0 without a server of its own, and the relaunch as
administrator hands the instance over to the new copy, which waits for the one it replaces.

The dashboard runs in the browser fallback here (no web view runtime is registered): the fake
browser plays its app window, the fake rundll32 the default handler. A fake net.exe that fails
makes the program see itself without administrator rights, so /api/elevate relaunches it.

Run by run.sh after smoke.py, in the same prefix. Every copy started here is ended before the next
test, and any left over at the end too, so later modules start with no copy running.
"""
import http.client
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from smoke import EXE, FAKE_BROWSER, PROBE, WINE, WORK, probe, unix_path, wait_until, wine_output


def get(url, path, method="GET", token=None):
    port = int(url.rsplit(":", 1)[1])
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        conn.putheader("Host", "127.0.0.1:%d" % port)
        if token:
            conn.putheader("X-TX-Token", token)
        conn.endheaders()
        r = conn.getresponse()
        return r.status, r.read()
    finally:
        conn.close()


class WineInstanceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        local = unix_path(wine_output("cmd", "/c", "echo %LOCALAPPDATA%"))
        cls.url_file = os.path.join(local, "TRAXELON", "dashboard-url.txt")
        cls.fakes = tempfile.mkdtemp(dir=WORK)
        shutil.copy(FAKE_BROWSER, os.path.join(cls.fakes, "rundll32.exe"))
        shutil.copy(FAKE_BROWSER, os.path.join(cls.fakes, "msedge.exe"))
        # window_probe.exe answers "net session" with status 2: no administrator rights.
        shutil.copy(PROBE, os.path.join(cls.fakes, "net.exe"))
        cls.fakes_win = wine_output("winepath", "-w", cls.fakes)

    @classmethod
    def tearDownClass(cls):
        # A copy this module could not end otherwise (the relaunched one) must not hold the
        # instance for the modules after it.
        subprocess.run([WINE, "taskkill", "/f", "/im", "traxelon.exe"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)

    def env(self):
        env = dict(os.environ)
        env["WINEPATH"] = self.fakes_win
        self.log = os.path.join(self.fakes, self.id().rsplit(".", 1)[1] + ".log")
        env["TX_FAKE_LOG"] = wine_output("winepath", "-w", self.log)
        return env

    def calls(self, prog):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [e["argv"] for e in (json.loads(line) for line in f if line.strip()) if e["prog"] == prog]

    def start(self, case, *args):
        """Starts traxelon.exe and waits for its address."""
        if os.path.exists(self.url_file):
            os.remove(self.url_file)
        output = open(os.path.join(WORK, "traxelon-instance-%s.txt" % case), "wb")
        self.addCleanup(output.close)
        proc = subprocess.Popen([WINE, EXE, *args], env=self.env(), stdin=subprocess.DEVNULL, stdout=output,
                                stderr=subprocess.STDOUT)

        def stop():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.addCleanup(stop)
        url = wait_until(lambda: self.address(), 120, "the address")
        return proc, url

    def address(self):
        if not os.path.exists(self.url_file):
            return None
        with open(self.url_file, encoding="utf-8") as f:
            text = f.read()
        return text.endswith("\n") and text[:-1]

    def quit(self, url, proc):
        self.assertEqual(get(url, "/api/quit", "POST")[0], 200)
        self.assertEqual(proc.wait(timeout=60), 0)

    def test_1_a_second_start_brings_the_first_forward(self):
        # An app window an earlier module's copy opened would be taken for this copy's own.
        self.assertEqual(probe("close", "TRAXELON Dashboard")[0], 0)
        first, url = self.start("first")
        wait_until(lambda: probe("tray")[0] == 0, 60, "the tray icon")
        wait_until(lambda: probe("exists", "FakeAppWindow", "TRAXELON Dashboard")[0] == 0, 60, "the app window")
        self.assertEqual(probe("minimize", "TRAXELON Dashboard")[0], 0)

        second = subprocess.run([WINE, EXE], env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(second.returncode, 0, second.stdout)
        # No address of its own: the second copy never served.
        self.assertNotIn(b"TRAXELON dashboard:", second.stdout)
        self.assertEqual(self.address(), url)

        def restored():
            code, out = probe("window", "TRAXELON Dashboard")
            return code == 0 and not json.loads(out)["minimized"] and json.loads(out)["visible"]
        wait_until(restored, 30, "the app window restored")
        # The window was found and raised: no second browser, no default handler.
        self.assertEqual(len(self.calls("msedge.exe")), 1)
        self.assertEqual(self.calls("rundll32.exe"), [])
        self.assertIsNone(first.poll())
        self.quit(url, first)

    def test_2_the_relaunch_as_administrator_hands_the_instance_over(self):
        first, url = self.start("replaced")
        status, page = get(url, "/")
        token = re.search(rb'const TX_TOKEN = "([0-9a-f]{36})"', page).group(1).decode()
        old_pid = wait_until(lambda: (lambda r: r[0] == 0 and r[1])(probe("pid", "TraxelonTray")), 60, "the tray")
        status, body = get(url, "/api/elevate", "POST", token)
        answer = json.loads(body)
        if answer == {"message": "Elevation was declined.", "ok": False}:
            self.skipTest("this Wine turns down the shell's runas request")
        self.assertEqual(answer, {"message": "Relaunching as administrator...", "ok": True})
        self.assertEqual(first.wait(timeout=60), 0)
        # The new copy waited for the old one instead of showing it, and now runs on its own address.
        new_url = wait_until(lambda: self.address() not in (None, False, url) and self.address(), 120,
                             "the relaunched copy's address")
        self.assertEqual(get(new_url, "/")[0], 200)
        new_pid = wait_until(lambda: (lambda r: r[0] == 0 and r[1])(probe("pid", "TraxelonTray")), 60,
                             "the new tray")
        self.assertNotEqual(new_pid, old_pid)
        self.assertEqual(get(new_url, "/api/quit", "POST")[0], 200)
        wait_until(lambda: probe("pid", "TraxelonTray")[0] == 1, 60, "the relaunched copy to end")

    def test_3_a_copy_given_the_id_to_replace_waits_for_it(self):
        first, url = self.start("waited-for")
        pid = wait_until(lambda: (lambda r: r[0] == 0 and r[1])(probe("pid", "TraxelonTray")), 60, "the tray")
        second = subprocess.Popen([WINE, EXE, "--replaces=" + pid], env=self.env(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def stop():
            if second.poll() is None:
                second.kill()
                second.wait()
        self.addCleanup(stop)
        time.sleep(3)
        self.assertIsNone(second.poll(), "the replacing copy did not wait")
        self.quit(url, first)
        new_url = wait_until(lambda: self.address() not in (None, False, url) and self.address(), 120,
                             "the replacing copy's address")
        self.quit(new_url, second)


if __name__ == "__main__":
    unittest.main(verbosity=2)
