"""Controller effects seen from outside: /api/dsx sends its datagrams to a UDP socket the test
holds on 127.0.0.1:6969, where DSX would listen, and they are compared byte for byte."""
import os
import socket
import stat
import time
import unittest

from harness import Program

GPU_84 = "NVIDIA GeForce RTX 4070, 84, 90, 6000, 12282, 2610, 10501, 180.5, 70\n"


class DsxTest(unittest.TestCase):
    def setUp(self):
        self.rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            self.rx.bind(("127.0.0.1", 6969))
        except OSError:
            self.rx.close()
            self.skipTest("127.0.0.1:6969 is taken")
        self.addCleanup(self.rx.close)

    def next(self, timeout=2.0):
        self.rx.settimeout(timeout)
        try:
            return self.rx.recv(65536)
        except socket.timeout:
            return None

    def test_commands_and_their_datagrams(self):
        with Program() as p:
            self.assertEqual(p.get("/api/dsx?action=preset&name=bow")[2],
                             b'{"message":"Bow - draw tension then release.","ok":true}\n')
            self.assertEqual(self.next(), b'{"instructions":[{"parameters":[0,14,"1,8,2,5"],"type":"TriggerUpdate"},'
                                          b'{"parameters":[1,14,"1,8,2,5"],"type":"TriggerUpdate"}]}')
            self.assertEqual(p.get_json("/api/dsx?action=preset&name=off"),
                             {"ok": True, "message": "Triggers reset to normal."})
            self.assertEqual(self.next(), b'{"instructions":[{"parameters":[0,0,""],"type":"TriggerUpdate"},'
                                          b'{"parameters":[1,0,""],"type":"TriggerUpdate"}]}')

            self.assertEqual(p.get_json("/api/dsx?action=rgb&r=300&g=x&b=-4"), {"ok": True, "message": "Lightbar color set."})
            self.assertEqual(self.next(), b'{"instructions":[{"parameters":[0,300,0,-4],"type":"RGBUpdate"}]}')
            self.assertEqual(p.get_json("/api/dsx?action=reset"),
                             {"ok": True, "message": "Triggers + lightbar reset to your DSX settings."})
            self.assertEqual(self.next(), b'{"instructions":[{"parameters":[],"type":"ResetToUserSettings"}]}')

            # Refusals send nothing.
            for q, want in (("action=preset&name=Bow", {"ok": False, "message": "Unknown trigger preset."}),
                            ("action=preset", {"ok": False, "message": "Unknown trigger preset."}),
                            ("action=PRESET&name=bow", {"ok": False, "message": "unknown action"}),
                            ("", {"ok": False, "message": "unknown action"})):
                self.assertEqual(p.get_json("/api/dsx?" + q), want, q)
            self.assertIsNone(self.next(0.3))

    def test_lightbar_loop_mirrors_the_gpu_temperature(self):
        with Program(fakes={"nvidia-smi": [{"stdout": GPU_84}]}) as p:
            self.assertEqual(p.get_json("/api/dsx?action=sync&on=true")["message"],
                             "Lightbar now mirrors GPU temp (green cool -> red hot).")
            started = time.time()
            self.assertEqual(p.get_json("/api/dsx?action=sync&on=true")["message"], "Lightbar sync already running.")
            first = self.next(6)
            self.assertGreater(time.time() - started, 1.5)  # the first update comes with the first tick
            self.assertEqual(first, b'{"instructions":[{"parameters":[0,249,6,30],"type":"RGBUpdate"}]}')
            # One loop: its updates follow two seconds apart (a slow reading shifts one), so three
            # or four come in the next seven seconds; a second loop would double them.
            later, end = [], time.time() + 7
            while (left := end - time.time()) > 0:
                d = self.next(left)
                if d is not None:
                    later.append(d)
            self.assertTrue(2 <= len(later) <= 5, later)
            self.assertEqual(set(later), {first})
            # Only the exact text "true" starts it: anything else stops it.
            self.assertEqual(p.get_json("/api/dsx?action=sync&on=True"), {"ok": True, "message": "Lightbar sync stopped."})
            # An update already under way (its reading started before the stop) may still arrive
            # once, however long the reading takes; after it, nothing.
            late = self.next(3)
            if late is not None:
                self.assertEqual(late, first)
                self.assertIsNone(self.next(3))
            self.assertEqual(p.get_json("/api/dsx?action=sync&on=1"), {"ok": True, "message": "Lightbar sync stopped."})

    def test_lightbar_without_a_gpu_reading_is_light_blue(self):
        with Program(fakes={"nvidia-smi": [{"exit": 9}]}) as p:
            p.get_json("/api/dsx?action=sync&on=true")
            self.assertEqual(self.next(6), b'{"instructions":[{"parameters":[0,0,200,255],"type":"RGBUpdate"}]}')
            p.get_json("/api/dsx?action=sync&on=false")

    def test_open_falls_back_to_steam_and_never_starts_a_planted_file(self):
        with Program() as p:
            # Read as a relative name on Linux, a Windows candidate would start this file.
            marker = os.path.join(p.dir, "started")
            planted = os.path.join(p.dir, "C:\\Program Files\\DSX\\DSX.exe")
            with open(planted, "w") as f:
                f.write("#!/bin/sh\ntouch '%s'\n" % marker)
            os.chmod(planted, os.stat(planted).st_mode | stat.S_IEXEC)
            self.assertEqual(p.get_json("/api/dsx?action=open"), {
                "ok": True, "message": "Launching DSX via Steam (grab it from https://dualsensex.com if not installed)."})
            p.wait_for(lambda: ["steam://run/1812620"] in p.calls("xdg-open"), what="the Steam link opened")
            time.sleep(0.3)
            self.assertFalse(os.path.exists(marker))


if __name__ == "__main__":
    unittest.main()
