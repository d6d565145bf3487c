"""The embedded dashboard window under Wine, with a stand-in for the web view runtime.

The stand-in client library (EmbeddedBrowserWebView.dll, fake_webview.cpp) is planted in runtime
folders under the prefix's C: drive and registered the way the runtime's updater registers itself,
under the release channel keys in the 32-bit registry view. It logs every call the program makes on
its objects, so the tests read what the program asked of the runtime.

First openWebview alone (webview_check.exe) walks a table of registrations and runtime behaviours:
which runtime is found, what happens when none fits or it fails, and that a failure leaves no window
and no quit message behind. Then traxelon.exe itself runs twice: once with a working runtime (its
window, the calls, the address, no browser and no tray, a second start bringing the window back,
exit 0 when the window closes) and once with
a runtime that fails (the browser fallback and the tray, as without a runtime).

Run by run.sh after smoke.py, in the same prefix; the registrations are removed afterwards.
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

from smoke import EXE, FAKE_WINDIR, WINE, WORK, probe, unix_path, wait_until, wine_output

HERE_BUILD = os.path.join(os.path.dirname(EXE), "tests", "wine")
STAND_IN = os.path.join(HERE_BUILD, "EmbeddedBrowserWebView.dll")
NO_ENTRY_POINT = os.path.join(HERE_BUILD, "NoEntryPoint.dll")
CHECK = os.path.join(HERE_BUILD, "webview_check.exe")

STABLE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
BETA = "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
STATE = r"Microsoft\EdgeUpdate\ClientState"
# The 32-bit view of HKEY_LOCAL_MACHINE\Software lives under Wow6432Node in a 64-bit prefix;
# HKEY_CURRENT_USER\Software is one key for both views.
ROOTS = {("HKLM", 32): r"HKEY_LOCAL_MACHINE\Software\Wow6432Node", ("HKLM", 64): r"HKEY_LOCAL_MACHINE\Software",
         ("HKCU", 32): r"HKEY_CURRENT_USER\Software"}

# Runtime folders planted once: name -> (Windows folder, library planted).
FOLDERS = {
    "stable": (r"C:\wvrt\stable\120.0.2210.91", STAND_IN),
    "user": (r"C:\wvrt\user\121.0.1.0", STAND_IN),
    "minimum": (r"C:\wvrt\minimum\86.0.616.0", STAND_IN),
    "old": (r"C:\wvrt\old\86.0.615.9", STAND_IN),
    "nolibrary": (r"C:\wvrt\nolibrary\120.0.0.0", None),
    "noentry": (r"C:\wvrt\noentry\120.0.0.1", NO_ENTRY_POINT),
    "fixed": (r"C:\wvrt\fixed", STAND_IN),
}
START = ["CreateWebViewEnvironmentWithOptionsInternal", "CreateCoreWebView2Controller", "put_Bounds",
         "get_CoreWebView2", "get_Settings", "put_AreDevToolsEnabled", "Navigate"]
ALLOWED = set(START) | {"MoveFocus", "Close"}


def folder(name):
    return FOLDERS[name][0]


def library_of(name):
    return folder(name) + r"\EBWebView\x64\EmbeddedBrowserWebView.dll"


def reg_text(entries):
    """A REGEDIT4 file that removes every earlier registration and writes entries:
    (hive, view, channel, value) with value a string or an int (a DWORD)."""
    lines = ["REGEDIT4", ""]
    for root in ROOTS.values():
        lines += ["[-%s\\Microsoft\\EdgeUpdate]" % root, ""]
    for hive, view, channel, value in entries:
        lines.append("[%s\\%s\\%s]" % (ROOTS[(hive, view)], STATE, channel))
        if isinstance(value, int):
            lines.append('"EBWebView"=dword:%08x' % value)
        else:
            lines.append('"EBWebView"="%s"' % value.replace("\\", "\\\\"))
        lines.append("")
    return "\r\n".join(lines) + "\r\n"


def register(entries):
    path = os.path.join(WORK, "webview.reg")
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(reg_text(entries))
    # Wine maps the Linux root to Z:; regedit would read a path starting with "/" as a switch.
    subprocess.run([WINE, "regedit", "/s", "Z:" + path.replace("/", "\\")], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120, check=True)


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


class WebviewTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        drive_c = unix_path("C:\\")
        for name, (win, lib) in FOLDERS.items():
            target = os.path.join(drive_c, *win[3:].split("\\"), "EBWebView", "x64")
            os.makedirs(target, exist_ok=True)
            if lib:
                shutil.copy(lib, os.path.join(target, "EmbeddedBrowserWebView.dll"))
        cls.local = wine_output("cmd", "/c", "echo %LOCALAPPDATA%")
        cls.url_file = os.path.join(unix_path(cls.local), "TRAXELON", "dashboard-url.txt")
        cls.scratch = tempfile.mkdtemp(dir=WORK)
        cls.scratch_win = wine_output("winepath", "-w", cls.scratch)

    @classmethod
    def tearDownClass(cls):
        register([])

    def env(self, case, mode="ok", override=None, close_on=None):
        """Environment of a program run: the stand-in's mode and log, the fakes' log."""
        env = dict(os.environ)
        env.pop("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", None)
        if override:
            env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = override
        env["TX_FAKE_WEBVIEW"] = mode
        self.log = os.path.join(self.scratch, case + ".log")
        self.opener_log = os.path.join(self.scratch, case + "-opener.log")
        env["TX_FAKE_WEBVIEW_LOG"] = self.scratch_win + "\\" + case + ".log"
        env["TX_FAKE_LOG"] = self.scratch_win + "\\" + case + "-opener.log"
        env["WINEPATH"] = FAKE_WINDIR
        if close_on:
            env["TX_FAKE_WEBVIEW_CLOSE"] = self.scratch_win + "\\" + close_on
        else:
            env.pop("TX_FAKE_WEBVIEW_CLOSE", None)
        return env

    def check_calls(self, calls, url):
        """The window's calls on the runtime: the start in order, then only focus and the close."""
        names = [c["call"] for c in calls]
        self.assertEqual(names[:len(START)], START, calls)
        self.assertTrue(set(names) <= ALLOWED, calls)
        self.assertTrue(all(c["sameThread"] for c in calls), calls)
        create = calls[0]
        self.assertEqual((create["checkRunningInstance"], create["options"], create["sta"]), (1, False, True))
        self.assertEqual(create["userDataFolder"].lower(), (self.local + "\\TRAXELON\\webview").lower())
        self.assertTrue(calls[1]["parentIsWindow"])
        self.assertEqual(calls[5]["value"], 0)
        self.assertEqual([c["uri"] for c in calls if c["call"] == "Navigate"], [url])
        self.assertEqual(names[-1], "Close")

    def test_1_open_webview_alone(self):
        M, U = "HKLM", "HKCU"
        # (case, registrations, override folder, stand-in mode, start limit in ms,
        #  runtime used (folder name, type) or None, stand-in calls expected). Values that the
        #  lookup turns down by their text alone (empty, relative, no library) are unit-tested;
        #  a prefix with nothing registered is the smoke test's.
        cases = [
            ("only in the 64-bit view", [(M, 64, STABLE, folder("stable"))], None, "ok", None, None, []),
            ("not a string", [(M, 32, STABLE, 120)], None, "ok", None, None, []),
            ("below the minimum", [(M, 32, STABLE, folder("old"))], None, "ok", None, None, []),
            ("no library in the folder", [(M, 32, STABLE, folder("nolibrary"))], None, "ok", None, None, []),
            ("library without the entry point", [(M, 32, STABLE, folder("noentry"))], None, "ok", None, None, []),
            ("the entry point fails", [(M, 32, STABLE, folder("stable"))], None, "fail", None, None, START[:1]),
            ("the environment fails", [(M, 32, STABLE, folder("stable"))], None, "env-error", None, None,
             START[:1]),
            ("the controller fails", [(M, 32, STABLE, folder("stable"))], None, "controller-error", None, None,
             START[:2]),
            ("Navigate fails", [(M, 32, STABLE, folder("stable"))], None, "navigate-error", None, None,
             START + ["Close"]),
            ("never calls back", [(M, 32, STABLE, folder("stable"))], None, "silent", 1500, None, START[:1]),
            ("the minimum version", [(M, 32, STABLE, folder("minimum"))], None, "ok", None, ("minimum", 0), None),
            ("the user's when the machine's is too old", [(M, 32, STABLE, folder("old")), (U, 32, BETA, folder("user"))],
             None, "ok", None, ("user", 0), None),
            ("the override folder before the registry", [(M, 32, STABLE, folder("stable"))], folder("fixed"), "ok",
             None, ("fixed", 1), None),
        ]
        url = "http://127.0.0.1:9"
        for i, (what, entries, override, mode, limit, used, calls_expected) in enumerate(cases):
            with self.subTest(what):
                register(entries)
                args = [WINE, CHECK, url] + ([str(limit)] if limit else [])
                out = subprocess.run(args, env=self.env("check%d" % i, mode, override), stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, timeout=120).stdout.decode()
                report = dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)
                calls = read_log(self.log)
                self.assertEqual((report.get("quit-left"), report.get("window-left")), ("no", "no"), out)
                if used:
                    self.assertEqual(report.get("result"), "true", out)
                    self.check_calls(calls, url)
                    self.assertEqual(calls[0]["library"].lower(), library_of(used[0]).lower())
                    self.assertEqual(calls[0]["runtimeType"], used[1])
                    continue
                self.assertEqual(report.get("result"), "false", out)
                self.assertEqual([c["call"] for c in calls], calls_expected, calls)
                if limit:
                    self.assertGreaterEqual(int(report["elapsed-ms"]), limit)

    def start(self, case, **kw):
        if os.path.exists(self.url_file):
            os.remove(self.url_file)
        self.output = open(os.path.join(WORK, "traxelon-%s.txt" % case), "wb")
        self.addCleanup(self.output.close)
        proc = subprocess.Popen([WINE, EXE], env=self.env(case, **kw), stdin=subprocess.DEVNULL, stdout=self.output,
                                stderr=subprocess.STDOUT)

        def stop():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.addCleanup(stop)
        return proc

    def test_2_program_in_its_window(self):
        register([("HKLM", 32, STABLE, folder("stable"))])
        proc = self.start("window", close_on="close-now")
        def window():
            code, out = probe("window", "TRAXELON")
            return json.loads(out) if code == 0 else None
        win = wait_until(window, 120, "the embedded window")
        self.assertEqual(win["class"], "TraxelonWebview")
        self.assertTrue(win["visible"], win)
        left, top, right, bottom = win["rect"]
        self.assertEqual((right - left, bottom - top), (520, 1000))
        wl, wt, wr, wb = win["work"]
        self.assertLessEqual(abs((left - wl) - (wr - right)), 1, win)
        self.assertLessEqual(abs(max(top - wt, 0) - max(wb - bottom, 0)), 1, win)

        calls = wait_until(lambda: [c for c in read_log(self.log) if c["call"] == "Navigate"] and read_log(self.log),
                           30, "Navigate")
        # The program's icon, big and small, as the window's own process sees it.
        self.assertEqual((calls[1]["bigIcon"], calls[1]["smallIcon"]), (True, True), calls[1])
        url = [c["uri"] for c in calls if c["call"] == "Navigate"][0]
        self.assertRegex(url, r"^http://127\.0\.0\.1:\d+$")
        bounds = [c["bounds"] for c in calls if c["call"] == "put_Bounds"]
        self.assertEqual(bounds[0], [0, 0] + win["client"])
        # The address is the dashboard's own.
        conn = http.client.HTTPConnection("127.0.0.1", int(url.rsplit(":", 1)[1]), timeout=30)
        conn.request("GET", "/")
        self.assertIn(b"<title>TRAXELON Dashboard</title>", conn.getresponse().read())
        conn.close()

        # A new size reaches the web view; activation hands it the keyboard.
        self.assertEqual(probe("resize", "TRAXELON", "600", "900")[0], 0)
        resized = window()
        wait_until(lambda: [0, 0] + resized["client"] in [c.get("bounds") for c in read_log(self.log)], 30,
                   "the bounds after a resize")
        self.assertIn({"call": "MoveFocus", "reason": 0, "sameThread": True}, read_log(self.log))

        # While the window is open: no address file, no browser or default handler, no tray.
        self.assertFalse(os.path.exists(self.url_file))
        self.assertEqual(read_log(self.opener_log), [])
        self.assertEqual(probe("tray")[0], 1)

        # A second start brings this window back to the front, restored, and ends with status 0.
        self.assertEqual(probe("minimize", "TRAXELON")[0], 0)
        second = subprocess.run([WINE, EXE], env=dict(os.environ, WINEPATH=FAKE_WINDIR), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(second.returncode, 0, second.stdout)
        wait_until(lambda: not window()["minimized"], 30, "the window restored")
        self.assertTrue(window()["visible"])
        self.assertIsNone(proc.poll())

        open(os.path.join(self.scratch, "close-now"), "w").close()
        self.assertEqual(proc.wait(timeout=60), 0)
        self.check_calls(read_log(self.log), url)
        self.assertFalse(os.path.exists(self.url_file))

    def test_3_program_falls_back_when_the_runtime_fails(self):
        register([("HKLM", 32, STABLE, folder("stable"))])
        proc = self.start("fallback", mode="controller-error")
        wait_until(lambda: os.path.exists(self.url_file), 120, "dashboard-url.txt")
        # The tray comes up and its loop keeps running: the torn-down window left no quit behind.
        wait_until(lambda: probe("tray")[0] == 0, 60, "the tray icon")
        time.sleep(1)
        self.assertIsNone(proc.poll())
        self.assertEqual(probe("tray")[0], 0)
        self.assertEqual(probe("exists", "TraxelonWebview", "TRAXELON")[0], 1)
        self.assertEqual([c["call"] for c in read_log(self.log)], START[:2])
        with open(self.url_file, encoding="utf-8") as f:
            url = f.read()[:-1]
        m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)", url)
        conn = http.client.HTTPConnection("127.0.0.1", int(m.group(1)), timeout=30)
        conn.request("POST", "/api/quit", headers={"Host": "127.0.0.1:" + m.group(1)})
        self.assertEqual(conn.getresponse().status, 200)
        conn.close()
        self.assertEqual(proc.wait(timeout=60), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
