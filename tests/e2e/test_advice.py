"""The hardware record and the system report seen from outside: /api/specs from a fake inventory
and the Linux natives, /api/sysinfo pending and then the report's exact bytes."""
import json
import os
import re
import shutil
import tempfile
import time
import unittest

from harness import FAKES, SOURCE, Program

PS = ["-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"]
INVENTORY_SCRIPT = ("Write-Output ((Get-CimInstance Win32_Processor).Name); Write-Output '---'; "
                    "(Get-CimInstance Win32_VideoController).Name; Write-Output '---'; "
                    "Write-Output ((Get-CimInstance Win32_OperatingSystem).Caption)")
INVENTORY_MATCH = "(Get-CimInstance Win32_VideoController).Name"
REPORT_MATCH = "Win32_Battery"
QUERY = ["--query-gpu=name,temperature.gpu,utilization.gpu,memory.used,memory.total,clocks.sm,clocks.mem,power.draw,fan.speed",
         "--format=csv,noheader,nounits"]
PENDING = b'{"pending":true}'
TOP_KEYS = ["cpu", "system", "board", "os", "memory", "gpus", "disks", "volumes", "net", "power"]


def report_script():
    with open(os.path.join(SOURCE, "src", "advice", "report_script.cpp"), encoding="utf-8") as f:
        return re.search(r'reportScript = R"ps\((.*?)\)ps";', f.read(), re.S).group(1)


def total_mb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) >> 10
    return 0


def report_calls(p):
    return [c for c in p.calls("powershell") if any(REPORT_MATCH in a for a in c)]


def gated_powershell(test):
    """A folder holding a powershell that holds the report script back until release() is called,
    then hands over to the ordinary fake (which logs and answers)."""
    bin_dir = tempfile.mkdtemp(prefix="tx-bin-")
    test.addCleanup(shutil.rmtree, bin_dir, True)
    gate = os.path.join(bin_dir, "release")
    with open(os.path.join(bin_dir, "powershell"), "w") as f:
        f.write('#!/bin/sh\ncase "$*" in *%s*) while [ ! -e "%s" ]; do sleep 0.05; done;; esac\n'
                'exec python3 "%s/fake.py" powershell "$@"\n' % (REPORT_MATCH, gate, FAKES))
    os.chmod(os.path.join(bin_dir, "powershell"), 0o755)

    def release():
        open(gate, "w").close()
    return bin_dir + ":" + FAKES + ":/usr/bin:/bin", release


class SpecsFromInventoryTest(unittest.TestCase):
    def test_record_from_the_inventory_script_and_a_fresh_tier(self):
        inventory = ("Intel(R) Core(TM) i7-12700K\r\n---\r\nNVIDIA GeForce GTX 980\r\n"
                     "Intel(R) UHD Graphics 770\r\n---\r\nMicrosoft Windows 11 Pro\r\n")
        with Program(fakes={"powershell": [{"match": INVENTORY_MATCH, "stdout": inventory}],
                            "net": [{"match": "session", "stdout": "There are no entries in the list.\r\n"}]}) as p:
            status, headers, body = p.get("/api/specs")
            self.assertEqual(status, 200)
            self.assertEqual(headers["content-type"], "application/json")
            self.assertTrue(body.endswith(b"}\n"))
            self.assertEqual(list(json.loads(body)), ["cpuName", "threads", "gpuNames", "ramTotalMB", "os", "admin", "tier"])
            self.assertEqual(json.loads(body), {
                "cpuName": "Intel(R) Core(TM) i7-12700K",
                "threads": len(os.sched_getaffinity(0)),
                "gpuNames": ["NVIDIA GeForce GTX 980", "Intel(R) UHD Graphics 770"],
                "ramTotalMB": total_mb(),
                "os": "Microsoft Windows 11 Pro",
                "admin": True,
                "tier": "high",
            })
            self.assertIn(PS + [INVENTORY_SCRIPT], p.calls("powershell"))
            self.assertEqual(p.calls("net"), [["session"]])

            # Once the sampler reports 4 GB of video memory the same card reads as "mid".
            p.set_fake("nvidia-smi", [{"stdout": "NVIDIA GeForce GTX 980, 50, 10, 500, 4096, 1000, 3500, 100.5, 40\n"}])
            p.wait_for(lambda: p.get_json("/api/specs")["tier"] == "mid", timeout=20, what="tier lowered by the memory cap")

    def test_fallbacks_inside_a_working_script(self):
        # Two sections with nothing in them: the processor falls back to its default, the edition
        # stays "Windows", the adapter comes from one nvidia-smi query.
        rtx = "NVIDIA GeForce RTX 4070, 52, 37, 2310, 12282, 2610, 10501, 63.47, 30\n"
        with Program(fakes={"powershell": [{"match": INVENTORY_MATCH, "stdout": "\r\n---\r\n\r\n"}],
                            "nvidia-smi": [{"stdout": rtx}],
                            "net": [{"match": "session", "exit": 2, "stdout": "System error 5 has occurred.\r\n"}]}) as p:
            specs = p.get_json("/api/specs")
            self.assertEqual(specs["cpuName"], "amd64 CPU")
            self.assertEqual(specs["os"], "Windows")
            self.assertEqual(specs["gpuNames"], ["NVIDIA GeForce RTX 4070"])
            self.assertEqual(specs["tier"], "mid")
            self.assertEqual(p.calls("nvidia-smi")[0], QUERY)
            # A failed "net session" leaves the decision to the platform: on Linux, root is the administrator.
            self.assertEqual(specs["admin"], os.geteuid() == 0)


class SpecsFromNativesTest(unittest.TestCase):
    def test_failed_inventory_uses_the_linux_sources(self):
        with Program() as p:
            specs = p.get_json("/api/specs")
            self.assertEqual(p.calls("powershell")[0], PS + [INVENTORY_SCRIPT])
            self.assertEqual(p.calls("net")[0], ["session"])
            self.assertTrue(specs["cpuName"])
            with open("/proc/cpuinfo") as f:
                if "model name" in f.read():
                    self.assertNotEqual(specs["cpuName"], "amd64 CPU")
            self.assertTrue(specs["os"])
            if os.path.exists("/etc/os-release"):
                self.assertNotEqual(specs["os"], "Windows")
            self.assertEqual(specs["admin"], os.geteuid() == 0)
            self.assertTrue(specs["gpuNames"] is None or all(specs["gpuNames"]))
            self.assertIn(specs["tier"], ("entry", "mid", "high"))
            self.assertEqual(specs["threads"], len(os.sched_getaffinity(0)))


class SysInfoTest(unittest.TestCase):
    def test_pending_then_the_bytes_as_printed(self):
        printed = '{"cpu":{"name":"Intel(R) Core(TM) i7\u00ae","cores":12},"memory":[{"capacityGB":16}]}  \r\n'
        path, release = gated_powershell(self)
        with Program(path=path, fakes={"powershell": [{"match": REPORT_MATCH, "stdout": printed}]}) as p:
            status, headers, body = p.get("/api/sysinfo")
            self.assertEqual((status, headers["content-type"], body), (200, "application/json", PENDING))
            self.assertEqual(len(body), 16)
            release()
            body = p.wait_for(lambda: (lambda b: b if b != PENDING else None)(p.get("/api/sysinfo")[2]),
                              what="the stored report")
            self.assertEqual(body, printed.encode("utf-8"))
            self.assertEqual(p.request("POST", "/api/sysinfo")[2], printed.encode("utf-8"))
            self.assertEqual(report_calls(p), [PS + [report_script()]])

    def test_short_output_stays_pending(self):
        with Program(fakes={"powershell": [{"match": REPORT_MATCH, "stdout": " {}\r\n"}]}) as p:
            p.wait_for(lambda: report_calls(p), what="the report script")
            time.sleep(1.5)  # let the gatherer see the output; it must not store it
            self.assertEqual(p.get("/api/sysinfo")[2], PENDING)

    def test_failed_script_gives_the_linux_report(self):
        with Program() as p:
            body = p.wait_for(lambda: (lambda b: b if b != PENDING else None)(p.get("/api/sysinfo")[2]),
                              what="the native report")
            self.assertEqual(report_calls(p), [PS + [report_script()]])
            report = json.loads(body)
            self.assertEqual(list(report), TOP_KEYS)
            for key in ("memory", "gpus", "disks", "volumes", "net"):
                self.assertIsInstance(report[key], list, key)
            for key in ("cpu", "system", "board", "os", "power"):
                self.assertIsInstance(report[key], dict, key)
            self.assertEqual(report["cpu"]["threads"], os.cpu_count())
            self.assertIsInstance(report["power"]["hasBattery"], bool)
            self.assertGreater(report["system"]["ramTotalGB"], 0)


if __name__ == "__main__":
    unittest.main()
