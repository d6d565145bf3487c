"""The boost engine from outside: preferences and setups with their files, the process and service
lists from fake PowerShell output and from this machine's own processes, the auto-close switch,
and the Game, Stream and Normal modes with the closer's script, the services and the restore."""
import json
import os
import unittest

from harness import Program

PS = ["-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"]
DEFAULT_PREFS = b'{"mode":"aggressive","keepApps":null,"closeApps":null,"closeServices":null}\n'
SERVICES_SCRIPT = ("Get-Service -Name SysMain,WSearch,DiagTrack,Spooler,MapsBroker,WMPNetworkSvc,Fax,PcaSvc,WerSvc,"
                   "RemoteRegistry -ErrorAction SilentlyContinue | ForEach-Object { $_.Name+'='+$_.Status }")
TOP_SCRIPT = ("Get-Process | Sort-Object WS -Descending | Select-Object -First 8 @{N='name';E={$_.ProcessName}},"
              "@{N='mb';E={[int]($_.WS/1MB)}} | ConvertTo-Json -Compress")


def store(p, name):
    with open(os.path.join(p.appdata, "GlintMeter", name), encoding="utf-8") as f:
        return f.read()


def put_store(p, name, text):
    os.makedirs(os.path.join(p.appdata, "GlintMeter"), exist_ok=True)
    with open(os.path.join(p.appdata, "GlintMeter", name), "w", encoding="utf-8") as f:
        f.write(text)


class BoostPrefsTest(unittest.TestCase):
    def test_read_replace_and_bad_bodies(self):
        with Program() as p:
            self.assertEqual(p.get("/api/boostprefs")[2], DEFAULT_PREFS)
            self.assertFalse(os.path.exists(os.path.join(p.appdata, "GlintMeter", "boostprefs.json")))
            body = {"mode": "selective", "keepApps": ["Spotify.exe"], "closeApps": ["steam"],
                    "closeServices": ["sysmain"]}
            self.assertEqual(json.loads(p.request("POST", "/api/boostprefs", body=body)[2]), body)
            self.assertEqual(store(p, "boostprefs.json"),
                             '{\n  "mode": "selective",\n  "keepApps": [\n    "Spotify.exe"\n  ],\n  "closeApps": [\n'
                             '    "steam"\n  ],\n  "closeServices": [\n    "sysmain"\n  ]\n}')
            # Bodies that do not decode, wrong types, and reads with a body change nothing.
            for bad in (b"not json", b'{"mode":5}', b'{"keepApps":"x"}', b"[]"):
                self.assertEqual(json.loads(p.request("POST", "/api/boostprefs", body=bad)[2]), body, bad)
            self.assertEqual(json.loads(p.request("PUT", "/api/boostprefs", body={"mode": "aggressive"})[2]), body)
            # A POST replaces the whole record; an unknown mode is stored as aggressive.
            self.assertEqual(p.request("POST", "/api/boostprefs", body={"MODE": "turbo"})[2], DEFAULT_PREFS)
            self.assertEqual(p.get("/api/boostprefs")[2], DEFAULT_PREFS)

    def test_file_read_at_start(self):
        for text, served in (('{"mode":"turbo","keepApps":["a<b"]}',
                              b'{"mode":"turbo","keepApps":["a\\u003cb"],"closeApps":null,"closeServices":null}\n'),
                             ('{"mode":""}', DEFAULT_PREFS),
                             ('{"mode":"selective","keepApps":7}', DEFAULT_PREFS),
                             ("garbage", DEFAULT_PREFS)):
            p = Program(start=False)
            try:
                put_store(p, "boostprefs.json", text)
                p.start()
                self.assertEqual(p.get("/api/boostprefs")[2], served, text)
            finally:
                p.stop()


class SetupsTest(unittest.TestCase):
    def test_save_replace_apply_delete(self):
        with Program() as p:
            self.assertEqual(p.get("/api/setups")[2], b"[]\n")
            first = {"message": "Name your setup first.", "ok": False}
            for bad in (b"", b"nope", b'{"name":"   "}', b'{"name":7}', b'{"name":"x","autoClose":"yes"}'):
                status, _, body = p.request("POST", "/api/setups/save", body=bad)
                self.assertEqual(body, b'{"message":"Name your setup first.","ok":false}\n', bad)
            self.assertEqual(p.get_json("/api/setups"), [])

            night = {"name": "night", "theme": "dark", "mode": "selective", "keepApps": ["obs"],
                     "closeApps": ["steam"], "closeServices": ["SysMain"], "autoClose": True, "autoBoost": True}
            self.assertEqual(p.get_json("/api/setups/save", body=night), {"message": "Saved setup: night", "ok": True})
            long_name = "Q'uote\"" + "x" * 10000
            self.assertEqual(p.get_json("/api/setups/save", body={"name": long_name})["ok"], True)
            p.get_json("/api/setups/save", body={"name": " ÄRGER ", "mode": "turbo"})
            replaced = dict(night, name="Night", theme="neon")
            self.assertEqual(p.get_json("/api/setups/save", body=replaced), {"message": "Saved setup: Night", "ok": True})
            p.get_json("/api/setups/save", body={"name": " ärger ", "theme": "t"})
            listed = p.get_json("/api/setups")
            self.assertEqual([s["name"] for s in listed], ["Night", long_name, " ärger "])
            self.assertEqual(listed[0], replaced)
            self.assertEqual(listed[2]["mode"], "aggressive")
            self.assertEqual(json.loads(store(p, "setups.json")), listed)

            self.assertEqual(p.get("/api/setups/apply", body={"name": "Day"})[2],
                             b'{"message":"Setup not found.","ok":false}\n')
            self.assertEqual(p.get("/api/boostprefs")[2], DEFAULT_PREFS)
            self.assertEqual(p.get_json("/api/setups/apply", body={"name": "NIGHT"}), replaced)
            prefs = {"mode": "selective", "keepApps": ["obs"], "closeApps": ["steam"], "closeServices": ["SysMain"]}
            self.assertEqual(p.get_json("/api/boostprefs"), prefs)
            self.assertEqual(json.loads(store(p, "boostprefs.json")), prefs)
            self.assertEqual(p.get_json("/api/autoclose"), {"on": True, "reopened": 0})

            self.assertEqual(p.get_json("/api/setups/delete", body={"name": " ÄRGER "}), {"ok": True})
            self.assertEqual(p.get_json("/api/setups/delete", body=b"broken"), {"ok": True})
            self.assertEqual([s["name"] for s in p.get_json("/api/setups")], ["Night", long_name])
            self.assertEqual([s["name"] for s in json.loads(store(p, "setups.json"))], ["Night", long_name])

    def test_broken_file_is_overwritten_by_the_next_save(self):
        p = Program(start=False)
        try:
            put_store(p, "setups.json", '[{"name":"a"},{"name":false}]')
            p.start()
            self.assertEqual(p.get_json("/api/setups"), [])
            p.get_json("/api/setups/save", body={"name": "b"})
            self.assertEqual([s["name"] for s in json.loads(store(p, "setups.json"))], ["b"])
        finally:
            p.stop()


class ListsTest(unittest.TestCase):
    def test_top_decodes_and_reencodes_the_script_output(self):
        out = '[{"name":"Game","mb":2048},{"name":"a<b","mb":12}]\r\n'
        with Program(fakes={"powershell": [{"match": "Sort-Object WS", "stdout": out}]}) as p:
            self.assertEqual(p.get("/api/top")[2], b'[{"mb":2048,"name":"Game"},{"mb":12,"name":"a\\u003cb"}]\n')
            self.assertIn(PS + [TOP_SCRIPT], p.calls("powershell"))
            p.set_fake("powershell", [{"match": "Sort-Object WS", "stdout": "{broken"}])
            self.assertEqual(p.get("/api/top")[2], b"[]\n")

    def test_running_apps_as_the_script_printed_them(self):
        with Program(fakes={"powershell": [{"match": "Group-Object", "stdout": '{"name":"spotify","ramMB":300,"count":3}\r\n'}]}) as p:
            status, headers, body = p.get("/api/runningapps")
            self.assertEqual(headers["content-type"], "application/json")
            self.assertEqual(body, b'[{"name":"spotify","ramMB":300,"count":3}]')
            script = [c[4] for c in p.calls("powershell") if "Group-Object" in c[4]][0]
            self.assertTrue(script.startswith("$ErrorActionPreference='SilentlyContinue';$txpid=%d;" % p.proc.pid))
            for out, want in (("[1, 2]\n", b"[1, 2]"), ("", b"[]")):
                p.set_fake("powershell", [{"match": "Group-Object", "stdout": out}])
                self.assertEqual(p.get("/api/runningapps")[2], want)

    def test_preview_lists_this_machines_processes(self):
        # PowerShell cannot run here, so both lists come from /proc.
        with Program(fakes={"powershell": [{"exit": 1}]}) as p:
            top = p.get_json("/api/top")
            self.assertTrue(1 <= len(top) <= 8)
            self.assertEqual([list(e) for e in top], [["mb", "name"]] * len(top))
            self.assertEqual(top, sorted(top, key=lambda e: -e["mb"]))
            apps = p.get_json("/api/runningapps")
            self.assertTrue(apps, "this user runs at least the test itself")
            self.assertTrue(len(apps) <= 40)
            self.assertEqual([list(e) for e in apps], [["name", "ramMB", "count"]] * len(apps))
            names = [e["name"] for e in apps]
            self.assertNotIn("traxelon", names)
            self.assertEqual(names, [n.lower() for n in names])
            self.assertTrue(any(n.startswith("python3") for n in names), names)

    def test_services_with_status_and_stop_flags(self):
        with Program(fakes={"powershell": [{"match": "Get-Service", "stdout": "SysMain=Running\r\nWSearch=Stopped\r\n"}]}) as p:
            p.request("POST", "/api/boostprefs", body={"closeServices": ["sysmain", " Fax", "Bogus"]})
            status, _, body = p.get("/api/services")
            services = json.loads(body)
            self.assertEqual(len(services), 10)
            self.assertTrue(body.startswith(
                '[{"desc":"Preloads apps into RAM. Safe to stop on SSD + 16GB+; keep it on an HDD.",'
                '"display":"SysMain (Superfetch)","name":"SysMain","status":"Running","stop":true},'.encode()))
            self.assertEqual(services[1], {"desc": "Background file indexing — causes mid-game disk/CPU spikes.",
                                           "display": "Windows Search", "name": "WSearch", "status": "Stopped",
                                           "stop": False})
            self.assertEqual([s["status"] for s in services[2:]], [""] * 8)
            self.assertEqual([s["stop"] for s in services], [True] + [False] * 9)
            self.assertIn(PS + [SERVICES_SCRIPT], p.calls("powershell"))


class AutoCloseTest(unittest.TestCase):
    def test_switch(self):
        with Program() as p:
            self.assertEqual(p.get("/api/autoclose")[2], b'{"on":false,"reopened":0}\n')
            self.assertEqual(p.get_json("/api/autoclose", body={"on": True}), {"on": False, "reopened": 0})
            self.assertEqual(p.request("POST", "/api/autoclose", body={"on": True})[2], b'{"on":true,"reopened":0}\n')
            self.assertEqual(p.get_json("/api/autoclose"), {"on": True, "reopened": 0})
            self.assertEqual(p.request("POST", "/api/autoclose", body=b'{"on":"yes"}')[2], b'{"on":false,"reopened":0}\n')


if __name__ == "__main__":
    unittest.main()
