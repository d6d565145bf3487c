"""Starts the built program as a user would, with fresh folders and fake outside programs.

    with Program(fakes={"nvidia-smi": [{"stdout": "..."}]}) as p:
        status, headers, body = p.get("/api/stats")

The program runs with temporary APPDATA, LOCALAPPDATA and USERPROFILE, TX_FAKE_DIR holding the
fakes' rules and logs, and a PATH of tests/fakes plus the system folders. The browsers the program
looks for are there too, as files that cannot be started; `browsers=["google-chrome", ...]` puts
startable fakes of those names ahead of them. Its address comes from
LOCALAPPDATA/TRAXELON/dashboard-url.txt and its token from the served page.

Under a sanitizer build the sanitizers' options are passed on, and a report in the program's
output fails the test when the program is stopped or killed, whatever its exit status.
"""
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

SOURCE = os.environ.get("TX_SOURCE", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BINARY = os.environ.get("TX_BINARY", os.path.join(SOURCE, "build", "linux", "traxelon"))
FAKES = os.path.join(SOURCE, "tests", "fakes")
# The names an app window is looked for under on Linux, in the program's order.
BROWSERS = ["microsoft-edge", "google-chrome", "brave-browser", "chromium", "msedge", "chrome"]
# What the sanitizer build reads from its environment; passed on when the test run sets it.
SANITIZER_ENV = ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"]
# The first line of any AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer report.
SANITIZER_REPORT = re.compile(r"==\d+==ERROR: \w+Sanitizer|: runtime error: |SUMMARY: \w+Sanitizer")


def sanitizer_report(output):
    """The report's text from its first line on, or None when the output holds none."""
    m = SANITIZER_REPORT.search(output)
    if not m:
        return None
    start = output.rfind("\n", 0, m.start()) + 1
    return output[start:start + 4000]


def write_fake(directory, name):
    """A fake named name in directory, answering like the ones in tests/fakes."""
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write('#!/bin/sh\nexec python3 "%s" %s "$@"\n' % (os.path.join(FAKES, "fake.py"), name))
    os.chmod(path, 0o755)


def make_app(folder, name):
    """A program that notes its name and working folder when started."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write('#!/bin/sh\necho "%s $(pwd)" >> "$TX_FAKE_DIR/started.log"\n' % name)
    os.chmod(path, 0o755)
    return path


def started(p):
    """The lines the programs made by make_app wrote when they were started, sorted."""
    try:
        with open(os.path.join(p.fakedir, "started.log")) as f:
            return sorted(f.read().splitlines())
    except OSError:
        return []


class Program:
    def __init__(self, fakes=None, env=None, path=None, start=True, browsers=(), own_group=False):
        self.dir = tempfile.mkdtemp(prefix="tx-e2e-")
        self.appdata = os.path.join(self.dir, "appdata")
        self.localappdata = os.path.join(self.dir, "localappdata")
        self.userprofile = os.path.join(self.dir, "user")
        self.fakedir = os.path.join(self.dir, "fakes")
        self.bindir = os.path.join(self.dir, "bin")
        for d in (self.appdata, self.localappdata, self.userprofile, self.fakedir, self.bindir):
            os.makedirs(d)
        for name in browsers:
            write_fake(self.bindir, name)
        # The opener must never start a real browser during tests.
        self.set_fake("xdg-open", [{"exit": 0}])
        for name, rules in (fakes or {}).items():
            self.set_fake(name, rules)
        self.env = {
            "APPDATA": self.appdata,
            "LOCALAPPDATA": self.localappdata,
            "USERPROFILE": self.userprofile,
            "TX_FAKE_DIR": self.fakedir,
            "PATH": path if path is not None else self.bindir + ":" + FAKES + ":/usr/bin:/bin",
            "HOME": self.userprofile,
            "LANG": "C.UTF-8",
        }
        self.env.update({k: os.environ[k] for k in SANITIZER_ENV if k in os.environ})
        self.env.update(env or {})
        # In a process group of its own the program can be killed together with the outside
        # programs it is running, as a power loss would end them.
        self.own_group = own_group
        self.proc = None
        self.url = None
        self.port = None
        self.token = None
        if start:
            try:
                self.start()
            except BaseException:
                self.stop()
                raise

    # ---- fakes ----------------------------------------------------------------------------
    def set_fake(self, name, rules):
        with open(os.path.join(self.fakedir, name + ".json"), "w", encoding="utf-8") as f:
            json.dump(rules, f)

    def fake_state(self, name):
        """The state a modelled fake (powercfg, sc) remembers; {} before its first call."""
        try:
            with open(os.path.join(self.fakedir, name + ".state.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def calls(self, name):
        """Argument lists of every call the fake received so far."""
        try:
            with open(os.path.join(self.fakedir, name + ".log"), encoding="utf-8") as f:
                return [json.loads(line)["argv"] for line in f if line.strip()]
        except OSError:
            return []

    # ---- life ------------------------------------------------------------------------------
    def start(self, timeout=20):
        url_file = os.path.join(self.localappdata, "TRAXELON", "dashboard-url.txt")
        if getattr(self, "stdout", None) and not self.stdout.closed:
            self.kill()  # a restart: the last run's output is checked for sanitizer reports first
        if os.path.exists(url_file):
            os.remove(url_file)  # an earlier run's address
        self.stdout_path = os.path.join(self.dir, "stdout.txt")
        self.stdout = open(self.stdout_path, "ab")
        self.proc = subprocess.Popen([BINARY], cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self.stdout, stderr=subprocess.STDOUT,
                                     start_new_session=self.own_group)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(url_file):
                with open(url_file, encoding="utf-8") as f:
                    text = f.read()
                if text.endswith("\n"):
                    self.url = text[:-1]
                    break
            if self.proc.poll() is not None:
                raise AssertionError("program ended early with status %s:\n%s"
                                     % (self.proc.returncode, self.output()[-4000:]))
            time.sleep(0.05)
        else:
            raise AssertionError("no dashboard-url.txt after %ss" % timeout)
        self.port = int(self.url.rsplit(":", 1)[1])
        self.host = "127.0.0.1:%d" % self.port
        status, _, body = self.request("GET", "/", token=False)
        m = re.search(rb'const TX_TOKEN = "([^"]*)"', body)
        if status != 200 or not m:
            raise AssertionError("no token in the served page")
        self.token = m.group(1).decode()
        return self

    def request(self, method, path, body=None, headers=None, token=True, host=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        h = {"Host": host if host is not None else self.host}
        if token and self.token:
            h["X-TX-Token"] = self.token
        h.update(headers or {})
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            h.setdefault("Content-Type", "application/json")
        if isinstance(body, str):
            body = body.encode()
        if body is not None:
            h.setdefault("Content-Length", str(len(body)))
        try:
            conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            for k, v in h.items():
                conn.putheader(k, v)
            conn.endheaders(body)
            r = conn.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            conn.close()

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def get_json(self, path, **kw):
        status, headers, body = self.request("GET", path, **kw)
        if status != 200:
            raise AssertionError("%s answered %s: %r" % (path, status, body[:200]))
        return json.loads(body)

    def request_json(self, method, path, body=None, **kw):
        status, headers, raw = self.request(method, path, body=body, **kw)
        if status != 200 or headers.get("content-type") != "application/json":
            raise AssertionError("%s %s answered %s: %r" % (method, path, status, raw[:200]))
        return json.loads(raw)

    def wait_for(self, predicate, timeout=15, interval=0.1, what="condition"):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            last = predicate()
            if last:
                return last
            time.sleep(interval)
        raise AssertionError("timed out waiting for %s (last: %r)" % (what, last))

    def wait_exit(self, timeout=10):
        return self.proc.wait(timeout=timeout)

    def output(self):
        self.stdout.flush()
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def kill(self):
        """Ends the program at once (SIGKILL), with the outside programs it runs when it has a
        process group of its own, and fails on a sanitizer report in its output."""
        if self.proc and self.proc.poll() is None:
            if self.own_group:
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            else:
                self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
        if getattr(self, "stdout", None) and not self.stdout.closed:
            report = sanitizer_report(self.output())
            self.stdout.close()
            if report:
                raise AssertionError("sanitizer report from the program:\n" + report)

    def stop(self):
        try:
            self.kill()
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
