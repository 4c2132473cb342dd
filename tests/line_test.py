#!/usr/bin/env python3
"""The line on the desk run as a process: `stagemark-phone move` and `stagemark-phone line`,
against line files with known mistakes, each count of the report exact (seeded).

Environment as for station_tool_test.py, and STAGEMARK_BAD_STATION (examples/bad).
"""
import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import station_tool_test
import test_shards

from station_tool_test import FAULTY_STATION, PHONE_TOOL, RUNNER, TOOL

STATION = station_tool_test.C_STATIONS[0]
BAD_STATION = os.environ["STAGEMARK_BAD_STATION"]
OPS = ["tls", "open", "init", "detect", "read", "write", "close", "free"]
MASK = (1 << 64) - 1


class Draws:
    """The line's chance as a seed gives it on every target: splitmix64, rates in millionths."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def chance(self, rate):
        return rate > 0 and self.next() % 1000000 < rate

    def bsn(self):
        return "%010d" % (self.next() % 10 ** 10)


class Desk(station_tool_test.Desk):
    """The station tool tests' desk of its own, and a folder beside it for line files."""

    def setUp(self):
        super().setUp()
        self.desk = self.folder
        if hasattr(self, "_files"):
            self._files.cleanup()  # a table's case starts with a folder of its own
        self._files = tempfile.TemporaryDirectory()
        self.files = pathlib.Path(self._files.name)

    def tearDown(self):
        self._files.cleanup()
        super().tearDown()

    def phone(self, *args, timeout=120):
        return subprocess.run(RUNNER + [PHONE_TOOL, *map(str, args)], env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def line(self, stations, *options):
        """Runs a line of (name, port, stage, command words) and returns the exit code and the report."""
        text = "# name port stage command\n" + "".join(
            f"{name} {port} {stage} {' '.join(words)}\n" for name, port, stage, words in stations)
        path = self.files / "test.line"
        path.write_text(text)
        result = self.phone("line", path, "--json", *options, timeout=600)
        report = json.loads(result.stdout) if result.stdout else {}
        return result.returncode, report, result.stderr


class MoveCommand(Desk):
    def test_the_phone_arrives_with_its_whole_record_and_leaves_nothing_behind(self):
        self.assertEqual(self.phone("insert", "--port", 3, "--bsn", "1234567890").returncode, 0)
        self.assertEqual(self.phone("set", "--port", 3, "BSN=passed", "BT=failed").returncode, 0)
        before = self.phone_file(3).read_bytes()
        moved = self.phone("move", "--from", 3, "--to", 1)
        self.assertEqual(moved.returncode, 0, moved.stderr)
        self.assertEqual(self.phone_file(1).read_bytes(), before)
        self.assertFalse(self.phone_file(3).exists())
        self.assertNotIn(".tmp", " ".join(p.name for p in self.desk.iterdir()))

    def test_refusals_change_no_phone(self):
        # name, phones on the desk (port: BSN), the command's words, exit code, words said
        cases = [
            ("no phone on N", {}, ["--from", 1, "--to", 2], 1, "no phone there"),
            ("a phone on M", {1: "1111111111", 2: "2222222222"}, ["--from", 1, "--to", 2], 1,
             "a phone file is already there"),
            ("one port twice", {1: "1111111111"}, ["--from", 1, "--to", 1], 64, "name the same port"),
            ("--from repeated", {1: "1111111111"}, ["--from", 1, "--from", 3, "--to", 2], 64,
             "--from is given twice"),
            ("--to missing", {1: "1111111111"}, ["--from", 1], 64, "move needs --from N and --to M"),
            ("a port out of range", {1: "1111111111"}, ["--from", 1, "--to", 256], 64, "port '256'"),
            ("--port in place of --from", {1: "1111111111"}, ["--port", 1, "--to", 2], 64, "unknown argument"),
        ]
        for name, phones, words, code, said in cases:
            with self.subTest(name):
                self.setUp()
                for port, bsn in phones.items():
                    self.assertEqual(self.phone("insert", "--port", port, "--bsn", bsn).returncode, 0)
                files = {p.name: p.read_bytes() for p in self.desk.glob("*.phone")}
                names = sorted(p.name for p in self.desk.iterdir())
                result = self.phone("move", *words)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertEqual({p.name: p.read_bytes() for p in self.desk.glob("*.phone")}, files)
                self.assertEqual(sorted(p.name for p in self.desk.iterdir()), names, "a refused move leaves no file")

    @unittest.skipIf(RUNNER, "a FIFO and a symbolic link are made by the native system")
    def test_what_is_not_a_phone_file_is_never_carried(self):
        # name, what is made at port 8's phone file, words said
        cases = [("a FIFO", os.mkfifo, "a FIFO"), ("a folder", os.mkdir, "a folder"),
                 ("a symbolic link", lambda path: path.symlink_to(self.phone_file(5)), "a symbolic link")]
        for name, make, said in cases:
            with self.subTest(name):
                self.setUp()
                self.assertEqual(self.phone("insert", "--port", 5).returncode, 0)
                make(self.phone_file(8))
                result = self.phone("move", "--from", 8, "--to", 9, timeout=30)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(said, result.stderr)
                self.assertIn("remove it", result.stderr)
                self.assertFalse(os.path.lexists(self.phone_file(9)), "nothing arrives on COM9")
                self.assertTrue(os.path.lexists(self.phone_file(8)), "what stands there is left for the operator")

    def test_refused_while_a_station_link_holds_either_port(self):
        self.assertEqual(self.phone("insert", "--port", 1).returncode, 0)
        # Held past the desk command's 10 s wait, on the port taken second.
        holder = subprocess.Popen(RUNNER + [FAULTY_STATION, "hold", "2", "12000"], env=self.env,
                                  stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline().strip(), "holding")
            refused = self.phone("move", "--from", 1, "--to", 2)
            self.assertEqual(refused.returncode, 1)
            self.assertIn("COM2 is in use by process", refused.stderr)
        finally:
            self.assertEqual(holder.wait(timeout=60), 0)
            holder.stdout.close()
        self.assertTrue(self.phone_file(1).exists())
        self.assertFalse(self.phone_file(2).exists())
        self.assertEqual(self.phone("move", "--from", 1, "--to", 2).returncode, 0, "free once the holder ends")


def station(port_stage, *required):
    return [STATION, "{port}", port_stage, *required]


class LineReports(Desk):
    """Line files with known mistakes, and the exact counts of each report."""

    def test_a_good_route_finishes_every_phone_and_raises_nothing(self):
        stations = [("bsn", 1, "BSN", station("BSN")), ("bt", 2, "BT", station("BT", "BSN")),
                    ("ct", 3, "CT", station("CT", "BSN", "BT"))]
        page = self.files / "line.html"
        code, report, stderr = self.line(stations, "--phones", 4, "--seed", 11, "--html", page)
        self.assertEqual(code, 0, stderr)
        shown = page.read_text()
        self.assertIn("the line exits 0.", shown)
        self.assertEqual(shown.count('<g class="station">'), 3)
        self.assertEqual([shown.count(f"<code>{p['phone']}</code>") for p in report["each_phone"]], [1] * 4)
        self.assertEqual(report["finished"], {"every_stage_passed": 4, "failed_or_missing": []})
        self.assertEqual([s["exit_codes"] for s in report["stations"]], [{"0": 4}] * 3)
        # One read and one write of 1036 bytes at 115200 baud.
        self.assertEqual({s["link_floor_ms"] for s in report["stations"]}, {179.861})
        self.assertEqual((report["escapes"], report["lost_results"], report["checks"]), ([], [], []))
        self.assertEqual(list(self.desk.glob("*.phone")), [], "every phone leaves the desk")
        draws = Draws(11)
        self.assertEqual([(p["phone"], p["finished"], p["left_at"], p["reason"], p["stages"])
                          for p in report["each_phone"]],
                         [(draws.bsn(), True, None, "finished the route", "BSN passed, BT passed, CT passed")
                          for _ in range(4)])
        self.assertEqual([s["yield"] for s in report["stations"]],
                         [{"passed": 4, "failed": 0, "refused": 0, "strays": 0}] * 3)

    def test_a_skipped_route_check_lets_strays_escape(self):
        stations = [("bsn", 1, "BSN", station("BSN")), ("bt", 2, "BT", [TOOL, "fail", "BT", "--port", "{port}"]),
                    ("ct", 3, "CT", [BAD_STATION, "skip-route-check", "{port}", "CT", "BSN", "BT"]),
                    ("ft", 4, "FT", station("FT", "BSN", "BT", "CT"))]
        # stray rate, escapes, runs of ct, exit code
        for stray, escapes, ct_runs, exit_code in [("1", 3, 3, 1), ("0", 0, 0, 0)]:
            with self.subTest(stray=stray):
                self.setUp()
                code, report, stderr = self.line(stations, "--phones", 3, "--seed", 5, "--stray", stray)
                self.assertEqual(code, exit_code, stderr)
                draws = Draws(5)
                bsns = []
                for _ in range(3):
                    bsns.append(draws.bsn())
                    draws.chance(int(stray) * 1000000)  # carried on from bt; ct passes it, ft is the last
                self.assertEqual([e["phone"] for e in report["escapes"]], bsns[:escapes])
                self.assertEqual({e["station"] for e in report["escapes"]}, {"ct"} if escapes else set())
                self.assertEqual(report["stations"][2]["runs"], ct_runs)
                self.assertEqual(report["stations"][3]["exit_codes"], {"1": ct_runs} if ct_runs else {},
                                 "the next station's route check refuses each escaped phone")

    def test_an_escape_is_named_by_whoever_wrote_it(self):
        bt_fails = ("bt", 2, "BT", [TOOL, "fail", "BT", "--port", "{port}"])
        forging_ct = ("ct", 3, "CT", [BAD_STATION, "forge-earlier", "{port}", "CT", "BT"])
        honest_ft = ("ft", 4, "FT", station("FT", "BSN", "BT", "CT"))
        later_bt = ("bt", 2, "BT", [BAD_STATION, "record-later", "{port}", "BT", "FT", "BSN"])
        ct_fails = ("ct", 3, "CT", [TOOL, "fail", "CT", "--port", "{port}"])
        bsn = ("bsn", 1, "BSN", station("BSN"))
        # name, stations, stray rate, each phone's escapes as (station, stage), its foreign stages as
        # (station, what it recorded), where each phone left and why, the line's exit code
        cases = [
            ("an earlier stage forged", [bsn, bt_fails, forging_ct, honest_ft], "1",
             [("ct", "CT"), ("ft", "FT")], [("ct", "recorded BT passed, a stage of bt's")],
             (None, "finished the route with a failed or missing stage")),
            ("a later stage recorded, no strays", [bsn, later_bt, ct_fails, honest_ft], "0",
             [("bt", "FT")], [("bt", "recorded FT passed, a stage of ft's")], ("ct", "failed CT")),
            ("a later stage recorded, every phone carried on", [bsn, later_bt, ct_fails, honest_ft], "1",
             [("bt", "FT")], [("bt", "recorded FT passed, a stage of ft's")], ("ft", "refused by the route check")),
        ]
        for name, stations, stray, escapes, foreign, (left_at, reason) in cases:
            with self.subTest(name):
                self.setUp()
                code, report, stderr = self.line(stations, "--phones", 3, "--seed", 5, "--stray", stray)
                self.assertEqual(code, 1, stderr)
                draws = Draws(5)
                bsns = []
                for _ in range(3):
                    bsns.append(draws.bsn())
                    if stray == "1":
                        draws.chance(1000000)  # carried on from the station that did not pass it
                self.assertEqual([(e["station"], e["phone"], e["detail"].split()[0]) for e in report["escapes"]],
                                 [(who, bsn, stage) for bsn in bsns for who, stage in escapes])
                self.assertEqual([(f["station"], f["phone"], f["detail"]) for f in report["foreign_stages"]],
                                 [(who, bsn, what) for bsn in bsns for who, what in foreign])
                self.assertEqual(report["outside_writes"], [])
                self.assertEqual([(p["phone"], p["left_at"], p["reason"]) for p in report["each_phone"]],
                                 [(bsn, left_at, reason) for bsn in bsns])
                self.assertEqual(report["finished"]["every_stage_passed"], 0, "judged on the route's truth")

    def test_stages_set_behind_the_desk_trace_are_judged_as_writes_of_that_run(self):
        # The bt station records nothing over a link: it sets the phone file with the desk's
        # own command, BT failed and the later stages passed, which no traced write shows.
        setter = ("bt", 2, "BT", [PHONE_TOOL, "set", "--port", "{port}", "BT=failed", "CT=passed", "FT=passed"])
        stations = [("bsn", 1, "BSN", station("BSN")), setter, ("ct", 3, "CT", station("CT", "BSN", "BT")),
                    ("ft", 4, "FT", station("FT", "BSN", "BT", "CT"))]
        code, report, stderr = self.line(stations, "--phones", 2, "--seed", 5, "--stray", "0")
        self.assertEqual(code, 1, stderr)
        draws = Draws(5)
        bsns = [draws.bsn() for _ in range(2)]
        by = "a change no traced write made, during bt's run"
        self.assertEqual([(e["station"], e["phone"], e["detail"].split()[0]) for e in report["escapes"]],
                         [(by, bsn, stage) for bsn in bsns for stage in ("CT", "FT")])
        self.assertEqual([(u["station"], u["phone"], u["detail"]) for u in report["untraced_changes"]],
                         [(by, bsn, "the record now holds BT failed, CT passed, FT passed") for bsn in bsns])
        self.assertEqual((report["foreign_stages"], report["outside_writes"]), ([], []))
        self.assertEqual([(p["phone"], p["left_at"], p["reason"]) for p in report["each_phone"]],
                         [(bsn, "bt", "the station exited 0 without recording its stage") for bsn in bsns])

    def test_a_station_that_leaves_its_link_open_is_raised_for_each_phone(self):
        stations = [("bsn", 1, "BSN", station("BSN")),
                    ("bt", 2, "BT", [BAD_STATION, "leave-open", "{port}", "BT", "BSN"])]
        code, report, stderr = self.line(stations, "--phones", 3, "--seed", 2)
        self.assertEqual(code, 1, stderr)
        self.assertEqual([(c["station"], "link on COM2 open" in c["detail"]) for c in report["checks"]],
                         [("bt", True)] * 3)
        self.assertEqual(report["finished"]["every_stage_passed"], 3)

    def test_an_ignored_failed_write_loses_results_under_faults(self):
        stations = [("bsn", 1, "BSN", [BAD_STATION, "ignore-failed-write", "{port}", "BSN"])]
        phones, seed, rate = 12, 7, 300000
        code, report, stderr = self.line(stations, "--phones", phones, "--seed", seed, "--faults", "0.3",
                                         "--stray", "0")
        draws = Draws(seed)
        lost, failed = [], 0
        for _ in range(phones):
            bsn = draws.bsn()
            planned = {op for op in OPS if draws.chance(rate)}
            # The calls before the write whose failure stops the station (the library goes on past
            # a failed init, as the fault injection tests show).
            before_write = planned & {"tls", "open", "detect", "read"}
            failed += bool(before_write)
            if "write" in planned and not before_write:
                lost.append(bsn)
        self.assertTrue(lost, "the seed plans at least one write fault that the station meets")
        self.assertEqual(code, 1, stderr)
        self.assertEqual([entry["phone"] for entry in report["lost_results"]], lost)
        self.assertEqual(report["stations"][0]["exit_codes"], {k: v for k, v in
                                                               {"0": phones - failed, "2": failed}.items() if v})
        faults = self.phone("fault", "--port", 1)
        self.assertEqual(faults.stdout.strip(), "no fault planned on COM1", "nothing leaks to the next phone")

    def test_a_station_that_hangs_is_stopped_at_its_limit_and_the_line_goes_on(self):
        # The limit is every station's: long enough under Wine for the next station to start
        # on a slow machine, and the hang far longer.
        limit = 30 if RUNNER else 2
        stations = [("hang", 1, "BSN", [FAULTY_STATION, "hold", "{port}", "600000"]),
                    ("bt", 2, "BT", station("BT", "BSN"))]
        code, report, stderr = self.line(stations, "--phones", 2, "--seed", 1, "--limit", limit, "--stray", "1")
        self.assertEqual(report["stations"][0]["timeouts"], 2, stderr)
        self.assertEqual(report["stations"][1]["exit_codes"], {"1": 2}, "each stray refused: BSN not recorded")
        self.assertEqual(code, 1, "a station stopped with its link open is raised")
        self.assertEqual(len(report["checks"]), 2)

    @unittest.skipIf(RUNNER, "a station written as a shell script is run by the native system")
    def test_what_a_station_leaves_running_ends_with_it(self):
        # The script starts a child that holds the port, waits until it holds it, then ends
        # or hangs; the line must still carry each phone off the port.
        holder = f'"{FAULTY_STATION}" hold "$1" 600000 > "$0.out" &\n' \
                 'until grep -q holding "$0.out" 2>/dev/null; do sleep 0.05; done\n'
        # name, the script's end, the station's count of how its runs ended
        cases = [("the station ends", "exit 0\n", "exit_codes", {"0": 2}),
                 ("the station hangs", "wait\n", "timeouts", 2)]
        for name, end, counted, counts in cases:
            with self.subTest(name):
                self.setUp()
                script = self.files / "holder.sh"
                script.write_text("#!/bin/sh\n" + holder + end)
                script.chmod(0o755)
                # Only the hang meets the limit: a loaded machine may take seconds for the other.
                limit = 3 if counted == "timeouts" else 60
                code, report, stderr = self.line([("hold", 1, "BSN", [str(script), "{port}"])], "--phones", 2,
                                                 "--seed", 1, "--limit", limit)
                self.assertNotIn("in use", stderr)
                self.assertEqual(report["stations"][0]["runs"], 2, stderr)
                self.assertEqual(report["stations"][0][counted], counts)
                self.assertEqual(list(self.desk.glob("*.phone")), [], "every phone leaves the desk")

    @unittest.skipIf(RUNNER, "a station written as a shell script is run by the native system")
    def test_a_station_that_never_really_ran_or_destroyed_its_phone_is_a_finding(self):
        phone = '"$STAGEMARK_SIM_DIR/port$1.phone"'
        swap = f'"{PHONE_TOOL}" remove --port "$1" && "{PHONE_TOOL}" insert --port "$1" --bsn 1111111111\n'
        # name, the station script, its count of how its runs ended, the list of phones it took off the line
        cases = [
            ("ended by a signal", "kill -SEGV $$\n", {"exit_codes": {}, "signals": {"11": 2}}, "crashed"),
            ("refused its words", "exit 64\n", {"exit_codes": {"64": 2}}, None),
            ("stopped at the limit", "exec sleep 600\n", {"exit_codes": {}, "timeouts": 2}, None),
            ("deleted its phone", f"rm {phone}\n", {"exit_codes": {"0": 2}}, "phones_destroyed"),
            ("damaged its phone", f"printf torn > {phone}\n", {"exit_codes": {"0": 2}}, "phones_destroyed"),
            ("swapped its phone", swap, {"exit_codes": {"0": 2}}, "phones_swapped"),
            ("moved its phone", f'"{PHONE_TOOL}" move --from "$1" --to 9\n', {"exit_codes": {"0": 2}},
             "phones_moved"),
        ]
        for name, body, counts, taken_off in cases:
            with self.subTest(name):
                self.setUp()
                script = self.files / "station.sh"
                script.write_text("#!/bin/sh\n" + body)
                script.chmod(0o755)
                stations = [("mistake", 1, "BSN", [str(script), "{port}"]), ("bt", 2, "BT", station("BT", "BSN"))]
                # Only the hang meets the limit: a loaded machine may take seconds for the others.
                limit = 1 if name == "stopped at the limit" else 60
                code, report, stderr = self.line(stations, "--phones", 2, "--seed", 4, "--stray", "0", "--limit", limit)
                self.assertEqual(code, 1, stderr)
                tally = report["stations"][0]
                self.assertEqual({key: tally[key] for key in counts}, counts)
                draws = Draws(4)
                bsns = [draws.bsn(), draws.bsn()]  # no stray is drawn at a rate of 0
                for findings in ["phones_destroyed", "phones_swapped", "phones_moved", "crashed"]:
                    self.assertEqual([(d["station"], d["phone"]) for d in report[findings]],
                                     [("mistake", bsn) for bsn in bsns] if findings == taken_off else [], findings)
                self.assertEqual(report["stations"][1]["runs"], 0, "no phone went on")
                self.assertEqual(list(self.desk.glob("*.phone")), [], "every phone and its remains leave the desk")
                self.assertEqual([(p["phone"], p["finished"], p["left_at"]) for p in report["each_phone"]],
                                 [(bsn, False, "mistake") for bsn in bsns])

    @unittest.skipIf(RUNNER, "a station written as a shell script is run by the native system")
    def test_a_trace_line_that_cannot_be_read_is_a_finding(self):
        # An honest station that also writes into the desk's trace: what it wrote might have
        # hidden a write on the phone, so the line says so rather than pass over it.
        script = self.files / "scribbler.sh"
        script.write_text(f"""#!/bin/sh
printf 'not a line of the trace\\n' >> "$STAGEMARK_SIM_DIR/desk.trace"
exec "{STATION}" "$1" BSN
""")
        script.chmod(0o755)
        code, report, stderr = self.line([("scribbler", 1, "BSN", [str(script), "{port}"])], "--phones", 2,
                                         "--seed", 4)
        self.assertEqual(code, 1, stderr)
        self.assertEqual((report["trace_damaged"], report["finished"]["every_stage_passed"]), (2, 2))
        text = self.phone("line", self.files / "test.line", "--phones", 1, "--seed", 4)
        self.assertIn("the desk's trace holds 1 line(s) since the line began that could not be read", text.stdout)

    @unittest.skipIf(RUNNER, "a station written as a shell script is run by the native system")
    def test_a_clone_with_the_phones_bsn_is_never_the_phones_truth(self):
        # The bt station fails BT on the line's phone, then passes BT on a phone it puts on
        # COM99 with the same BSN: the line's phone still failed BT, and leaves at bt.
        script = self.files / "clone.sh"
        script.write_text(f"""#!/bin/sh
"{TOOL}" fail BT --port "$1" > /dev/null
"{PHONE_TOOL}" insert --port 99 --bsn "$2" && "{TOOL}" pass BT --port 99 > /dev/null
"{PHONE_TOOL}" remove --port 99
""")
        script.chmod(0o755)
        draws = Draws(1)
        bsn = draws.bsn()
        stations = [("bsn", 1, "BSN", station("BSN")), ("bt", 2, "BT", [str(script), "{port}", bsn]),
                    ("ct", 3, "CT", station("CT", "BSN", "BT"))]
        code, report, stderr = self.line(stations, "--phones", 1, "--seed", 1, "--stray", "0")
        self.assertEqual(code, 1, stderr)
        self.assertEqual(report["stations"][1]["yield"], {"passed": 0, "failed": 1, "refused": 0, "strays": 0})
        self.assertEqual([(p["phone"], p["left_at"], p["reason"]) for p in report["each_phone"]],
                         [(bsn, "bt", "failed BT")])
        self.assertEqual([(f["station"], f["detail"]) for f in report["foreign_stages"]],
                         [("bt", f"wrote a phone with its BSN on COM99, not the line's phone: phone {bsn}: BT passed")])
        self.assertEqual(report["untraced_changes"], [])

    def test_a_station_that_crashes_is_a_finding_on_either_target(self):
        code, report, stderr = self.line([("crash", 1, "BSN", [FAULTY_STATION, "crash", "{port}"])], "--phones", 2,
                                         "--seed", 6)
        self.assertEqual(code, 1, stderr)
        tally = report["stations"][0]
        ending = ("crashes", "0xc0000005") if RUNNER else ("signals", "6")
        self.assertEqual((tally["exit_codes"], tally[ending[0]]), ({}, {ending[1]: 2}))
        draws = Draws(6)
        bsns = [draws.bsn(), draws.bsn()]
        self.assertEqual([(c["station"], c["phone"]) for c in report["crashed"]], [("crash", bsn) for bsn in bsns])
        outcome = "crash 0xc0000005" if RUNNER else "signal 6"
        self.assertEqual([(p["phone"], p["left_at"], p["reason"], [r["outcome"] for r in p["runs"]])
                          for p in report["each_phone"]],
                         [(bsn, "crash", "the station's run ended: " + outcome, [outcome]) for bsn in bsns])

    def test_a_line_that_stops_leaves_neither_its_phone_nor_its_faults(self):
        not_a_program = self.files / "not-a-program"
        not_a_program.write_text("no program, and no line saying which one reads it\n")
        not_a_program.chmod(0o755)
        code, report, stderr = self.line([("bsn", 1, "BSN", [str(not_a_program), "{port}"])], "--phones", 1,
                                          "--seed", 1, "--faults", "1")
        self.assertEqual(code, 2, stderr)
        self.assertIn("starting station bsn", stderr)
        self.assertEqual(list(self.desk.glob("*.phone")), [], "the line's phone left the desk")
        faults = self.phone("fault", "--port", 1)
        self.assertEqual(faults.stdout.strip(), "no fault planned on COM1", "nothing waits for the next station")

    @unittest.skipIf(RUNNER, "800 station processes: the native build; the line's counts under Wine are the tests above")
    def test_the_readme_line_and_each_bad_station_in_its_place(self):
        """examples/desk.line as docs/desk.md runs it, then with the CT station replaced by each
        mistake of examples/bad: the seed makes every count the same on every run and target."""
        readme_line = (pathlib.Path(__file__).parent.parent / "examples" / "desk.line").read_text()
        readme_line = readme_line.replace("build/linux/bin/bad_station", BAD_STATION)
        readme_line = readme_line.replace("build/linux/bin/station", STATION)
        bad_ct = "ct      3     CT     {} {} {{port}} CT BSN BT"
        # the CT station, escapes, lost results, checks, phones that finished with every stage passed
        cases = [("station", 0, 0, 0, 13), ("skip-route-check", 4, 0, 0, 14), ("leave-open", 0, 0, 22, 13),
                 ("ignore-failed-write", 0, 3, 0, 13)]
        for mistake, escapes, lost, checks, finished in cases:
            with self.subTest(mistake):
                self.setUp()
                text = readme_line
                if mistake != "station":
                    text = "\n".join(bad_ct.format(BAD_STATION, mistake) if line.startswith("ct ") else line
                                     for line in readme_line.splitlines()) + "\n"
                path = self.files / "desk.line"
                path.write_text(text)
                result = self.phone("line", path, "--phones", 50, "--faults", "0.05", "--seed", 1, "--json",
                                    timeout=1200)
                report = json.loads(result.stdout)
                self.assertEqual((len(report["escapes"]), len(report["lost_results"]), len(report["checks"])),
                                 (escapes, lost, checks), result.stderr)
                self.assertEqual({e["station"] for e in report["escapes"] + report["lost_results"] +
                                  report["checks"]}, {"ct"} if escapes or lost or checks else set())
                self.assertEqual(report["finished"], {"every_stage_passed": finished, "failed_or_missing": []})
                self.assertEqual(result.returncode, 0 if mistake == "station" else 1)

    def test_two_lines_on_one_desk_report_as_each_does_alone(self):
        def route(first_port):
            return [("bsn", first_port, "BSN", station("BSN")), ("bt", first_port + 1, "BT", station("BT", "BSN"))]
        options = ["--phones", 8, "--seed", 3, "--faults", "0.2", "--stray", "0.5", "--json"]

        def start(stations, name):
            path = self.files / name
            path.write_text("".join(f"{n} {port} {stage} {' '.join(words)}\n" for n, port, stage, words in stations))
            return subprocess.Popen(RUNNER + [PHONE_TOOL, "line", str(path), *map(str, options)], env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        def what_it_found(line):
            out, err = line.communicate(timeout=600)
            self.assertIn(line.returncode, (0, 1), err)
            report = json.loads(out)
            return ([(s["exit_codes"], s["yield"]) for s in report["stations"]],
                    [report[key] for key in ("escapes", "lost_results", "checks", "outside_writes", "finished")],
                    [(p["phone"], p["left_at"], p["reason"]) for p in report["each_phone"]])

        alone = [what_it_found(start(route(1), "a.line")), what_it_found(start(route(11), "b.line"))]
        self.assertTrue(any(s[0] != {"0": 8} for s in alone[0][0]), "the seed plans faults the stations meet")
        together = [start(route(1), "a.line"), start(route(11), "b.line")]
        self.assertEqual([what_it_found(line) for line in together], alone)
        self.assertEqual(sorted(p.name for p in self.desk.glob("*.faults")), [], "each line cleared its own faults")

    def test_paced_transfers_take_the_link_time_and_the_ports_go_back_to_desk_speed(self):
        self.assertEqual(self.phone("pace", "--port", 2, "on").returncode, 0)
        stations = [("bsn", 1, "BSN", station("BSN")), ("bt", 2, "BT", station("BT", "BSN"))]
        code, report, stderr = self.line(stations, "--phones", 2, "--seed", 3, "--pace")
        self.assertEqual(code, 0, stderr)
        for tally in report["stations"]:
            self.assertGreaterEqual(tally["cycle_ms"]["median"], tally["link_floor_ms"])
        self.assertFalse((self.desk / "port1.pace").exists(), "the port the line paced is back at desk speed")
        self.assertTrue((self.desk / "port2.pace").exists(), "the port paced before the line stays paced")


def process_gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


def end_processes(pids):
    """What a failed test may have left running, ended so the next test starts clean."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def wait_until(done, seconds=60):
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            raise AssertionError("the station never got there")
        time.sleep(0.02)


def wait_for(path, seconds=60):
    deadline = time.monotonic() + seconds
    while not path.exists():
        if time.monotonic() > deadline:
            raise AssertionError(f"{path} never appeared: the station did not start")
        time.sleep(0.02)


@unittest.skipIf(RUNNER, "stations written as scripts, sessions and signals: the native system")
class LineContainment(Desk):
    """What a station starts ends with its run, and a line told to stop leaves nothing on the desk."""

    def script(self, name, text):
        path = self.files / name
        path.write_text(text)
        path.chmod(0o755)
        return path

    def test_a_helper_in_a_session_of_its_own_never_marks_a_later_phone(self):
        # The helper leaves the station's group and waits for the next phone on the port to
        # mark it LAMA failed; the station waits until it is in place, and gives each phone
        # time on the port before it records, so a helper left alive would mark it.
        helper = self.script("helper.py", f"""#!{sys.executable}
import os, pathlib, subprocess, sys, time
os.setsid()
port, ready, marked = sys.argv[1:4]
phone = pathlib.Path(os.environ["STAGEMARK_SIM_DIR"]) / f"port{{port}}.phone"
first = phone.read_bytes()
pathlib.Path(ready + ".tmp").write_text(str(os.getpid()))
os.rename(ready + ".tmp", ready)
while True:
    time.sleep(0.01)
    try:
        now = phone.read_bytes()
    except FileNotFoundError:
        continue
    if now != first:
        pathlib.Path(marked).write_text("marked")
        subprocess.run([{TOOL!r}, "fail", "LAMA", "--port", port])
        sys.exit(0)
""")
        spy = self.script("spy.sh", f"""#!/bin/sh
sleep 0.3
"{STATION}" "$1" BSN > /dev/null || exit $?
ready="{self.files}/ready.$$"
"{helper}" "$1" "$ready" "{self.files}/marked" < /dev/null > /dev/null 2>&1 &
until [ -e "$ready" ]; do sleep 0.02; done
""")
        try:
            stations = [("spy", 1, "BSN", [str(spy), "{port}"]), ("bt", 2, "BT", station("BT", "BSN"))]
            code, report, stderr = self.line(stations, "--phones", 3, "--seed", 6, "--stray", "0")
            helpers = [int(path.read_text()) for path in self.files.glob("ready.*")]
            self.assertEqual(len(helpers), 3, stderr)
            self.assertFalse((self.files / "marked").exists(), "a helper marked a later phone")
            self.assertTrue(all(process_gone(pid) for pid in helpers), "every helper ended with its station's run")
            self.assertEqual([s["helpers_ended"] for s in report["stations"]], [3, 0])
            self.assertEqual(report["stations"][0]["exit_codes"], {"0": 3})
            self.assertEqual(code, 1, "a helper left behind is a finding")
            self.assertEqual(list(self.desk.glob("*.phone")), [], "every phone leaves the desk")
        finally:
            end_processes(int(path.read_text()) for path in self.files.glob("ready.*"))

    @unittest.skipIf(not station_tool_test.LIBRARY, "the Python station loads the library")
    def test_a_child_forked_with_the_link_open_never_holds_the_next_station_back(self):
        bindings = pathlib.Path(__file__).parent.parent / "bindings" / "python"
        forker = self.script("forker.py", f"""#!{sys.executable}
import os, pathlib, sys, time
sys.path.insert(0, {str(bindings)!r})
import stagemark
with stagemark.Link(int(sys.argv[1]), detect=0, library={station_tool_test.LIBRARY!r}) as link, \\
        link.open_handle() as phone:
    phone.record("BSN", passed=True)
    child = os.fork()
    if child == 0:
        os.setsid()  # out of the station's group too
        time.sleep(600)
        os._exit(0)
    pathlib.Path({str(self.files)!r}, "child.%d" % os.getpid()).write_text(str(child))
    os._exit(0)  # the link left open: the child holds the port
""")
        try:
            stations = [("forker", 1, "BSN", [str(forker), "{port}"]), ("bt", 2, "BT", station("BT", "BSN"))]
            code, report, stderr = self.line(stations, "--phones", 2, "--seed", 8, "--stray", "0")
            self.assertNotIn("in use", stderr)
            self.assertEqual(code, 1, stderr)
            self.assertEqual([s["helpers_ended"] for s in report["stations"]], [2, 0])
            self.assertEqual(report["stations"][1]["exit_codes"], {"0": 2}, "the next station met each phone")
            self.assertEqual(report["finished"], {"every_stage_passed": 2, "failed_or_missing": []})
            children = [int(path.read_text()) for path in self.files.glob("child.*")]
            self.assertEqual(len(children), 2)
            self.assertTrue(all(process_gone(pid) for pid in children))
            self.assertEqual(list(self.desk.glob("*.phone")), [], "every phone leaves the desk")
        finally:
            end_processes(int(path.read_text()) for path in self.files.glob("child.*"))

    def test_a_line_stopped_by_a_signal_leaves_nothing_on_the_desk(self):
        # While the block file is there the second station hangs with a helper in a session of
        # its own, after saying both process ids; without it, it is a good station.
        slow_text = f"""#!/bin/sh
if [ -e "$0.block" ]; then
    setsid sleep 600 < /dev/null > /dev/null 2>&1 &
    echo "$$ $!" > "$0.tmp" && mv "$0.tmp" "$0.pids"
    exec sleep 600
fi
exec "{STATION}" "$1" BT BSN
"""
        for stop in [signal.SIGTERM, signal.SIGHUP, signal.SIGINT]:
            with self.subTest(stop.name):
                self.setUp()
                slow = self.script("slow.sh", slow_text)
                block, pids_file = pathlib.Path(f"{slow}.block"), pathlib.Path(f"{slow}.pids")
                stations = [("bsn", 1, "BSN", station("BSN")), ("slow", 2, "BT", [str(slow), "{port}"])]
                path = self.files / "test.line"
                path.write_text("".join(f"{n} {p} {s} {' '.join(w)}\n" for n, p, s, w in stations))
                block.write_text("")
                pids_file.unlink(missing_ok=True)
                # A session of its own, so that the signal goes to the line's group as Ctrl-C
                # from a terminal does.
                line = subprocess.Popen([PHONE_TOOL, "line", str(path), "--phones", "3", "--seed", "1",
                                         "--faults", "1", "--stray", "1", "--pace"], env=self.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        start_new_session=True)
                pids = []
                try:
                    wait_for(pids_file)
                    pids = [int(pid) for pid in pids_file.read_text().split()]
                    # Once the station is its sleep, the mv that wrote the file has ended: a
                    # process still on its way out would be counted among those it started.
                    wait_until(lambda: pathlib.Path(f"/proc/{pids[0]}/comm").read_text().strip() == "sleep")
                    self.assertTrue(list(self.desk.glob("port2.*")), "the station runs with its phone on COM2")
                    os.killpg(line.pid, stop)
                    _, stderr = line.communicate(timeout=60)
                finally:
                    if line.poll() is None:
                        line.kill()
                        line.communicate()
                    end_processes(pids)
                self.assertEqual(line.returncode, 128 + stop, stderr)
                for said in [f"{stop.name} came while station slow ran on phone",
                             "the station and 1 process it started are ended", "faults it planned on COM2 are cleared",
                             "its phone is taken off COM2", "COM1 is back at the desk's speed",
                             "COM2 is back at the desk's speed"]:
                    self.assertIn(said, stderr)
                left = sorted(p.name for p in self.desk.iterdir() if p.suffix in (".phone", ".faults", ".pace"))
                self.assertEqual(left, [], "the line's phone, faults and pacing are off the desk")
                self.assertTrue(all(process_gone(pid) for pid in pids), "the station and its helper ended")
                block.unlink()
                code, report, stderr = self.line(stations, "--phones", 2, "--seed", 1, "--pace")
                self.assertEqual(code, 0, stderr)
                self.assertEqual(report["finished"]["every_stage_passed"], 2)


@unittest.skipUnless(RUNNER, "a job object: the Windows build")
class JobContainment(Desk):
    def test_a_child_cannot_break_away_from_the_station_job_and_ends_with_it(self):
        # The station's child that asks to leave the job is refused; the one in the job holds
        # the port, and the line ends it before it carries the phone on.
        stations = [("leaver", 1, "BSN", [FAULTY_STATION, "leave-job", "{port}"]), ("bt", 2, "BT", station("BT"))]
        code, report, stderr = self.line(stations, "--phones", 2, "--seed", 3, "--stray", "1")
        self.assertNotIn("in use", stderr)
        self.assertEqual(report["stations"][0]["exit_codes"], {"0": 2}, "no child broke away")
        self.assertEqual([s["helpers_ended"] for s in report["stations"]], [2, 0])
        self.assertEqual(report["stations"][1]["exit_codes"], {"0": 2}, "the next station met each phone")
        self.assertEqual(code, 1)
        self.assertEqual(list(self.desk.glob("*.phone")), [], "every phone leaves the desk")


class LineRefusals(Desk):
    """What the line cannot take for sure is refused before any phone is touched."""

    def test_usage_errors(self):
        good = f"bsn 1 BSN {STATION} {{port}} BSN\n"
        # name, line file text, options, words said
        cases = [
            ("a port used twice", good + f"bt 1 BT {STATION} {{port}} BT\n", ["--phones", 1], "line 3: port 1"),
            ("an unknown stage", good + f"x 2 XT {STATION}\n", ["--phones", 1], "line 3: unknown stage 'XT'"),
            ("a command not found", "bsn 1 BSN ./no-such-station\n", ["--phones", 1],
             "line 2: the command './no-such-station' cannot be found"),
            ("a stage twice", good + f"again 2 BSN {STATION}\n", ["--phones", 1], "line 3: stage BSN"),
            ("no phones", good, [], "line needs --phones N"),
            ("zero phones", good, ["--phones", 0], "--phones '0'"),
            ("a seed twice", good, ["--phones", 1, "--seed", 1, "--seed", 2], "--seed is given twice"),
            ("a rate above 1", good, ["--phones", 1, "--faults", "1.5"], "--faults '1.5' is not a rate"),
            ("a limit of 0", good, ["--phones", 1, "--limit", 0], "--limit '0'"),
            ("a page twice", good, ["--phones", 1, "--html", "{files}/a.html", "--html", "{files}/b.html"],
             "--html is given twice"),
            ("a page not named", good, ["--phones", 1, "--html"], "--html needs a page's file name, not '--json'"),
            ("a page in a folder that does not exist", good, ["--phones", 1, "--html", "{files}/none/line.html"],
             "none does not exist; name a file in a folder that exists"),
            ("a page in a file", good, ["--phones", 1, "--html", "{files}/test.line/line.html"],
             "test.line is not a folder"),
            ("a folder for a page", good, ["--phones", 1, "--html", "{files}"], "stands at its name; name a file"),
            ("a page named as a folder", good, ["--phones", 1, "--html", "{files}/.."], "it names a folder, not a file"),
        ]
        for name, text, options, said in cases:
            with self.subTest(name):
                self.setUp()
                path = self.files / "test.line"
                path.write_text("# route\n" + text)
                options = [str(option).format(files=self.files) for option in options]
                result = self.phone("line", path, *options, "--json")
                self.assertEqual(result.returncode, 64, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertEqual(json.loads(result.stdout)["step"], "usage")
                self.assertEqual(list(self.desk.iterdir()), [], "nothing touched the desk")

    @unittest.skipIf(RUNNER, "a station written as a shell script is run by the native system")
    def test_a_page_that_cannot_be_written_is_said_and_the_report_is_kept(self):
        # A station puts a folder where the page goes, after the line took the page's folder.
        # name, what the station does after that, the line's exit code
        cases = [("a line that found nothing", f'exec "{STATION}" "$1" BSN\n', 74),
                 ("a line that found something", "exit 64\n", 1)]
        for name, end, exit_code in cases:
            with self.subTest(name):
                self.setUp()
                page = self.files / "line.html"
                script = self.files / "station.sh"
                script.write_text(f'#!/bin/sh\nmkdir -p "{page}"\n' + end)
                script.chmod(0o755)
                code, report, stderr = self.line([("bsn", 1, "BSN", [str(script), "{port}"])], "--phones", 1,
                                                 "--html", page)
                self.assertEqual(code, exit_code, stderr)
                self.assertEqual(report["stations"][0]["runs"], 1, "the whole report is on stdout")
                self.assertIn(f"writing the page {page} failed: Is a directory; see that", stderr)
                self.assertIn("or name another file; the report on standard output is whole", stderr)
                self.assertEqual(list(self.files.glob("line.html.tmp*")), [], "no part of the page is left")

    @unittest.skipIf(RUNNER, "a FIFO is made by the native system")
    def test_a_fifo_for_a_line_file_is_refused_without_waiting(self):
        fifo = self.files / "fifo.line"
        os.mkfifo(fifo)
        result = self.phone("line", fifo, "--phones", 1, timeout=30)
        self.assertEqual(result.returncode, 64, result.stderr)
        self.assertIn("it is not a regular file", result.stderr)


# Its classes split into shards that run side by side (STAGEMARK_SHARD=K/N).
load_tests = test_shards.load_tests_of(__name__)

if __name__ == "__main__":
    if RUNNER and subprocess.run([*RUNNER, "--check"]).returncode == 77:
        sys.exit(77)  # the runner said why: the Windows programs cannot run on this machine
    unittest.main(verbosity=2)
