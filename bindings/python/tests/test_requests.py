"""Tests of the request texts the binding writes itself and of its reading of
the responses: bad arguments stop in the binding, strings are escaped as JSON
needs, and every response reads as the general JSON reader reads it."""

import json
import math
import unittest

from bv import Engine, EngineError
from support import LEARNING, SMALL, RawEngine, recorded_engine, train


class ArgumentTest(unittest.TestCase):
    def test_bad_arguments_fail_before_the_library_naming_the_argument(self):
        cases = [
            ("role not a str", lambda e: e.choose(1, "c", ["a"]), TypeError, "role must be a str"),
            ("role None", lambda e: e.choose(None, "c", ["a"]), TypeError, "role must be a str"),
            ("role bytes", lambda e: e.choose(b"r", "c", ["a"]), TypeError, "role must be a str"),
            ("context not a str", lambda e: e.choose("r", 2.5, ["a"]), TypeError,
             "context must be a str"),
            ("lone surrogate", lambda e: e.choose("r", "\ud800", ["a"]), ValueError,
             "context must be valid Unicode"),
            ("mask a str", lambda e: e.choose("r", "c", "ab"), TypeError,
             "allowed must be a list of str, not str"),
            ("mask a set", lambda e: e.choose("r", "c", {"a"}), TypeError,
             "allowed must be a list of str, not set"),
            ("mask item not a str", lambda e: e.choose("r", "c", ["a", 1]), TypeError,
             "allowed must be a list of str, but item 1 is int"),
            ("baseline not a bool", lambda e: e.choose("r", "c", ["a"], 1), TypeError,
             "baseline must be a bool"),
            ("unknown keyword", lambda e: e.choose("r", "c", ["a"], basline=True), TypeError,
             "unexpected keyword argument 'basline'"),
            ("missing argument", lambda e: e.choose("r", "c"), TypeError,
             "missing required argument 'allowed'"),
            ("decision id a str", lambda e: e.feedback("1", 0.5), TypeError,
             "decision_id must be an int, not str"),
            ("decision id a bool", lambda e: e.feedback(True, 0.5), TypeError,
             "decision_id must be an int, not bool"),
            ("decision id a float", lambda e: e.feedback(1.0, 0.5), TypeError,
             "decision_id must be an int, not float"),
            ("negative decision id", lambda e: e.feedback(-1, 0.5), ValueError,
             "decision_id must be a non-negative int, not -1"),
            ("huge negative decision id", lambda e: e.feedback(-2**70, 0.5), ValueError,
             "decision_id must be a non-negative int"),
            ("decision id beyond 64 bits", lambda e: e.feedback(2**64, 0.5), ValueError,
             "decision_id must be below 2**64"),
            ("NaN reward", lambda e: e.feedback(1, math.nan), ValueError,
             "reward must be a finite number, not nan"),
            ("infinite reward", lambda e: e.feedback(1, math.inf), ValueError,
             "reward must be a finite number, not inf"),
            ("negative infinite reward", lambda e: e.feedback(1, -math.inf), ValueError,
             "reward must be a finite number, not -inf"),
            ("reward beyond a double", lambda e: e.feedback(1, 10**400), ValueError,
             "reward must be a finite number"),
            ("reward a str", lambda e: e.feedback(1, "0.5"), TypeError,
             "reward must be a float or an int, not str"),
            ("reward a bool", lambda e: e.feedback(1, True), TypeError,
             "reward must be a float or an int, not bool"),
            ("reward None", lambda e: e.feedback(1, None), TypeError,
             "reward must be a float or an int, not NoneType"),
            ("observed not a bool", lambda e: e.feedback(1, 0.5, observed=0), TypeError,
             "observed must be a bool"),
            ("steps a float", lambda e: e.age(1.0), TypeError, "steps must be an int, not float"),
            ("steps a bool", lambda e: e.age(True), TypeError, "steps must be an int, not bool"),
            ("steps a str", lambda e: e.age("1"), TypeError, "steps must be an int, not str"),
        ]
        for name, operation, error, message in cases:
            with self.subTest(name):
                engine = recorded_engine(SMALL)
                with engine:
                    with self.assertRaises(error) as caught:
                        operation(engine)
                    self.assertIn(message, str(caught.exception))
                self.assertEqual(engine.recorder.requests, [])

    def test_numbers_and_sequences_that_are_fine(self):
        class Real:
            def __float__(self):
                return 0.25

        with recorded_engine(SMALL) as engine:
            for reward in (1, 0.5, -1e-7, Real()):
                decision = engine.choose("r", "c", ("a", "b"))
                self.assertIs(engine.feedback(decision["decision_id"], reward), True)
            texts = [json.loads(text) for text in engine.recorder.requests]
        self.assertEqual([t["reward"] for t in texts if t["op"] == "feedback"],
                         [1.0, 0.5, -1e-7, 0.25])
        self.assertEqual([t["allowed"] for t in texts if t["op"] == "choose"], [["a", "b"]] * 4)

    def test_keywords_give_the_same_request_as_positions(self):
        with recorded_engine(SMALL) as by_position, recorded_engine(SMALL) as by_keyword:
            by_position.choose("r", "c", ["a", "b"], True)
            by_keyword.choose(allowed=["a", "b"], baseline=True, context="c", role="r")
            by_position.feedback(1, 0.5, False)
            by_keyword.feedback(observed=False, reward=0.5, decision_id=1)
            self.assertEqual(by_position.recorder.requests, by_keyword.recorder.requests)


class EscapeTest(unittest.TestCase):
    # Every character class of the JSON string rules, and text beyond ASCII.
    AWKWARD = ['a"b', "back\\slash", "line\nfeed", "tab\t", "\b\f\r", "\x00\x01\x1b\x1f",
               "\x7f", "slash/", "caf\u00e9", "\U0001f600", "-", ""]

    def test_every_string_reaches_the_library_as_itself(self):
        with recorded_engine(SMALL) as engine:
            for text in self.AWKWARD:
                with self.subTest(text=text):
                    # The library reads the request and refuses only the pair.
                    with self.assertRaises(EngineError) as caught:
                        engine.choose(text, "c", ["a", text])
                    self.assertEqual(caught.exception.message, "unknown role or context")
                    written = engine.recorder.requests[-1]
                    self.assertEqual(json.loads(written),
                                     {"op": "choose", "role": text, "context": "c",
                                      "allowed": ["a", text]})


class ResponseReadingTest(unittest.TestCase):
    """The binding's reader against json.loads on the very same texts."""

    def assert_same_reading(self, mine, text):
        envelope = json.loads(text)
        expected = envelope["data"] if envelope["ok"] else envelope["error"]
        # Dumping tells 1 from 1.0 and keeps the order of keys and items.
        self.assertEqual(json.dumps(mine), json.dumps(expected))

    def test_every_kind_of_response(self):
        requests = [
            b'{"op":"inspect"}',
            b'{"op":"choose","role":"pick","context":"morning","allowed":["x","y","z"]}',
            b'{"op":"choose","role":"pick","context":"evening","allowed":["z"],"baseline":true}',
            b'{"op":"feedback","decision_id":1,"reward":0.75,"observed":true}',
            b'{"op":"feedback","decision_id":2,"reward":0.75,"observed":false}',
            b'{"op":"feedback","decision_id":1,"reward":0.75,"observed":true}',
            b'{"op":"commit"}',
            b'{"op":"age","steps":3}',
            b'{"op":"snapshot"}',
            b'{"op":"inspect","a\\"\\\\\\n\\u0001\\u00e9/":1}',
            b'["choose","nowhere","c",[]]',
            b'{"op":"feedback","decision_id":1,"reward":2,"observed":true}',
        ]
        with recorded_engine(LEARNING) as engine, RawEngine(LEARNING) as raw:
            train(engine, 3)
            for text in engine.recorder.requests:  # the same state in both
                raw.request(text)
            for request in requests:
                with self.subTest(request=request):
                    text = raw.request(request)
                    try:
                        mine = engine.request(request)
                    except EngineError as error:
                        mine = error.message
                    self.assert_same_reading(mine, text)

    def test_numbers_of_every_written_form(self):
        # Restore answers with the inspection of the numbers it was given, as
        # the engine writes them back.
        with Engine(SMALL) as engine, RawEngine(SMALL) as raw:
            snapshot = engine.snapshot()
            for score in (-1e-7, 1e-5, 2.5e-300, 0.1, -0.0, 1.0, 0.30000000000000004):
                snapshot["cells"][0].update(score=score, samples=1)
                snapshot["cells"][1].update(score=-score, samples=2)
                snapshot.update(next_decision_id=4, encounter=3)
                request = json.dumps({"op": "restore", "snapshot": snapshot}).encode()
                with self.subTest(score=score):
                    self.assert_same_reading(engine.request(request), raw.request(request))
                    self.assertEqual(engine.snapshot()["cells"][0]["score"], score)


if __name__ == "__main__":
    unittest.main()
