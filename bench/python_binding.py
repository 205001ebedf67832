"""What choose + feedback cost a Python host, per request, next to its floor.

    python3 bench/python_binding.py [--quick]

Needs the package with its native module on PYTHONPATH and libbv through
BV_LIBRARY (scripts/bench_python.sh sets both). Prints, per request (a
choose or a feedback; the figures are the mean of the pair):

- the binding: Engine.choose + Engine.feedback, without a log and with a
  decision log to a file (written by libbv_tools, which BV_TOOLS_LIBRARY
  or the package's search finds), and their ratio;
- the floor: the host's own json.dumps of the same request documents and
  json.loads of the same response texts (both with their defaults, the
  fastest settings), plus one empty foreign call (ctypes, to
  bv_string_free(NULL));
- the old way: json.dumps, a ctypes call, ctypes.string_at, bv_string_free
  and json.loads for each request.

Each figure is the best of several runs; commits between encounters are
left out of the timing.
"""

import ctypes
import json
import os
import sys
import tempfile
import threading
import time

import bv

CONFIG = {
    "seed": 7,
    "roles": [{"id": "article", "actions": ["sports", "politics", "science"]}],
    "contexts": ["morning", "evening"],
    "learning_rate": 0.3, "exploration": 0.1, "temperature": 0.5,
    "decay": 0.05, "max_update": 0.5,
}
ROLE, CONTEXT, MASK = "article", "morning", ["sports", "politics", "science"]
PAIRS_PER_ENCOUNTER = 100


def best_per_request(run_encounter, encounters, runs, commit):
    """The best mean time of one request, in nanoseconds, over `runs` runs."""
    best = float("inf")
    for _ in range(runs):
        elapsed = 0.0
        for _ in range(encounters):
            start = time.perf_counter()
            run_encounter()
            elapsed += time.perf_counter() - start
            commit()
        best = min(best, elapsed / (encounters * PAIRS_PER_ENCOUNTER * 2) * 1e9)
    return best


def binding(engine):
    choose, feedback = engine.choose, engine.feedback

    def encounter():
        for _ in range(PAIRS_PER_ENCOUNTER):
            decision = choose(ROLE, CONTEXT, MASK)
            feedback(decision["decision_id"], 0.5)
    return encounter


def old_way(lib, handle):
    """The general path: a serialiser, ctypes and the general reader."""
    lock = threading.Lock()
    request, string_free, string_at = lib.bv_engine_request, lib.bv_string_free, ctypes.string_at
    dumps, loads = json.dumps, json.loads

    def run(document):
        data = dumps(document, ensure_ascii=False, allow_nan=False,
                     separators=(",", ":")).encode("utf-8")
        with lock:
            pointer = request(handle, data)
            try:
                text = string_at(pointer)
            finally:
                string_free(pointer)
        envelope = loads(text)
        if envelope.get("ok") is True:
            return envelope["data"]
        raise bv.EngineError(envelope["error"])

    def encounter():
        for _ in range(PAIRS_PER_ENCOUNTER):
            decision = run({"op": "choose", "role": ROLE, "context": CONTEXT,
                            "allowed": MASK, "baseline": False})
            run({"op": "feedback", "decision_id": decision["decision_id"],
                 "reward": 0.5, "observed": True})
    return encounter


def floor(lib, choose_response, feedback_response, with_call=True):
    dumps, loads = json.dumps, json.loads
    empty_call = lib.bv_string_free

    def encounter():
        for decision_id in range(PAIRS_PER_ENCOUNTER):
            dumps({"op": "choose", "role": ROLE, "context": CONTEXT, "allowed": MASK,
                   "baseline": False})
            loads(choose_response)
            dumps({"op": "feedback", "decision_id": decision_id, "reward": 0.5,
                   "observed": True})
            loads(feedback_response)
            if with_call:
                empty_call(None)
                empty_call(None)
    return encounter


def empty_calls(lib):
    empty_call = lib.bv_string_free

    def encounter():
        for _ in range(PAIRS_PER_ENCOUNTER):
            empty_call(None)
            empty_call(None)
    return encounter


def main():
    quick = "--quick" in sys.argv[1:]
    encounters, runs = (5, 1) if quick else (100, 7)
    lib = bv.library()
    with bv.Engine(CONFIG) as engine:
        # Texts exactly as the engine answers, for the floor.
        choose_response = json.dumps({"data": engine.choose(ROLE, CONTEXT, MASK), "ok": True},
                                     separators=(",", ":"))
        feedback_response = '{"data":{"accepted":true},"ok":true}'
        engine.commit()
    # Without a log and with one, in alternate runs, so that the machine's
    # load weighs on both alike.
    with tempfile.TemporaryDirectory() as folder, bv.Engine(CONFIG) as plain, \
            bv.Engine(CONFIG, log=os.path.join(folder, "bench.jsonl")) as logged:
        best = [float("inf"), float("inf")]
        for _ in range(runs):
            for which, engine in enumerate((plain, logged)):
                best[which] = min(best[which], best_per_request(binding(engine), encounters, 1,
                                                                engine.commit))
        figures = [("bv.Engine choose + feedback", best[0]),
                   ("bv.Engine choose + feedback, with a log", best[1])]
    logged_ratio = figures[1][1] / figures[0][1]
    raw = lib.bv_engine_new(json.dumps(CONFIG).encode())
    commit_text = b'{"op":"commit"}'

    def raw_commit():
        lib.bv_string_free(lib.bv_engine_request(raw, commit_text))

    nothing = lambda: None  # noqa: E731
    figures += [
        ("floor: json.dumps + json.loads + an empty ctypes call",
         best_per_request(floor(lib, choose_response, feedback_response), encounters, runs,
                          nothing)),
        ("  of which json.dumps + json.loads",
         best_per_request(floor(lib, choose_response, feedback_response, False), encounters,
                          runs, nothing)),
        ("  of which an empty ctypes call",
         best_per_request(empty_calls(lib), encounters, runs, nothing)),
        ("old way: json.dumps + ctypes + json.loads",
         best_per_request(old_way(lib, raw), encounters, runs, raw_commit)),
    ]
    lib.bv_engine_free(raw)
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else float("nan")
    print(f"Python {sys.version.split()[0]} ({sys.executable}), per request, best of {runs} "
          f"run(s) of {encounters * PAIRS_PER_ENCOUNTER} pairs; load average {load:.2f}"
          + (" (quick: the numbers mean little)" if quick else ""))
    for name, nanoseconds in figures:
        print(f"  {name:<56} {nanoseconds / 1000:6.2f} us")
    print(f"  {'the log costs':<56} {(logged_ratio - 1) * 100:+6.1f} %")


if __name__ == "__main__":
    main()
