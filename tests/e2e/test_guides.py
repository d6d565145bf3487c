"""The tool launcher, the catalogue, Special K control, the wiki lookup and the driver and mod
guides over HTTP, with fake tools in made-up install folders and a logging opener."""
import json
import os
import time
import unittest

from harness import FAKES, Program

INVENTORY_MATCH = "(Get-CimInstance Win32_VideoController).Name"
INVENTORY = ("Intel(R) Core(TM) i7-12700H\r\n---\r\nIntel(R) UHD Graphics\r\nNVIDIA GeForce RTX 3060 Laptop GPU\r\n"
             "---\r\nMicrosoft Windows 11 Home\r\n")
DRIVER_QUERY = ["--query-gpu=driver_version", "--format=csv,noheader,nounits"]
REG_QUERY = ["query", "HKLM\\HARDWARE\\DESCRIPTION\\System\\BIOS", "/v", "BaseBoardManufacturer"]


def fake_tool(path, name):
    """An executable at path that logs its calls like the other fakes, under the given name."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write('#!/bin/sh\nexec python3 "%s/fake.py" %s "$@"\n' % (FAKES, name))
    os.chmod(path, 0o755)


class GuidesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Program(start=False, fakes={
            "powershell": [{"match": INVENTORY_MATCH, "stdout": INVENTORY}],
            "nvidia-smi": [{"match": "driver_version", "stdout": "560.94\r\n"}],
            "reg": [{"match": "BaseBoardManufacturer",
                     "stdout": "\r\nHKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\BIOS\r\n"
                               "    BaseBoardManufacturer    REG_SZ    ASUSTeK COMPUTER INC.\r\n\r\n"}],
            "explorer": [{"exit": 1}],
        })
        cls.pf = os.path.join(cls.p.dir, "Program Files")
        cls.pf86 = os.path.join(cls.p.dir, "Program Files (x86)")
        cls.p.env.update({"ProgramFiles": cls.pf, "ProgramFiles(x86)": cls.pf86})
        cls.p.start()

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()

    def launch(self, body):
        status, headers, raw = self.p.request("POST", "/api/launch", body=body)
        self.assertEqual((status, headers["content-type"]), (200, "application/json"))
        answer = json.loads(raw)
        self.assertEqual(list(answer), ["message"])
        return answer["message"]

    def opened(self):
        return [c[0] for c in self.p.calls("xdg-open")]

    def wait_opened(self, url):
        """Waits until the opener was handed url (pages open without waiting, in any order)."""
        self.p.wait_for(lambda: url in self.opened(), what=url)

    def test_launch_pages_settings_and_installed_tools(self):
        self.assertEqual(self.launch({"target": "ddu"}),
                         "Opening the DDU (Display Driver Uninstaller) download page...")
        self.wait_opened("https://www.guru3d.com/download/display-driver-uninstaller-download/")

        self.assertEqual(self.launch({"target": "gfxsettings"}),
                         "Opening Windows Graphics settings - add each game's .exe and set High performance (NVIDIA).")
        self.p.wait_for(lambda: self.p.calls("explorer"), what="explorer")
        self.assertEqual(self.p.calls("explorer"), [["ms-settings:display-advancedgraphics"]])

        # Not installed: the maker's page; then installed under ProgramFiles(x86): started, no page.
        page = "https://www.msi.com/Landing/afterburner/graphics-cards"
        self.assertEqual(self.launch({"target": "afterburner"}), "MSI Afterburner not found - opened its download page.")
        self.wait_opened(page)
        fake_tool(os.path.join(self.pf86, "MSI Afterburner", "MSIAfterburner.exe"), "afterburner")
        self.assertEqual(self.launch({"TARGET": "afterburner"}), "Opening MSI Afterburner...")
        self.p.wait_for(lambda: self.p.calls("afterburner"), what="Afterburner started")
        self.assertEqual(self.p.calls("afterburner"), [[]])
        time.sleep(0.5)
        self.assertEqual(self.opened().count(page), 1)

    def test_launch_bad_bodies(self):
        for body in (b"", b"{not json", {"target": 5}, {"target": "XTU"}, {"target": ""}, [], {"other": "ddu"},
                     {"target": "ddu\"; calc.exe"}):
            self.assertEqual(self.launch(body), "Unknown target.", body)

    def test_catalogue(self):
        fake_tool(os.path.join(self.pf, "FanControl", "FanControl.exe"), "fancontrol")
        status, headers, raw = self.p.get("/api/tools")
        tools = json.loads(raw)
        self.assertEqual([t["key"] for t in tools],
                         ["uxtu", "xtu", "armourycrate", "ryzenmaster", "throttlestop", "afterburner", "specialk",
                          "fancontrol"])
        self.assertEqual(list(tools[0]), ["key", "name", "desc", "vendor", "installed", "pick"])
        by_key = {t["key"]: t for t in tools}
        self.assertTrue(by_key["fancontrol"]["installed"])
        self.assertFalse(by_key["armourycrate"]["installed"])
        # The registry names an ASUS board: Armoury Crate suits this machine though it is absent.
        self.assertTrue(by_key["armourycrate"]["pick"])
        self.assertIn(REG_QUERY, self.p.calls("reg"))
        self.assertEqual([t["key"] for t in tools if t["pick"]],
                         ["uxtu", "xtu", "armourycrate", "throttlestop", "afterburner", "specialk", "fancontrol"])

    def test_special_k(self):
        status, _, raw = self.p.get("/api/specialk?action=arm")
        self.assertEqual(raw, b'{"message":"Couldn\'t find SKIF.exe. Open Special K (SKIF) once, then try again.",'
                              b'"ok":false}\n')
        fake_tool(os.path.join(self.p.localappdata, "Programs", "Special K", "SKIF.exe"), "skif")
        self.assertEqual(self.p.get_json("/api/specialk?action=arm"),
                         {"message": "Special K armed - launch your game, it injects then auto-stops.", "ok": True})
        self.p.wait_for(lambda: self.p.calls("skif"), what="SKIF armed")
        self.assertEqual(self.p.calls("skif"), [["Start", "Temp"]])

    def test_game_lookup(self):
        self.assertEqual(self.p.get_json("/api/gamefix?game=+++"), {"message": "Type a game name first."})
        self.assertEqual(self.p.get_json("/api/gamefix"), {"message": "Type a game name first."})
        answer = self.p.get_json("/api/gamefix?game=%20Baldur%27s%20Gate%203%20%22%26%20")
        self.assertEqual(answer, {"message": "Opening PCGamingWiki for Baldur's Gate 3 \"&..."})
        self.wait_opened("https://www.pcgamingwiki.com/w/index.php?search=Baldur%27s+Gate+3+%22%26")
        long_name = "x" * 10000
        self.assertEqual(self.p.get_json("/api/gamefix?game=" + long_name)["message"],
                         "Opening PCGamingWiki for " + long_name + "...")

    def test_driver_guides(self):
        rows = self.p.get_json("/api/driverupdate")
        self.assertEqual([r["name"] for r in rows],
                         ["NVIDIA \u2014 recommended tool", "NVIDIA \u2014 clean install for crashes",
                          "Intel \u2014 recommended tool", "Why TRAXELON won't auto-install", "After updating"])
        self.assertTrue(rows[0]["value"].endswith("(you're on 560.94)"), rows[0])
        self.assertIn(DRIVER_QUERY, self.p.calls("nvidia-smi"))
        clean = self.p.get_json("/api/cleaninstall")
        self.assertEqual(len(clean), 8)
        self.assertIn("the latest NVIDIA driver (nvidia.com/drivers)", clean[0]["value"])

    def test_mod_guides(self):
        self.assertEqual(len(self.p.get_json("/api/moddedtips?game=cyberpunk")), 17)
        self.assertEqual(len(self.p.get_json("/api/crashtriage?game=cyberpunk")), 11)
        tips = self.p.get_json("/api/moddedtips?game=%20SkyrimSpecialEdition%20")
        self.assertEqual(len(tips), 9)
        self.assertEqual(tips[1]["name"], "Script extender (SKSE64)")
        self.assertEqual(len(self.p.get_json("/api/crashtriage")), 8)
        self.assertEqual(len(self.p.get_json("/api/moddedtips?game=" + "%22" * 3000)), 7)


if __name__ == "__main__":
    unittest.main()
