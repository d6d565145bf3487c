"""traxelon.exe under Wine, seen from outside: it starts, writes its address, serves the page with
a token, guards the Host, reports live Win32 telemetry, answers its hardware profile, opens
pages through rundll32 for the launcher, switches Game Mode through Wine's reg.exe, ends a Wine
process through taskkill.exe, lists Wine's display modes, reads Wine's power and memory figures,
shows its tray icon, pins the overlay window above the others, opens the dashboard from a tray
click and ends with status 0 on /api/quit, taking its tray icon along.

Run by run.sh, which provides a fresh WINEPREFIX and these variables:
  TX_WINE           the Wine launcher (wine64)
  TX_EXE            traxelon.exe
  TX_FAKE_WINDIR    Windows path of a folder holding the fake rundll32.exe
  TX_WORK           a scratch folder for logs
  TX_FAKES          the fake rundll32.exe's folder, as a Linux path (a fake browser joins it later)
  TX_FAKE_BROWSER   fake_opener.exe, which plays a browser's app window when given "--app="
  TX_PROBE          window_probe.exe, which looks at the program's windows from outside
Wine draws on the Xvfb display run.sh started (DISPLAY).
The prefix is thrown away afterwards, so the program's APPDATA and LOCALAPPDATA (Wine always
sets them to the prefix's profile folders) are as fresh as the prefix.
"""
import http.client
import json
import os
import re
import shutil
import subprocess
import time
import unittest

WINE = os.environ["TX_WINE"]
EXE = os.environ["TX_EXE"]
FAKE_WINDIR = os.environ["TX_FAKE_WINDIR"]
WORK = os.environ["TX_WORK"]
FAKES = os.environ["TX_FAKES"]
FAKE_BROWSER = os.environ["TX_FAKE_BROWSER"]
PROBE = os.environ["TX_PROBE"]


def wine_output(*args):
    out = subprocess.run([WINE, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120, check=True)
    return out.stdout.decode("utf-8", "replace").strip()


def unix_path(windows_path):
    return wine_output("winepath", "-u", windows_path)


def probe(*args):
    """window_probe.exe's exit code and output."""
    r = subprocess.run([WINE, PROBE, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    return r.returncode, r.stdout.decode("utf-8", "replace").strip()


def wait_until(check, timeout, what):
    deadline = time.time() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.3)


class WineSmokeTest(unittest.TestCase):
    proc = None

    @classmethod
    def setUpClass(cls):
        # The program's own LOCALAPPDATA, as Wine sets it for every process of the prefix.
        local = unix_path(wine_output("cmd", "/c", "echo %LOCALAPPDATA%"))
        cls.url_file = os.path.join(local, "TRAXELON", "dashboard-url.txt")
        if os.path.exists(cls.url_file):
            os.remove(cls.url_file)
        cls.opener_log = os.path.join(WORK, "rundll32.log")
        env = dict(os.environ)
        env["WINEPATH"] = FAKE_WINDIR  # put ahead of system32 by Wine
        env["TX_FAKE_LOG"] = wine_output("winepath", "-w", cls.opener_log)
        cls.output = open(os.path.join(WORK, "traxelon-output.txt"), "wb")
        cls.proc = subprocess.Popen([WINE, EXE], env=env, stdin=subprocess.DEVNULL, stdout=cls.output,
                                    stderr=subprocess.STDOUT)
        deadline = time.time() + 120
        text = ""
        while time.time() < deadline:
            if os.path.exists(cls.url_file):
                with open(cls.url_file, encoding="utf-8") as f:
                    text = f.read()
                if text.endswith("\n"):
                    break
            if cls.proc.poll() is not None:
                raise AssertionError("traxelon.exe ended early with status %s" % cls.proc.returncode)
            time.sleep(0.2)
        else:
            raise AssertionError("no dashboard-url.txt after 120 s")
        cls.url = text[:-1]
        m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)", cls.url)
        if not m:
            raise AssertionError("unexpected address %r" % cls.url)
        cls.port = int(m.group(1))
        cls.host = "127.0.0.1:%d" % cls.port
        status, _, body = cls.request("/")
        m = re.search(rb'const TX_TOKEN = "([0-9a-f]{36})"', body)
        if status != 200 or not m:
            raise AssertionError("no token in the served page (status %s)" % status)
        cls.token = m.group(1).decode()

    @classmethod
    def tearDownClass(cls):
        if cls.proc and cls.proc.poll() is None:
            cls.proc.kill()
            cls.proc.wait()
        cls.output.close()

    @classmethod
    def request(cls, path, host=None, token=None, method="GET", body=None):
        conn = http.client.HTTPConnection("127.0.0.1", cls.port, timeout=30)
        try:
            conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            conn.putheader("Host", host if host is not None else cls.host)
            if token:
                conn.putheader("X-TX-Token", token)
            if body is not None:
                conn.putheader("Content-Type", "application/json")
                conn.putheader("Content-Length", str(len(body)))
            conn.endheaders(body)
            r = conn.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            conn.close()

    def api_json(self, path):
        """The route's JSON answer, or None while the route is not there (the page answers)."""
        status, headers, body = self.request(path, token=self.token)
        self.assertEqual(status, 200, body[:200])
        if not headers.get("content-type", "").startswith("application/json"):
            return None
        return json.loads(body)

    def wait_json(self, path, ready, timeout=30):
        deadline = time.time() + timeout
        value = self.api_json(path)
        while value is not None and not ready(value) and time.time() < deadline:
            time.sleep(0.5)
            value = self.api_json(path)
        return value

    def test_1_page_served_with_token(self):
        status, headers, body = self.request("/")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "text/html; charset=utf-8")
        self.assertIn(b"<title>TRAXELON Dashboard</title>", body)
        self.assertNotIn(b"__TX_TOKEN__", body)

    def test_2_guard(self):
        status, headers, body = self.request("/", host="evil.example:%d" % self.port)
        self.assertEqual((status, body), (403, b"forbidden host\n"))
        self.assertEqual(headers["x-content-type-options"], "nosniff")
        self.assertEqual(self.request("/", host="localhost:%d" % self.port)[0], 200)
        status, _, body = self.request("/api/stats")
        self.assertEqual((status, body), (403, b"forbidden\n"))

    def calls(self, prog):
        """Argument lists of the fake started as prog ("rundll32.exe", "msedge.exe")."""
        if not os.path.exists(self.opener_log):
            return []
        with open(self.opener_log, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f if line.strip()]
        return [entry["argv"] for entry in lines if entry["prog"] == prog]

    def test_3_default_handler_got_the_address(self):
        calls = wait_until(lambda: self.calls("rundll32.exe"), 30, "the default handler")
        self.assertEqual(calls, [["url.dll,FileProtocolHandler", self.url]])

    def processor_count(self):
        specs = self.api_json("/api/specs")
        if specs and specs.get("threads"):
            return specs["threads"]
        return os.cpu_count()

    def test_4_stats_from_win32_counters(self):
        stats = self.wait_json("/api/stats", lambda s: s["ram"]["totalMB"] > 0 and s["time"] != "")
        if stats is None:
            self.skipTest("/api/stats is not served by this build yet")
        cores = stats["cpu"]["cores"]
        self.assertIsInstance(cores, list)
        self.assertEqual(len(cores), self.processor_count())
        for pct in cores + [stats["cpu"]["totalPct"]]:
            self.assertTrue(0 <= pct <= 100, pct)
        # Wine answers GlobalMemoryStatusEx from the host, so the record layout is checked here.
        with open("/proc/meminfo") as f:
            host_mb = int(re.search(r"MemTotal:\s+(\d+) kB", f.read()).group(1)) >> 10
        self.assertAlmostEqual(stats["ram"]["totalMB"], host_mb, delta=max(2, host_mb // 100))
        self.assertTrue(0 < stats["ram"]["usedMB"] <= stats["ram"]["totalMB"], stats["ram"])

    def test_5_specs_answer(self):
        specs = self.api_json("/api/specs")
        if specs is None:
            self.skipTest("/api/specs is not served by this build yet")
        self.assertIsInstance(specs, dict)
        self.assertIn(specs.get("tier"), ("entry", "mid", "high"))
        self.assertGreaterEqual(specs.get("threads", 0), 1)

    def opener_calls(self):
        return self.calls("rundll32.exe")

    def wait_opener_call(self, url):
        want = ["url.dll,FileProtocolHandler", url]
        deadline = time.time() + 30
        while time.time() < deadline and want not in self.opener_calls():
            time.sleep(0.2)
        self.assertIn(want, self.opener_calls())

    def test_6_launch_opens_pages_through_rundll32(self):
        status, headers, body = self.request("/api/launch", token=self.token, method="POST",
                                             body=b'{"target":"nvdrivers"}')
        if not headers.get("content-type", "").startswith("application/json"):
            self.skipTest("/api/launch is not served by this build yet")
        self.assertEqual(json.loads(body), {"message": "Opening NVIDIA's official driver downloads..."})
        self.wait_opener_call("https://www.nvidia.com/en-us/drivers/")
        # A tool that is not installed falls back to its maker's page.
        status, _, body = self.request("/api/launch", token=self.token, method="POST",
                                       body=b'{"target":"afterburner"}')
        self.assertEqual(json.loads(body), {"message": "MSI Afterburner not found - opened its download page."})
        self.wait_opener_call("https://www.msi.com/Landing/afterburner/graphics-cards")
        # The game name reaches the handler percent-encoded, as one argument.
        status, _, body = self.request("/api/gamefix?game=%20Baldur%27s%20Gate%203%20%22%26%25", token=self.token)
        self.assertEqual(json.loads(body), {"message": "Opening PCGamingWiki for Baldur's Gate 3 \"&%..."})
        self.wait_opener_call("https://www.pcgamingwiki.com/w/index.php?search=Baldur%27s+Gate+3+%22%26%25")

    def app_args(self, url, size):
        profile = self.calls("msedge.exe")[0][1]
        self.assertTrue(profile.startswith("--user-data-dir=") and profile.endswith("\\TRAXELON\\browser"), profile)
        return ["--app=" + url, profile, "--no-first-run", "--no-default-browser-check"] + size

    def test_7_tray_icon_and_no_message_box(self):
        # The tray comes up once the address went to the default handler, so no message box
        # stands in the way; one would be a dialog titled "TRAXELON".
        found = wait_until(lambda: probe("tray"), 60, "the tray window")
        self.assertEqual(found[0], 0, "the tray window has no icon")
        type(self).tray_window = found[1]
        self.assertEqual(probe("exists", "#32770", "TRAXELON")[0], 1)

    def test_8_overlay_window_is_pinned_topmost(self):
        # From now on "msedge" is found on the search path and plays the browser.
        shutil.copy(FAKE_BROWSER, os.path.join(FAKES, "msedge.exe"))
        self.assertEqual(self.api_json("/api/overlay"), {"ok": True})
        calls = wait_until(lambda: self.calls("msedge.exe"), 30, "the overlay's browser")
        self.assertEqual(calls, [self.app_args(self.url + "/overlay", ["--window-size=320,300",
                                                                       "--window-position=40,40"])])
        topmost = lambda: probe("topmost", "TRAXELON-OVERLAY")[0] == 0
        try:
            wait_until(topmost, 10, "the overlay to be topmost")
        except AssertionError:
            # The program looks for the window for about 3.2 s, and a browser slower to start than
            # that (a busy machine) leaves it an ordinary window. Asked again, the pinning finds
            # the window that is there by now.
            self.assertEqual(self.api_json("/api/overlay"), {"ok": True})
            wait_until(topmost, 30, "the overlay to be topmost")

    def test_8_tray_click_opens_the_dashboard_window(self):
        if not getattr(self, "tray_window", None):
            self.skipTest("no tray window")
        opened = len(self.calls("rundll32.exe"))
        self.assertEqual(probe("click", self.tray_window)[0], 0)
        calls = wait_until(lambda: self.calls("msedge.exe")[1:], 30, "the dashboard's browser")
        self.assertEqual(calls, [self.app_args(self.url, ["--window-size=500,1000"])])
        self.assertEqual(probe("topmost", "TRAXELON Dashboard")[0], 1)
        # A second click finds that window instead of starting another browser.
        wait_until(lambda: probe("exists", "FakeAppWindow", "TRAXELON Dashboard")[0] == 0, 30, "the app window")
        self.assertEqual(probe("click", self.tray_window)[0], 0)
        time.sleep(2)
        self.assertEqual(len(self.calls("msedge.exe")), 2)
        self.assertEqual(len(self.calls("rundll32.exe")), opened)

    def post_json(self, path, body):
        status, headers, raw = self.request(path, token=self.token, method="POST", body=json.dumps(body).encode())
        self.assertEqual((status, headers.get("content-type")), (200, "application/json"), raw[:200])
        return json.loads(raw)

    def test_7_game_mode_round_trip_through_reg(self):
        if self.api_json("/api/gamemode") is None:
            self.skipTest("/api/gamemode is not served by this build yet")
        self.assertEqual(self.post_json("/api/gamemode", {"on": True}), {"message": "Windows Game Mode on.", "on": True})
        self.assertEqual(self.api_json("/api/gamemode"), {"on": True})
        self.assertEqual(self.post_json("/api/gamemode", {"on": False}), {"message": "Windows Game Mode off.", "on": False})
        self.assertEqual(self.api_json("/api/gamemode"), {"on": False})

    def test_7_kill_ends_a_wine_process_through_taskkill(self):
        if self.api_json("/api/kill?name=explorer") is None:
            self.skipTest("/api/kill is not served by this build yet")
        check = os.path.join(os.path.dirname(EXE), "tests", "wine", "platform_check.exe")
        victim = subprocess.Popen([WINE, check, "--sleep", "60000"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            victim.stdout.readline()  # its pid: it is running
            self.assertEqual(self.api_json("/api/kill?name=Platform_Check.exe"),
                             {"message": "Closed platform_check.exe.", "ok": True})
            victim.wait(timeout=30)
            self.assertEqual(self.api_json("/api/kill?name=platform_check"), {
                "message": "Couldn't close platform_check.exe (already gone, or it needs admin).", "ok": False})
        finally:
            if victim.poll() is None:
                victim.kill()
                victim.wait()
            victim.stdout.close()
        self.assertEqual(self.api_json("/api/kill?name=Explorer"),
                         {"message": "explorer.exe is a protected system process - not closing it.", "ok": False})

    def test_8_display_lists_the_modes_wine_reports(self):
        d = self.api_json("/api/display")
        if d is None:
            self.skipTest("/api/display is not served by this build yet")
        cur, modes = d["current"], d["modes"]
        if cur == {"w": 0, "h": 0, "hz": 0}:
            self.assertEqual(d["aspect"], "")
        else:
            self.assertTrue(cur["w"] > 0 and cur["h"] > 0, cur)
            self.assertNotEqual(d["aspect"], "")
        if modes is None:
            self.assertEqual(d["native"], {"w": 0, "h": 0, "hz": 0})
            return
        self.assertEqual(d["native"], modes[0])
        sizes = [(m["w"], m["h"]) for m in modes]
        if cur["w"] >= 800:
            self.assertIn((cur["w"], cur["h"]), sizes)
        self.assertEqual(sizes, sorted(set(sizes), reverse=True))
        self.assertTrue(all(w >= 800 for w, _ in sizes), sizes)
        refresh = self.api_json("/api/refresh")
        self.assertEqual(refresh["current"], cur["hz"])
        self.assertIn(cur["hz"], refresh["list"] or [cur["hz"]])
        if not refresh["list"]:
            return  # Wine on an Xvfb display names no rates, and takes any mode change as done
        # A rate the display does not offer is declined and changes nothing.
        odd = next(hz for hz in (75, 77, 83, 97) if hz not in refresh["list"])
        self.assertEqual(self.post_json("/api/refresh", {"hz": odd}), dict(
            refresh, message="Windows declined %d Hz (not supported at this resolution)." % odd))

    def test_8_power_and_freeram_with_wine_figures(self):
        power = self.api_json("/api/power")
        if power is None:
            self.skipTest("/api/power is not served by this build yet")
        self.assertEqual(sorted(power), ["battery", "hasBattery", "onAC"])
        self.assertTrue(0 <= power["battery"] <= 100, power)
        host_battery = any(open(os.path.join(root, "type")).read().strip() == "Battery"
                           for root in (os.path.join("/sys/class/power_supply", n)
                                        for n in (os.listdir("/sys/class/power_supply")
                                                  if os.path.isdir("/sys/class/power_supply") else []))
                           if os.path.exists(os.path.join(root, "type")))
        if not host_battery:
            self.assertEqual((power["onAC"], power["hasBattery"]), (True, False), power)
        freed = self.api_json("/api/freeram")
        self.assertGreaterEqual(freed["freedMB"], 0)
        with open("/proc/meminfo") as f:
            host_mb = int(re.search(r"MemTotal:\s+(\d+) kB", f.read()).group(1)) >> 10
        self.assertAlmostEqual(freed["ram"]["totalMB"], host_mb, delta=max(2, host_mb // 100))
        self.assertTrue(0 < freed["ram"]["usedMB"] <= freed["ram"]["totalMB"], freed)

    def test_8_boost_lists_and_a_game_restore_cycle(self):
        services = self.api_json("/api/services")
        if services is None:
            self.skipTest("/api/services is not served by this build yet")
        self.assertEqual([s["name"] for s in services],
                         ["SysMain", "WSearch", "DiagTrack", "Spooler", "MapsBroker", "WMPNetworkSvc", "Fax", "PcaSvc",
                          "WerSvc", "RemoteRegistry"])
        for s in services:
            self.assertEqual(list(s), ["desc", "display", "name", "status", "stop"])
            self.assertIsInstance(s["status"], str)
        self.assertIsInstance(self.api_json("/api/top"), list)
        status, headers, body = self.request("/api/runningapps", token=self.token)
        self.assertIsInstance(json.loads(body), list)
        # Wine's stand-in PowerShell closes nothing; the cycle still completes and answers.
        self.post_json("/api/boostprefs", {"closeServices": ["SysMain", "Spooler"]})
        game = self.api_json("/api/mode?action=game")
        self.assertEqual(list(game), ["closed", "freedMB", "mode", "ram"])
        self.assertEqual(game["mode"], "game")
        self.assertIsInstance(game["closed"], list)
        self.assertGreater(game["ram"]["totalMB"], 0)
        restore = self.api_json("/api/mode?action=restore")
        self.assertEqual((restore["mode"], list(restore)), ("normal", ["message", "mode", "reopened"]))
        self.assertGreaterEqual(restore["reopened"], 0)
        self.assertEqual(self.api_json("/api/gamemode"), {"on": False})

    def test_9_quit_ends_with_status_0(self):
        status, _, body = self.request("/api/quit", method="POST")
        self.assertEqual((status, body), (200, b""))
        self.assertEqual(self.proc.wait(timeout=30), 0)
        if getattr(self, "tray_window", None):
            self.assertEqual(probe("icon-of", self.tray_window)[0], 1, "the tray icon outlived the program")


if __name__ == "__main__":
    unittest.main(verbosity=2)
