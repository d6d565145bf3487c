"""The restore journal from outside: what a boost changed survives kill -9, /api/quit and a damaged
file, start-up puts the power plan back and starts the stopped services again, and the closed
applications are offered through /api/journal. powercfg and sc are modelled fakes that remember
the active plan and the services' states, so every check reads the state the system is left in."""
import json
import os
import random
import threading
import time
import unittest

from harness import Program, make_app, started

BALANCED = "381b4222-f694-41f0-9685-ff5bb260df2e"
HIGH = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"
GONE = "0badc0de-0000-4000-8000-000000000000"
POWERCFG = [{"model": "powercfg", "schemes": [[BALANCED, "Balanced"], [HIGH, "High performance"]], "active": BALANCED}]
SC = [{"model": "sc", "services": {"SysMain": "RUNNING", "WSearch": "RUNNING", "Spooler": "STOPPED"}}]
CLOSER_MATCH = "Stop-Process -Id $id -Force -PassThru"
EMPTY_REPORT = {"apps": [], "restartedServices": [], "restoredMouse": False, "restoredPlan": False}
UNKNOWN = {"message": "unknown action", "ok": False}


def journal_path(p):
    return os.path.join(p.appdata, "GlintMeter", "journal.json")


def journal(p):
    with open(journal_path(p), encoding="utf-8") as f:
        return json.loads(f.read())


def put_journal(p, value):
    os.makedirs(os.path.dirname(journal_path(p)), exist_ok=True)
    with open(journal_path(p), "w", encoding="utf-8") as f:
        f.write(value if isinstance(value, str) else json.dumps(value))


def plan(p):
    return p.fake_state("powercfg").get("active")


def services(p):
    return p.fake_state("sc").get("services", {})


def boost_fakes(report):
    return {"powercfg": POWERCFG, "sc": SC, "powershell": [{"match": CLOSER_MATCH, "stdout": report}]}


def restart(p, kill=True):
    if kill:
        p.kill()
    else:
        p.wait_exit()
    p.start()


class AfterAKillTest(unittest.TestCase):
    def test_performance_and_latency_mode_then_kill(self):
        with Program(fakes={"powercfg": POWERCFG}) as p:
            p.request_json("POST", "/api/perfmode", {"on": True})
            p.request_json("POST", "/api/latency", {"on": True})
            self.assertEqual(plan(p), HIGH)
            left = journal(p)
            self.assertEqual(left["powerScheme"], BALANCED)
            # Linux has no mouse call: the values read are zeros, the flag is Latency Mode's own.
            self.assertEqual(left["mouse"], {"threshold1": 0, "threshold2": 0, "acceleration": 0, "saved": True})
            restart(p)
            self.assertEqual(plan(p), BALANCED)
            self.assertEqual(p.calls("powercfg")[-1], ["/setactive", BALANCED])
            self.assertEqual(p.get_json("/api/journal"), dict(EMPTY_REPORT, restoredPlan=True))
            self.assertEqual(journal(p), {"powerScheme": "", "mouse": None, "closedApps": [], "stoppedServices": []})
            # The modes start off, and a further restart has nothing left to do.
            self.assertEqual(p.get_json("/api/perfmode"), {"on": False})
            calls = len(p.calls("powercfg"))
            restart(p)
            self.assertEqual(len(p.calls("powercfg")), calls)
            self.assertEqual(p.get_json("/api/journal"), EMPTY_REPORT)

    def test_game_mode_then_kill_restarts_services_and_offers_the_apps(self):
        p = Program(start=False)
        try:
            app1 = make_app(os.path.join(p.dir, "apps"), "app1")
            app2 = make_app(os.path.join(p.dir, "apps", "two words"), "app2")
            for name, rules in boost_fakes("app1|%s;;app2|%s;;ghost|/no/such/ghost\r\n" % (app1, app2)).items():
                p.set_fake(name, rules)
            p.start()
            p.request("POST", "/api/boostprefs", body={"closeServices": ["sysmain", "WSearch", "Spooler"]})
            p.get_json("/api/mode?action=game")
            p.get_json("/api/mode?action=game")  # a second run records the same paths again
            self.assertEqual(services(p), {"sysmain": "STOPPED", "wsearch": "STOPPED", "spooler": "STOPPED"})
            self.assertEqual(journal(p)["stoppedServices"], ["sysmain", "WSearch"])
            self.assertEqual(journal(p)["closedApps"], [app1, app2, "/no/such/ghost"] * 2)

            restart(p)
            self.assertEqual(services(p), {"sysmain": "RUNNING", "wsearch": "RUNNING", "spooler": "STOPPED"})
            self.assertEqual(plan(p), BALANCED)
            self.assertEqual(p.get_json("/api/journal"), {"apps": [app1, app2, "/no/such/ghost"],
                                                         "restartedServices": ["sysmain", "WSearch"],
                                                         "restoredMouse": False, "restoredPlan": True})
            self.assertEqual(started(p), [])  # offered, not reopened unasked
            self.assertEqual(journal(p)["stoppedServices"], [])

            reply = p.get_json("/api/mode?action=restore")
            self.assertEqual(reply["reopened"], 2)
            p.wait_for(lambda: len(started(p)) == 2, what="both apps started")
            self.assertEqual(p.get_json("/api/journal")["apps"], [])
            self.assertEqual(journal(p)["closedApps"], [])
            restart(p)
            self.assertEqual(p.get_json("/api/journal"), EMPTY_REPORT)
            self.assertEqual(p.get_json("/api/mode?action=restore")["reopened"], 0)
            time.sleep(0.3)
            self.assertEqual([line.split(" ", 1)[0] for line in started(p)], ["app1", "app2"])
        finally:
            p.stop()

    def test_dismiss_forgets_the_apps_and_thousands_of_paths_reopen_once_each(self):
        p = Program(fakes={"sc": SC}, start=False)
        try:
            real = [make_app(os.path.join(p.dir, "apps"), "app%d" % i) for i in range(3)]
            ghosts = ["/no/such/app%d" % i for i in range(1500)]
            put_journal(p, {"closedApps": (ghosts + real) * 2 + [real[0].upper(), ""]})
            p.start()
            offered = p.get_json("/api/journal")["apps"]
            self.assertEqual(offered, ghosts + real)
            self.assertEqual(p.get_json("/api/mode?action=restore")["reopened"], 3)
            p.wait_for(lambda: len(started(p)) == 3, what="the three apps started")

            put_journal(p, {"closedApps": real})
            restart(p)
            self.assertEqual(len(p.get_json("/api/journal")["apps"]), 3)
            for bad in (b"", b"nope", b'{"action":"Dismiss"}', b'{"action":["dismiss"]}', b'{"act":"dismiss"}'):
                self.assertEqual(p.request_json("POST", "/api/journal", bad), UNKNOWN, bad)
            # Only a POST changes anything; other methods read.
            self.assertEqual(len(p.request_json("PUT", "/api/journal", {"action": "dismiss"})["apps"]), 3)
            self.assertEqual(p.request_json("POST", "/api/journal", {"action": "dismiss"}), {"ok": True})
            self.assertEqual(p.get_json("/api/journal")["apps"], [])
            self.assertEqual(journal(p)["closedApps"], [])
            self.assertEqual(p.get_json("/api/mode?action=restore")["reopened"], 0)
            self.assertEqual(len(started(p)), 3)
            self.assertEqual(p.get("/api/journal", token=False)[0], 403)
        finally:
            p.stop()


class CleanExitTest(unittest.TestCase):
    def test_quit_during_a_boost_undoes_the_toggles_and_keeps_apps_and_services(self):
        with Program(fakes=boost_fakes("steam|/no/such/steam\r\n")) as p:
            p.request("POST", "/api/boostprefs", body={"closeServices": ["SysMain"]})
            p.get_json("/api/mode?action=game")
            self.assertEqual((plan(p), services(p)["sysmain"]), (HIGH, "STOPPED"))
            p.request("GET", "/api/quit", token=False)
            restart(p, kill=False)
            self.assertEqual(p.calls("powercfg").count(["/setactive", BALANCED]), 1)  # by the exit, not the start
            self.assertEqual(plan(p), BALANCED)
            self.assertEqual(services(p)["sysmain"], "RUNNING")
            self.assertEqual(p.get_json("/api/journal"), {"apps": ["/no/such/steam"], "restartedServices": ["SysMain"],
                                                         "restoredMouse": False, "restoredPlan": False})


class DamagedAndBadJournalTest(unittest.TestCase):
    def test_a_damaged_journal_is_moved_aside(self):
        for text in ("", '{"closedApps": ["C:\\\\a.exe",', '{"stoppedServices": "SysMain"}'):
            with self.subTest(text=text):
                p = Program(fakes={"sc": SC, "powercfg": POWERCFG}, start=False)
                try:
                    put_journal(p, text)
                    p.start()
                    self.assertEqual(p.get_json("/api/journal"), EMPTY_REPORT)
                    with open(journal_path(p) + ".bad", encoding="utf-8") as f:
                        self.assertEqual(f.read(), text)
                    self.assertFalse(os.path.exists(journal_path(p)))
                    self.assertEqual(p.calls("sc"), [])
                    self.assertIn("journal.json.bad", p.output())
                    # The next change writes a sound journal again.
                    p.request_json("POST", "/api/perfmode", {"on": True})
                    self.assertEqual(journal(p)["powerScheme"], BALANCED)
                finally:
                    p.stop()

    def test_bad_entries(self):
        p = Program(fakes={"sc": SC, "powercfg": POWERCFG}, start=False)
        try:
            put_journal(p, {"powerScheme": GONE, "stoppedServices": ["SysMain", "WSearch & calc", "$(touch pwned)", "Fax"]})
            services_before = dict(SC[0]["services"], SysMain="STOPPED")
            p.set_fake("sc", [{"model": "sc", "services": services_before}])
            p.start()
            # powercfg refuses the plan: dropped and told; start-up goes on with the services.
            self.assertEqual(p.calls("powercfg"), [["/setactive", GONE]])
            self.assertIn("powercfg refused to set the power plan " + GONE, p.output())
            self.assertIn("services outside the catalogue", p.output())
            # Only catalogue names reach sc, each as one argument.
            self.assertEqual(p.calls("sc"), [["start", "SysMain"], ["start", "Fax"]])
            self.assertFalse(os.path.exists(os.path.join(p.dir, "pwned")))
            self.assertEqual(p.get_json("/api/journal"), dict(EMPTY_REPORT, restartedServices=["SysMain"]))
            self.assertEqual(journal(p), {"powerScheme": "", "mouse": None, "closedApps": [], "stoppedServices": []})

            # A value that is not a GUID never reaches powercfg.
            put_journal(p, {"powerScheme": "/deletescheme " + BALANCED})
            restart(p)
            self.assertEqual(p.calls("powercfg"), [["/setactive", GONE]])
            self.assertEqual(journal(p)["powerScheme"], "")
        finally:
            p.stop()

    def test_an_unwritable_store_folder_changes_nothing_but_the_journal(self):
        p = Program(fakes=boost_fakes("steam|/no/such/steam\r\n"), start=False)
        try:
            with open(os.path.join(p.appdata, "GlintMeter"), "w") as f:
                f.write("a file where the folder should be")
            p.start()
            p.request("POST", "/api/boostprefs", body={"closeServices": ["SysMain"]})
            self.assertEqual(p.get_json("/api/mode?action=game")["closed"], ["steam"])
            self.assertEqual((plan(p), services(p)["sysmain"]), (HIGH, "STOPPED"))
            self.assertEqual(p.get_json("/api/mode?action=restore")["reopened"], 1)
            self.assertEqual((plan(p), services(p)["sysmain"]), (BALANCED, "RUNNING"))
            lines = [l for l in p.output().splitlines() if "restore journal" in l]
            self.assertEqual(len(lines), 1, lines)
            self.assertTrue(lines[0].startswith("TRAXELON: cannot write the restore journal ("), lines[0])
        finally:
            p.stop()


class SecondCopyTest(unittest.TestCase):
    def test_a_second_copy_leaves_the_first_ones_boost_alone(self):
        with Program(fakes={"powercfg": POWERCFG}) as first:
            first.request_json("POST", "/api/perfmode", {"on": True})
            second = Program(env={"APPDATA": first.appdata, "TX_FAKE_DIR": first.fakedir})
            try:
                self.assertEqual(second.get_json("/api/journal"), EMPTY_REPORT)
                self.assertIn("another copy of TRAXELON keeps the restore journal", second.output())
                second.request_json("POST", "/api/latency", {"on": True})
            finally:
                second.stop()
            self.assertEqual(plan(first), HIGH)
            self.assertEqual(journal(first)["powerScheme"], BALANCED)
            self.assertIsNone(journal(first)["mouse"])  # the second copy never wrote it
            # Once the first copy is gone, the next start undoes its boost.
            restart(first)
            self.assertEqual(plan(first), BALANCED)


# The journal's order of writes is the same in either build: the sanitizer build's run of the
# suite leaves the thirty kills to the normal build.
@unittest.skipIf("ASAN_OPTIONS" in os.environ, "run by the normal build")
class KillAtRandomTest(unittest.TestCase):
    ROUNDS = 30

    def test_a_kill_at_any_moment_of_a_boost_leaves_nothing_behind(self):
        rng = random.Random(int(os.environ.get("TX_KILL_SEED", "0")) or None)
        seed_note = []
        with Program(fakes=boost_fakes("steam|/no/such/steam;;chat|/no/such/chat\r\n"), own_group=True) as p:
            p.request("POST", "/api/boostprefs", body={"closeServices": ["SysMain", "WSearch"]})
            before = (plan(p) or BALANCED, {"sysmain": "RUNNING", "wsearch": "RUNNING", "spooler": "STOPPED"})
            # The time a whole boost takes here (the shortest of three, as the machine may be busy
            # for one of them), to spread the kills over it and a little past it.
            spans = []
            for _ in range(3):
                t0 = time.time()
                p.get_json("/api/mode?action=game")
                spans.append(time.time() - t0)
                p.get_json("/api/mode?action=restore")
                self.assertEqual((plan(p), services(p)), before)
            span = min(spans)
            mid = 0
            for rnd in range(self.ROUNDS):
                answered = threading.Event()

                def boost():
                    try:
                        p.get_json("/api/mode?action=game")
                        answered.set()
                    except Exception:
                        pass

                t = threading.Thread(target=boost)
                t.start()
                delay = rng.uniform(0, span * 1.2)
                time.sleep(delay)
                p.kill()
                t.join()
                mid += not answered.is_set()
                seed_note.append("%d:%.3f%s" % (rnd, delay, "" if answered.is_set() else "*"))
                if os.path.exists(journal_path(p)):
                    journal(p)  # always parses
                p.start()
                p.get_json("/api/mode?action=restore")
                self.assertEqual((plan(p), services(p)), before, " ".join(seed_note))
                self.assertEqual(journal(p)["stoppedServices"], [])
                self.assertEqual(journal(p)["powerScheme"], "")
            self.assertGreater(mid, 0, "no kill landed mid-boost: " + " ".join(seed_note))


if __name__ == "__main__":
    unittest.main()
