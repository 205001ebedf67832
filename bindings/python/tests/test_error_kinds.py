"""The kinds of the library's messages (bindings/error_kinds.json), and the
hint after a snapshot of another configuration."""

import re
import unittest
from pathlib import Path

import bv
from bv import Engine, EngineError, _error_kinds
from support import LEARNING, SMALL, SOURCE, train

# Every message the library answers, with a sample for each filled-in part:
# the boundary's (core/internal/bv/messages.h), the limits'
# (core/internal/bv/engine/limits.h), the configuration's validation, the
# request reader's (each behind "invalid request: "), and those of choose,
# feedback, commit, age, snapshot and restore.
LIBRARY_MESSAGES = {
    "engine handle is null": "null_argument",
    "JSON pointer is null": "null_argument",
    "JSON must be valid UTF-8": "invalid_text",
    "engine is unusable after an internal panic; create a new engine": "engine_unusable",
    "engine request panicked; create a new engine": "engine_panicked",
    "engine construction panicked": "engine_panicked",
    "request exceeds 2 MiB": "request_too_large",
    "invalid request: EOF while parsing a value at line 1 column 0": "invalid_request",
    "invalid request: missing field `op` at line 1 column 2": "invalid_request",
    "invalid request: duplicate field `op` at line 1 column 30": "invalid_request",
    "invalid request: unknown variant `x`, expected one of `choose`, `feedback`, `commit`, "
    "`inspect`, `snapshot`, `restore`, `age` at line 1 column 10": "invalid_request",
    "invalid request: invalid type: integer `1`, expected variant identifier at line 1 column 7":
        "invalid_request",
    "invalid request: recursion limit exceeded at line 1 column 128": "invalid_request",
    "invalid request: trailing characters at line 1 column 17": "invalid_request",
    "invalid request: unknown field `x`, there are no fields": "invalid_request",
    "invalid request: invalid length 1, expected struct variant Request::Choose with 4 elements":
        "invalid_request",
    "invalid config JSON: missing field `seed` at line 1 column 2": "invalid_config",
    "invalid config JSON: document too large": "invalid_config",
    "seed must be a JavaScript-safe nonnegative integer": "invalid_config",
    "expected 1..32 roles": "invalid_config",
    "expected 1..64 contexts": "invalid_config",
    "expected 1..32 actions per role": "invalid_config",
    "configuration exceeds 4096 cells": "invalid_config",
    "role identifiers must contain 1..64 ASCII letters, digits, '_' or '-'": "invalid_config",
    "context identifiers must contain 1..64 ASCII letters, digits, '_' or '-'": "invalid_config",
    "action identifiers must contain 1..64 ASCII letters, digits, '_' or '-'": "invalid_config",
    "duplicate role identifier": "invalid_config",
    "duplicate context identifier": "invalid_config",
    "duplicate action identifier": "invalid_config",
    "learning_rate must be finite and in [0,1]": "invalid_config",
    "learning_rate must be positive": "invalid_config",
    "exploration must be finite and in [0,1]": "invalid_config",
    "temperature must be finite and in [0.01,10]": "invalid_config",
    "decay must be finite and in [0,1]": "invalid_config",
    "max_update must be finite and in [0,2]": "invalid_config",
    "max_update must be positive": "invalid_config",
    "unknown role or context": "unknown_role_or_context",
    "allowed mask must be a nonempty subset of the role's actions": "invalid_allowed",
    "allowed mask contains an unknown action": "invalid_allowed",
    "allowed action identifiers must contain 1..64 ASCII letters, digits, '_' or '-'":
        "invalid_allowed",
    "duplicate allowed action identifier": "invalid_allowed",
    "pending decision limit reached": "pending_limit_reached",
    "encounter decision limit reached; commit required": "encounter_decision_limit_reached",
    "encounter counter exhausted": "encounter_counter_exhausted",
    "decision counter exhausted": "decision_counter_exhausted",
    "reward must be finite and in [-1,1]": "invalid_reward",
    "unknown, stale or already consumed decision": "decision_not_pending",
    "age requires a clean encounter boundary": "not_at_boundary",
    "snapshot requires a clean encounter boundary; commit first": "not_at_boundary",
    "restore requires a clean encounter boundary; commit first": "not_at_boundary",
    "age steps must be in 1..100": "invalid_steps",
    "unsupported snapshot version": "unsupported_snapshot_version",
    "snapshot configuration does not match engine": "snapshot_config_mismatch",
    "snapshot encounter counter out of bounds": "invalid_snapshot",
    "snapshot decision counter out of bounds": "invalid_snapshot",
    "snapshot RNG state must be 16 lowercase hexadecimal digits": "invalid_snapshot",
    "snapshot cell count mismatch": "invalid_snapshot",
    "snapshot cells must match configured identities and ordering": "invalid_snapshot",
    "snapshot score must be finite and in [-1,1]": "invalid_snapshot",
    "snapshot sample counter out of bounds": "invalid_snapshot",
    "unobserved snapshot cell must have zero score": "invalid_snapshot",
    "snapshot sample total overflow": "invalid_snapshot",
    "snapshot samples exceed issued decisions": "invalid_snapshot",
    "snapshot samples exceed encounter evidence bound": "invalid_snapshot",
}


# Where the library's own messages are written: a failed `require`, an
# `Error{...}`, a message recorded at the C boundary, and the constants of
# messages.h. Pieces joined from several literals are listed by their parts.
MESSAGE_SITES = re.compile(
    r'require\([^;]*?,\s*"((?:[^"\\]|\\.)*)"\)'
    r'|Error\{"((?:[^"\\]|\\.)*)"'
    r'|record_error\("((?:[^"\\]|\\.)*)"\)'
    r'|k\w*(?:Message|Prefix)\s*=\s*"((?:[^"\\]|\\.)*)"')


def source_messages():
    """The message texts written in core/ and ffi/, each as it is written."""
    found = set()
    for folder in ("core", "ffi"):
        for path in (SOURCE / folder).rglob("*"):
            if path.suffix in (".cpp", ".h"):
                for match in MESSAGE_SITES.finditer(path.read_text(encoding="utf-8")):
                    found.add(next(group for group in match.groups() if group is not None))
    return found


def limit_messages():
    """The messages limits.h builds from its numbers, rebuilt from them."""
    text = (SOURCE / "core/internal/bv/engine/limits.h").read_text(encoding="utf-8")
    numbers = {name: int(value) for name, value in
               re.findall(r"inline constexpr std::\w+ (kMax\w+|kRequestLimitBytes) = (\d+)", text)}
    return [
        f"expected 1..{numbers['kMaxRoles']} roles",
        f"expected 1..{numbers['kMaxContexts']} contexts",
        f"expected 1..{numbers['kMaxActionsPerRole']} actions per role",
        f"configuration exceeds {numbers['kMaxCells']} cells",
        f"age steps must be in 1..{numbers['kMaxAgeSteps']}",
        f"request exceeds {numbers['kRequestLimitBytes'] // (1024 * 1024)} MiB",
    ] + [f"{kind} identifiers must contain 1..{numbers['kMaxIdentifierBytes']} ASCII letters, "
         "digits, '_' or '-'" for kind in ("role", "context", "action", "allowed action")]


class KindTableTest(unittest.TestCase):
    def test_every_library_message_has_its_kind(self):
        for message, kind in LIBRARY_MESSAGES.items():
            with self.subTest(message):
                self.assertEqual(_error_kinds.kind_of(message), kind)

    def test_every_message_in_the_library_sources_is_listed(self):
        # A message added to the library without a kind fails here.
        if not (SOURCE / "core").is_dir():
            self.skipTest(f"the library's sources are not at {SOURCE} (set BV_SOURCE_DIR)")
        listed = " | ".join(LIBRARY_MESSAGES)
        sources = source_messages()
        self.assertGreater(len(sources), 30, "the message sites were not found")
        for text in sources:
            with self.subTest(text):
                self.assertIn(text, listed)
        for message in limit_messages():
            with self.subTest(message):
                self.assertIn(message, LIBRARY_MESSAGES)

    def test_every_pattern_of_the_table_is_a_listed_message(self):
        # The table claims nothing the library does not answer.
        for kind, patterns in _error_kinds.table().items():
            for pattern in patterns:
                with self.subTest(pattern):
                    regex = re.compile(".+".join(map(re.escape, pattern.split("{}"))))
                    self.assertTrue(any(regex.fullmatch(m) and k == kind
                                        for m, k in LIBRARY_MESSAGES.items()))

    def test_messages_outside_the_table_have_no_kind(self):
        for message in ("", "unknown role", "unknown role or context!", "the tool failed"):
            with self.subTest(message):
                self.assertIsNone(_error_kinds.kind_of(message))
                self.assertIsNone(EngineError(message).kind)


class EngineKindTest(unittest.TestCase):
    def test_a_stale_decision_is_told_by_its_kind(self):
        with Engine(SMALL) as engine:
            decision = engine.choose("r", "c", ["a", "b"])
            engine.commit()
            with self.assertRaises(EngineError) as caught:
                engine.feedback(decision["decision_id"], 1.0)
            self.assertEqual(caught.exception.kind, "decision_not_pending")
            engine.choose("r", "c", ["a"])
            with self.assertRaises(EngineError) as caught:
                engine.snapshot()
            self.assertEqual(caught.exception.kind, "not_at_boundary")

    def test_a_refused_configuration_has_its_kind(self):
        with self.assertRaises(EngineError) as caught:
            Engine(dict(SMALL, contexts=[]))
        self.assertEqual(caught.exception.kind, "invalid_config")

    def test_a_tools_own_message_has_no_kind(self):
        with self.assertRaises(bv.ToolError) as caught:
            bv.evaluate("/nonexistent/run.jsonl")
        self.assertIsNone(caught.exception.kind)


class RestoreHintTest(unittest.TestCase):
    def test_the_hint_names_what_differs_after_the_librarys_message(self):
        with Engine(LEARNING) as trained:
            train(trained, 2)
            snapshot = trained.snapshot()
        reshaped = dict(LEARNING, seed=7, contexts=["morning"],
                        roles=[{"id": "pick", "actions": ["y", "x", "z"]}])
        with Engine(reshaped) as engine, self.assertRaises(EngineError) as caught:
            engine.restore(snapshot)
        error = caught.exception
        self.assertEqual(error.message, "snapshot configuration does not match engine")
        self.assertEqual(error.kind, "snapshot_config_mismatch")
        self.assertEqual(error.hint,
                         "the snapshot's configuration differs in its roles (dropped: other), "
                         "contexts (dropped: evening), actions (of pick) and parameters (seed); "
                         "bv-migrate carries what it learned over to this configuration")
        self.assertEqual(str(error), f"{error.message}; {error.hint}")

    def test_other_refusals_get_no_hint(self):
        with Engine(SMALL) as engine:
            with self.assertRaises(EngineError) as caught:
                engine.restore(dict(engine.snapshot(), version=2))
        self.assertIsNone(caught.exception.hint)
        self.assertEqual(str(caught.exception), "unsupported snapshot version")


class HostileNumberTest(unittest.TestCase):
    def test_numbers_the_request_cannot_hold_are_refused_with_a_message(self):
        class InfiniteWithBrokenRepr:
            def __float__(self):
                return float("inf")

            def __repr__(self):
                raise RuntimeError("no repr")

        cases = [
            ("a huge decision id", lambda e: e.feedback(10**5000, 1.0), ValueError,
             "decision_id must be below 2**64, not an int of 16610 bits"),
            ("a huge reward", lambda e: e.feedback(1, 10**5000), ValueError,
             "reward must be a finite number, not an int of 16610 bits"),
            ("a huge negative id", lambda e: e.feedback(-10**5000, 1.0), ValueError,
             "decision_id must be a non-negative int, not an int of 16610 bits"),
            ("an infinite reward that cannot be shown", lambda e: e.feedback(1, InfiniteWithBrokenRepr()),
             ValueError, "reward must be a finite number, not this InfiniteWithBrokenRepr"),
            ("an infinite float", lambda e: e.feedback(1, float("-inf")), ValueError,
             "reward must be a finite number, not -inf"),
        ]
        for name, operation, error, message in cases:
            with self.subTest(name), Engine(SMALL) as engine:
                with self.assertRaises(error) as caught:
                    operation(engine)
                self.assertEqual(str(caught.exception), message)


if __name__ == "__main__":
    unittest.main()
