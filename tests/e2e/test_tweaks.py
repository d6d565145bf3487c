"""System tweaks seen from outside: the three toggles and their outside commands, the exit paths
switching Performance Mode off again, the single-shot actions and the CPU power profiles, with
fake powercfg, reg, taskkill and net."""
import os
import signal
import unittest

from harness import Program

BALANCED = "381b4222-f694-41f0-9685-ff5bb260df2e"
HIGH = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"
ULTIMATE = "e9a42b02-d5df-448d-aa00-03f14749eb61"
COPY = "4f2b6c1e-1234-4abc-9def-0123456789ab"


def scheme_list(*schemes):
    out = "\r\nExisting Power Schemes (* Active)\r\n-----------------------------------\r\n"
    for guid, name in schemes:
        out += "Power Scheme GUID: %s  (%s)\r\n" % (guid, name)
    return out


def powercfg(schemes, setactive_exit=0, duplicate=None):
    return [
        {"match": "/getactivescheme", "stdout": "Power Scheme GUID: %s  (Balanced)\r\n" % BALANCED},
        {"match": "/list", "stdout": scheme_list(*schemes)},
        {"match": "-duplicatescheme", "stdout": duplicate if duplicate is not None
         else "Power Scheme GUID: %s  (High performance)\r\n" % COPY},
        {"match": "/setactive", "exit": setactive_exit},
    ]


ON = "Performance Mode on (high-performance power plan)."
ADMIN_NET = [{"match": "session", "stdout": "There are no entries in the list.\r\n"}]


class PerformanceModeTest(unittest.TestCase):
    def test_on_makes_a_copy_when_no_high_scheme_exists_and_quit_restores_the_plan(self):
        with Program(fakes={"powercfg": powercfg([(BALANCED, "Balanced")])}) as p:
            self.assertEqual(p.get_json("/api/perfmode"), {"on": False})
            self.assertEqual(p.request_json("POST", "/api/perfmode", {"on": True}), {"message": ON, "on": True})
            self.assertEqual(p.calls("powercfg"),
                             [["/getactivescheme"], ["/list"], ["-duplicatescheme", HIGH], ["/setactive", COPY]])
            # A second turn-on runs nothing.
            self.assertEqual(p.request_json("POST", "/api/perfmode", {"on": True}),
                             {"message": "Performance Mode already on.", "on": True})
            self.assertEqual(len(p.calls("powercfg")), 4)
            self.assertEqual(p.get_json("/api/perfmode"), {"on": True})
            status, _, body = p.request("GET", "/api/quit", token=False)
            self.assertEqual((status, body), (200, b""))
            self.assertEqual(p.wait_exit(), 0)
            self.assertEqual(p.calls("powercfg")[4:], [["/setactive", BALANCED]])

    def test_sigterm_restores_the_plan(self):
        with Program(fakes={"powercfg": powercfg([(BALANCED, "Balanced"), (HIGH, "High performance")])}) as p:
            self.assertEqual(p.request_json("POST", "/api/perfmode", {"on": True})["on"], True)
            self.assertEqual(p.calls("powercfg"), [["/getactivescheme"], ["/list"], ["/setactive", HIGH]])
            p.proc.send_signal(signal.SIGTERM)
            self.assertEqual(p.wait_exit(), 0)
            self.assertEqual(p.calls("powercfg")[3:], [["/setactive", BALANCED]])

    def test_ultimate_wins_and_an_empty_post_turns_it_off(self):
        rules = powercfg([(HIGH, "High performance"), (ULTIMATE, "Ultimate Performance"), (BALANCED, "Balanced")])
        with Program(fakes={"powercfg": rules}) as p:
            p.request_json("POST", "/api/perfmode", {"on": True})
            self.assertEqual(p.calls("powercfg")[-1], ["/setactive", ULTIMATE])
            # Any method but the exact word POST only reads.
            self.assertEqual(p.request_json("post", "/api/perfmode", {"on": False}), {"on": True})
            self.assertEqual(p.request_json("PUT", "/api/perfmode", {"on": False}), {"on": True})
            for body in (b"", b"not json", b'{"on": "false"}'):
                p.request_json("POST", "/api/perfmode", {"on": True})
                self.assertEqual(p.request_json("POST", "/api/perfmode", body),
                                 {"message": "Performance Mode off (previous plan restored).", "on": False})
            self.assertEqual(p.request_json("POST", "/api/perfmode", b""),
                             {"message": "Performance Mode already off.", "on": False})
            self.assertEqual(p.calls("powercfg")[3], ["/setactive", BALANCED])
            # Off again at exit: nothing more to restore.
            count = len(p.calls("powercfg"))
            p.request("GET", "/api/quit", token=False)
            self.assertEqual(p.wait_exit(), 0)
            self.assertEqual(len(p.calls("powercfg")), count)

    def test_failed_switch_leaves_the_mode_off(self):
        garbage = "\xff\xfe\x00 nothing here"
        fakes = {"powercfg": [{"match": "/getactivescheme", "exit": 1},
                              {"match": "/list", "stdout": garbage},
                              {"match": "-duplicatescheme", "stdout": garbage},
                              {"match": "/setactive", "exit": 1}]}
        with Program(fakes=fakes) as p:
            # The message follows the administrator flag of the hardware record (both texts are
            # unit-tested); as root the Linux build counts as administrator.
            admin = p.get_json("/api/specs")["admin"]
            message = ("Couldn't switch the power plan on this system." if admin else
                       "Performance Mode needs admin - click 'Restart as admin' up top, then try again.")
            self.assertEqual(p.request_json("POST", "/api/perfmode", {"on": True}), {"message": message, "on": False})
            # Unreadable output: the stock plan's GUID is tried.
            self.assertEqual(p.calls("powercfg"), [["/getactivescheme"], ["/list"], ["-duplicatescheme", HIGH],
                                                   ["/setactive", HIGH]])
            self.assertEqual(p.get_json("/api/perfmode"), {"on": False})


GAMEBAR = "HKCU\\Software\\Microsoft\\GameBar"


class GameModeAndLatencyTest(unittest.TestCase):
    def test_game_mode_through_reg(self):
        query_on = "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\GameBar\r\n    AllowAutoGameMode    REG_DWORD    0x1\r\n"
        reg = [{"match": "query", "stdout": query_on, "times": 2, "then": {"exit": 1}}, {"match": "add", "exit": 0}]
        with Program(fakes={"reg": reg}) as p:
            self.assertEqual(p.get_json("/api/gamemode"), {"on": True})
            self.assertEqual(p.request_json("POST", "/api/gamemode", {"on": True}),
                             {"message": "Windows Game Mode on.", "on": True})
            # The value gone: the fresh query fails and reads as off.
            self.assertEqual(p.request_json("POST", "/api/gamemode", {}),
                             {"message": "Windows Game Mode off.", "on": False})
            self.assertEqual(p.calls("reg"), [
                ["query", GAMEBAR, "/v", "AllowAutoGameMode"],
                ["add", GAMEBAR, "/v", "AllowAutoGameMode", "/t", "REG_DWORD", "/d", "1", "/f"],
                ["query", GAMEBAR, "/v", "AllowAutoGameMode"],
                ["add", GAMEBAR, "/v", "AllowAutoGameMode", "/t", "REG_DWORD", "/d", "0", "/f"],
                ["query", GAMEBAR, "/v", "AllowAutoGameMode"],
            ])
            p.set_fake("reg", [{"exit": 5}])
            self.assertEqual(p.request_json("POST", "/api/gamemode", {"on": True}),
                             {"message": "Couldn't change Game Mode.", "on": False})

    def test_latency_mode(self):
        with Program() as p:
            self.assertEqual(p.get_json("/api/latency"), {"on": False})
            self.assertEqual(p.request_json("POST", "/api/latency", {"ON": True}),
                             {"message": "Latency Mode on: 1 ms system timer + mouse acceleration off.", "on": True})
            self.assertEqual(p.request_json("POST", "/api/latency", {"on": True}),
                             {"message": "Latency Mode already on.", "on": True})
            self.assertEqual(p.get_json("/api/latency"), {"on": True})
            self.assertEqual(p.request_json("POST", "/api/latency", b"{"),
                             {"message": "Latency Mode off: timer + mouse settings restored.", "on": False})
            self.assertEqual(p.request_json("POST", "/api/latency", b"[1,2]"),
                             {"message": "Latency Mode already off.", "on": False})


class ActionsTest(unittest.TestCase):
    def test_kill(self):
        with Program(fakes={"taskkill": [{"match": "game.exe", "exit": 0}, {"exit": 128}]}) as p:
            def kill(name):
                return p.request_json("GET", "/api/kill?name=" + name)
            self.assertEqual(kill("Game"), {"message": "Closed game.exe.", "ok": True})
            self.assertEqual(kill("%20Game.EXE%20"), {"message": "Closed game.exe.", "ok": True})
            self.assertEqual(kill("other"),
                             {"message": "Couldn't close other.exe (already gone, or it needs admin).", "ok": False})
            self.assertEqual(p.calls("taskkill"), [["/f", "/im", "game.exe"]] * 2 + [["/f", "/im", "other.exe"]])
            for name in ("Explorer", "EXPLORER.EXE", "explorer.exe", "svchost", "traxelon"):
                image = name.lower() if name.lower().endswith(".exe") else name.lower() + ".exe"
                self.assertEqual(kill(name), {"message": image + " is a protected system process - not closing it.",
                                              "ok": False})
            for name in ("a%27b", "a%3Bb", "a%5Cb", "a%22b", "%20%20%20", "", "x" * 65):
                self.assertEqual(kill(name), {"message": "Invalid process name.", "ok": False}, name)
            self.assertEqual(len(p.calls("taskkill")), 3)

    def test_gpu_preference(self):
        with Program(fakes={"reg": [{"match": "UserGpuPreferences", "exit": 0}]}) as p:
            # Linux takes the Windows path as a file name in the program's folder.
            exe = "C:\\Games\\My Game\\game.exe"
            with open(os.path.join(p.dir, exe), "w"):
                pass
            from urllib.parse import quote

            def pref(path, value=None):
                q = "/api/gpupref?exe=" + quote(path)
                if value is not None:
                    q += "&pref=" + value
                return p.request_json("GET", q)

            self.assertEqual(pref(exe, "1"), {"message": "game.exe -> Power Saving (iGPU). Applies on its next launch.",
                                              "ok": True})
            for value in ("0", "3", None, "x"):
                self.assertEqual(pref(" " + exe + " ", value)["message"],
                                 "game.exe  -> High Performance (RTX). Applies on its next launch.")
            key = "HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences"
            self.assertEqual(p.calls("reg"), [["add", key, "/v", exe, "/t", "REG_SZ", "/d", "GpuPreference=1;", "/f"]] +
                             [["add", key, "/v", exe, "/t", "REG_SZ", "/d", "GpuPreference=2;", "/f"]] * 4)
            refused = [
                ("Games\\game.exe", "game.exe", "need an absolute path to a .exe"),
                ("C:\\Games\\game.lnk", "game.lnk", "need an absolute path to a .exe"),
                ("", "", "need an absolute path to a .exe"),
                ("C:\\Games\\missing.exe", "missing.exe", "that .exe path doesn't exist"),
            ]
            for path, short, err in refused:
                self.assertEqual(pref(path), {"message": "Couldn't set GPU preference for %s (%s)." % (short, err),
                                              "ok": False})
            self.assertEqual(len(p.calls("reg")), 5)
            p.set_fake("reg", [{"exit": 1}])
            self.assertEqual(pref(exe)["message"], "Couldn't set GPU preference for game.exe (exit status 1).")

    def test_power_freeram_and_boost(self):
        with Program(fakes={"powercfg": powercfg([(HIGH, "High performance")]), "reg": [{"exit": 0}]}) as p:
            power = p.get_json("/api/power")
            self.assertEqual(sorted(power), ["battery", "hasBattery", "onAC"])
            self.assertTrue(0 <= power["battery"] <= 100)
            if not power["hasBattery"]:
                self.assertTrue(power["onAC"])
            freed = p.get_json("/api/freeram")
            self.assertEqual(list(freed), ["freedMB", "ram"])
            self.assertEqual(list(freed["ram"]), ["usedMB", "totalMB"])
            self.assertGreaterEqual(freed["freedMB"], 0)
            self.assertGreater(freed["ram"]["totalMB"], 0)
            boost = p.get_json("/api/boost")
            self.assertEqual(list(boost), ["freedMB"])
            self.assertEqual(p.get_json("/api/perfmode"), {"on": True})
            self.assertEqual(p.get_json("/api/latency"), {"on": True})
            self.assertEqual(p.calls("reg")[0][-3:], ["/d", "1", "/f"])
            p.proc.send_signal(signal.SIGINT)
            self.assertEqual(p.wait_exit(), 0)
            self.assertEqual(p.calls("powercfg")[-1], ["/setactive", BALANCED])


def cpupower_calls(mx, boost, mn):
    out = []
    for alias, value in (("PROCTHROTTLEMAX", mx), ("PERFBOOSTMODE", boost), ("PROCTHROTTLEMIN", mn)):
        for verb in ("/setacvalueindex", "/setdcvalueindex"):
            out.append([verb, "SCHEME_CURRENT", "SUB_PROCESSOR", alias, str(value)])
    return out + [["/setactive", "SCHEME_CURRENT"]]


class CpuPowerTest(unittest.TestCase):
    def test_profiles(self):
        with Program(fakes={"net": ADMIN_NET, "powercfg": [{"exit": 0}]}) as p:
            cases = [
                ("performance", "Applied: Performance - aggressive boost, high floor.", (100, 2, 50)),
                ("cool", "Applied: Cool & Quiet - boost capped, far less heat/throttle.", (80, 0, 5)),
                ("balanced", "Applied: Balanced - full clocks, efficient boost.", (100, 3, 5)),
                ("default", "Applied: Windows defaults restored.", (100, 1, 5)),
            ]
            for key, message, values in cases:
                before = len(p.calls("powercfg"))
                self.assertEqual(p.get_json("/api/cpupower?profile=" + key), {"message": message, "ok": True})
                self.assertEqual(p.calls("powercfg")[before:], cpupower_calls(*values))
            before = len(p.calls("powercfg"))
            for key in ("Cool", "", "turbo"):
                self.assertEqual(p.get_json("/api/cpupower?profile=" + key), {"message": "Unknown profile.", "ok": False})
            self.assertEqual(len(p.calls("powercfg")), before)

            # Only the mains-power commands decide whether any setting was taken.
            p.set_fake("powercfg", [{"match": "/setacvalueindex", "exit": 1}, {"exit": 0}])
            self.assertEqual(p.get_json("/api/cpupower?profile=cool"), {
                "message": "Couldn't apply CPU profile (powercfg rejected every setting - is TRAXELON running as admin?).",
                "ok": False})
            p.set_fake("powercfg", [{"match": "PERFBOOSTMODE", "exit": 0}, {"match": "/setactive", "exit": 0},
                                    {"exit": 1}])
            self.assertEqual(p.get_json("/api/cpupower?profile=cool")["ok"], True)
            p.set_fake("powercfg", [{"match": "/setactive", "exit": 3}, {"exit": 0}])
            self.assertEqual(p.get_json("/api/cpupower?profile=cool"),
                             {"message": "Couldn't apply CPU profile (exit status 3).", "ok": False})

    def test_not_elevated_changes_nothing(self):
        with Program(fakes={"powercfg": [{"exit": 0}]}) as p:
            self.assertEqual(p.get_json("/api/cpupower?profile=performance"), {
                "message": "CPU power profiles need admin — hit Restart as admin up top, then retry.", "ok": False})
            self.assertEqual(p.calls("powercfg"), [])


if __name__ == "__main__":
    unittest.main()
