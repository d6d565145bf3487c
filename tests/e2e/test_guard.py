"""The request guard, the token and the pages, seen from outside."""
import signal
import time
import unittest

from harness import Program


class GuardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Program()

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()

    def assertForbidden(self, answer, text):
        status, headers, body = answer
        self.assertEqual(status, 403)
        self.assertEqual(body, (text + "\n").encode())
        self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")
        self.assertEqual(headers["x-content-type-options"], "nosniff")

    def test_host_rule_applies_to_every_path(self):
        p = self.p
        bad_hosts = ["LOCALHOST:%d" % p.port, "[::1]:%d" % p.port, "127.0.0.1:%d" % (p.port + 1),
                     "127.0.0.1", "localhost", "evil.example:%d" % p.port, ""]
        for host in bad_hosts:
            for path in ("/", "/overlay", "/api/quit", "/api/stats"):
                with self.subTest(host=host, path=path):
                    self.assertForbidden(p.get(path, host=host), "forbidden host")
        status, headers, body = p.get("/", host="localhost:%d" % p.port, token=False)
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "text/html; charset=utf-8")

    def test_fetch_metadata_and_origin_only_guard_the_api(self):
        p = self.p
        for site in ("same-site", "cross-site"):
            with self.subTest(site=site):
                self.assertForbidden(p.get("/api/quit-not", headers={"Sec-Fetch-Site": site}), "forbidden")
                self.assertEqual(p.get("/", headers={"Sec-Fetch-Site": site})[0], 200)
                self.assertEqual(p.get("/overlay", headers={"Sec-Fetch-Site": site})[0], 200)
        for site in ("same-origin", "none", ""):
            with self.subTest(site=site):
                self.assertEqual(p.get("/api/nothing", headers={"Sec-Fetch-Site": site})[0], 200)
        for origin in ("null", "https://127.0.0.1:%d" % p.port, "http://127.0.0.1:%d" % (p.port + 1),
                       "http://evil.example"):
            with self.subTest(origin=origin):
                self.assertForbidden(p.get("/api/nothing", headers={"Origin": origin}), "forbidden")
        for origin in ("http://127.0.0.1:%d" % p.port, "http://localhost:%d" % p.port):
            with self.subTest(origin=origin):
                self.assertEqual(p.get("/api/nothing", headers={"Origin": origin})[0], 200)

    def test_token(self):
        p = self.p
        self.assertForbidden(p.get("/api/stats", token=False), "forbidden")
        self.assertForbidden(p.get("/api/stats", token=False, headers={"X-TX-Token": p.token.upper()}), "forbidden")
        self.assertForbidden(p.get("/api/stats", token=False, headers={"X-TX-Token": p.token[:-1]}), "forbidden")
        self.assertForbidden(p.get("/api/stats", token=False, headers={"X-TX-Token": "__TX_TOKEN__"}), "forbidden")
        self.assertRegex(p.token, r"^[0-9a-f]{36}$")
        # A trailing slash is another path: it needs the token and, carrying it, gets the page.
        self.assertForbidden(p.get("/api/quit/", token=False), "forbidden")
        status, headers, body = p.get("/api/quit/")
        self.assertEqual(status, 200)
        self.assertIn(b"<title>TRAXELON Dashboard</title>", body)

    def test_router_falls_back_to_the_dashboard(self):
        p = self.p
        # A path written in capitals is not under /api/: only the Host rule applies.
        status, _, body = p.get("/API/STATS", token=False)
        self.assertEqual(status, 200)
        self.assertIn(b"TRAXELON Dashboard", body)
        for method in ("GET", "POST", "PUT", "DELETE"):
            with self.subTest(method=method):
                status, _, body = p.request(method, "/some/where?x=1", token=False)
                self.assertEqual(status, 200)
                self.assertIn(p.token.encode(), body)
        # HEAD gets the headers alone, and the connection stays usable.
        import http.client
        conn = http.client.HTTPConnection("127.0.0.1", p.port, timeout=10)
        try:
            for method in ("HEAD", "GET"):
                conn.request(method, "/", headers={"Host": p.host})
                r = conn.getresponse()
                body = r.read()
                self.assertEqual(r.status, 200)
                self.assertEqual(int(r.getheader("Content-Length")), len(p.get("/")[2]))
                self.assertEqual(len(body), 0 if method == "HEAD" else int(r.getheader("Content-Length")))
        finally:
            conn.close()
        status, _, body = p.get("/overlay", token=False)
        self.assertIn(b"<title>TRAXELON-OVERLAY</title>", body)
        self.assertIn(('const TX_TOKEN = "%s"' % p.token).encode(), body)
        self.assertNotIn(b"__TX_TOKEN__", body)

    def test_malformed_requests_touch_only_their_connection(self):
        import socket
        p = self.p
        for raw in (b"GARBAGE\r\n\r\n", b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 99\r\n\r\nabc",
                    b"\x00\xff" * 100):
            s = socket.create_connection(("127.0.0.1", p.port), timeout=5)
            s.sendall(raw)
            s.close()
        self.assertEqual(p.get("/")[0], 200)

    def test_absolute_targets_and_large_headers(self):
        p = self.p
        # The absolute form names the same path, so the same guard rules hold.
        self.assertForbidden(p.get("http://127.0.0.1:%d/api/stats" % p.port, token=False), "forbidden")
        # Cookies of other local sites travel to 127.0.0.1 too and can be large.
        status, _, body = p.get("/api/stats", headers={"Cookie": "c=" + "x" * 20000})
        self.assertEqual(status, 200)

    def test_expect_continue_is_answered_before_the_body(self):
        import socket
        p = self.p
        s = socket.create_connection(("127.0.0.1", p.port), timeout=5)
        try:
            s.sendall(("POST /x HTTP/1.1\r\nHost: %s\r\nContent-Length: 4\r\n"
                       "Expect: 100-continue\r\n\r\n" % p.host).encode())
            self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 100 Continue\r\n"))
            s.sendall(b"body")
            self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 200 OK\r\n"))
        finally:
            s.close()


class LifeTest(unittest.TestCase):
    def test_tokens_differ_between_runs_and_old_tokens_fail(self):
        with Program() as a, Program() as b:
            self.assertNotEqual(a.port, b.port)
            self.assertNotEqual(a.token, b.token)
            status = b.get("/api/stats", token=False, headers={"X-TX-Token": a.token})[0]
            self.assertEqual(status, 403)

    def test_quit_answers_then_ends_with_status_0(self):
        for method in ("GET", "POST", "PATCH"):
            with self.subTest(method=method), Program() as p:
                status, headers, body = p.request(method, "/api/quit", token=False)
                self.assertEqual((status, body), (200, b""))
                self.assertEqual(p.wait_exit(5), 0)

    def test_quit_still_checks_host_and_origin(self):
        with Program() as p:
            self.assertEqual(p.get("/api/quit", token=False, headers={"Origin": "null"})[0], 403)
            self.assertEqual(p.get("/api/quit", token=False, host="localhost")[0], 403)
            self.assertEqual(p.get("/api/quit", token=False, headers={"Sec-Fetch-Site": "cross-site"})[0], 403)
            time.sleep(0.3)
            self.assertIsNone(p.proc.poll())

    def test_interrupt_and_terminate_end_with_status_0(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig=sig), Program() as p:
                p.proc.send_signal(sig)
                self.assertEqual(p.wait_exit(5), 0)

    def test_without_a_default_handler_the_address_is_shown(self):
        with Program() as p:
            self.assertEqual(p.wait_for(lambda: p.calls("xdg-open"), what="xdg-open"), [[p.url]])
        with Program(path="/nonexistent-dir") as p:
            p.wait_for(lambda: "dashboard-url.txt" in p.output(), what="message")
            self.assertEqual(p.output(), "TRAXELON dashboard: " + p.url + "\n"
                             "TRAXELON is running in the system tray.\n\n"
                             "Open this address in your browser to see the dashboard:\n\n" + p.url + "\n\n"
                             "(This address is also saved in %LOCALAPPDATA%\\TRAXELON\\dashboard-url.txt)\n")

    def test_children_never_hold_the_port_after_the_end(self):
        import socket
        # A GPU stream that stalls outlives the program; it must not keep the listening socket.
        with Program(fakes={"nvidia-smi": [{"match": "-lms", "sleep": 30}]}) as p:
            p.wait_for(lambda: p.calls("nvidia-smi"), what="the stream to start")
            self.assertEqual(p.request("POST", "/api/quit", token=False)[0], 200)
            self.assertEqual(p.wait_exit(5), 0)
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", p.port), timeout=3).close()

    def test_without_loopback_the_program_ends_silently_with_status_0(self):
        import os
        import shutil
        import subprocess
        import tempfile
        from harness import BINARY
        cc = shutil.which("cc") or shutil.which("gcc")
        if not cc:
            self.skipTest("no C compiler for the bind shim")
        d = tempfile.mkdtemp(prefix="tx-e2e-")
        try:
            # A shim that makes every bind fail stands for a machine without a usable loopback.
            src = os.path.join(d, "nobind.c")
            with open(src, "w") as f:
                f.write("#include <errno.h>\n#include <sys/socket.h>\n"
                        "int bind(int s, const struct sockaddr *a, socklen_t n)"
                        " { (void)s; (void)a; (void)n; errno = EADDRNOTAVAIL; return -1; }\n")
            shim = os.path.join(d, "nobind.so")
            subprocess.run([cc, "-shared", "-fPIC", "-o", shim, src], check=True)
            home = os.path.join(d, "home")
            os.makedirs(home)
            env = {"APPDATA": home, "LOCALAPPDATA": home, "USERPROFILE": home, "LD_PRELOAD": shim,
                   "PATH": "/usr/bin:/bin"}
            r = subprocess.run([BINARY], env=env, cwd=home, capture_output=True, timeout=30)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
            # Nothing is left behind but the instance's lock, which is taken before the socket.
            self.assertEqual(os.listdir(home), ["TRAXELON"])
            self.assertEqual(os.listdir(os.path.join(home, "TRAXELON")), ["instance.lock"])
        finally:
            shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
