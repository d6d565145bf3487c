"""AMD CPU tuning seen from outside: /api/cputune with a fake RyzenAdj in the engine folder, and
/api/installra reading zips from the user's Downloads, refusing files that are not the official
release's and leaving what is installed untouched."""
import io
import json
import os
import stat
import unittest
import zipfile

from harness import FAKES, Program

INVENTORY_MATCH = "(Get-CimInstance Win32_VideoController).Name"
AMD = "AMD Ryzen 7 7840HS w/ Radeon 780M Graphics\r\n---\r\nAMD Radeon 780M Graphics\r\n---\r\nMicrosoft Windows 11 Pro\r\n"
INTEL = "Intel(R) Core(TM) i7-12700K\r\n---\r\nNVIDIA GeForce RTX 4070\r\n---\r\nMicrosoft Windows 11 Pro\r\n"
MEMINT_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\HypervisorEnforcedCodeIntegrity"
COMPANIONS = ["libryzenadj.dll", "WinRing0x64.dll", "WinRing0x64.sys"]
NOT_FOUND = ("RyzenAdj engine not found. Put all four files (ryzenadj.exe + libryzenadj.dll + WinRing0x64.dll + "
             "WinRing0x64.sys) in %s.")
CRASH = ("RyzenAdj crashed (0xC0000005 = access violation). That's not a tuning issue \u2014 its WinRing0 kernel "
         "driver couldn't load.")
NO_ZIP = "No RyzenAdj zip found in Downloads/Desktop. Click 'Get RyzenAdj', download ryzenadj-winXX.zip, then retry."


def amd_fakes(**more):
    fakes = {"powershell": [{"match": INVENTORY_MATCH, "stdout": AMD}],
             "net": [{"match": "session", "stdout": "There are no entries in the list.\r\n"}]}
    fakes.update(more)
    return fakes


def engine_dir(p):
    return os.path.join(p.localappdata, "TRAXELON", "ryzenadj")


def put_engine(folder, names=("ryzenadj.exe",), program="ryzenadj.exe"):
    """Places the named files; the one called `program` is a fake answering from ryzenadj.json."""
    os.makedirs(folder, exist_ok=True)
    for name in names:
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write('#!/bin/sh\nexec python3 "%s/fake.py" ryzenadj "$@"\n' % FAKES if name == program else "MZ")
        os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)


def raw(p, path):
    status, headers, body = p.get(path)
    assert status == 200 and headers["content-type"] == "application/json", (status, headers)
    return body


class CpuTuneTest(unittest.TestCase):
    def test_non_amd_machines_get_one_answer_for_everything(self):
        with Program(fakes={"powershell": [{"match": INVENTORY_MATCH, "stdout": INTEL}]}) as p:
            want = ('{"message":"This tuner uses RyzenAdj (AMD Ryzen only). Your CPU isn\'t AMD \u2014 use Intel XTU '
                    'or ThrottleStop for Intel undervolt/TDP.","ok":false,"vendor":"non-amd"}\n').encode()
            for q in ("?preset=status", "?preset=eco", ""):
                self.assertEqual(raw(p, "/api/cputune" + q), want)
            self.assertEqual(p.calls("reg"), [])

    def test_status_and_presets_without_the_engine(self):
        with Program(fakes=amd_fakes(reg=[{"match": "HypervisorEnforcedCodeIntegrity",
                                           "stdout": "\r\n    Enabled    REG_DWORD    0x1\r\n"}])) as p:
            d = engine_dir(p)
            body = raw(p, "/api/cputune?preset=status")
            self.assertEqual(body, ('{"admin":true,"amd":true,"dir":%s,"found":false,"memInt":true,'
                                    '"missing":["libryzenadj.dll","WinRing0x64.dll","WinRing0x64.sys"],"ok":true}\n'
                                    % json.dumps(d)).encode())
            self.assertEqual(p.calls("reg"), [["query", MEMINT_KEY, "/v", "Enabled"]])
            # The engine is looked for before the name is: any name gets the same answer.
            for q in ("eco", "Balanced", ""):
                self.assertEqual(json.loads(raw(p, "/api/cputune?preset=" + q)),
                                 {"ok": False, "need": "ryzenadj", "message": NOT_FOUND % d})

    def test_presets_through_the_engine_and_its_failures(self):
        with Program(fakes=amd_fakes()) as p:
            d = engine_dir(p)
            put_engine(d)
            status = p.get_json("/api/cputune?preset=status")
            self.assertEqual((status["found"], status["missing"], status["dir"], status["memInt"]),
                             (True, COMPANIONS, d, False))

            p.set_fake("ryzenadj", [{"stdout": "Successfully set stapm_limit to 35000\n"}])
            self.assertEqual(json.loads(raw(p, "/api/cputune?preset=perf")), {
                "ok": True,
                "message": "Applied Perf \u2014 38W sustained / 45W boost, 95\u00b0C cap. If it feels unstable, "
                           "drop to Eco or Restore."})
            self.assertEqual(p.calls("ryzenadj"), [["--stapm-limit=35000", "--fast-limit=45000",
                                                    "--slow-limit=38000", "--tctl-temp=95"]])
            self.assertEqual(p.get_json("/api/cputune?preset=Balanced"), {"ok": False, "message": "Unknown preset."})
            self.assertEqual(len(p.calls("ryzenadj")), 1)

            # The access-violation crash, with Memory Integrity on and then off.
            p.set_fake("ryzenadj", [{"stderr": "Exception code 0xC0000005\n", "exit": 1}])
            p.set_fake("reg", [{"match": "HypervisorEnforcedCodeIntegrity", "stdout": "    Enabled    REG_DWORD    0x1\r\n"}])
            self.assertEqual(p.get_json("/api/cputune?preset=eco"), {
                "ok": False, "crash": True,
                "message": CRASH + " FOUND IT: Windows Memory Integrity (Core Isolation) is ON and blocks WinRing0. "
                           "Fix: Windows Security > Device security > Core isolation > Memory integrity > OFF, then "
                           "reboot and retry."})
            p.set_fake("reg", [{"match": "HypervisorEnforcedCodeIntegrity", "stdout": "    Enabled    REG_DWORD    0x0\r\n"}])
            self.assertEqual(p.get_json("/api/cputune?preset=eco")["message"],
                             CRASH + " Memory Integrity is off, so likely: (1) your antivirus is blocking the driver "
                                     "from loading \u2014 exclude %s; or (2) this CPU isn't supported by RyzenAdj (it "
                                     "targets AMD APUs / mobile Ryzen)." % d)

            # Nothing printed: the runner's error is the detail; the missing companions are the hint.
            p.set_fake("ryzenadj", [{"exit": 3}])
            self.assertEqual(p.get_json("/api/cputune?preset=max"), {
                "ok": False,
                "message": "RyzenAdj said: exit status 3 \u2014 missing files: libryzenadj.dll, WinRing0x64.dll, "
                           "WinRing0x64.sys (extract the whole RyzenAdj zip, and check your antivirus didn't "
                           "quarantine WinRing0x64.sys)."})
            put_engine(d, names=COMPANIONS)
            p.set_fake("ryzenadj", [{"stdout": "Unable to   init\r\n ryzenadj\n", "exit": 1}])
            self.assertEqual(p.get_json("/api/cputune?preset=max")["message"], "RyzenAdj said: Unable to init ryzenadj")

    def test_engine_found_on_the_search_path_decides_the_folder(self):
        with Program(fakes=amd_fakes(), start=False) as p:
            bin_dir = os.path.join(p.dir, "bin")
            put_engine(bin_dir, names=("ryzenadj",), program="ryzenadj")
            p.env["PATH"] = bin_dir + ":" + p.env["PATH"]
            p.start()
            status = p.get_json("/api/cputune?preset=status")
            self.assertEqual((status["found"], status["dir"], status["missing"]), (True, bin_dir, COMPANIONS))
            answer = p.get_json("/api/installra?action=install")
            self.assertEqual(answer["dir"], bin_dir)


def release_zip(files):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            z.writestr(name, data)
    return buf.getvalue()


class InstallTest(unittest.TestCase):
    def test_open_shows_the_releases_page(self):
        with Program(fakes=amd_fakes()) as p:
            self.assertEqual(raw(p, "/api/installra?action=open"),
                             b'{"message":"Opened the RyzenAdj releases page. Download ryzenadj-winXX.zip, then hit '
                             b'\'Auto-install from Downloads\'.","ok":true}\n')
            page = ["https://github.com/FlyGoat/RyzenAdj/releases/latest"]
            p.wait_for(lambda: page in p.calls("xdg-open"), what="the releases page opened")

    def test_install_verdicts_and_refused_files(self):
        with Program(fakes=amd_fakes()) as p:
            d = engine_dir(p)
            # Nothing anywhere: the engine folder is created, no error is recorded.
            self.assertEqual(raw(p, "/api/installra?action=install"), (
                '{"dir":%s,"exe":false,"message":"%s","missing":%s,"ok":false,"placed":[]}\n'
                % (json.dumps(d), NO_ZIP, json.dumps(COMPANIONS).replace(" ", ""))).encode())
            self.assertTrue(os.path.isdir(d))

            # A zip whose files are not the official release's: every one refused, nothing written,
            # and a file that was already installed keeps its contents.
            with open(os.path.join(d, "WinRing0x64.sys"), "wb") as f:
                f.write(b"good driver")
            downloads = os.path.join(p.userprofile, "Downloads")
            os.makedirs(downloads)
            with open(os.path.join(downloads, "RyzenAdj-win64.ZIP"), "wb") as f:
                f.write(release_zip([("RyzenAdj/win64/ryzenadj.exe", "MZ not it"),
                                     ("RyzenAdj/win64/WinRing0x64.sys", "bad driver"),
                                     ("../../outside.txt", "x")]))
            answer = p.get_json("/api/installra?action=install")
            self.assertEqual(answer["placed"], [])
            self.assertEqual(answer["err"], "WinRing0x64.sys failed hash check")
            self.assertEqual((answer["ok"], answer["message"]), (False, NO_ZIP))
            self.assertEqual(sorted(os.listdir(d)), ["WinRing0x64.sys"])
            with open(os.path.join(d, "WinRing0x64.sys"), "rb") as f:
                self.assertEqual(f.read(), b"good driver")
            self.assertFalse(os.path.exists(os.path.join(p.dir, "outside.txt")))

            # All four already there: installed, with 0 files placed.
            os.remove(os.path.join(downloads, "RyzenAdj-win64.ZIP"))
            put_engine(d, names=["ryzenadj.exe"] + COMPANIONS[:2])
            self.assertEqual(raw(p, "/api/installra?action=install"), (
                '{"dir":%s,"exe":true,"message":"Installed RyzenAdj (0 files) into %s. Presets are live - run '
                'TRAXELON as admin to apply.","missing":[],"ok":true,"placed":[]}\n'
                % (json.dumps(d), json.dumps(d)[1:-1])).encode())


if __name__ == "__main__":
    unittest.main()
