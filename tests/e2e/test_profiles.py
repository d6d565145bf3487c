"""Game profiles, the game library and the auto-boost watcher seen from outside: the profile store
through its endpoints and its file, a Steam library laid out under the user's home folder, and a
real process whose name matches a profile."""
import json
import os
import shutil
import subprocess
import tempfile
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

    def test_apply_turns_on_what_the_profile_asks(self):
        fakes = {
            "powercfg": [
                {"match": "/getactivescheme", "stdout": "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\r\n"},
                {"match": "/list", "stdout": "Power Scheme GUID: 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c  (High performance)\r\n"},
                {"match": "/setactive", "exit": 0},
            ],
            "reg": [{"exit": 0}],
            "powershell": [{"match": "PriorityClass", "stdout": "notrunning\r\n"}],
        }
        with Program(fakes=fakes) as p:
            every = json.loads(post(p, "/api/profiles", {"game": "G", "processName": "TXGame.exe", "perfMode": True,
                                                        "gameMode": True, "latency": True, "highPriority": True})[2])
            status, _, body = post(p, "/api/applyProfile", {"id": every["id"]})
            self.assertEqual(status, 200)
            self.assertEqual(json.loads(body), {"messages": [
                "Performance Mode on (high-performance power plan).",
                "Windows Game Mode on.",
                "Latency Mode on: 1 ms system timer + mouse acceleration off.",
                "txgame isn't running yet - re-apply once it's open.",
            ]})
            self.assertIn("'txgame'", p.calls("powershell")[-1][-1])
            # Applying again never turns anything off.
            messages = json.loads(post(p, "/api/applyProfile", {"id": every["id"]})[2])["messages"]
            self.assertEqual(messages[0], "Performance Mode already on.")
            self.assertEqual(p.get_json("/api/perfmode")["on"], True)

            nothing = json.loads(post(p, "/api/profiles", {"game": "N", "processName": "n"})[2])
            calls = len(p.calls("powercfg")) + len(p.calls("reg")) + len(p.calls("powershell"))
            self.assertEqual(json.loads(post(p, "/api/applyProfile", {"id": nothing["id"]})[2]),
                             {"messages": ["Profile selected. Apply the settings checklist inside the game's menu."]})
            self.assertEqual(len(p.calls("powercfg")) + len(p.calls("reg")) + len(p.calls("powershell")), calls)

            status, _, body = post(p, "/api/applyProfile", {"id": "nope"})
            self.assertEqual((status, body), (404, b"not found\n"))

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
            self.assertEqual(p.get("/api/forceallgpu")[2],
                             b'{"count":0,"message":"Forced 0 of 0 detected games onto the discrete GPU. '
                             b'Relaunch them to apply.","ok":true,"total":0}\n')

    def test_force_all_gpu_counts_only_written_preferences(self):
        # A Linux path is no Windows executable path, so no preference is written and reg never runs.
        p = Program(start=False, fakes={"reg": [{"exit": 0}]})
        try:
            common = os.path.join(p.userprofile, ".local", "share", "Steam", "steamapps", "common")
            os.makedirs(os.path.dirname(common))
            open(os.path.join(os.path.dirname(common), "libraryfolders.vdf"), "w").close()
            self.make_file(os.path.join(common, "One", "one.exe"), 10)
            self.make_file(os.path.join(common, "Two", "two.exe"), 10)
            p.start()
            answer = json.loads(p.request("POST", "/api/forceallgpu")[2])
            self.assertEqual(answer, {"count": 0, "total": 2, "ok": True, "message":
                                      "Forced 0 of 2 detected games onto the discrete GPU. Relaunch them to apply."})
            self.assertEqual(p.calls("reg"), [])
        finally:
            p.stop()


class AutoBoostTest(unittest.TestCase):
    BALANCED = "381b4222-f694-41f0-9685-ff5bb260df2e"
    HIGH = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"

    def test_a_running_game_is_boosted_and_undone_when_it_ends(self):
        fakes = {
            "powercfg": [
                {"match": "/getactivescheme", "stdout": "Power Scheme GUID: %s  (Balanced)\r\n" % self.BALANCED},
                {"match": "/list", "stdout": "Power Scheme GUID: %s  (High performance)\r\n" % self.HIGH},
                {"match": "/setactive", "exit": 0},
            ],
            "reg": [{"exit": 0, "stdout": "The operation completed successfully.\r\n"}],
            "powershell": [{"match": "Stop-Process", "stdout": "spotify|C:\\Apps\\Spotify.exe\r\n"}],
        }
        with Program(fakes=fakes) as p:
            self.assertEqual(p.get_json("/api/autoboost"),
                             {"active": "", "autoClose": False, "lastClosed": [], "on": False})
            post(p, "/api/profiles", {"game": "TX Game", "processName": "TXGame", "perfMode": True, "gameMode": True})
            post(p, "/api/autoclose", {"on": True})
            status, _, body = post(p, "/api/autoboost", {"on": True})
            self.assertEqual(body, b'{"active":"","autoClose":true,"lastClosed":[],"on":true}\n')

            # A real process whose image name is the profile's, with the ending it lacks there.
            exe = os.path.join(p.dir, "txgame.exe")
            shutil.copy("/bin/sleep", exe)
            game = subprocess.Popen([exe, "60"])
            try:
                # The profile counts as active once applied; the closer's names follow.
                state = p.wait_for(lambda: (lambda s: s if s["active"] else None)(p.get_json("/api/autoboost")),
                                   timeout=30, what="the game to be boosted")
                state = p.wait_for(lambda: (lambda s: s if s["lastClosed"] else None)(p.get_json("/api/autoboost")),
                                   timeout=30, what="the closer's names")
                self.assertEqual(state, {"active": "TX Game", "autoClose": True, "lastClosed": ["spotify"], "on": True})
                self.assertIn(["/setactive", self.HIGH], p.calls("powercfg"))
                self.assertIn("1", p.calls("reg")[-1])
            finally:
                game.kill()
                game.wait()
            state = p.wait_for(lambda: (lambda s: s if not s["active"] else None)(p.get_json("/api/autoboost")),
                               timeout=30, what="the boost to be undone")
            self.assertEqual(state["lastClosed"], ["spotify"])
            self.assertEqual(p.calls("powercfg")[-1], ["/setactive", self.BALANCED])
            self.assertIn("0", p.calls("reg")[-1])

            # Off: nothing active, reopen anyway; a body that does not decode also means off.
            post(p, "/api/autoboost", {"on": True})
            self.assertEqual(json.loads(post(p, "/api/autoboost", b"{oops")[2])["on"], False)
            self.assertEqual(p.get_json("/api/autoboost")["on"], False)


if __name__ == "__main__":
    unittest.main()
