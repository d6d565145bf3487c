"""Display control seen from outside. The Linux build has no display server to ask, so the current
mode cannot be read: the answers are the zero modes and the "cannot read" messages, and bad values
are refused before that with the "declined" messages."""
import unittest

from harness import Program

ZERO = {"w": 0, "h": 0, "hz": 0}
CANNOT_READ = "Couldn't read the current display mode."


class DisplayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Program()

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()

    def test_display_without_a_readable_mode(self):
        for method in ("GET", "POST"):
            d = self.p.request_json(method, "/api/display")
            self.assertEqual(list(d), ["amd", "aspect", "current", "modes", "native", "nativeUltrawide", "nvidia",
                                       "ultrawide"])
            self.assertEqual({k: d[k] for k in ("aspect", "current", "modes", "native", "nativeUltrawide", "ultrawide")},
                             {"aspect": "", "current": ZERO, "modes": None, "native": ZERO, "nativeUltrawide": False,
                              "ultrawide": False})
            self.assertIsInstance(d["nvidia"], bool)
            self.assertIsInstance(d["amd"], bool)

    def test_setres(self):
        declined = "Windows declined %sx%s (this display doesn't support it)."
        cases = [
            ({"w": 2560, "h": 1080, "hz": 144}, CANNOT_READ),
            ({"w": 2560, "h": 1080}, CANNOT_READ),
            ({"w": 2560, "h": 1080, "hz": -5}, CANNOT_READ),  # a rate of 0 or below keeps the current one
            ({"w": 0, "h": 0, "hz": 60}, declined % (0, 0)),
            ({"w": -1920, "h": 1080, "hz": 60}, declined % (-1920, 1080)),
            ({"w": 1920, "h": 4294968376, "hz": 60}, declined % (1920, 4294968376)),
            ({"w": 1920, "h": 1080, "hz": 4294967356}, declined % (1920, 1080)),
            ({"w": "1920", "h": 1080, "hz": 60}, declined % (0, 1080)),
            ({"w": 1920.5, "h": 1080}, declined % (0, 1080)),
            (b"not json", declined % (0, 0)),
            (b"", declined % (0, 0)),
            ([1920, 1080], declined % (0, 0)),
        ]
        for body, message in cases:
            with self.subTest(body=body):
                self.assertEqual(self.p.request_json("POST", "/api/setres", body),
                                 {"current": ZERO, "message": message, "ok": False})
        # Any method takes the body.
        self.assertEqual(self.p.request_json("GET", "/api/setres", {"w": 1, "h": 1, "hz": 60})["message"], CANNOT_READ)

    def test_refresh(self):
        for method in ("GET", "post", "PUT"):
            self.assertEqual(self.p.request_json(method, "/api/refresh", {"hz": 144}),
                             {"current": 0, "list": None, "max": 0})
        declined = "Windows declined %s Hz (not supported at this resolution)."
        cases = [
            ({"hz": 144}, CANNOT_READ),
            ({"hz": 75}, CANNOT_READ),
            ({}, declined % 0),
            ({"hz": 1}, declined % 1),
            ({"hz": -60}, declined % -60),
            ({"hz": 99999999999}, declined % 99999999999),
            ({"hz": "144"}, declined % 0),
            (b"{", declined % 0),
        ]
        for body, message in cases:
            with self.subTest(body=body):
                self.assertEqual(self.p.request_json("POST", "/api/refresh", body),
                                 {"current": 0, "list": None, "max": 0, "message": message})


if __name__ == "__main__":
    unittest.main()
