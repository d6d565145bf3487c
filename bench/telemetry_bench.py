#!/usr/bin/env python3
"""Idle cost of the samplers and the speed of /api/stats, each beside a baseline from the same run.

    python3 bench/telemetry_bench.py [--idle-seconds 60] [--wrk-seconds 10] [--skip-idle] [--skip-wrk]

Idle: the Linux build runs with its samplers on and no page open, once with no outside tools on
PATH (as on a plain Linux box) and once with the fakes playing a streaming nvidia-smi and a
PowerShell that answers the counter scripts. Both run side by side with an idle
`python3 -m http.server` as the baseline; each one's own CPU time (utime + stime from
/proc/<pid>/stat) and peak resident memory (VmHWM) are read over the same window.

Server: `wrk` against /api/stats (with the Host and X-TX-Token headers), then against a static file
of the same bytes served by `python3 -m http.server` and, when it can run unprivileged, nginx.
Everything listens on 127.0.0.1 only; every loop is bounded.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BINARY = os.environ.get("TX_BINARY", os.path.join(SOURCE, "build", "linux", "traxelon"))
FAKES = os.path.join(SOURCE, "tests", "fakes")
TICK = os.sysconf("SC_CLK_TCK")

GPU_LINE = "NVIDIA GeForce RTX 4070, 52, 37, 2310, 12282, 2610, 10501, 63.47, 30"


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime (fields 14 and 15)


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        m = re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M)
    return int(m.group(1)) if m else 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d" % port)


class Traxelon:
    """The program with fresh folders; fakes=None means no outside tool on PATH at all."""

    def __init__(self, fakes=None):
        self.dir = tempfile.mkdtemp(prefix="tx-bench-")
        env = {k: os.path.join(self.dir, k.lower()) for k in ("APPDATA", "LOCALAPPDATA", "USERPROFILE")}
        fakedir = os.path.join(self.dir, "fakes")
        bindir = os.path.join(self.dir, "bin")
        for d in list(env.values()) + [fakedir, bindir]:
            os.makedirs(d)
        # Never open a real browser: a silent opener comes first on PATH.
        opener = os.path.join(bindir, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(opener, 0o755)
        path = bindir + ":/usr/bin:/bin"
        if fakes is not None:
            path = bindir + ":" + FAKES + ":/usr/bin:/bin"
            for name, rules in fakes.items():
                with open(os.path.join(fakedir, name + ".json"), "w") as f:
                    json.dump(rules, f)
        env.update(PATH=path, TX_FAKE_DIR=fakedir, HOME=env["USERPROFILE"], LANG="C.UTF-8")
        self.proc = subprocess.Popen([BINARY], cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        url_file = os.path.join(env["LOCALAPPDATA"], "TRAXELON", "dashboard-url.txt")
        deadline = time.time() + 30
        while not (os.path.exists(url_file) and open(url_file).read().endswith("\n")):
            if time.time() > deadline or self.proc.poll() is not None:
                raise RuntimeError("the program did not start")
            time.sleep(0.05)
        self.url = open(url_file).read().strip()
        self.port = int(self.url.rsplit(":", 1)[1])
        self.host = "127.0.0.1:%d" % self.port
        page = self.fetch("/")
        self.token = re.search(rb'const TX_TOKEN = "([^"]*)"', page).group(1).decode()

    def fetch(self, path):
        req = urllib.request.Request(self.url + path, headers={"Host": self.host})
        if getattr(self, "token", None):
            req.add_header("X-TX-Token", self.token)
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def start_http_server(directory):
    port = free_port()
    proc = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1",
                             "--directory", directory], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port)
    return proc, port


def start_nginx(directory):
    """An unprivileged nginx serving directory on a loopback port; None when it cannot start."""
    nginx = shutil.which("nginx") or (os.path.exists("/usr/sbin/nginx") and "/usr/sbin/nginx")
    if not nginx:
        return None
    port = free_port()
    # Started as root, nginx's worker drops to an unprivileged user that must read the file.
    os.chmod(directory, 0o755)
    conf = os.path.join(directory, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""daemon off; worker_processes 1; pid %(d)s/nginx.pid; error_log %(d)s/error.log;
events { worker_connections 256; }
http {
  access_log off; client_body_temp_path %(d)s/b; proxy_temp_path %(d)s/p; fastcgi_temp_path %(d)s/f;
  uwsgi_temp_path %(d)s/u; scgi_temp_path %(d)s/s; default_type application/json;
  server { listen 127.0.0.1:%(port)d; root %(d)s; }
}
""" % {"d": directory, "port": port})
    proc = subprocess.Popen([nginx, "-c", conf, "-p", directory], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        wait_port(port, timeout=5)
    except RuntimeError:
        proc.kill()
        proc.wait()
        return None
    return proc, port


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def idle(seconds):
    stream_lines = [GPU_LINE] * (seconds + 60)
    fakes = {
        "nvidia-smi": [{"match": "-lms", "lines": stream_lines, "interval": 1},
                       {"stdout": GPU_LINE + "\n"}],
        "powershell": [{"match": "MaxClockSpeed", "stdout": "3600\r\n"},
                       {"match": "Processor Performance", "stdout": "112,1048576,0,125000,0,250\r\n"},
                       {"match": "GPU Engine", "stdout": "23,1536,8192\r\n"}],
    }
    plain = Traxelon()
    faked = Traxelon(fakes=fakes)
    empty = tempfile.mkdtemp(prefix="tx-bench-www-")
    base, _ = start_http_server(empty)
    try:
        time.sleep(3)  # past start-up: the inventory, the first script runs, the stream's start
        procs = {"traxelon, no tools": plain.proc.pid, "traxelon, fakes": faked.proc.pid,
                 "baseline: idle python3 -m http.server": base.pid}
        before = {k: cpu_seconds(pid) for k, pid in procs.items()}
        t0 = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - t0
        after = {k: cpu_seconds(pid) for k, pid in procs.items()}
        out = {}
        for k, pid in procs.items():
            cpu = after[k] - before[k]
            out[k] = {"cpu_s": round(cpu, 3), "cpu_pct_of_core": round(100 * cpu / elapsed, 3),
                      "peak_rss_mib": round(peak_rss_kib(pid) / 1024, 2)}
        out["window_s"] = round(elapsed, 1)
        out["check"] = json.loads(faked.fetch("/api/stats"))["gpu"]["source"]
        return out
    finally:
        plain.stop()
        faked.stop()
        stop(base)
        shutil.rmtree(empty, ignore_errors=True)


def wrk(url, seconds, headers=()):
    cmd = ["wrk", "-t2", "-c16", "-d%ds" % seconds, "--latency"]
    for h in headers:
        cmd += ["-H", h]
    out = subprocess.run(cmd + [url], capture_output=True, text=True, timeout=seconds + 60).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"^\s+99%\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
    scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)]
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return {"requests_per_s": round(rps), "p99_ms": round(float(p99.group(1)) * scale, 3),
            "non_2xx": int(errors.group(1)) if errors else 0}


def server(seconds):
    if not shutil.which("wrk"):
        return {"skipped": "wrk is not installed (apt-get install wrk)"}
    p = Traxelon()
    www = tempfile.mkdtemp(prefix="tx-bench-www-")
    try:
        time.sleep(3)
        body = p.fetch("/api/stats")
        with open(os.path.join(www, "stats.json"), "wb") as f:
            f.write(body)
        os.chmod(os.path.join(www, "stats.json"), 0o644)
        out = {"body_bytes": len(body)}
        out["/api/stats"] = wrk(p.url + "/api/stats", seconds, ["Host: " + p.host, "X-TX-Token: " + p.token])
        p.stop()
        proc, port = start_http_server(www)
        try:
            out["baseline: python3 -m http.server"] = wrk("http://127.0.0.1:%d/stats.json" % port, seconds)
        finally:
            stop(proc)
        started = start_nginx(www)
        if started:
            proc, port = started
            try:
                out["baseline: nginx"] = wrk("http://127.0.0.1:%d/stats.json" % port, seconds)
            finally:
                stop(proc)
        ours = out["/api/stats"]["requests_per_s"]
        for k in [k for k in out if k.startswith("baseline")]:
            out[k]["stats_throughput_ratio"] = round(ours / max(out[k]["requests_per_s"], 1), 2)
            out[k]["stats_p99_ratio"] = round(out["/api/stats"]["p99_ms"] / max(out[k]["p99_ms"], 1e-6), 3)
        return out
    finally:
        p.stop()
        shutil.rmtree(www, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--idle-seconds", type=int, default=60)
    ap.add_argument("--wrk-seconds", type=int, default=10)
    ap.add_argument("--skip-idle", action="store_true")
    ap.add_argument("--skip-wrk", action="store_true")
    a = ap.parse_args()
    if not os.path.exists(BINARY):
        sys.exit("build first: cmake --preset linux && cmake --build build/linux -j2")
    result = {}
    if not a.skip_idle:
        result["idle"] = idle(a.idle_seconds)
    if not a.skip_wrk:
        result["server"] = server(a.wrk_seconds)
    print(json.dumps(result, indent=2))


if __name__ == "__main__":
    main()
