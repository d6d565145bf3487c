"""Game profiles, the game library and the auto-boost watcher seen from outside: the profile store
through its endpoints and its file, a Steam library laid out under the user's home folder, and a
real process whose name matches a profile."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import Program


def post(p, path, body):
    data = body if isinstance(body, bytes) else json.dumps(body).encode()
    return p.request("POST", path, body=data, headers={"Content-Type": "application/json"})


class ProfileStoreTest(unittest.TestCase):
    def test_save_update_delete_and_the_file(self):
        with Program() as p:
            self.assertEqual(p.get("/api/profiles")[2], b"null\n")
            status, headers, body = post(p, "/api/profiles", b"{not json")
            self.assertEqual((status, body), (400, b"bad profile\n"))
            self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")

            long_name = "N" * 10000
            status, _, body = post(p, "/api/profiles", {"game": long_name, "processName": "it's \"x\".exe",
                                                       "perfMode": True})
            self.assertEqual(status, 200)
            first = json.loads(body)
            self.assertRegex(first["id"], r"^[0-9a-z]{12}$")
            self.assertEqual(first["game"], long_name)
            self.assertIsNone(first["settings"])
            self.assertEqual(list(first), ["id", "game", "processName", "targetFps", "perfMode", "gameMode",
                                           "latency", "highPriority", "settings", "notes"])

            second = json.loads(post(p, "/api/profiles", {"game": "B", "processName": "b.exe"})[2])
            first["game"] = "A <&>"
            first["settings"] = [{"name": "Shadows", "value": "Low", "done": False}]
            status, _, body = p.request("PUT", "/api/profiles", body=first)
            self.assertEqual(json.loads(body)["settings"], first["settings"])
            listed = p.get_json("/api/profiles")
            self.assertEqual([x["id"] for x in listed], [first["id"], second["id"]])
            self.assertEqual(listed[0]["game"], "A <&>")

            path = os.path.join(p.appdata, "GlintMeter", "profiles.json")
            with open(path, encoding="utf-8") as f:
                text = f.read()
            self.assertTrue(text.startswith("[\n  {\n    \"id\": "), text[:40])
            self.assertIn("\\u003c\\u0026\\u003e", text)
            self.assertFalse(text.endswith("\n"))

            self.assertEqual(post(p, "/api/profiles/delete", {"id": "nope"})[2], b'{"ok":true}\n')
            self.assertEqual(post(p, "/api/profiles/delete", {"id": second["id"]})[2], b'{"ok":true}\n')
            self.assertEqual([x["id"] for x in p.get_json("/api/profiles")], [first["id"]])

    def test_profiles_load_at_start(self):
        p = Program(start=False)
        try:
            os.makedirs(os.path.join(p.appdata, "GlintMeter"))
            with open(os.path.join(p.appdata, "GlintMeter", "profiles.json"), "w") as f:
                f.write('[{"id":"k1","game":"Kept","targetFps":"x"}]')
            p.start()
            listed = p.get_json("/api/profiles")
            self.assertEqual([(x["id"], x["game"], x["targetFps"]) for x in listed], [("k1", "Kept", 0)])
        finally:
            p.stop()


class GameLibraryTest(unittest.TestCase):
    def make_file(self, path, size):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.truncate(size)

    def test_steam_library_under_home(self):
        p = Program(start=False)
        try:
            root = os.path.join(p.userprofile, ".local", "share", "Steam")
            other = os.path.join(p.dir, "drive2", "SteamLibrary")
            os.makedirs(os.path.join(root, "steamapps"))
            with open(os.path.join(root, "steamapps", "libraryfolders.vdf"), "w") as f:
                f.write('"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n'
                        % (root, other))
            os.makedirs(os.path.join(p.userprofile, ".steam"))
            os.symlink(root, os.path.join(p.userprofile, ".steam", "steam"))
            common = os.path.join(root, "steamapps", "common")
            self.make_file(os.path.join(common, "Hollow Game", "HollowGame.exe"), 50 << 20)
            self.make_file(os.path.join(common, "Hollow Game", "UnityCrashHandler64.exe"), 60 << 20)
            self.make_file(os.path.join(common, "Hollow Game", "Redist", "vcredist_x64.exe"), 70 << 20)
            self.make_file(os.path.join(common, "Proton 9.0", "proton"), 10)
            self.make_file(os.path.join(other, "steamapps", "common", "another", "Another.exe"), 1 << 20)
            p.start()
            games = p.get_json("/api/scangames")["games"]
            self.assertEqual(games, [
                {"name": "another", "exe": os.path.join(other, "steamapps", "common", "another", "Another.exe")},
                {"name": "Hollow Game", "exe": os.path.join(common, "Hollow Game", "HollowGame.exe")},
            ])
        finally:
            p.stop()

    def test_garbage_vdf_of_50_mb(self):
        p = Program(start=False)
        try:
            root = os.path.join(p.userprofile, ".local", "share", "Steam")
            lib = os.path.join(p.dir, "lib")
            os.makedirs(os.path.join(root, "steamapps"))
            noise = os.urandom(25 << 20).replace(b'"', b"x")
            with open(os.path.join(root, "steamapps", "libraryfolders.vdf"), "wb") as f:
                f.write(noise + b'"path" "' + lib.encode() + b'"' + noise + b'"path" "')
            self.make_file(os.path.join(lib, "steamapps", "common", "Found", "found.exe"), 10)
            p.start()
            games = p.get_json("/api/scangames")["games"]
            self.assertEqual([g["name"] for g in games], ["Found"])
        finally:
            p.stop()

    def test_no_library_at_all(self):
        with Program() as p:
            self.assertEqual(p.get("/api/scangames")[2], b'{"games":[]}\n')


if __name__ == "__main__":
    unittest.main()
