"""Bad input from outside, black box: every /api/ route of the source with malformed, mistyped,
truncated, deeply nested, huge and invalid UTF-8 bodies and query strings, and malformed raw HTTP.
The program must answer each one within a few seconds, never end or print a sanitizer report, and
its memory must level off: a second pass of the same requests adds next to nothing. No outside program can be found (PATH names an
empty folder), so nothing is started and every command fails the way a missing tool does."""
import glob
import http.client
import json
import os
import re
import socket
import struct
import threading
import time
import unittest

from harness import SOURCE, Program

SLOW = 5.0  # seconds: any single answer slower than this fails
BODY_LIMIT = 1 << 20


def routes():
    """Every /api/ path the source registers, but the one that ends the program."""
    found = set()
    for path in glob.glob(os.path.join(SOURCE, "src", "**", "*.cpp"), recursive=True):
        with open(path, encoding="utf-8") as f:
            found.update(re.findall(r'handle\("(/api/[^"]*)"', f.read()))
    found.discard("/api/quit")
    return sorted(found)


def source_names(pattern):
    names = set()
    for path in glob.glob(os.path.join(SOURCE, "src", "**", "*.cpp"), recursive=True) + \
            glob.glob(os.path.join(SOURCE, "src", "**", "*.h"), recursive=True):
        with open(path, encoding="utf-8") as f:
            names.update(re.findall(pattern, f.read()))
    return sorted(names)


def bodies():
    """Request bodies: each a name for the failure message and the bytes."""
    keys = source_names(r'field\("([A-Za-z0-9]+)"')
    odd = [None, True, -1, 1.5, 1e308, -9223372036854775809, 18446744073709551616, "x", "", [], {}, [None], {"a": 1}]
    mistyped = [{k: odd[(i * 3 + shift) % len(odd)] for i, k in enumerate(keys)} for shift in range(4)]
    deep = "[" * 100000
    return [
        ("empty", b""),
        ("not JSON", b"not json at all"),
        ("truncated object", b'{"name":"x","on":tr'),
        ("truncated string", b'{"name":"abc'),
        ("lone bracket", b"{"),
        ("null", b"null"),
        ("number", b"12345678901234567890123456789"),
        ("string", b'"text"'),
        ("array of junk", b'[1,"a",null,{},[],true]'),
        ("trailing garbage", b'{"name":"x"} trailing'),
        ("duplicate keys", b'{"name":"a","name":"b","NAME":"c","Name":1}'),
        ("invalid UTF-8", b'{"name":"\xff\xfe\xc0\x80\xed\xa0\x80","game":"\xe2\x82"}'),
        ("invalid escapes", b'{"name":"\\ud800\\udc00\\ud800","game":"\\u0000\\x"}'),
        ("NUL bytes", b'{"name":"a\x00b"}\x00\x00'),
        ("deep arrays", deep.encode()),
        ("deep objects", ('{"a":' * 20000 + "1" + "}" * 20000).encode()),
        ("deep within the limit", ("[" * 60 + "]" * 60).encode()),
        ("huge string", json.dumps({k: "A" * 200000 for k in keys[:4]}).encode()),
        ("huge list", json.dumps({k: ["x" * 50] * 4000 for k in keys[:4]}).encode()),
        ("huge numbers", json.dumps({k: 10 ** 300 for k in keys}).encode()),
    ] + [("mistyped %d" % i, json.dumps(m).encode()) for i, m in enumerate(mistyped)]


def queries():
    params = source_names(r'param\("([A-Za-z]+)"\)')
    values = ["", "-1", "0", "99999999999999999999999", "1e309", "nan", "%zz%", "%ff%fe%00", "a%00b",
              "..%2F..%2Fetc%2Fpasswd", "C:%5C" + "a" * 10000 + ".exe", "\\\\" + "b" * 10000 + ".exe",
              "x" * 100000, "%C3%28%A0%A1", "+" * 1000, "&&&==="]
    out = []
    for v in values:
        out.append("&".join("%s=%s" % (k, v) for k in params))
    out.append("&".join("%s=%d" % (k, i) for i, k in enumerate(params)))
    return out


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class RobustnessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Under AddressSanitizer freed memory waits in a quarantine (256 MiB by default) before
        # it is reused; a small one keeps the memory figure about the program, not the checker.
        env = {}
        if "ASAN_OPTIONS" in os.environ:
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":quarantine_size_mb=16"
        cls.p = Program(env=env, start=False)
        cls.p.env["PATH"] = cls.p.bindir  # an empty folder
        cls.p.start()

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()

    def alive(self):
        self.assertIsNone(self.p.proc.poll(), "the program ended:\n" + self.p.output()[-3000:])
        status, _, _ = self.p.get("/api/power")
        self.assertEqual(status, 200)

    def timed(self, what, method, path, body=None, headers=None):
        start = time.monotonic()
        try:
            status, _, _ = self.p.request(method, path, body=body, headers=headers)
        except (OSError, http.client.HTTPException) as e:
            self.fail("%s: no answer (%s)\n%s" % (what, e, self.p.output()[-3000:]))
        took = time.monotonic() - start
        self.assertLess(took, SLOW, "%s took %.1f s" % (what, took))
        return status

    def run_all(self, cases, workers=4):
        """Runs (what, method, path, body) cases on a few connections at once; the failures."""
        failures, lock, todo = [], threading.Lock(), list(cases)

        def work():
            while True:
                with lock:
                    if not todo:
                        return
                    case = todo.pop()
                try:
                    self.timed(*case)
                except AssertionError as e:
                    with lock:
                        failures.append(str(e)[:500])

        threads = [threading.Thread(target=work) for _ in range(workers)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return failures

    def test_every_route_with_bad_bodies_and_queries(self):
        api = routes()
        self.assertGreater(len(api), 40)
        self.run_all([("GET %s" % r, "GET", r) for r in api])
        start_rss = rss_kib(self.p.proc.pid)
        cases = []
        for r in api:
            for name, body in bodies():
                cases.append(("POST %s %s" % (r, name), "POST", r, body))
            for q in queries():
                cases.append(("POST %s?%s" % (r, q[:60]), "POST", r + "?" + q, b"{}"))
        # Three times: the first passes bring the caches and the memory allocator's pools to their
        # size (on a busy machine more requests overlap, and a pool may only reach it in the
        # second), so the third going above the highest of them would be a leak.
        began = time.monotonic()
        rss = []
        for _ in range(3):
            self.assertEqual(self.run_all(cases), [])
            rss.append(rss_kib(self.p.proc.pid))
        took = time.monotonic() - began
        self.alive()
        print("%d requests over %d routes, three times, in %.0f s; RSS %d, then %s after each pass (KiB)"
              % (len(cases), len(api), took, start_rss, ", ".join(map(str, rss))))
        self.assertLess(rss[2] - max(rss[:2]), 16 * 1024, "memory grew in every pass: %s KiB" % rss)

    def test_limits(self):
        # Over the body limit: refused before the body is read, the answer still arrives.
        self.assertEqual(self.timed("huge body", "POST", "/api/profiles", b"[" + b" " * (BODY_LIMIT + 1)), 413)
        self.assertEqual(self.timed("50 MB body", "POST", "/api/setups/save", b"x" * (50 << 20)), 413)
        self.assertEqual(self.timed("body at the limit", "POST", "/api/profiles", b"{}" + b" " * (BODY_LIMIT - 2)), 200)
        self.assertEqual(self.timed("deep JSON", "POST", "/api/profiles", b"[" * 65 + b"]" * 65), 400)
        many = {"X-Extra-%d" % i: "v" for i in range(120)}
        self.assertEqual(self.timed("many header fields", "GET", "/api/power", headers=many), 431)
        self.assertEqual(self.timed("huge header", "GET", "/api/power", headers={"Cookie": "c" * (2 << 20)}), 431)
        # The gpu preference path check with a path long enough to exhaust a recursive matcher.
        self.assertEqual(self.timed("long exe path", "GET", "/api/gpupref?pref=2&exe=C:%5C" + "a" * 10000 + ".exe"), 200)
        self.alive()
        # Each kind of refusal is reported once, however often it happens.
        self.timed("huge body again", "POST", "/api/profiles", b"[" + b" " * (BODY_LIMIT + 1))
        out = self.p.output()
        for text in ("request body too large (413)", "request header fields too large (431)",
                     "JSON nested too deeply (400)"):
            self.assertEqual(out.count(text), 1, text)

    def raw(self, data, read=True):
        """Sends bytes as they are; the answer's bytes (empty when the server just closed)."""
        with socket.create_connection(("127.0.0.1", self.p.port), timeout=SLOW) as s:
            try:
                s.sendall(data)
                s.shutdown(socket.SHUT_WR)
                out = b""
                while read:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    out += chunk
                return out
            except ConnectionResetError:
                return b""

    def test_malformed_raw_http(self):
        host = self.p.host.encode()
        token = self.p.token.encode()
        head = b"Host: " + host + b"\r\nX-TX-Token: " + token + b"\r\n"
        cases = [
            b"\r\n\r\n",
            b"GARBAGE\r\n\r\n",
            b"GET\r\n\r\n",
            b"GET / HTTP/9.9\r\n" + head + b"\r\n",
            b"GET /api/power HTTP/1.1\r\nHost " + host + b"\r\n\r\n",
            b"GET /api/power HTTP/1.1\r\n" + head + b"Bad\x00Header: x\r\n\r\n",
            b"POST /api/profiles HTTP/1.1\r\n" + head + b"Content-Length: -5\r\n\r\n{}",
            b"POST /api/profiles HTTP/1.1\r\n" + head + b"Content-Length: 5\r\nContent-Length: 6\r\n\r\n{}{}{}",
            b"POST /api/profiles HTTP/1.1\r\n" + head + b"Content-Length: 99999999999999999999999\r\n\r\n{}",
            b"POST /api/profiles HTTP/1.1\r\n" + head + b"Content-Length: 100\r\n\r\n{\"id\":",
            b"POST /api/profiles HTTP/1.1\r\n" + head + b"Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
            b"POST /api/profiles HTTP/1.1\r\n" + head + b"Transfer-Encoding: chunked\r\n\r\n"
            + b"100000\r\n" + b"[" * 0x100000 + b"\r\n0\r\n\r\n",
            b"POST /api/profiles HTTP/1.1\r\n" + head + b"Transfer-Encoding: chunked\r\n\r\n"
            + b"ffffffffffffffffff\r\nabc",
            b"POST /api/profiles HTTP/1.1\r\n" + head + b"Expect: 100-continue\r\nContent-Length: 3000000\r\n\r\n",
            b"GET /api/power?" + b"%" * 100000 + b" HTTP/1.1\r\n" + head + b"\r\n",
            b"GET http://" + host + b"/api/power HTTP/1.1\r\n" + head + b"\r\n",
            b"GET " + b"/" * 200000 + b" HTTP/1.1\r\n" + head + b"\r\n",
            b"GET /api/power HTTP/1.1\r\n" + head + b"X: " + b"\xff" * 10000 + b"\r\n\r\n",
            b"GET /api/power HTTP/1.1\r\n" + head + b"\r\n" * 100,
            (b"GET /api/power HTTP/1.1\r\n" + head + b"\r\n") * 200,
            b"GET /api/power HTTP/1.1\r\n" + head,  # the header never ends
            b"GET /api/pow",
        ]
        for i, data in enumerate(cases):
            start = time.monotonic()
            try:
                self.raw(data)
            except socket.timeout:
                pass  # a request that never ends waits for more, like any keep-alive connection
            took = time.monotonic() - start
            self.assertLess(took, SLOW + 1, "raw case %d took %.1f s" % (i, took))
            self.alive()
        # A client that vanishes halfway through a body or an answer.
        for _ in range(20):
            with socket.create_connection(("127.0.0.1", self.p.port)) as s:
                s.sendall(b"POST /api/profiles HTTP/1.1\r\n" + head + b"Content-Length: 100000\r\n\r\n{\"notes\":\"")
        for _ in range(20):
            with socket.create_connection(("127.0.0.1", self.p.port)) as s:
                s.sendall(b"GET / HTTP/1.1\r\n" + head + b"\r\n")
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))  # reset, not close
        self.alive()


if __name__ == "__main__":
    unittest.main()
