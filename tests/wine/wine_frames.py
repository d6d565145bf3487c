"""traxelon.exe under Wine drives the frame counter's trace session in the order it must. Wine's
trace functions are stubs that log each call on the eventlog debug channel, answer success for
the session calls and fail OpenTraceW with error 5 (access denied). Read from that log: nothing is
started before the first /api/frames; then the leftover session of the same name is stopped, the
session started, the three providers enabled at level 4 and the consumer opened; after the open
fails, the started session is stopped again. /api/frames answers "unavailable" with the reason
(administrator rights), no new start follows however often it is asked within the back-off, a
recording is refused with the same reason, and /api/quit ends the program with status 0.

Run by run.sh after smoke.py, in the same prefix and with the same variables.
"""
import http.client
import json
import os
import re
import shutil
import subprocess
import time
import unittest

from smoke import EXE, WINE, WORK, FAKE_BROWSER, unix_path, wine_output

SESSION = 'L"TRAXELON Frames"'
PROVIDERS = ["{ca11c036-0102-4a2d-a6ad-f03cfed5d3c9}",  # Microsoft-Windows-DXGI
             "{783aca0a-790e-4d7f-8451-aa850511c6b9}",  # Microsoft-Windows-D3D9
             "{802ec45a-1e99-4b83-9920-87c98277ba9d}"]  # Microsoft-Windows-DxgKrnl
REASON = "Frame counting needs administrator rights (error 5 from OpenTraceW): restart TRAXELON as administrator."
TRACE_CALL = re.compile(r"eventlog:(StartTraceW|ControlTraceW|EnableTraceEx2|OpenTraceW|ProcessTrace|CloseTrace)\b"
                        r"\s*(.*)")


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class WineFramesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = os.path.join(WORK, "frames")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(FAKE_BROWSER, os.path.join(folder, "rundll32.exe"))
        local = unix_path(wine_output("cmd", "/c", "echo %LOCALAPPDATA%"))
        url_file = os.path.join(local, "TRAXELON", "dashboard-url.txt")
        if os.path.exists(url_file):
            os.remove(url_file)
        env = dict(os.environ)
        env["WINEPATH"] = wine_output("winepath", "-w", folder)
        env["TX_FAKE_LOG"] = wine_output("winepath", "-w", os.path.join(folder, "calls.log"))
        # Only this program logs the trace calls; the rest of the run stays quiet.
        env["WINEDEBUG"] = "-all,+eventlog"
        cls.log = os.path.join(WORK, "traxelon-frames-eventlog.txt")
        cls.out = open(os.path.join(WORK, "traxelon-frames-output.txt"), "wb")
        cls.err = open(cls.log, "wb")
        cls.proc = subprocess.Popen([WINE, EXE], env=env, stdin=subprocess.DEVNULL, stdout=cls.out, stderr=cls.err)
        deadline = time.time() + 120
        while not (os.path.exists(url_file) and read_text(url_file).endswith("\n")):
            if cls.proc.poll() is not None or time.time() > deadline:
                cls.tearDownClass()
                raise AssertionError("traxelon.exe did not come up (status %s)" % cls.proc.returncode)
            time.sleep(0.2)
        cls.port = int(re.fullmatch(r"http://127\.0\.0\.1:(\d+)\n", read_text(url_file)).group(1))
        cls.token = None
        cls.token = re.search(rb'const TX_TOKEN = "([0-9a-f]{36})"', cls.request("/")).group(1).decode()

    @classmethod
    def tearDownClass(cls):
        if cls.proc.poll() is None:
            cls.proc.kill()
            cls.proc.wait()
        cls.out.close()
        cls.err.close()

    @classmethod
    def request(cls, path, method="GET", body=None):
        conn = http.client.HTTPConnection("127.0.0.1", cls.port, timeout=60)
        try:
            conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            conn.putheader("Host", "127.0.0.1:%d" % cls.port)
            if cls.token:
                conn.putheader("X-TX-Token", cls.token)
            data = json.dumps(body).encode() if body is not None else b""
            conn.putheader("Content-Length", str(len(data)))
            conn.endheaders(data)
            return conn.getresponse().read()
        finally:
            conn.close()

    def calls(self):
        """The trace calls logged so far: (function, its logged arguments)."""
        self.err.flush()
        out = []
        for line in read_text(self.log).splitlines():
            m = TRACE_CALL.search(line)
            if m:
                out.append((m.group(1), m.group(2)))
        return out

    def test_session_sequence_back_off_and_quit(self):
        # Start-up and the idle page start no session (a leftover stop by name would be allowed).
        time.sleep(3)
        self.assertEqual([c for c in self.calls() if c[0] != "ControlTraceW" or SESSION not in c[1]], [])
        before = len(self.calls())

        answer = json.loads(self.request("/api/frames"))
        self.assertEqual(answer, {"state": "unavailable", "reason": REASON, "app": "", "pid": 0, "fps": 0,
                                  "low1": 0, "frameMs": 0, "recording": None})
        calls = self.calls()[before:]
        names = [c[0] for c in calls]
        self.assertEqual(names, ["ControlTraceW", "StartTraceW", "EnableTraceEx2", "EnableTraceEx2",
                                 "EnableTraceEx2", "OpenTraceW", "ControlTraceW"], calls)
        # The leftover stop goes by name without a handle; the start names the session.
        self.assertRegex(calls[0][1], r"^\(0, " + re.escape(SESSION) + r", [0-9A-Fa-f]+, 1\)")
        self.assertIn(SESSION, calls[1][1])
        # Each provider enabled (code 1) at level 4; the handle is the one the start gave.
        handle = re.match(r"\(([0-9a-f]+),", calls[2][1]).group(1)
        self.assertNotEqual(handle, "0")
        for (_, args), guid in zip(calls[2:5], PROVIDERS):
            self.assertRegex(args, r"^\(%s, %s, 1, 4, " % (handle, re.escape(guid)))
        # After the open failed, the started session is stopped by its handle.
        self.assertRegex(calls[6][1], r"^\(%s, \(null\), [0-9A-Fa-f]+, 1\)" % handle)

        # Asked again and again within the back-off: the remembered reason, no new start.
        for _ in range(8):
            time.sleep(0.5)
            self.assertEqual(json.loads(self.request("/api/frames"))["reason"], REASON)
        refused = json.loads(self.request("/api/frames/record", method="POST", body={"seconds": 30}))
        self.assertEqual(refused, {"message": REASON, "ok": False})
        self.assertEqual(json.loads(self.request("/api/frames/stop", method="POST")),
                         {"message": "No recording is running.", "ok": False})
        self.assertEqual([c[0] for c in self.calls()[before:]].count("StartTraceW"), 1)

        self.assertEqual(self.request("/api/quit", method="POST"), b"")
        self.assertEqual(self.proc.wait(timeout=30), 0)
        # Nothing was running at the end, so nothing more was stopped.
        self.assertEqual(len(self.calls()), before + 7)


if __name__ == "__main__":
    unittest.main(verbosity=2)
