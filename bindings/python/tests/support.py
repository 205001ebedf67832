"""Fixtures shared by the tests of the Python binding."""

import ctypes
import json
import os
import re
from pathlib import Path
from unittest import mock

import bv
from bv import Engine, _engine

# One role with two actions in one context, no exploration: every step of an
# encounter on it is known exactly.
SMALL = {
    "seed": 0,
    "roles": [{"id": "r", "actions": ["a", "b"]}],
    "contexts": ["c"],
    "learning_rate": 0.5,
    "exploration": 0,
    "temperature": 1,
    "decay": 0,
    "max_update": 1,
}
SMALL_TEXT = json.dumps(SMALL)

# Enough cells, exploration and decay for learned state to be worth carrying.
LEARNING = {
    "seed": 42,
    "roles": [
        {"id": "pick", "actions": ["x", "y", "z"]},
        {"id": "other", "actions": ["p", "q"]},
    ],
    "contexts": ["morning", "evening"],
    "learning_rate": 0.3,
    "exploration": 0.1,
    "temperature": 0.5,
    "decay": 0.05,
    "max_update": 0.5,
}
ROLE_ACTIONS = {role["id"]: role["actions"] for role in LEARNING["roles"]}


def train(engine, encounters):
    """Run encounters that reward some actions more than others."""
    rewards = {"x": -0.5, "y": 1, "z": 0.25, "p": 0.75, "q": -1}
    for _ in range(encounters):
        for role, actions in ROLE_ACTIONS.items():
            for context in LEARNING["contexts"]:
                for _ in range(3):
                    decision = engine.choose(role, context, actions)
                    engine.feedback(decision["decision_id"], rewards[decision["action"]])
                engine.choose(role, context, actions, baseline=True)  # never answered
        engine.commit()


#: The source tree, for the data the tests share with the other suites.
SOURCE = Path(os.environ.get("BV_SOURCE_DIR") or Path(__file__).resolve().parents[3])

#: The shared table of decision-log cases (tests/log_cases of the source tree).
LOG_CASES = Path(os.environ.get("BV_LOG_CASES")
                 or Path(__file__).resolve().parents[3] / "tests" / "log_cases")

_BUILD = re.compile(r'^(\{"bv_log":2,"library":\{"build":")[0-9a-f]{16}"', re.MULTILINE)


def same_build(log):
    """The log text with its headers' build id set to zeros, as the expected
    logs hold it."""
    return _BUILD.sub(r'\g<1>0000000000000000"', log)


REQUEST_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p)
FREE_FUNCTION = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


class RecordingLibrary:
    """The library's functions, through callbacks that record every request
    text, response, released response and released engine."""

    def __init__(self, lib):
        self._lib = lib
        self.engines = []
        self.requests = []
        self.responses = []
        self.freed_responses = []
        self.freed_engines = []

        def request(handle, text):
            pointer = lib.bv_engine_request(handle, text)
            self.requests.append(text)
            self.responses.append(pointer)
            return pointer

        def string_free(pointer):
            self.freed_responses.append(pointer)
            lib.bv_string_free(pointer)

        def engine_free(handle):
            self.freed_engines.append(handle)
            lib.bv_engine_free(handle)

        self._callbacks = (REQUEST_FUNCTION(request), FREE_FUNCTION(string_free),
                           FREE_FUNCTION(engine_free))

    def bv_engine_new(self, config):
        handle = self._lib.bv_engine_new(config)
        self.engines.append(handle)
        return handle

    def __getattr__(self, name):
        return getattr(self._lib, name)

    def addresses(self):
        return tuple(ctypes.cast(c, ctypes.c_void_p).value for c in self._callbacks)


def recorded_engine(config, **options):
    """An Engine whose library calls go through a RecordingLibrary, which it
    keeps alive as its attribute `recorder`."""
    recorder = RecordingLibrary(bv.library())
    with mock.patch.object(_engine, "library", lambda: recorder), \
            mock.patch.object(_engine, "functions", lambda lib: lib.addresses()):
        engine = Engine(config, **options)
    engine.recorder = recorder
    return engine


class RawEngine:
    """An engine driven through the plain C interface, for the texts exactly
    as the library writes them."""

    def __init__(self, config):
        self._lib = bv.library()
        text = config if isinstance(config, bytes) else json.dumps(config).encode()
        self._handle = self._lib.bv_engine_new(text)
        assert self._handle, self._lib.bv_last_error()

    def request(self, text):
        pointer = self._lib.bv_engine_request(self._handle, text)
        try:
            return ctypes.string_at(pointer)
        finally:
            self._lib.bv_string_free(pointer)

    def close(self):
        self._lib.bv_engine_free(self._handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()
