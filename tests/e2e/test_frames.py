"""The live frame counter seen from the Linux preview: there is no event tracing, so the answer is
"unavailable" with the sentence for Linux, recordings are refused with it, and the record route's
input is checked before anything else."""
import os
import unittest

from harness import Program

NEEDS_WINDOWS = "Frame counting needs Windows; captures copied into the folder can still be read."
REFUSAL = "Seconds must be a whole number from 5 to 600."


class FramesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Program()

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()

    def test_unavailable_on_linux(self):
        want = {"state": "unavailable", "reason": NEEDS_WINDOWS, "app": "", "pid": 0, "fps": 0, "low1": 0,
                "frameMs": 0, "recording": None}
        for _ in range(2):  # the remembered failure answers the same
            d = self.p.request_json("GET", "/api/frames")
            self.assertEqual(list(d), list(want))
            self.assertEqual(d, want)
        # A peek reads without starting anything; the remembered reason is what it tells.
        self.assertEqual(self.p.request_json("GET", "/api/frames?peek=1")["reason"], NEEDS_WINDOWS)

    def test_record_refused_and_input_checked(self):
        cases = [
            (None, NEEDS_WINDOWS),
            ({}, NEEDS_WINDOWS),
            ({"seconds": 5}, NEEDS_WINDOWS),
            ({"seconds": 600}, NEEDS_WINDOWS),
            ({"seconds": 4}, REFUSAL),
            ({"seconds": 601}, REFUSAL),
            ({"seconds": 12.5}, REFUSAL),
            ({"seconds": "60"}, REFUSAL),
            ({"seconds": None}, REFUSAL),
            ([60], REFUSAL),
            ("{not json", REFUSAL),
        ]
        for body, message in cases:
            with self.subTest(body=body):
                d = self.p.request_json("POST", "/api/frames/record", body=body)
                self.assertEqual(d, {"ok": False, "message": message})
        d = self.p.request_json("GET", "/api/frames/record")
        self.assertFalse(d["ok"])
        # Nothing was written into the captures folder.
        docs = os.path.join(self.p.env["HOME"], "Documents", "TRAXELON", "Captures")
        self.assertEqual(os.listdir(docs) if os.path.isdir(docs) else [], [])

    def test_stop_without_a_recording(self):
        d = self.p.request_json("POST", "/api/frames/stop")
        self.assertEqual(d, {"ok": False, "message": "No recording is running."})

    def test_guarded(self):
        for path in ("/api/frames", "/api/frames/record", "/api/frames/stop"):
            status, _, _ = self.p.request("POST", path, token=False)
            self.assertEqual(status, 403, path)


if __name__ == "__main__":
    unittest.main()
