"""Tests of bv.migrate and bv.evaluate, which reach libbv_tools.

The behavioural tests skip, with the tool's own message, only while a tool
answers that it is not built yet."""

import copy
import json
import tempfile
import unittest
from pathlib import Path

import bv
from bv import Engine, EngineError, ToolError, _tools
from support import LEARNING, SMALL, SOURCE, RawEngine, recorded_engine, train

NOT_BUILT = "is not built yet"


def config_text(config):
    return json.dumps(config, separators=(",", ":"))


class ToolTestCase(unittest.TestCase):
    def run_tool(self, tool, *args, **kwargs):
        """The tool's result; the test is skipped while the tool is a stub."""
        try:
            return tool(*args, **kwargs)
        except ToolError as error:
            if error.message.endswith(NOT_BUILT):
                self.skipTest(error.message)
            raise


class PlumbingTest(unittest.TestCase):
    def test_an_error_envelope_raises_the_tools_message(self):
        with self.assertRaises(ToolError) as caught:
            _tools.call("nonesuch", {})
        self.assertEqual(caught.exception.message,
                         "unknown tool `nonesuch`, expected `migrate`, `evaluate` or `restore_hint`")
        self.assertIsInstance(caught.exception, EngineError)

    def test_a_refused_request_raises_a_tool_error(self):
        cases = {
            "migrate, not a snapshot": lambda: bv.migrate("not a snapshot", SMALL),
            "evaluate, no such log": lambda: bv.evaluate("/nonexistent/run.jsonl"),
        }
        for name, run in cases.items():
            with self.subTest(name), self.assertRaises(ToolError) as caught:
                run()
            self.assertTrue(caught.exception.message)

    def test_bad_arguments_fail_before_the_tool(self):
        cases = [
            ("snapshot", lambda: bv.migrate(3, SMALL), TypeError, "snapshot must be"),
            ("config", lambda: bv.migrate("{}", 7), TypeError, "config must be"),
            ("no config", lambda: bv.migrate("{}", None), TypeError,
             "exactly one of config and config_path"),
            ("snapshot twice", lambda: bv.migrate("{}", SMALL, snapshot_path="s.json"), TypeError,
             "exactly one of snapshot and snapshot_path"),
            ("snapshot path", lambda: bv.migrate(snapshot_path=3, config=SMALL), TypeError,
             "snapshot_path must be a path"),
            ("bytes not UTF-8", lambda: bv.migrate(b"\xff", SMALL), ValueError,
             "snapshot must be UTF-8"),
            ("reseed", lambda: bv.migrate("{}", SMALL, reseed="yes"), TypeError,
             "reseed must be a bool"),
            ("NaN in a config", lambda: bv.migrate("{}", dict(SMALL, decay=float("nan"))),
             ValueError, "cannot be written as JSON"),
            ("renames", lambda: bv.migrate("{}", SMALL, renames=["context:a=b"]), TypeError,
             "renames must be a dict"),
            ("renames kind", lambda: bv.migrate("{}", SMALL, renames={"context": {}}), ValueError,
             "renames may hold roles, contexts, actions, not 'context'"),
            ("renamed to", lambda: bv.migrate("{}", SMALL, renames={"roles": {"r": 1}}), TypeError,
             "renames['roles']['r'] must be a str"),
            ("renamed actions", lambda: bv.migrate("{}", SMALL, renames={"actions": {"r": "a"}}),
             TypeError, "renames['actions']['r'] must be a dict"),
            ("initial score", lambda: bv.migrate("{}", SMALL, initial_score=True), TypeError,
             "initial_score must be a number or 'mean'"),
            ("initial score word", lambda: bv.migrate("{}", SMALL, initial_score="median"),
             TypeError, "initial_score must be a number or 'mean'"),
            ("infinite initial score", lambda: bv.migrate("{}", SMALL, initial_score=float("inf")),
             ValueError, "initial_score must be a finite number"),
            ("log", lambda: bv.evaluate(7), TypeError, "log must be a path"),
            ("candidates", lambda: bv.evaluate("x", candidates={"set": {}}), TypeError,
             "candidates must be a list of dicts"),
            ("a candidate", lambda: bv.evaluate("x", candidates=[("set", {})]), TypeError,
             "item 0 is tuple"),
            ("grid", lambda: bv.evaluate("x", grid=[0.1]), TypeError, "grid must be a dict"),
            ("grid values", lambda: bv.evaluate("x", grid={"decay": 0.1}), TypeError,
             "grid['decay'] must be a list"),
            ("grid value", lambda: bv.evaluate("x", grid={"decay": ["0.1"]}), TypeError,
             "grid['decay'] must hold numbers"),
            ("infinite grid value", lambda: bv.evaluate("x", grid={"decay": [float("inf")]}),
             ValueError, "finite"),
            ("seeds", lambda: bv.evaluate("x", seeds=2.0), TypeError, "seeds must be an int"),
            ("no seeds", lambda: bv.evaluate("x", seeds=0), ValueError, "seeds must be at least 1"),
            ("jobs", lambda: bv.evaluate("x", jobs=True), TypeError, "jobs must be an int"),
            ("negative jobs", lambda: bv.evaluate("x", jobs=-1), ValueError,
             "jobs must be at least 0"),
        ]
        for name, run, error, message in cases:
            with self.subTest(name), self.assertRaises(error) as caught:
                run()
            self.assertIn(message, str(caught.exception))


class MigrateTest(ToolTestCase):
    def trained_snapshot(self):
        """The exact snapshot text of a trained LEARNING engine, and its cells."""
        engine = recorded_engine(LEARNING)
        with engine, RawEngine(LEARNING) as raw:
            train(engine, 3)
            for request in engine.recorder.requests:
                raw.request(request)
            cells = {(c["role"], c["context"], c["action"]): (c["score"], c["samples"])
                     for c in engine.inspect()["cells"]}
            envelope = raw.request(b'{"op":"snapshot"}').decode()
        prefix, suffix = '{"data":', ',"ok":true}'
        self.assertTrue(envelope.startswith(prefix) and envelope.endswith(suffix))
        return envelope[len(prefix):-len(suffix)], cells

    def restored_cells(self, config, snapshot_text):
        with Engine(config) as engine:
            engine.restore(snapshot_text)
            return {(c["role"], c["context"], c["action"]): (c["score"], c["samples"])
                    for c in engine.inspect()["cells"]}

    def test_the_same_configuration_gives_back_the_same_snapshot(self):
        text, _ = self.trained_snapshot()
        for form in (LEARNING, config_text(LEARNING), config_text(LEARNING).encode()):
            with self.subTest(type(form).__name__):
                migration = self.run_tool(bv.migrate, text, form)
                self.assertIsInstance(migration, bv.Migration)
                self.assertEqual(migration.snapshot, text)
                self.assertIsInstance(migration.report, dict)

    def test_changed_configurations_restore_with_the_scores_in_place(self):
        text, cells = self.trained_snapshot()
        added = copy.deepcopy(LEARNING)
        added["roles"][0]["actions"].append("w")
        fewer = dict(copy.deepcopy(LEARNING), contexts=["evening"])
        retuned = dict(copy.deepcopy(LEARNING), learning_rate=0.1)
        reordered = copy.deepcopy(LEARNING)
        reordered["roles"][0]["actions"] = ["z", "x", "y"]
        for name, config in (("an action added", added), ("a context removed", fewer),
                             ("a parameter changed", retuned), ("actions reordered", reordered)):
            with self.subTest(name):
                migration = self.run_tool(bv.migrate, text, config)
                restored = self.restored_cells(config, migration.snapshot)
                expected = {cell: cells.get(cell, (0.0, 0)) for cell in restored}
                self.assertEqual(restored, expected)
        self.assertIn(("pick", "morning", "w"), self.restored_cells(
            added, self.run_tool(bv.migrate, text, added).snapshot))

    def test_paths_are_read_and_text_is_never_taken_for_a_path(self):
        text, _ = self.trained_snapshot()
        with tempfile.TemporaryDirectory() as folder:
            snapshot_file = Path(folder, "old.json")
            snapshot_file.write_text(text, encoding="utf-8")
            config_file = Path(folder, "config.json")
            config_file.write_text(config_text(LEARNING), encoding="utf-8")
            for name, kwargs in (
                    ("both paths", dict(snapshot_path=snapshot_file, config_path=str(config_file))),
                    ("a path and text", dict(snapshot_path=str(snapshot_file), config=LEARNING)),
                    ("text and a path", dict(snapshot=text, config_path=config_file))):
                with self.subTest(name):
                    self.assertEqual(self.run_tool(bv.migrate, **kwargs).snapshot, text)
            # A path handed over as the text is read as text: the tool refuses it.
            with self.assertRaises(ToolError):
                self.run_tool(bv.migrate, str(snapshot_file), LEARNING)
            for name, kwargs, error in (
                    ("missing file", dict(snapshot_path=Path(folder, "none.json"), config=LEARNING),
                     FileNotFoundError),
                    ("a folder", dict(snapshot=text, config_path=folder), IsADirectoryError)):
                with self.subTest(name), self.assertRaises(error) as caught:
                    bv.migrate(**kwargs)
                self.assertTrue(caught.exception.filename)
    def test_renames_carry_the_learning_of_each_kind(self):
        text, cells = self.trained_snapshot()
        renamed = copy.deepcopy(LEARNING)
        renamed["roles"][1]["id"] = "side"
        renamed["roles"][0]["actions"] = ["xx", "y", "z"]
        renames = {"roles": {"other": "side"}, "contexts": {"morning": "evening", "evening": "morning"},
                   "actions": {"pick": {"x": "xx"}}}
        migration = self.run_tool(bv.migrate, text, renamed, renames=renames)
        old_role = {"side": "other"}
        old_context = {"morning": "evening", "evening": "morning"}
        old_action = {"xx": "x"}
        expected = {(role, context, action): cells[(old_role.get(role, role), old_context[context],
                                                    old_action.get(action, action))]
                    for role, context, action in self.restored_cells(renamed, migration.snapshot)}
        self.assertEqual(self.restored_cells(renamed, migration.snapshot), expected)
        self.assertEqual(migration.report["cells"], {"added": 0, "dropped": 0, "kept": 10, "renamed": 10})
        self.assertEqual(migration.report["roles"]["renamed"], [{"from": "other", "to": "side"}])

    def test_refused_renames_and_starting_scores_raise_the_tools_message(self):
        text, _ = self.trained_snapshot()
        added = copy.deepcopy(LEARNING)
        added["roles"][0]["actions"].append("w")
        with Engine(LEARNING) as engine:
            fresh = engine.snapshot()
        cases = [
            (text, LEARNING, {"renames": {"contexts": {"noon": "evening"}}},
             "rename `context:noon=evening`: the old snapshot has no context `noon`"),
            (text, LEARNING, {"renames": {"actions": {"pick": {"x": "y"}}}},
             "rename `action:pick/x=y`: two actions would land on one: the old snapshot's role `pick` "
             "has action `y` too, which keeps its name; rename it as well (a swap names both)"),
            (text, added, {"initial_score": 2}, "invalid migrate request: initial score must be finite "
             "and in [-1,1]"),
            (fresh, added, {"initial_score": 0.5}, "the initial score needs 2 pseudo-samples (one for "
             "each added cell that starts at a score other than 0), but a snapshot at encounter 0 may "
             "hold at most 0 x 4096 = 0 samples, and its carried cells hold 0: restore would refuse it; "
             "migrate a snapshot taken after more encounters, or leave the added cells unobserved"),
        ]
        for snapshot, config, options, message in cases:
            with self.subTest(message[:40]), self.assertRaises(ToolError) as caught:
                self.run_tool(bv.migrate, snapshot, config, **options)
            self.assertEqual(caught.exception.message, message)

    def test_the_catalogue_change_gives_what_the_command_gives(self):
        data = SOURCE / "tools" / "tests" / "data"
        old = (data / "catalogue.snapshot").read_text()
        config = (data / "catalogue_new.json").read_text()
        migration = self.run_tool(bv.migrate, old, config,
                                  renames={"contexts": {"night": "late_night"}}, initial_score="mean")
        self.assertEqual(migration.snapshot + "\n", (data / "catalogue_migrated.expected").read_text())
        self.assertEqual(migration.report, json.loads((data / "catalogue_report.expected").read_text()))
        self.assertEqual(migration.report["cells"], {"added": 4, "dropped": 4, "kept": 28, "renamed": 7})
        # With 0/1 rewards the new action starts among its peers, whose cells are as they were.
        learned = {(c["role"], c["context"].replace("night", "late_night"), c["action"]): (c["score"], c["samples"])
                   for c in json.loads(old)["cells"]}
        with Engine(config) as engine:
            engine.restore(migration.snapshot)
            cells = engine.inspect()["cells"]
        for context in ("morning", "afternoon", "evening", "late_night"):
            with self.subTest(context):
                pair = [c for c in cells if c["role"] == "headline" and c["context"] == context]
                peers = [c["probability"] for c in pair if c["action"] != "science"]
                new = next(c for c in pair if c["action"] == "science")
                self.assertEqual(new["samples"], 1)
                self.assertTrue(min(peers) <= new["probability"] <= max(peers), (new, peers))
        for cell in cells:
            if cell["action"] != "science":
                key = (cell["role"], cell["context"], cell["action"])
                self.assertEqual((cell["score"], cell["samples"]), learned[key])

    def test_a_refused_snapshot_raises_the_tools_message(self):
        with Engine(SMALL) as engine:
            broken = dict(engine.snapshot(), version=99)
        with self.assertRaises(ToolError) as caught:
            self.run_tool(bv.migrate, broken, SMALL)
        self.assertTrue(caught.exception.message)


class EvaluateTest(ToolTestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.log = Path(scratch.name) / "run.jsonl"
        rewards = {"x": -0.5, "y": 1, "z": 0.25, "p": 0.75, "q": -1}
        with Engine(LEARNING, log=self.log) as engine:
            for encounter in range(60):
                for _ in range(4):
                    decision = engine.choose("pick", "morning", ["x", "y", "z"],
                                             baseline=encounter % 5 == 0)
                    engine.feedback(decision["decision_id"], rewards[decision["action"]])
                engine.commit()

    def test_the_report_is_data_and_does_not_depend_on_threads(self):
        one = self.run_tool(bv.evaluate, self.log, seeds=2, jobs=1)
        self.assertIsInstance(one, dict)
        self.assertEqual(self.run_tool(bv.evaluate, str(self.log), seeds=2, jobs=3), one)
        self.assertEqual(self.run_tool(bv.evaluate, self.log, seeds=2), one)

    def test_the_report_carries_the_verdict(self):
        report = self.run_tool(bv.evaluate, self.log, grid={"temperature": [0.05, 3.0]}, seeds=2, jobs=2)
        verdict = report["verdict"]
        self.assertIn(verdict["kind"], ("pick", "indistinguishable", "no_candidate"))
        self.assertEqual(verdict["pick"] is not None, verdict["kind"] == "pick")
        self.assertEqual(sum(candidate["reference"] for candidate in report["candidates"]), 1)

    def test_candidates_and_grids(self):
        report = self.run_tool(bv.evaluate, self.log,
                               candidates=[{"set": {"temperature": 0.3}}, {"config": LEARNING}],
                               grid={"exploration": [0.05, 0.2]}, seeds=1, jobs=2)
        self.assertIsInstance(report, dict)
        self.assertNotEqual(report, self.run_tool(bv.evaluate, self.log, seeds=1, jobs=2))

    def test_a_path_with_a_nul_byte_is_refused(self):
        # The system would read the path only up to the NUL: another file.
        with self.assertRaises(ToolError) as caught:
            self.run_tool(bv.evaluate, str(self.log) + "\x00/other", seeds=1)
        self.assertEqual(caught.exception.message,
                         'invalid evaluate request: "log" must be a path without a NUL byte')

    def test_an_unknown_parameter_raises_the_tools_message(self):
        with self.assertRaises(ToolError) as caught:
            self.run_tool(bv.evaluate, self.log, grid={"nonesuch": [1]})
        self.assertTrue(caught.exception.message)


if __name__ == "__main__":
    unittest.main()
