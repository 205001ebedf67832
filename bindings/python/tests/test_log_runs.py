"""A Python service's decision log across its life: killed with SIGKILL and
restarted twice, restoring its snapshot each time, and a second process
refused the log that one holds."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import bv
from bv import Engine
from support import LEARNING, train

# The service: restores its snapshot if it has one, then learns encounter
# after encounter, saving its snapshot (whole, by a rename) every few, and
# says on standard output how many it has done. It stops by itself after
# `limit` encounters; the test kills it long before.
SERVICE = r"""
import json, os, sys
import bv
from support import LEARNING, train
log, snapshot, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
with bv.Engine(LEARNING, log=log) as engine:
    if os.path.exists(snapshot):
        with open(snapshot) as saved:
            engine.restore(json.load(saved))
    for done in range(1, limit + 1):
        train(engine, 1)
        if done % 4 == 0:
            with open(snapshot + ".new", "w") as out:
                json.dump(engine.snapshot(), out)
            os.replace(snapshot + ".new", snapshot)
        print(done, flush=True)
"""

HOLDER = r"""
import sys
import bv
from support import LEARNING
with bv.Engine(LEARNING, log=sys.argv[1]):
    print("open", flush=True)
    sys.stdin.read()
"""


def child(script, *args):
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join(
        [str(Path(__file__).resolve().parent)] + [p for p in [environment.get("PYTHONPATH")] if p])
    return subprocess.Popen([sys.executable, "-c", script, *map(str, args)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True, env=environment)


class ServiceLifeTest(unittest.TestCase):
    def setUp(self):
        self.temporary = tempfile.TemporaryDirectory()
        self.folder = Path(self.temporary.name)

    def tearDown(self):
        self.temporary.cleanup()

    def test_a_killed_and_restarted_service_leaves_one_log_that_evaluates_whole(self):
        log = self.folder / "service.jsonl"
        snapshot = self.folder / "service.snapshot.json"
        # What the service had learned before its log began.
        with Engine(LEARNING) as engine:
            train(engine, 40)
            snapshot.write_text(json.dumps(engine.snapshot()))
        for run in range(3):
            service = child(SERVICE, log, snapshot, 10000)
            # Killed after some encounters, at no point it chose itself.
            for _ in range(12 + 5 * run):
                self.assertNotEqual(service.stdout.readline(), "", "the service ended early")
            service.send_signal(signal.SIGKILL)
            service.communicate()
            self.assertEqual(service.returncode, -signal.SIGKILL)

        lines = log.read_bytes().split(b"\n")
        self.assertEqual(lines[-1], b"", "the writer writes whole lines only")
        parsed = [json.loads(line) for line in lines[:-1]]
        headers = [number for number, line in enumerate(parsed, 1) if "bv_log" in line]
        self.assertEqual(len(headers), 3)
        # Each run begins by restoring the snapshot; the seq goes on across them.
        for number in headers:
            self.assertEqual(parsed[number]["request"]["op"], "restore")
            self.assertEqual(parsed[number - 1]["run"], parsed[number - 1]["seq"])
        self.assertEqual([line["seq"] for line in parsed], list(range(1, len(parsed) + 1)))
        observed = sum(1 for line in parsed
                       if line.get("ok") and line["request"].get("op") == "feedback")

        report = bv.evaluate(log, seeds=2, jobs=1)
        summary = report["log"]
        self.assertEqual(summary["lines"], len(parsed))
        self.assertEqual(summary["decisions"], observed, "every complete line is used")
        self.assertEqual(summary["start"], {"candidates": "snapshot", "line": 2})
        self.assertEqual([(run["line"], run["restore_line"], run["start"]) for run in summary["runs"]],
                         [(number, number + 1, start)
                          for number, start in zip(headers, ("first", "continued", "continued"))])
        self.assertEqual(summary["left_out"]["restores"], 0)
        self.assertNotIn("warnings", report)

        cold = bv.evaluate(log, seeds=2, jobs=1, cold=True)
        self.assertEqual(cold["log"]["start"], {"candidates": "cold", "line": 2})
        # The start is the candidates' state, so the replays differ.
        self.assertNotEqual(report["candidates"][0]["accepted_per_seed"],
                            cold["candidates"][0]["accepted_per_seed"])

    def test_a_second_process_is_refused_the_log_that_one_holds(self):
        log = self.folder / "shared.jsonl"
        holder = child(HOLDER, log)
        try:
            self.assertEqual(holder.stdout.readline(), "open\n")
            with self.assertRaises(OSError) as refused:
                Engine(LEARNING, log=log)
            self.assertIn(f"the log is being written by process {holder.pid}; a log file has one writer at a time",
                          str(refused.exception))
        finally:
            holder.communicate("")
        self.assertEqual(holder.returncode, 0)
        with Engine(LEARNING, log=log) as engine:
            engine.inspect()
        self.assertEqual(len(log.read_bytes().splitlines()), 3)

    def test_a_catalogue_change_logs_its_migration(self):
        log = self.folder / "changed.jsonl"
        with Engine(LEARNING, log=log) as engine:
            train(engine, 10)
            snapshot = engine.snapshot()
        wider = dict(LEARNING, roles=[{"id": "pick", "actions": ["x", "y", "z", "w"]},
                                      {"id": "other", "actions": ["p", "q"]}])
        migration = bv.migrate(snapshot, wider)
        with self.assertRaises(ValueError):
            Engine(wider, log=log, log_migration=({"reseed": "no"}, migration.report))
        with self.assertRaises(TypeError):
            Engine(wider, log=log, log_migration=migration.report)
        with Engine(wider, log=log, log_migration=({"reseed": False}, migration.report)) as engine:
            engine.restore(migration.snapshot)
            train(engine, 10)
        lines = [json.loads(line) for line in log.read_bytes().splitlines()]
        header = next(number for number, line in enumerate(lines, 1) if number > 1 and "bv_log" in line)
        self.assertEqual(lines[header]["migration"], {"options": {"reseed": False}, "report": migration.report})
        run = bv.evaluate(log, seeds=1, jobs=1)["log"]["runs"][1]
        self.assertEqual((run["line"], run["start"], run["migration_line"], run["restore_line"]),
                         (header, "changed", header + 1, header + 2))
        self.assertIn("actions of role `pick`: kept `x`, `y`, `z`; added `w`", run["changes"])

    def test_evaluate_takes_the_files_of_a_rotated_log(self):
        with self.assertRaises(ValueError):
            bv.evaluate([])
        with self.assertRaises(TypeError):
            bv.evaluate([1])
        with self.assertRaises(bv.ToolError) as missing:
            bv.evaluate([self.folder / "a.jsonl", self.folder / "b.jsonl"])
        self.assertIn("a.jsonl", str(missing.exception))


if __name__ == "__main__":
    unittest.main()
