"""Stores survive a kill: SIGKILL at a random moment while a store is being saved over and over
leaves it absent, as it was or as one of the saves wrote it (never empty or half-written), the
next start loads exactly that, and the temporary files the kill left are gone."""
import concurrent.futures
import http.client
import json
import os
import random
import threading
import time
import unittest

from harness import Program

ROUNDS = 100
# Long enough lists that a kill often lands inside a write; far below the body limit.
APPS = ["app%03d.exe" % i for i in range(300)]
SETTINGS = [{"name": "setting %d" % i, "value": "value " * 8, "done": i % 2 == 0} for i in range(300)]


def profile_marker(doc):
    return next((p["notes"] for p in doc or [] if p.get("id") == "kill"), None)


# name: (file, save route, body for a marker, marker of a file's document, read route,
#        marker of the read route's answer)
STORES = {
    "profiles": ("profiles.json", "/api/profiles",
                 lambda m: {"id": "kill", "game": "Game", "processName": "game.exe", "targetFps": 60,
                            "settings": SETTINGS, "notes": m},
                 profile_marker, "/api/profiles", profile_marker),
    "setups": ("setups.json", "/api/setups/save",
               lambda m: {"name": "Kill", "mode": "game", "keepApps": [m] + APPS, "closeApps": APPS},
               lambda doc: doc[0]["keepApps"][0], "/api/setups", lambda a: a[0]["keepApps"][0]),
    "boost preferences": ("boostprefs.json", "/api/boostprefs",
                          lambda m: {"mode": "selective", "keepApps": [m] + APPS, "closeApps": APPS},
                          lambda doc: doc["keepApps"][0], "/api/boostprefs", lambda a: a["keepApps"][0]),
    "graphics settings": ("gfxconfig.json", "/api/gfxconfig",
                          lambda m: {"preset": 2, "dlss": "quality", "reflex": m, "targetFps": 60},
                          lambda doc: doc["reflex"], "/api/gfxconfig",
                          lambda a: a["config"]["reflex"] if a["exists"] else None),
}


def saver(p, route, body, sent, stop, saved_once):
    """Posts saves over one connection until stopped or the program is gone."""
    conn = http.client.HTTPConnection("127.0.0.1", p.port, timeout=10)
    headers = {"Host": p.host, "X-TX-Token": p.token, "Content-Type": "application/json"}
    n = 0
    try:
        while not stop.is_set():
            marker = "m%d" % n
            n += 1
            sent.append(marker)  # before sending: the save may land even if no answer comes
            conn.request("POST", route, body=json.dumps(body(marker)), headers=headers)
            conn.getresponse().read()
            saved_once.set()
    except (OSError, http.client.HTTPException):
        pass
    finally:
        conn.close()


# Store safety is plain file logic, the same in either build: the sanitizer build's run of the
# suite leaves it to the normal build, where it costs a fifth of the time.
@unittest.skipIf("ASAN_OPTIONS" in os.environ, "run by the normal build")
class StoreKillTest(unittest.TestCase):
    def kill_while_saving(self, name):
        file, route, body, file_marker, read_route, read_marker = STORES[name]
        p = Program(start=False)
        p.env["PATH"] = p.bindir  # an empty folder: no outside program slows the starts down
        try:
            folder = os.path.join(p.appdata, "GlintMeter")
            path = os.path.join(folder, file)
            on_disk = None  # the marker the file holds; None while there is no file
            leftovers = 0
            for rnd in range(ROUNDS):
                p.start()
                self.assertEqual([f for f in os.listdir(folder) if ".tmp" in f], [],
                                 "%s round %d: temporary files left at start" % (name, rnd))
                self.assertEqual(read_marker(p.get_json(read_route)) if on_disk is not None else on_disk, on_disk,
                                 "%s round %d: the start did not load the store" % (name, rnd))
                sent, stop, saved_once = [], threading.Event(), threading.Event()
                prefix = "r%d-" % rnd
                t = threading.Thread(target=saver, args=(p, route, lambda m: body(prefix + m), sent, stop, saved_once))
                t.start()
                # Some rounds kill before the first save is through; the others while later ones run.
                if rnd % 4:
                    saved_once.wait(10)
                time.sleep(random.uniform(0.0, 0.03))
                p.kill()
                stop.set()
                t.join()
                leftovers += len([f for f in os.listdir(folder) if ".tmp" in f])
                if not os.path.exists(path):
                    self.assertIsNone(on_disk, "%s round %d: the store vanished" % (name, rnd))
                    continue
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                try:
                    marker = file_marker(json.loads(text))
                except (ValueError, LookupError, TypeError):
                    self.fail("%s round %d: damaged store %r" % (name, rnd, text[:200]))
                self.assertIn(marker, [on_disk] + [prefix + m for m in sent],
                              "%s round %d: neither the old document nor a saved one" % (name, rnd))
                on_disk = marker
            # The last state loads too, and no temporary file outlives a start.
            p.start()
            if on_disk is not None:
                self.assertEqual(read_marker(p.get_json(read_route)), on_disk)
            self.assertEqual([f for f in os.listdir(folder) if ".tmp" in f], [])
            self.assertIsNotNone(on_disk, "%s: no save landed in %d rounds" % (name, ROUNDS))
            print("%s: %d temporary files left by %d kills, all removed at the next start"
                  % (name, leftovers, ROUNDS))
        finally:
            p.stop()

    def test_kill_while_saving_each_store(self):
        # The stores are independent: their rounds run side by side, each on its own program.
        with concurrent.futures.ThreadPoolExecutor(len(STORES)) as pool:
            futures = {name: pool.submit(self.kill_while_saving, name) for name in STORES}
        failures = ["%s: %s" % (name, f.exception()) for name, f in futures.items() if f.exception()]
        self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main()
