"""One running copy per LOCALAPPDATA: a later start shows the running copy instead of becoming a
second one, a stopped copy is reported, a killed copy never blocks the next start, and the copy
started to replace another (the relaunch as administrator) waits for that one to end."""
import os
import signal
import subprocess
import time
import unittest

from harness import BINARY, Program


def run_again(p, *args, timeout=30):
    """Starts the program once more with p's folders; (exit status, output, seconds taken)."""
    started = time.monotonic()
    r = subprocess.run([BINARY, *args], cwd=p.dir, env=p.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=timeout)
    return r.returncode, r.stdout.decode("utf-8", "replace"), time.monotonic() - started


def address_file(p):
    with open(os.path.join(p.localappdata, "TRAXELON", "dashboard-url.txt"), encoding="utf-8") as f:
        return f.read()


class InstanceTest(unittest.TestCase):
    def test_a_later_start_shows_the_running_copy_and_starts_nothing(self):
        with Program() as p:
            # A temporary file as a killed run leaves it: only a start that owns the instance
            # clears such files.
            stale = os.path.join(p.appdata, "GlintMeter", "profiles.json.tmp999-1")
            with open(stale, "w") as f:
                f.write("{}")
            status, out, took = run_again(p)
            self.assertEqual((status, out), (0, "TRAXELON is already running: %s\n" % p.url))
            # Short of the 5 s a copy that does not answer is given (with room for a busy machine).
            self.assertLess(took, 4.5)
            # The address opened as the first start opens it; the first copy's file untouched.
            p.wait_for(lambda: p.calls("xdg-open") == [[p.url], [p.url]], what="the address opened again")
            self.assertEqual(address_file(p), p.url + "\n")
            self.assertTrue(os.path.exists(stale))
            self.assertEqual(p.get("/api/specs")[0], 200)

    def test_a_stopped_copy_is_reported_after_five_seconds(self):
        with Program() as p:
            p.wait_for(lambda: p.calls("xdg-open") == [[p.url]], what="the first copy's opener")
            p.proc.send_signal(signal.SIGSTOP)
            try:
                status, out, took = run_again(p)
            finally:
                p.proc.send_signal(signal.SIGCONT)
            self.assertEqual(status, 1)
            self.assertEqual(len(out.splitlines()), 1, out)
            self.assertIn("TRAXELON is already running but does not answer.", out)
            self.assertGreaterEqual(took, 4.9)
            self.assertEqual(p.calls("xdg-open"), [[p.url]])
            self.assertEqual(p.get("/api/specs")[0], 200)

    def test_a_killed_copy_never_blocks_the_next_start(self):
        with Program() as p:
            first = p.url
            os.kill(p.proc.pid, signal.SIGKILL)
            p.proc.wait()
            p.start()  # waits for the new copy's address and its page
            self.assertNotEqual(p.url, first)
            self.assertEqual(run_again(p)[:2], (0, "TRAXELON is already running: %s\n" % p.url))

    def test_copies_with_their_own_folders_run_side_by_side(self):
        with Program() as a, Program() as b:
            self.assertNotEqual(a.port, b.port)
            self.assertEqual(a.get("/api/specs")[0], 200)
            self.assertEqual(b.get("/api/specs")[0], 200)

    def test_the_replacing_copy_waits_for_the_one_it_replaces(self):
        with Program() as p:
            first = p.url
            # The id of a process that is no copy of this program is ignored: a plain later start.
            status, out, took = run_again(p, "--replaces=%d" % os.getpid())
            self.assertEqual((status, out), (0, "TRAXELON is already running: %s\n" % first))

            second = subprocess.Popen([BINARY, "--replaces=%d" % p.proc.pid], cwd=p.dir, env=p.env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            try:
                time.sleep(1.5)
                self.assertIsNone(second.poll(), "the replacing copy did not wait")
                self.assertEqual(address_file(p), first + "\n")
                self.assertEqual(p.request("POST", "/api/quit", token=False)[0], 200)
                self.assertEqual(p.wait_exit(), 0)
                # The replacing copy takes the instance and serves on its own address.
                url = p.wait_for(lambda: address_file(p) != first + "\n" and address_file(p), what="a new address")
                self.assertIsNone(second.poll())
                status, out, _ = run_again(p)
                self.assertEqual((status, out), (0, "TRAXELON is already running: %s" % url))
            finally:
                if second.poll() is None:
                    second.kill()
                second.wait()
                second.stdout.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
