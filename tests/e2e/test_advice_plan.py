"""The advice endpoints over HTTP on a machine with an RTX 4070 (fake inventory and nvidia-smi):
the lists' JSON form, the bottleneck card, the graphics plan, its stored choice and the RTX
feature guide."""
import json
import os
import unittest

from harness import Program

INVENTORY_MATCH = "(Get-CimInstance Win32_VideoController).Name"
INVENTORY = "AMD Ryzen 7 7800X3D 8-Core Processor\r\n---\r\nNVIDIA GeForce RTX 4070\r\n---\r\nMicrosoft Windows 11 Pro\r\n"
SMI = "NVIDIA GeForce RTX 4070, 52, 97, 2310, 12282, 2610, 10501, 63.47, 30\n"


class AdviceEndpointsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Program(fakes={"powershell": [{"match": INVENTORY_MATCH, "stdout": INVENTORY}],
                               "nvidia-smi": [{"stdout": SMI}]})

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()

    def test_lists_are_setting_rows(self):
        expected = {"/api/recommend": 12, "/api/latencytips": 6, "/api/dlssreflex": 7, "/api/drivertuning": 9}
        for path, count in expected.items():
            for method in ("GET", "POST"):
                status, headers, body = self.p.request(method, path, body=b"{garbage")
                self.assertEqual((status, headers["content-type"]), (200, "application/json"), path)
                self.assertTrue(body.endswith(b"]\n"), path)
                rows = json.loads(body)
                self.assertEqual(len(rows), count, path)
                for row in rows:
                    self.assertEqual(list(row), ["name", "value", "done"], path)
                    self.assertFalse(row["done"])
        recommend = self.p.get_json("/api/recommend")
        self.assertEqual(recommend[0], {"name": "Upscaling (DLSS / FSR / XeSS)", "value": "Balanced", "done": False})
        # 11 whole GB of video memory (or none known yet): high textures.
        self.assertTrue(recommend[4]["value"].startswith("High"), recommend[4])
        self.assertEqual(self.p.get_json("/api/drivertuning")[0]["value"],
                         "NVIDIA App > Graphics, or NVIDIA Control Panel > Manage 3D settings")

    def test_bottleneck_card(self):
        card = self.p.wait_for(lambda: (lambda c: c if c["gpuName"] else None)(self.p.get_json("/api/bottleneck")),
                               what="a GPU sample")
        self.assertEqual(list(card), ["cpuPct", "gpuName", "gpuPct", "verdict"])
        self.assertEqual((card["gpuName"], card["gpuPct"]), ("NVIDIA GeForce RTX 4070", 97))
        self.assertIsInstance(card["cpuPct"], int)
        # 97 % GPU: GPU-bound unless this machine's CPU is at 85 % or more.
        if card["cpuPct"] < 80:
            self.assertTrue(card["verdict"].startswith("GPU-bound - the GPU is the limit"), card)

    def test_graphics_plan(self):
        status, _, body = self.p.request("POST", "/api/gfxplan", body={
            "PRESET": 9, "dlss": "quality", "frameGen": True, "reflex": "boost", "pt": True, "targetFps": 141})
        self.assertEqual(status, 200)
        plan = json.loads(body)
        self.assertEqual(list(plan), ["plan", "notes", "caps"])
        self.assertEqual(plan["caps"], {"rtx": True, "frameGen": True, "pathTrace": False, "gen": 4})
        self.assertEqual([r["name"] for r in plan["plan"]],
                         ["DLSS upscaling", "Frame Generation", "NVIDIA Reflex", "Ray Tracing",
                          "Settings preset (Max FPS)", "Frame cap", "System side (TRAXELON applies this)"])
        self.assertEqual(plan["notes"],
                         ["Path Tracing is too heavy for your tier \u2014 left out. Use standard Ray Tracing or off."])
        # The em dash travels as UTF-8 bytes, not as an escape.
        self.assertIn("tier \u2014 left out".encode("utf-8"), body)

        # Absurd frame caps: the largest integer is planned as sent; one JSON cannot hold as an
        # integer is skipped like any wrongly typed value, leaving no cap.
        def plan_for(raw):
            return json.loads(self.p.request("POST", "/api/gfxplan", body=raw)[2])["plan"]
        caps = [r["value"] for r in plan_for(b'{"dlss":"off","targetFps":9223372036854775807}') if r["name"] == "Frame cap"]
        self.assertEqual(caps, ["Cap at ~9223372036854775807 FPS (a few below your refresh) with G-Sync + V-Sync On "
                                "for tear-free, low-latency frames."])
        for raw in (b'{"targetFps":1e20}', b'{"targetFps":-2147483649}', b'{"targetFps":"144"}',
                    b'{"targetFps":99999999999999999999999}'):
            self.assertNotIn("Frame cap", [r["name"] for r in plan_for(raw)], raw)

        # No body, or one that is not JSON: an all-zero request.
        for raw in (None, b"", b"[1,2", b"null"):
            plan = json.loads(self.p.request("POST", "/api/gfxplan", body=raw)[2])
            self.assertEqual([r["name"] for r in plan["plan"]],
                             ["DLSS upscaling", "Settings preset (Max Quality)", "System side (TRAXELON applies this)"],
                             raw)
            self.assertEqual(plan["notes"], [])

    def test_rtx_feature(self):
        f = self.p.get_json("/api/rtxfeature?f=framegen")
        self.assertEqual(list(f), ["card", "combo", "feature", "gen", "launch", "ok", "rtx", "steps", "supported"])
        self.assertEqual(f["combo"], {"preset": 2, "dlss": "performance", "frameGen": True, "reflex": "boost",
                                      "rt": False, "pt": False, "targetFps": 120})
        self.assertEqual((f["card"], f["gen"], f["launch"], f["supported"]), ("NVIDIA GeForce RTX 4070", 4, "nvapp", True))
        self.assertEqual([s["name"] for s in f["steps"]], ["DLSS 3 Frame Generation", "Always pair Reflex"])
        for query in ("?f=Upscale", "", "?f="):
            status, _, body = self.p.get("/api/rtxfeature" + query)
            self.assertEqual(body, b'{"message":"unknown feature","ok":false}\n', query)


class GfxConfigTest(unittest.TestCase):
    def test_save_load_and_bad_saves(self):
        with Program() as p:
            path = os.path.join(p.appdata, "GlintMeter", "gfxconfig.json")
            zero = {"preset": 0, "dlss": "", "frameGen": False, "reflex": "", "rt": False, "pt": False, "targetFps": 0}
            self.assertEqual(p.get("/api/gfxconfig")[2],
                             b'{"config":' + json.dumps(zero, separators=(",", ":")).encode() + b',"exists":false}\n')

            choice = {"preset": 3, "dlss": "performance", "frameGen": True, "reflex": "boost", "rt": True,
                      "pt": False, "targetFps": 117}
            self.assertEqual(p.request("POST", "/api/gfxconfig", body=choice)[2], b'{"saved":true}\n')
            self.assertEqual(p.get_json("/api/gfxconfig"), {"config": choice, "exists": True})
            with open(path, encoding="utf-8") as f:
                self.assertEqual(json.loads(f.read()), choice)

            # Bodies that do not decode keep the stored choice.
            for bad in (b"", b"{not json", b"[]", b"null", b'{"preset": "3"}'):
                self.assertEqual(p.request("POST", "/api/gfxconfig", body=bad)[2], b'{"saved":false}\n', bad)
            self.assertEqual(p.get_json("/api/gfxconfig"), {"config": choice, "exists": True})

            # A stored file with a wrongly typed key: not "exists", but what could be read is there.
            with open(path, "w", encoding="utf-8") as f:
                f.write('{"preset": "3", "dlss": "balanced", "targetFps": 60}')
            got = p.get_json("/api/gfxconfig")
            self.assertFalse(got["exists"])
            self.assertEqual((got["config"]["preset"], got["config"]["dlss"], got["config"]["targetFps"]),
                             (0, "balanced", 60))

            # A folder that cannot be written: saved false.
            os.remove(path)
            os.makedirs(path)
            self.assertEqual(p.request("POST", "/api/gfxconfig", body=choice)[2], b'{"saved":false}\n')


if __name__ == "__main__":
    unittest.main()
