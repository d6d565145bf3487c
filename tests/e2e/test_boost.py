"""The boost engine from outside: preferences and setups with their files, the process and service
lists from fake PowerShell output and from this machine's own processes, the auto-close switch,
and the Game, Stream and Normal modes with the closer's script, the services and the restore."""
import json
import os
import unittest

from harness import Program, make_app, started

PS = ["-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"]
DEFAULT_PREFS = b'{"mode":"aggressive","keepApps":null,"closeApps":null,"closeServices":null}\n'
SERVICES_SCRIPT = ("Get-Service -Name SysMain,WSearch,DiagTrack,Spooler,MapsBroker,WMPNetworkSvc,Fax,PcaSvc,WerSvc,"
                   "RemoteRegistry -ErrorAction SilentlyContinue | ForEach-Object { $_.Name+'='+$_.Status }")
PROTECTED = ["traxelon", "explorer", "dwm", "csrss", "winlogon", "wininit", "services", "lsass", "smss", "svchost",
             "fontdrvhost", "sihost", "ctfmon", "runtimebroker", "registry", "memcompression", "audiodg", "taskmgr",
             "system", "idle", "conhost", "powershell", "pwsh", "dllhost", "wmiprvse", "taskhostw", "searchhost",
             "searchapp", "searchindexer", "startmenuexperiencehost", "shellexperiencehost", "textinputhost",
             "applicationframehost", "systemsettings", "lockapp", "useroobebroker", "wudfhost", "spoolsv", "smartscreen",
             "securityhealthsystray", "securityhealthservice", "securityhealthhost", "msmpeng", "nissrv", "nvcontainer",
             "nvdisplay.container", "nvsphelper64", "igfxem", "igfxhk", "igfxtray", "atieclxx", "atiesrxx",
             "rtkauduservice64", "ravbg64", "realtekaudiouservice", "widgets"]
STREAM = ["obs64", "obs32", "obs", "streamlabs obs", "streamlabs", "discord", "discordptb", "discordcanary",
          "xsplit.core", "twitchstudio", "nvidia broadcast", "nvidia share", "voicemeeter", "voicemeeter8",
          "voicemeeter8x64", "chrome", "msedge", "firefox"]
CLOSER_MATCH = "Stop-Process -Id $id -Force -PassThru"
NORMAL = "Back to Balanced power + normal timers. Reopen any apps you still want."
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


def closer_head(pid, keep, mode, close):
    quoted = lambda names: ",".join("'%s'" % n for n in names)
    return ("$ErrorActionPreference='SilentlyContinue';$txpid=%d;$fpid=0;$protect=@(%s);$mode='%s';$closeset=@(%s);"
            "try{$sess=(Get-Process -Id $txpid).SessionId}catch{$sess=-1};" % (pid, quoted(keep), mode, quoted(close)))


SC_RULES = [{"match": "stop", "stdout": "[SC] ControlService SUCCESS"},
            {"match": "start", "stdout": "[SC] StartService SUCCESS"},
            {"match": "sysmain", "stdout": "SERVICE_NAME: sysmain\r\n        STATE              : 4  RUNNING\r\n"},
            {"match": "WSearch", "stdout": "SERVICE_NAME: WSearch\r\n        STATE              : 1  STOPPED\r\n"}]


class ModesTest(unittest.TestCase):
    def test_game_then_restore_reopens_what_was_closed(self):
        with Program(fakes={"sc": SC_RULES}) as p:
            app1 = make_app(os.path.join(p.dir, "apps", "one"), "app1")
            app2 = make_app(os.path.join(p.dir, "apps", "two words"), "app2")
            report = "app1|%s;;app2|%s;;ghost|/no/such/ghost;;nopath;;|/x/unnamed\r\n" % (app1, app2)
            p.set_fake("powershell", [{"match": CLOSER_MATCH, "stdout": "noise\r\n" + report}])
            p.request("POST", "/api/boostprefs", body={"keepApps": ["Spotify.exe", "it's", "x" * 10000],
                                                        "closeApps": ["steam"],
                                                        "closeServices": ["sysmain", "Bogus", " WSearch "]})
            status, headers, body = p.get("/api/mode?action=game")
            reply = json.loads(body)
            self.assertEqual(list(reply), ["closed", "freedMB", "mode", "ram"])
            self.assertEqual(reply["closed"], ["app1", "app2", "ghost", "nopath"])
            self.assertEqual(reply["mode"], "game")
            self.assertIsInstance(reply["freedMB"], int)
            self.assertEqual(list(reply["ram"]), ["usedMB", "totalMB"])
            scripts = [c[4] for c in p.calls("powershell") if CLOSER_MATCH in c[4]]
            self.assertEqual(len(scripts), 1)
            self.assertEqual(p.calls("powershell")[-1][:4], PS)
            self.assertTrue(scripts[0].startswith(closer_head(p.proc.pid, PROTECTED + ["spotify"], "aggressive", ["steam"])),
                            scripts[0][:200])
            self.assertTrue(scripts[0].endswith("Write-Output (($closed | Sort-Object -Unique) -join ';;')"))
            self.assertEqual(p.calls("sc"), [["query", "sysmain"], ["stop", "sysmain"], ["query", "WSearch"]])

            # A second run records the same paths again; the restore still starts each once.
            p.get_json("/api/mode?action=game")
            self.assertEqual(started(p), [])
            self.assertEqual(p.get("/api/mode?action=restore")[2],
                             b'{"message":"Reopened 3 app(s), and restored Balanced power + normal timers.",'
                             b'"mode":"normal","reopened":3}\n')
            p.wait_for(lambda: len(started(p)) == 2, what="both apps started")
            self.assertEqual(started(p), ["app1 " + os.path.dirname(app1), "app2 " + os.path.dirname(app2)])
            self.assertEqual([c for c in p.calls("sc") if c[0] == "start"], [["start", "sysmain"]])
            self.assertEqual(p.get_json("/api/mode?action=restore"), {"message": NORMAL, "mode": "normal", "reopened": 0})
            self.assertEqual(len(started(p)), 2)

    def test_stream_keeps_the_streaming_tools(self):
        with Program(fakes={"powershell": [{"match": CLOSER_MATCH, "stdout": "steam|C:\\Steam\\steam.exe\n"}]}) as p:
            status, _, body = p.get("/api/mode?action=stream")
            reply = json.loads(body)
            self.assertEqual(list(reply), ["closed", "freedMB", "mode", "protected", "ram"])
            self.assertEqual(reply["protected"], sorted(set(STREAM)))
            self.assertEqual((reply["mode"], reply["closed"]), ("stream", ["steam"]))
            script = [c[4] for c in p.calls("powershell") if CLOSER_MATCH in c[4]][0]
            self.assertTrue(script.startswith(closer_head(p.proc.pid, PROTECTED + STREAM, "aggressive", [])))
            # The path cannot be started here: the restore counts nothing and forgets it.
            self.assertEqual(p.get_json("/api/mode?action=restore")["reopened"], 0)

    def test_closer_failures_and_selective_without_a_close_list(self):
        with Program(fakes={"sc": SC_RULES, "powershell": [{"match": CLOSER_MATCH, "exit": 1, "stdout": "a|/bin/true"}]}) as p:
            p.request("POST", "/api/boostprefs", body={"closeServices": ["SysMain"]})
            self.assertEqual(p.get_json("/api/mode?action=game")["closed"], [])
            p.request("POST", "/api/boostprefs", body={"mode": "selective", "closeApps": [], "closeServices": ["SysMain"]})
            p.set_fake("powershell", [{"match": CLOSER_MATCH, "stdout": "\r\n"}])
            self.assertEqual(p.get_json("/api/mode?action=game")["closed"], [])
            script = [c[4] for c in p.calls("powershell") if CLOSER_MATCH in c[4]][-1]
            self.assertTrue(script.startswith(closer_head(p.proc.pid, PROTECTED, "selective", [])))
            self.assertEqual(p.calls("sc"), [])
            self.assertEqual(p.get_json("/api/mode?action=restore")["reopened"], 0)

    def test_unknown_modes_change_nothing(self):
        with Program() as p:
            for q in ("", "?action=", "?action=GAME", "?action=restore%20", "?action=normal", "?mode=game"):
                self.assertEqual(p.get("/api/mode" + q)[2], b'{"message":"unknown mode","ok":false}\n', q)
            self.assertEqual(p.calls("powershell"), [c for c in p.calls("powershell") if CLOSER_MATCH not in c[4]])
            self.assertEqual(p.calls("powercfg"), [])

    def test_auto_close_off_reopens_a_manual_game_modes_apps(self):
        with Program(fakes={"sc": SC_RULES}) as p:
            app = make_app(os.path.join(p.dir, "apps"), "app1")
            p.set_fake("powershell", [{"match": CLOSER_MATCH, "stdout": "app1|" + app}])
            p.request("POST", "/api/boostprefs", body={"closeServices": ["sysmain"]})
            p.get_json("/api/mode?action=game")
            self.assertEqual(p.request("POST", "/api/autoclose", body={"on": True})[2], b'{"on":true,"reopened":0}\n')
            self.assertEqual(started(p), [])
            self.assertEqual(p.request("POST", "/api/autoclose", body={"on": False})[2], b'{"on":false,"reopened":2}\n')
            p.wait_for(lambda: started(p), what="the app started")
            self.assertEqual(p.calls("sc")[-1], ["start", "sysmain"])


if __name__ == "__main__":
    unittest.main()
