"""The desktop shell on Linux: the address line, the browser app windows of the dashboard and the
overlay, the default handler, and relaunching as administrator."""
import os
import time
import unittest

from harness import Program, write_fake


def dashboard_args(p):
    return ["--app=" + p.url, "--user-data-dir=" + os.path.join(p.localappdata, "TRAXELON", "browser"),
            "--no-first-run", "--no-default-browser-check", "--window-size=500,1000"]


def overlay_args(p):
    return ["--app=" + p.url + "/overlay",
            "--user-data-dir=" + os.path.join(p.localappdata, "TRAXELON", "browser"),
            "--no-first-run", "--no-default-browser-check", "--window-size=320,300", "--window-position=40,40"]


class DashboardWindowTest(unittest.TestCase):
    def test_address_line_file_and_default_handler(self):
        # Every browser name is on PATH but none can be started: the default handler gets it.
        with Program() as p:
            self.assertEqual(p.wait_for(lambda: p.calls("xdg-open"), what="xdg-open"), [[p.url]])
            self.assertEqual(p.output(), "TRAXELON dashboard: %s\n" % p.url)
            with open(os.path.join(p.localappdata, "TRAXELON", "dashboard-url.txt"), encoding="utf-8") as f:
                self.assertEqual(f.read(), p.url + "\n")
            self.assertTrue(os.path.isdir(os.path.join(p.localappdata, "TRAXELON", "browser")))
            self.assertIsNone(p.proc.poll(), "the program stays up without a tray")

    def test_first_startable_browser_gets_the_app_window(self):
        cases = [
            (["microsoft-edge", "google-chrome", "chromium"], "microsoft-edge"),
            (["brave-browser", "chromium", "msedge"], "brave-browser"),
            (["chromium", "msedge"], "chromium"),
            (["chrome"], "chrome"),
        ]
        for installed, chosen in cases:
            with self.subTest(installed=installed), Program(browsers=installed) as p:
                self.assertEqual(p.wait_for(lambda: p.calls(chosen), what=chosen), [dashboard_args(p)])
                time.sleep(0.3)
                for other in installed:
                    if other != chosen:
                        self.assertEqual(p.calls(other), [], other)
                self.assertEqual(p.calls("xdg-open"), [])
                self.assertEqual(p.output(), "TRAXELON dashboard: %s\n" % p.url)

    def test_windows_paths_never_start_planted_files(self):
        # Read as names relative to the working folder, the Windows install paths would start these.
        p = Program(start=False)
        try:
            planted = [
                os.path.join(p.dir, "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"),
                os.path.join(p.dir, "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"),
                os.path.join(p.localappdata, "Microsoft\\Edge\\Application\\msedge.exe"),
            ]
            for path in planted:
                write_fake(os.path.dirname(path), os.path.basename(path))
            p.start()
            self.assertEqual(p.wait_for(lambda: p.calls("xdg-open"), what="xdg-open"), [[p.url]])
            for path in planted:
                self.assertFalse(os.path.exists(os.path.join(p.fakedir, os.path.basename(path) + ".log")), path)
        finally:
            p.stop()


class OverlayWindowTest(unittest.TestCase):
    def test_overlay_answers_at_once_and_opens_without_brave(self):
        with Program(browsers=["brave-browser", "chromium"]) as p:
            p.wait_for(lambda: p.calls("brave-browser"), what="the dashboard window")
            for method in ("GET", "POST"):
                status, headers, body = p.request(method, "/api/overlay")
                self.assertEqual((status, headers["content-type"], body), (200, "application/json", b'{"ok":true}\n'))
            calls = p.wait_for(lambda: len(p.calls("chromium")) == 2 and p.calls("chromium"),
                               what="two overlay windows")
            self.assertEqual(calls, [overlay_args(p)] * 2)
            self.assertEqual(p.calls("brave-browser"), [dashboard_args(p)])

    def test_overlay_without_a_browser_goes_to_the_default_handler(self):
        with Program() as p:
            p.wait_for(lambda: p.calls("xdg-open"), what="the dashboard address")
            self.assertEqual(p.get_json("/api/overlay"), {"ok": True})
            p.wait_for(lambda: len(p.calls("xdg-open")) == 2, what="the overlay address")
            self.assertEqual(p.calls("xdg-open"), [[p.url], [p.url + "/overlay"]])


class ElevateTest(unittest.TestCase):
    def test_elevate_answers(self):
        with Program() as p:
            if p.get_json("/api/specs")["admin"]:
                want = {"ok": True, "message": "Already running as administrator."}
            else:
                # Linux has no consent prompt; the second call falls in the 5 s guard.
                want = {"ok": False, "message": "Elevation was declined."}
            for _ in range(2):
                self.assertEqual(p.get_json("/api/elevate"), want)
            self.assertIsNone(p.proc.poll())


if __name__ == "__main__":
    unittest.main()
