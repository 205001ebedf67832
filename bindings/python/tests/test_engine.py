"""Tests of the Python binding's Engine, run against the shared library that
the package finds: $BV_LIBRARY in the build tree, an installed libbv in an
installed copy."""

import gc
import io
import json
import math
import threading
import unittest

from bv import Engine, EngineError
from support import LEARNING, SMALL, SMALL_TEXT, recorded_engine, train

class CreationTest(unittest.TestCase):
    def test_every_form_of_configuration_creates_the_same_engine(self):
        forms = {
            "dict": SMALL,
            "str": SMALL_TEXT,
            "bytes": SMALL_TEXT.encode(),
            "indented str": json.dumps(SMALL, indent=2),
            "array": [0, [["r", ["a", "b"]]], ["c"], 0.5, 0, 1, 0, 1],
        }
        for name, config in forms.items():
            with self.subTest(name), Engine(config) as engine:
                inspection = engine.inspect()
                self.assertEqual(inspection["version"], 1)
                self.assertEqual((inspection["encounter"], inspection["pending"],
                                  inspection["queued"]), (0, 0, 0))
                self.assertEqual(
                    [(c["role"], c["context"], c["action"], c["score"], c["samples"],
                      c["probability"]) for c in inspection["cells"]],
                    [("r", "c", "a", 0.0, 0, 0.5), ("r", "c", "b", 0.0, 0, 0.5)])
                self.assertEqual(engine.snapshot()["config"], {
                    "contexts": ["c"], "decay": 0.0, "exploration": 0.0,
                    "learning_rate": 0.5, "max_update": 1.0,
                    "roles": [{"actions": ["a", "b"], "id": "r"}], "seed": 0,
                    "temperature": 1.0})

    def test_bad_configuration_raises_the_exact_message(self):
        cases = [
            ({"seed": 0}, "invalid config JSON: missing field `roles` at line 1 column 10"),
            ('{"seed":0}', "invalid config JSON: missing field `roles` at line 1 column 10"),
            ("", "invalid config JSON: EOF while parsing a value at line 1 column 0"),
            (b"\xff", "JSON must be valid UTF-8"),
            (b'{"seed":0,"contexts":["\xc0\xaf"]}', "JSON must be valid UTF-8"),
            (dict(SMALL, seed=2**53), "seed must be a JavaScript-safe nonnegative integer"),
            (dict(SMALL, roles=[]), "expected 1..32 roles"),
            (dict(SMALL, contexts=["caf\u00e9"]),
             "context identifiers must contain 1..64 ASCII letters, digits, '_' or '-'"),
            (dict(SMALL, temperature=0.001), "temperature must be finite and in [0.01,10]"),
        ]
        for config, message in cases:
            with self.subTest(config=config):
                with self.assertRaises(EngineError) as caught:
                    Engine(config)
                self.assertEqual(caught.exception.message, message)
                self.assertEqual(str(caught.exception), message)

    def test_a_failed_creation_does_not_spoil_the_next(self):
        with self.assertRaises(EngineError):
            Engine({"seed": 0})
        with Engine(SMALL) as engine:
            self.assertEqual(engine.choose("r", "c", ["a"])["action"], "a")

    def test_unusable_configuration_values_are_refused_before_the_library(self):
        cases = [
            (42, TypeError),
            (None, TypeError),
            (SMALL_TEXT + "\0garbage", ValueError),
            (b"{}\0", ValueError),
            (dict(SMALL, decay=math.nan), ValueError),
        ]
        for config, error in cases:
            with self.subTest(config=config), self.assertRaises(error):
                Engine(config)


class EncounterTest(unittest.TestCase):
    def test_worked_encounter(self):
        with Engine(SMALL) as engine:
            decision = engine.choose("r", "c", ["b", "a"])
            self.assertEqual(decision, {
                "action": "b", "baseline": False, "decision_id": 1,
                "probabilities": [{"action": "a", "probability": 0.5},
                                  {"action": "b", "probability": 0.5}]})
            self.assertIs(engine.feedback(1, 1), True)
            inspection = engine.commit()
            self.assertEqual((inspection["encounter"], inspection["pending"],
                              inspection["queued"], inspection["version"]), (1, 0, 0, 1))
            a, b = inspection["cells"]
            self.assertEqual((a["action"], a["score"], a["samples"]), ("a", 0.0, 0))
            self.assertEqual((b["action"], b["score"], b["samples"]), ("b", 0.5, 1))
            e = math.exp(-0.5)
            self.assertAlmostEqual(a["probability"], e / (1 + e), places=15)
            self.assertAlmostEqual(b["probability"], 1 / (1 + e), places=15)
            self.assertEqual(engine.inspect(), inspection)
            self.assertEqual(engine.snapshot(), json.loads(
                '{"cells":[{"action":"a","context":"c","role":"r","samples":0,"score":0.0},'
                '{"action":"b","context":"c","role":"r","samples":1,"score":0.5}],'
                '"config":{"contexts":["c"],"decay":0.0,"exploration":0.0,'
                '"learning_rate":0.5,"max_update":1.0,'
                '"roles":[{"actions":["a","b"],"id":"r"}],"seed":0,"temperature":1.0},'
                '"encounter":1,"next_decision_id":2,"rng_state":"9e3779b97f4a7c15",'
                '"version":1}'))

    def test_raw_requests_in_every_form(self):
        expected = {"action": "b", "baseline": False, "decision_id": 1,
                    "probabilities": [{"action": "a", "probability": 0.5},
                                      {"action": "b", "probability": 0.5}]}
        forms = {
            "dict": {"op": "choose", "role": "r", "context": "c", "allowed": ["b", "a"]},
            "array": ["choose", "r", "c", ["b", "a"]],
            "str": '{"op":"choose","role":"r","context":"c","allowed":["b","a"]}',
            "bytes": b' ["choose","r","c",["b","a"],false]\n',
        }
        for name, request in forms.items():
            with self.subTest(name), Engine(SMALL) as engine:
                self.assertEqual(engine.request(request), expected)
                self.assertEqual(
                    engine.request('{"op":"feedback","decision_id":1,"reward":1,'
                                   '"observed":true}'), {"accepted": True})

    def test_feedback_reports_whether_the_reward_was_accepted(self):
        cases = [
            ("observed", False, True, True),
            ("not observed", False, False, False),
            ("baseline", True, True, False),
        ]
        for name, baseline, observed, accepted in cases:
            with self.subTest(name), Engine(SMALL) as engine:
                decision = engine.choose("r", "c", ["a", "b"], baseline=baseline)
                self.assertIs(decision["baseline"], baseline)
                self.assertIs(engine.feedback(decision["decision_id"], 0.5,
                                              observed=observed), accepted)
                self.assertEqual(engine.inspect()["queued"], int(accepted))

    def test_age_returns_the_inspection(self):
        with Engine(dict(SMALL, decay=0.5, max_update=0.25)) as engine:
            decision = engine.choose("r", "c", ["b"])
            engine.feedback(decision["decision_id"], 1)
            engine.commit()  # b: 0.0 -> 0.25 (capped)
            inspection = engine.age(1)
            self.assertEqual([c["score"] for c in inspection["cells"]], [0.0, 0.125])
            self.assertEqual(engine.inspect(), inspection)


class OperationErrorTest(unittest.TestCase):
    def test_error_responses_raise_the_exact_message(self):
        # Each refusal with the library's message and the kind the table gives it.
        cases = [
            (lambda e: e.choose("x", "c", ["a"]), "unknown role or context",
             "unknown_role_or_context"),
            (lambda e: e.choose("r", "c", []),
             "allowed mask must be a nonempty subset of the role's actions", "invalid_allowed"),
            (lambda e: e.choose("r", "c", ["a", "z"]),
             "allowed mask contains an unknown action", "invalid_allowed"),
            (lambda e: e.feedback(99, 0.5), "unknown, stale or already consumed decision",
             "decision_not_pending"),
            (lambda e: e.feedback(1, 1.5), "reward must be finite and in [-1,1]", "invalid_reward"),
            (lambda e: e.age(0), "age steps must be in 1..100", "invalid_steps"),
            (lambda e: e.age(-1), "invalid request: invalid value: integer `-1`, expected u32",
             "invalid_request"),
            (lambda e: e.request(""),
             "invalid request: EOF while parsing a value at line 1 column 0", "invalid_request"),
            (lambda e: e.request('{"steps":5}'),
             "invalid request: missing field `op` at line 1 column 11", "invalid_request"),
            (lambda e: e.request({"op": "inspect", 'a"\u00e9': 1}),
             'invalid request: unknown field `a"\u00e9`, there are no fields', "invalid_request"),
            (lambda e: e.request(b'{"op":"inspect"}\xff'), "JSON must be valid UTF-8",
             "invalid_text"),
            (lambda e: e.restore('{"version":1}'), "invalid request: missing field `config`",
             "invalid_request"),
            (lambda e: e.restore(dict(e.snapshot(), version=2)), "unsupported snapshot version",
             "unsupported_snapshot_version"),
            (lambda e: e.restore(Engine(dict(SMALL, seed=1)).snapshot()),
             "snapshot configuration does not match engine", "snapshot_config_mismatch"),
        ]
        for operation, message, kind in cases:
            with self.subTest(message), Engine(SMALL) as engine:
                before = engine.inspect()
                with self.assertRaises(EngineError) as caught:
                    operation(engine)
                self.assertEqual(caught.exception.message, message)
                self.assertEqual(caught.exception.kind, kind)
                # A hint may follow the library's message, never replace it.
                self.assertTrue(str(caught.exception).startswith(message), str(caught.exception))
                self.assertEqual(engine.inspect(), before)

    def test_boundary_operations_refused_within_an_encounter(self):
        with Engine(SMALL) as clean:
            saved = clean.snapshot()
        cases = [
            (lambda e: e.snapshot(), "snapshot requires a clean encounter boundary; commit first"),
            (lambda e: e.age(1), "age requires a clean encounter boundary"),
            (lambda e: e.restore(saved),
             "restore requires a clean encounter boundary; commit first"),
        ]
        for operation, message in cases:
            with self.subTest(message), Engine(SMALL) as engine:
                engine.choose("r", "c", ["a", "b"])
                with self.assertRaises(EngineError) as caught:
                    operation(engine)
                self.assertEqual(caught.exception.message, message)
                engine.commit()
                operation(engine)  # allowed again at the boundary

    def test_answered_decision_cannot_be_answered_again(self):
        with Engine(SMALL) as engine:
            decision = engine.choose("r", "c", ["a", "b"])
            engine.feedback(decision["decision_id"], 0.5)
            with self.assertRaises(EngineError) as caught:
                engine.feedback(decision["decision_id"], 0.5)
            self.assertEqual(caught.exception.message,
                             "unknown, stale or already consumed decision")

    def test_unencodable_requests_are_refused_before_the_library(self):
        cases = [
            (lambda e: e.request(3), TypeError),
            (lambda e: e.request('{"op":"inspect"}\0'), ValueError),
            (lambda e: e.request('"\ud800"'), ValueError),
            (lambda e: e.request({"op": "feedback", "reward": math.nan}), ValueError),
            (lambda e: e.restore(b"{}\0"), ValueError),
        ]
        for operation, error in cases:
            with self.subTest(error=error):
                engine = recorded_engine(SMALL)
                with engine, self.assertRaises(error):
                    operation(engine)
                self.assertEqual(engine.recorder.responses, [])


class SnapshotTest(unittest.TestCase):
    def test_restored_engine_continues_identically(self):
        with Engine(LEARNING) as source:
            train(source, 4)
            snapshot = source.snapshot()
            self.assertTrue(any(c["score"] != 0 for c in snapshot["cells"]))
            self.assertGreater(snapshot["next_decision_id"], 1)
            forms = {
                "dict": snapshot,
                "str": json.dumps(snapshot),
                "indented str": json.dumps(snapshot, indent=1),
                "bytes": json.dumps(snapshot).encode(),
            }
            expected_decisions = []
            with Engine(LEARNING) as twin:
                twin.restore(snapshot)
                train(twin, 2)
                expected_decisions = [twin.choose("pick", "evening", ["z", "x", "y"])
                                      for _ in range(20)]
                expected_after = twin.inspect()

            for name, form in forms.items():
                with self.subTest(name), Engine(LEARNING) as target:
                    self.assertNotEqual(target.inspect(), source.inspect())
                    self.assertEqual(target.restore(form), source.inspect())
                    self.assertEqual(target.snapshot(), snapshot)
                    train(target, 2)
                    self.assertEqual([target.choose("pick", "evening", ["z", "x", "y"])
                                      for _ in range(20)], expected_decisions)
                    self.assertEqual(target.inspect(), expected_after)

            # The source itself goes on exactly as its restored copies did.
            train(source, 2)
            self.assertEqual([source.choose("pick", "evening", ["z", "x", "y"])
                              for _ in range(20)], expected_decisions)

    def test_snapshot_scores_survive_the_round_trip_exactly(self):
        with Engine(LEARNING) as engine:
            train(engine, 3)
            snapshot = engine.snapshot()
            engine.restore(snapshot)
            self.assertEqual(engine.snapshot(), snapshot)
            self.assertEqual(json.dumps(engine.snapshot()), json.dumps(snapshot))


class LifetimeTest(unittest.TestCase):
    def test_context_manager_frees_the_handle_once(self):
        with recorded_engine(SMALL) as engine:
            self.assertFalse(engine.closed)
            engine.close()  # closing inside the block is allowed
        engine.close()
        self.assertTrue(engine.closed)
        self.assertEqual(engine.recorder.freed_engines, engine.recorder.engines)
        self.assertEqual(len(engine.recorder.engines), 1)

    def test_context_manager_frees_the_handle_on_an_exception(self):
        with self.assertRaises(KeyError):
            with recorded_engine(SMALL) as engine:
                raise KeyError("boom")
        self.assertTrue(engine.closed)
        self.assertEqual(engine.recorder.freed_engines, engine.recorder.engines)

    def test_enter_returns_the_engine(self):
        engine = Engine(SMALL)
        with engine as entered:
            self.assertIs(entered, engine)

    def test_garbage_collection_frees_an_open_engine(self):
        engine = recorded_engine(SMALL)
        recorder = engine.recorder
        del engine
        gc.collect()
        self.assertEqual(recorder.freed_engines, recorder.engines)
        self.assertEqual(len(recorder.engines), 1)

    def test_closed_engine_never_reaches_the_library(self):
        engine = recorded_engine(SMALL)
        engine.close()
        operations = {
            "choose": lambda: engine.choose("r", "c", ["a"]),
            "feedback": lambda: engine.feedback(1, 0.5),
            "commit": engine.commit,
            "age": lambda: engine.age(1),
            "inspect": engine.inspect,
            "snapshot": engine.snapshot,
            "restore dict": lambda: engine.restore({}),
            "restore text": lambda: engine.restore("{}"),
            "request": lambda: engine.request({"op": "inspect"}),
            "with": lambda: engine.__enter__(),
        }
        for name, operation in operations.items():
            with self.subTest(name), self.assertRaisesRegex(ValueError, "closed engine"):
                operation()
        self.assertEqual(engine.recorder.responses, [])
        self.assertEqual(len(engine.recorder.freed_engines), 1)

    def test_every_response_is_released_exactly_once(self):
        with recorded_engine(SMALL) as engine:
            engine.inspect()
            with self.assertRaises(EngineError):
                engine.choose("x", "c", ["a"])
            with self.assertRaises(EngineError):
                engine.request(b"\xff")
            decision = engine.choose("r", "c", ["a"])
            self.assertIs(engine.feedback(decision["decision_id"], 1), True)
            with self.assertRaises(EngineError):
                engine.feedback(decision["decision_id"], 1)
            engine.commit()
            engine.snapshot()
        recorder = engine.recorder
        self.assertEqual(len(recorder.responses), 8)
        self.assertNotIn(None, recorder.responses)
        self.assertEqual(recorder.freed_responses, recorder.responses)

    def test_one_engine_shared_between_threads(self):
        # Choose and feedback keep the interpreter's lock; inspections and
        # snapshots release it while the engine works: both kinds at once.
        log = io.StringIO()
        with Engine(LEARNING, log=log) as engine:
            ids, failures = [], []

            def decide():
                for _ in range(50):
                    decision = engine.choose("pick", "morning", ["x", "y", "z"])
                    engine.feedback(decision["decision_id"], 0.5)
                    ids.append(decision["decision_id"])

            def inspect():
                for _ in range(50):
                    self.assertEqual(engine.inspect()["encounter"], 0)

            def run(work):
                try:
                    work()
                except Exception as error:  # reported by the main thread
                    failures.append(error)

            threads = [threading.Thread(target=run, args=(work,))
                       for work in (decide, inspect) * 3]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            self.assertEqual(failures, [])
            self.assertEqual(sorted(ids), list(range(1, 151)))
            self.assertEqual(engine.commit()["encounter"], 1)
        # The log holds every call once, each decision before its feedback.
        entries = [json.loads(line) for line in log.getvalue().splitlines()[1:]]
        self.assertEqual(len(entries), 150 * 2 + 150 + 1)
        seen = set()
        for entry in entries:
            request = entry["request"]
            if request["op"] == "choose":
                seen.add(entry["decision"]["id"])
            elif request["op"] == "feedback":
                self.assertIn(request["decision_id"], seen)

    def test_repr_shows_the_state(self):
        engine = Engine(SMALL)
        self.assertEqual(repr(engine), "<bv.Engine open>")
        engine.close()
        self.assertEqual(repr(engine), "<bv.Engine closed>")


if __name__ == "__main__":
    unittest.main()
