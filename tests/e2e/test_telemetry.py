"""Live telemetry seen from outside: /api/stats fed by fake nvidia-smi and powershell, and by the
Linux natives when no tool is there."""
import json
import os
import re
import shutil
import tempfile
import time
import unittest

import harness
from harness import Program

QUERY = ["--query-gpu=name,temperature.gpu,utilization.gpu,memory.used,memory.total,clocks.sm,clocks.mem,power.draw,fan.speed",
         "--format=csv,noheader,nounits"]
STREAM = QUERY + ["-lms", "1000"]

PS = ["-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"]
MAX_CLOCK_SCRIPT = "(Get-CimInstance Win32_Processor).MaxClockSpeed"
EXTRA_SCRIPT = ";".join([
    r"$ErrorActionPreference='SilentlyContinue'",
    r"$p=[double]((Get-Counter '\Processor Information(_Total)\% Processor Performance').CounterSamples[0].CookedValue)",
    r"$dr=[double]((Get-Counter '\PhysicalDisk(_Total)\Disk Read Bytes/sec').CounterSamples[0].CookedValue)",
    r"$dw=[double]((Get-Counter '\PhysicalDisk(_Total)\Disk Write Bytes/sec').CounterSamples[0].CookedValue)",
    r"$nr=[double](((Get-Counter '\Network Interface(*)\Bytes Received/sec').CounterSamples|Measure-Object CookedValue -Sum).Sum)",
    r"$ns=[double](((Get-Counter '\Network Interface(*)\Bytes Sent/sec').CounterSamples|Measure-Object CookedValue -Sum).Sum)",
    r"$pc=(Get-Process).Count",
    r'Write-Output ("{0},{1},{2},{3},{4},{5}" -f [int]$p,[int]$dr,[int]$dw,[int]$nr,[int]$ns,[int]$pc)',
])
GPU_SCRIPT = ";".join([
    r"$ErrorActionPreference='SilentlyContinue'",
    r"$u=(Get-Counter '\GPU Engine(*)\Utilization Percentage').CounterSamples|Measure-Object -Property CookedValue -Sum",
    r"$load=[int][math]::Min(100,[math]::Round($u.Sum))",
    r"$m=(Get-Counter '\GPU Adapter Memory(*)\Dedicated Usage').CounterSamples|Measure-Object -Property CookedValue -Maximum",
    r"$usedMB=[int]($m.Maximum/1MB)",
    r"$tot=[int64]0",
    r"Get-ItemProperty 'HKLM:\SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\*'|ForEach-Object{$q=$_.'HardwareInformation.qwMemorySize'; if($q -ne $null -and [int64]$q -gt $tot){$tot=[int64]$q}}",
    r"$totMB=[int]($tot/1MB)",
    r'Write-Output ("{0},{1},{2}" -f $load,$usedMB,$totMB)',
])

RTX = "NVIDIA GeForce RTX 4070, 52, 37, 2310, 12282, 2610, 10501, 63.47, 30"
RTX_STATS = {"present": True, "name": "NVIDIA GeForce RTX 4070", "tempC": 52, "loadPct": 37, "vramUsedMB": 2310,
             "vramTotalMB": 12282, "coreClkMHz": 2610, "memClkMHz": 10501, "powerW": 63.47, "fanPct": 30,
             "source": "nvidia"}
EMPTY_GPU = {"present": False, "name": "", "tempC": 0, "loadPct": 0, "vramUsedMB": 0, "vramTotalMB": 0,
             "coreClkMHz": 0, "memClkMHz": 0, "powerW": 0, "fanPct": 0, "source": ""}


def stats(p):
    return p.get_json("/api/stats")


class StatsShapeTest(unittest.TestCase):
    """Without any outside tool (a plain Linux box), the natives fill the snapshot."""

    def test_snapshot_from_the_linux_natives(self):
        bin_dir = tempfile.mkdtemp(prefix="tx-bin-")
        self.addCleanup(shutil.rmtree, bin_dir, True)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(opener, 0o755)
        for name in harness.BROWSERS:  # the machine's own browsers stay unstarted
            os.symlink(os.path.join(harness.FAKES, "unstartable-browser"), os.path.join(bin_dir, name))
        with Program(path=bin_dir + ":/usr/bin:/bin") as p:
            status, headers, body = p.get("/api/stats")
            self.assertEqual(status, 200)
            self.assertEqual(headers["content-type"], "application/json")
            self.assertTrue(body.endswith(b"}\n"))
            first = json.loads(body, object_pairs_hook=lambda kv: kv)
            self.assertEqual([k for k, _ in first], ["time", "gpu", "cpu", "ram", "extra"])
            parts = dict(first)
            self.assertEqual([k for k, _ in parts["gpu"]], list(EMPTY_GPU))
            self.assertEqual([k for k, _ in parts["cpu"]], ["totalPct", "cores"])
            self.assertEqual([k for k, _ in parts["ram"]], ["usedMB", "totalMB"])
            self.assertEqual([k for k, _ in parts["extra"]],
                             ["cpuClockMHz", "cpuPerfPct", "diskReadMBs", "diskWriteMBs", "netDownMbps",
                              "netUpMbps", "procs"])
            if parts["time"] == "":  # caught before the first sample: all zero
                self.assertEqual(dict(parts["cpu"])["totalPct"], 0)
                self.assertEqual(dict(parts["ram"]), {"usedMB": 0, "totalMB": 0})

            s = p.wait_for(lambda: (lambda s: s if s["time"] and s["extra"]["procs"] > 0 else None)(stats(p)),
                           what="first CPU and extra samples")
            self.assertRegex(s["time"], r"^\d\d:\d\d:\d\d$")
            self.assertEqual(len(s["cpu"]["cores"]), len(os.sched_getaffinity(0)))
            for v in s["cpu"]["cores"] + [s["cpu"]["totalPct"]]:
                self.assertTrue(0 <= v <= 100, v)
            self.assertGreater(s["ram"]["totalMB"], 0)
            self.assertLessEqual(s["ram"]["usedMB"], s["ram"]["totalMB"])
            for k in ("diskReadMBs", "diskWriteMBs", "netDownMbps", "netUpMbps"):
                self.assertGreaterEqual(s["extra"][k], 0)
            if shutil.which("nvidia-smi", path="/usr/bin:/bin") is None:
                self.assertEqual(s["gpu"], EMPTY_GPU)


class GpuTest(unittest.TestCase):
    def test_stream_values_then_polling_for_good(self):
        poll = "NVIDIA GeForce RTX 3060, 48, 12, 900, 12288, 1800, 7500, 40.5, 35"
        stream = {"match": "-lms", "lines": ["NVIDIA GeForce RTX 4070, 50, 30, 2000, 12282, 2500, 10501, 60, 28", RTX],
                  "interval": 0.2, "hold": "stream.end"}
        with Program(fakes={"nvidia-smi": [stream, {"stdout": poll + "\r\n"}]}) as p:
            p.wait_for(lambda: stats(p)["gpu"] == RTX_STATS, what="the stream's last line")
            open(os.path.join(p.fakedir, "stream.end"), "w").close()
            p.wait_for(lambda: stats(p)["gpu"]["name"] == "NVIDIA GeForce RTX 3060", what="a polled reading")
            self.assertEqual(stats(p)["gpu"], {"present": True, "name": "NVIDIA GeForce RTX 3060", "tempC": 48,
                                               "loadPct": 12, "vramUsedMB": 900, "vramTotalMB": 12288,
                                               "coreClkMHz": 1800, "memClkMHz": 7500, "powerW": 40.5, "fanPct": 35,
                                               "source": "nvidia"})
            ours = lambda: [a for a in p.calls("nvidia-smi") if a in (QUERY, STREAM)]
            # The hardware inventory may query once before the stream starts.
            polled = lambda: ours()[ours().index(STREAM) + 1:]
            p.wait_for(lambda: len(polled()) >= 3, timeout=20, what="repeated polling")
            self.assertEqual(ours().count(STREAM), 1, "the stream is never started again")
            self.assertEqual(set(map(tuple, polled())), {tuple(QUERY)})

    def test_bad_stream_lines_are_cut_and_reading_carries_on(self):
        # A line too long to keep, binary garbage, an error text, then a good line; then the tool
        # stalls without exiting while the CPU and memory sampler carries on.
        stream = {"match": "-lms", "binary": "00fffe0a", "lines": ["y" * 70000, "Error: GPU is lost", RTX],
                  "sleep": 20}
        with Program(fakes={"nvidia-smi": [stream]}) as p:
            p.wait_for(lambda: stats(p)["gpu"] == RTX_STATS, what="the good line after the bad ones")
            first = p.wait_for(lambda: stats(p)["time"], what="a first CPU sample")
            later = p.wait_for(lambda: (lambda s: s if s["time"] != first else None)(stats(p)), timeout=15,
                               what="CPU and memory still sampled")
            self.assertEqual(later["gpu"], RTX_STATS, "a stalled stream keeps its last reading")

    def test_failing_nvidia_smi_falls_back_to_the_counters(self):
        inventory = "AMD Ryzen 5 5600\r\n---\r\nAMD Radeon RX 6600\r\n---\r\nMicrosoft Windows 11 Pro\r\n"
        fakes = {"nvidia-smi": [{"exit": 9}],
                 "powershell": [{"match": "GPU Engine", "stdout": "23,1536,8192\r\n"},
                                {"match": "Win32_VideoController", "stdout": inventory}]}
        with Program(fakes=fakes) as p:
            g = p.wait_for(lambda: (lambda g: g if g["present"] else None)(stats(p)["gpu"]),
                           what="a counters reading")
            self.assertEqual(g, {"present": True, "name": "AMD Radeon RX 6600", "tempC": 0, "loadPct": 23,
                                 "vramUsedMB": 1536, "vramTotalMB": 8192, "coreClkMHz": 0, "memClkMHz": 0,
                                 "powerW": 0, "fanPct": 0, "source": "counters"})
            self.assertIn(PS + [GPU_SCRIPT], p.calls("powershell"))
            self.assertIn(STREAM, p.calls("nvidia-smi"))
            self.assertIn(QUERY, p.calls("nvidia-smi"))

    def test_counters_answering_too_little_write_the_empty_record(self):
        fakes = {"powershell": [{"match": "GPU Engine", "stdout": "23,1536\r\n"}]}
        with Program(fakes=fakes) as p:
            p.wait_for(lambda: (PS + [GPU_SCRIPT]) in p.calls("powershell"), what="a counters run")
            p.wait_for(lambda: p.calls("powershell").count(PS + [GPU_SCRIPT]) >= 2, what="the next cycle")
            self.assertEqual(stats(p)["gpu"], EMPTY_GPU)


class ExtraCountersTest(unittest.TestCase):
    def test_script_answers_fill_extra(self):
        fakes = {"powershell": [{"match": "MaxClockSpeed", "stdout": "3600\r\n"},
                                {"match": "Processor Performance", "stdout": "112,1048576,0,125000,0,250\r\n"}]}
        with Program(fakes=fakes) as p:
            e = p.wait_for(lambda: (lambda e: e if e["procs"] else None)(stats(p)["extra"]), what="extra figures")
            self.assertEqual(e, {"cpuClockMHz": 4032, "cpuPerfPct": 112, "diskReadMBs": 1, "diskWriteMBs": 0,
                                 "netDownMbps": 1, "netUpMbps": 0, "procs": 250})
            calls = p.calls("powershell")
            self.assertIn(PS + [MAX_CLOCK_SCRIPT], calls)
            self.assertIn(PS + [EXTRA_SCRIPT], calls)
            self.assertEqual(calls.count(PS + [MAX_CLOCK_SCRIPT]), 1, "the rated clock is read once")

    def test_five_fields_keep_the_last_good_value(self):
        counters = {"match": "Processor Performance", "times": 1, "stdout": "5,1048576,0,125000,0,250\r\n",
                    "then": {"stdout": "7,0,0,0,0\r\n"}}
        # Two processor packages print two rated clocks, which reads as no rated clock.
        fakes = {"powershell": [{"match": "MaxClockSpeed", "stdout": "3600\r\n3600\r\n"}, counters]}
        with Program(fakes=fakes) as p:
            want = {"cpuClockMHz": 0, "cpuPerfPct": 5, "diskReadMBs": 1, "diskWriteMBs": 0, "netDownMbps": 1,
                    "netUpMbps": 0, "procs": 250}
            p.wait_for(lambda: stats(p)["extra"] == want, what="the first answer")
            p.wait_for(lambda: p.calls("powershell").count(PS + [EXTRA_SCRIPT]) >= 3, timeout=20,
                       what="two more counter runs")
            time.sleep(0.3)
            self.assertEqual(stats(p)["extra"], want)

    def test_a_script_that_hangs_is_cut_at_the_limit_and_tried_again(self):
        fakes = {"powershell": [{"match": "Processor Performance", "sleep": 30}],
                 "nvidia-smi": [{"match": "-lms", "sleep": 20}]}
        with Program(fakes=fakes) as p:
            first = p.wait_for(lambda: stats(p)["time"], what="a first CPU sample")
            p.wait_for(lambda: stats(p)["time"] != first, what="CPU sampling while the script hangs")
            p.wait_for(lambda: p.calls("powershell").count(PS + [EXTRA_SCRIPT]) >= 2, timeout=30,
                       what="a second counter run after the 8 s limit")
            s = stats(p)
            self.assertRegex(s["time"], r"^\d\d:\d\d:\d\d$")
            self.assertEqual(s["gpu"], EMPTY_GPU, "a silent stream gives no reading")


if __name__ == "__main__":
    unittest.main()
