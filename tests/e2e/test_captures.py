"""Frame-time captures seen from outside: files planted in the captures folder under a temporary
Documents folder, the list and detail answers with their exact figures, the refusal of every name
that is not a capture in that folder, deletion, opening the folder, the summary cache and a large
capture."""
import json
import math
import os
import random
import time
import unittest
import urllib.parse

from harness import Program

NO_SUCH = {"message": "No such capture.", "ok": False}
ENTRY_KEYS = ["file", "app", "frames", "seconds", "avgFps", "low1Fps", "low01Fps", "p99Ms", "p999Ms", "maxMs",
              "stutters", "skipped", "modified"]
PM1_HEADER = ("Application,ProcessID,SwapChainAddress,Runtime,SyncInterval,PresentFlags,AllowsTearing,PresentMode,"
              "Dropped,TimeInSeconds,MsBetweenPresents,MsBetweenDisplayChange,MsInPresentAPI,MsUntilRenderComplete,"
              "MsUntilDisplayed")


def r2(v):
    """Rounding to two decimals as the program does it: half away from zero on v * 100."""
    x = v * 100
    f = math.floor(x)
    return (f + 1 if x - f >= 0.5 else f) / 100


def nearest(sorted_times, p):
    n = len(sorted_times)
    return sorted_times[max(1, math.ceil(round(p * 1e6) * n / 1e6)) - 1]


def figures(times):
    """The summary figures as any tool computes them, rounded as the answers carry them."""
    s = sorted(times)
    total = sum(times)
    p99, p999, median = nearest(s, 0.99), nearest(s, 0.999), nearest(s, 0.5)
    r = r2
    return {"frames": len(times), "seconds": r(total / 1000), "avgFps": r(len(times) / (total / 1000)),
            "low1Fps": r(1000 / p99), "low01Fps": r(1000 / p999), "p99Ms": r(p99), "p999Ms": r(p999),
            "maxMs": r(max(times)), "stutters": sum(1 for t in times if t > 2 * median)}


def pm1_rows(app, times, pid=4242):
    out, clock = [], 0.0
    for t in times:
        clock += t / 1000
        out.append("%s,%d,0x1F2A,DXGI,1,0,0,Hardware: Independent Flip,0,%.6f,%s,%s,0.2,1.5,8.1"
                   % (app, pid, clock, t, t))
    return out


class CapturesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Program(env={"TZ": "XYZ-5:30"})
        cls.folder = os.path.join(cls.p.userprofile, "Documents", "TRAXELON", "Captures")

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()

    def setUp(self):
        # Each test starts from an empty folder (created by the first listing).
        self.p.get_json("/api/captures")
        for name in os.listdir(self.folder):
            path = os.path.join(self.folder, name)
            if os.path.isdir(path) and not os.path.islink(path):
                for inner in os.listdir(path):
                    os.remove(os.path.join(path, inner))
                os.rmdir(path)
            else:
                os.remove(path)

    def plant(self, name, text, mtime=None):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
        if mtime is not None:
            os.utime(path, (mtime, mtime))
        return path

    def listing(self):
        return self.p.get_json("/api/captures")

    def detail(self, name):
        status, headers, body = self.p.get("/api/capture?file=" + urllib.parse.quote(name, safe=""))
        return status, json.loads(body)

    def test_folder_is_made_under_documents_and_listed_newest_first(self):
        rng = random.Random(7)
        game = [round(rng.uniform(6, 9), 3) for _ in range(400)] + [48.5, 31.25]
        rng.shuffle(game)
        pm2 = [16.7] * 99 + [33.4]
        now = int(time.time())
        self.plant("Cyberpunk2077-run1.csv", "\n".join([PM1_HEADER] + pm1_rows("Cyberpunk2077.exe", game)) + "\n",
                   mtime=now - 300)
        # PresentMon 2 with a BOM, CRLF and quoted fields; every process captured, dwm.exe the busiest.
        rows = ['"Application","ProcessID","SwapChainAddress","PresentRuntime","MsBetweenAppStart","MsCPUBusy"']
        for i, t in enumerate(pm2):
            rows.append('"dwm.exe","1100","0x1","DXGI","%s","0.5"' % 16.6)
            rows.append('"dwm.exe","1100","0x1","DXGI","%s","0.5"' % 16.6)
            rows.append('"Eldenring.exe","8800","0x2","DXGI","%s","3.1"' % t)
        rows.append('"Eldenring.exe","8800","0x2","DXGI","NA","3.1"')
        rows.append('"Eldenring.exe","8800","0x2"')
        self.plant("elden.csv", "\ufeff" + "\r\n".join(rows) + "\r\n", mtime=now - 100)
        self.plant("notes.csv", "just,some,notes\n1,2,3\n", mtime=now - 200)
        self.plant("empty-run.csv", "Application,MsBetweenPresents\ngame.exe,0\n", mtime=now - 50)
        self.plant("readme.txt", "not a capture", mtime=now)
        os.mkdir(os.path.join(self.folder, "old.csv"))
        os.mkdir(os.path.join(self.folder, "archive"))
        self.plant(os.path.join("archive", "inner.csv"), "Application,MsBetweenPresents\na,5\n")

        d = self.listing()
        self.assertEqual(list(d), ["folder", "captures"])
        self.assertEqual(d["folder"], self.folder)
        self.assertTrue(os.path.isdir(self.folder))
        self.assertEqual([c["file"] for c in d["captures"]],
                         ["empty-run.csv", "elden.csv", "notes.csv", "Cyberpunk2077-run1.csv"])
        by = {c["file"]: c for c in d["captures"]}
        self.assertEqual(by["empty-run.csv"], {"file": "empty-run.csv", "error": "no frames"})
        self.assertEqual(by["notes.csv"], {"file": "notes.csv",
                                           "error": "not a frame-time capture (no MsBetweenPresents column)"})
        cp = by["Cyberpunk2077-run1.csv"]
        self.assertEqual(list(cp), ENTRY_KEYS)
        self.assertEqual({k: cp[k] for k in figures(game)}, figures(game))
        self.assertEqual(cp["app"], "Cyberpunk2077.exe")
        self.assertEqual(cp["skipped"], 0)
        # Local time of the process's TZ (UTC+05:30), ISO 8601 with its offset.
        t = time.gmtime(now - 300 + 5 * 3600 + 1800)
        self.assertEqual(cp["modified"], time.strftime("%Y-%m-%dT%H:%M:%S", t) + "+05:30")
        el = by["elden.csv"]
        self.assertEqual(el["app"], "Eldenring.exe")
        self.assertEqual({k: el[k] for k in figures(pm2)}, figures(pm2))
        self.assertEqual(el["skipped"], 2)  # its NA row and its short row; dwm.exe's rows are not counted

    def test_detail_series_keeps_spikes(self):
        times = [8.0] * 2500
        times[1234] = 99.0
        self.plant("spiky.csv", "MsBetweenPresents\n" + "\n".join(str(t) for t in times) + "\n")
        status, d = self.detail("spiky.csv")
        self.assertEqual(status, 200)
        self.assertEqual(list(d), ENTRY_KEYS + ["series", "bucketFrames"])
        self.assertEqual(d["app"], "spiky")  # no Application column: the file name
        self.assertEqual(d["bucketFrames"], 3)
        self.assertEqual(len(d["series"]), 834)
        self.assertEqual(d["series"][411], 99)
        self.assertEqual(sorted(set(d["series"])), [8, 99])
        # An error entry has no series.
        self.plant("bad.csv", "nothing here\n")
        status, d = self.detail("bad.csv")
        self.assertEqual((status, d), (200, {"file": "bad.csv", "error":
                                             "not a frame-time capture (no MsBetweenPresents column)"}))

    def test_names_that_are_not_captures_in_the_folder_are_refused(self):
        outside = os.path.join(self.p.dir, "secret.csv")
        with open(outside, "w") as f:
            f.write("Application,MsBetweenPresents\nsecret.exe,5\n")
        docs = os.path.join(self.p.userprofile, "Documents")
        with open(os.path.join(docs, "above.csv"), "w") as f:
            f.write("Application,MsBetweenPresents\nabove.exe,5\n")
        os.symlink(outside, os.path.join(self.folder, "link.csv"))
        os.mkdir(os.path.join(self.folder, "dir.csv"))
        os.mkdir(os.path.join(self.folder, "sub"))
        self.plant(os.path.join("sub", "inner.csv"), "Application,MsBetweenPresents\na,5\n")
        self.plant("real.csv", "Application,MsBetweenPresents\na,5\n")
        self.plant("real.txt", "Application,MsBetweenPresents\na,5\n")
        names = ["../above.csv", "..\\above.csv", "../../secret.csv", outside, "/etc/passwd", "sub/inner.csv",
                 "sub\\inner.csv", "C:real.csv", "real.csv\x00.txt", "re\x00al.csv", "real\n.csv", "real.txt", "missing.csv",
                 "dir.csv", "link.csv", "..", ".", "", "REAL.CSV", "real.csv/", "./real.csv", " real.csv"]
        for name in names:
            with self.subTest(name=name):
                status, d = self.detail(name)
                self.assertEqual((status, d), (400, NO_SUCH))
                self.assertEqual(self.p.request_json("POST", "/api/captures/delete", {"file": name}), NO_SUCH)
        # Nothing was read from outside or removed anywhere.
        self.assertNotIn("link.csv", [c["file"] for c in self.listing()["captures"]])
        for path in (outside, os.path.join(docs, "above.csv"), os.path.join(self.folder, "real.csv"),
                     os.path.join(self.folder, "sub", "inner.csv"), os.path.join(self.folder, "link.csv")):
            self.assertTrue(os.path.lexists(path), path)
        # The query parameter missing, or a body that is not a name.
        self.assertEqual(self.p.get("/api/capture")[0], 400)
        for body in (b"", b"not json", {"file": 5}, {"name": "real.csv"}):
            self.assertEqual(self.p.request_json("POST", "/api/captures/delete", body), NO_SUCH)

    def test_delete(self):
        self.plant("keep.csv", "Application,MsBetweenPresents\na,5\n")
        path = self.plant("gone.csv", "Application,MsBetweenPresents\na,5\n")
        self.assertEqual(len(self.listing()["captures"]), 2)
        # Only a POST deletes.
        self.assertFalse(self.p.request_json("GET", "/api/captures/delete?file=gone.csv")["ok"])
        self.assertTrue(os.path.exists(path))
        self.assertEqual(self.p.request_json("POST", "/api/captures/delete", {"file": "gone.csv"}), {"ok": True})
        self.assertFalse(os.path.exists(path))
        self.assertEqual([c["file"] for c in self.listing()["captures"]], ["keep.csv"])
        self.assertEqual(self.p.request_json("POST", "/api/captures/delete", {"file": "gone.csv"}), NO_SUCH)

    def test_open_folder(self):
        before = len(self.p.calls("xdg-open"))
        self.assertEqual(self.p.request_json("POST", "/api/captures/open"), {"ok": True})
        self.p.wait_for(lambda: len(self.p.calls("xdg-open")) > before, what="xdg-open call")
        self.assertEqual(self.p.calls("xdg-open")[-1], [self.folder])

    def test_cache_is_keyed_by_size_and_time(self):
        path = self.plant("run.csv", "Application,MsBetweenPresents\na,10\n", mtime=1700000000)
        self.assertEqual(self.listing()["captures"][0]["avgFps"], 100)
        # Same size and time: the cached summary stands.
        self.plant("run.csv", "Application,MsBetweenPresents\na,20\n", mtime=1700000000)
        self.assertEqual(self.listing()["captures"][0]["avgFps"], 100)
        os.utime(path, (1700000001, 1700000001))
        self.assertEqual(self.listing()["captures"][0]["avgFps"], 50)
        self.assertEqual(self.detail("run.csv")[1]["avgFps"], 50)

    def test_at_most_200_newest(self):
        for i in range(205):
            self.plant("c%03d.csv" % i, "MsBetweenPresents\n%d\n" % (i + 1), mtime=1700000000 + i)
        files = [c["file"] for c in self.listing()["captures"]]
        self.assertEqual(len(files), 200)
        self.assertEqual(files[0], "c204.csv")
        self.assertEqual(files[-1], "c005.csv")

    def test_large_captures(self):
        # About 50 MB of PresentMon rows from two processes.
        rng = random.Random(3)
        game = [round(rng.uniform(5, 12), 4) for _ in range(300000)]
        for i in range(0, len(game), 997):
            game[i] = round(game[i] * 4, 4)
        path = os.path.join(self.folder, "big.csv")
        with open(path, "w") as f:
            f.write(PM1_HEADER + "\n")
            chunk = []
            for i, t in enumerate(game):
                chunk.append("Game.exe,4242,0x000001F2A3B4C5D0,DXGI,1,0,0,Hardware: Independent Flip,0,%.6f,%s,%s,"
                             "0.21,1.53,8.12,padding-to-make-the-row-long-like-real-ones" % (i / 144, t, t))
                if i % 3 == 0:
                    chunk.append("dwm.exe,1100,0x000001F2A3B4C5D1,DXGI,1,0,0,Composed: Flip,0,%.6f,6.9,6.9,0.1,0.5,"
                                 "1.0,padding-to-make-the-row-long-like-real-ones" % (i / 144))
                if len(chunk) > 10000:
                    f.write("\n".join(chunk) + "\n")
                    chunk = []
            f.write("\n".join(chunk) + "\n")
        self.assertGreater(os.path.getsize(path), 50_000_000)
        status, d = self.detail("big.csv")
        self.assertEqual(status, 200)
        self.assertEqual({k: d[k] for k in figures(game)}, figures(game))
        self.assertEqual(d["bucketFrames"], 300)
        self.assertEqual(len(d["series"]), 1000)
        self.assertEqual(max(d["series"]), r2(max(game)))
        # A file over 256 MiB is not read at all (sparse, so it costs no disk).
        with open(os.path.join(self.folder, "huge.csv"), "wb") as f:
            f.truncate(256 * 1024 * 1024 + 1)
        by = {c["file"]: c for c in self.listing()["captures"]}
        self.assertEqual(by["huge.csv"], {"file": "huge.csv", "error": "too large (over 256 MiB)"})
        self.assertEqual(by["big.csv"]["frames"], len(game))


class CapturesFolderTest(unittest.TestCase):
    def test_xdg_documents_folder_is_honoured(self):
        p = Program(start=False)
        try:
            docs = os.path.join(p.dir, "MyDocs")
            p.env["XDG_DOCUMENTS_DIR"] = docs
            p.start()
            d = p.get_json("/api/captures")
            self.assertEqual(d, {"folder": os.path.join(docs, "TRAXELON", "Captures"), "captures": []})
            self.assertTrue(os.path.isdir(d["folder"]))
        finally:
            p.stop()


if __name__ == "__main__":
    unittest.main()
