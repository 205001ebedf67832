"""Several workers sharing a leader's snapshots, with the Python binding
(docs/patterns.md, pattern 3; engine_per_worker.c is the same pattern in C).

Each worker thread owns an engine: no lock, no call waits on another. The
leader learns from its own share of the traffic; at every round its snapshot
is restored into every worker's engine. Engines restored from one snapshot
carry one generator state and would choose alike, so each worker rewrites
"rng_state" (16 hexadecimal digits, any value is valid) before it restores.
Decision ids continue from the snapshot in every engine, so they repeat
across workers: feedback is routed by (worker, id).

Claims checked: after each restore a worker's cells are the leader's; a
worker's own learning since is replaced at the next restore; two engines
restored with the same state choose alike, with their own states they do
not; every worker answered each of its own decisions.
Prints one line per claim and exits with status 1 when one does not hold.
"""

import random
import sys
import threading

from bv import Engine

WORKERS = 3
ROUNDS = 4
ENCOUNTERS = 100
ACTIONS = ["a", "b", "c"]
REWARD = {"a": 0.2, "b": 1.0, "c": -0.5}
CONFIG = {"seed": 8, "roles": [{"id": "ranker", "actions": ACTIONS}], "contexts": ["any"],
          "learning_rate": 0.2, "exploration": 0.1, "temperature": 0.1, "decay": 0,
          "max_update": 0.2}


def serve(engine, encounters, rng):
    """Two decisions per encounter, each answered by its own engine's id."""
    answered = 0
    for _ in range(encounters):
        for _ in range(2):
            decision = engine.choose("ranker", "any", ACTIONS)
            engine.feedback(decision["decision_id"], REWARD[decision["action"]] * rng.random())
            answered += 1
        engine.commit()
    return answered


def cells(engine):
    return [(c["action"], c["score"], c["samples"]) for c in engine.inspect()["cells"]]


def main() -> int:
    claims = {"after each restore every worker's cells are the leader's": True,
              "a worker's own learning is replaced at the next restore": True,
              "every worker answered each of its own decisions": True}
    leader = Engine(CONFIG)
    workers = [Engine(CONFIG) for _ in range(WORKERS)]
    answered = [0] * WORKERS
    rng = random.Random(5)
    for round_number in range(ROUNDS):
        serve(leader, ENCOUNTERS, rng)
        snapshot = leader.snapshot()
        for index, engine in enumerate(workers):
            own = dict(snapshot, rng_state=f"{round_number * WORKERS + index + 1:016x}")
            engine.restore(own)
            if cells(engine) != cells(leader):
                claims["after each restore every worker's cells are the leader's"] = False
        # Each worker serves on its own thread, with its own engine.
        threads = []
        for index, engine in enumerate(workers):
            def run(index=index, engine=engine):
                answered[index] += serve(engine, ENCOUNTERS, random.Random(index))
            threads.append(threading.Thread(target=run))
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if round_number + 1 < ROUNDS and any(cells(w) == cells(leader) for w in workers):
            claims["a worker's own learning is replaced at the next restore"] = False
    claims["every worker answered each of its own decisions"] = all(
        count == ROUNDS * ENCOUNTERS * 2 for count in answered)

    # One snapshot and one generator state: the same choices. Own states: others.
    snapshot = leader.snapshot()
    with Engine(CONFIG) as first, Engine(CONFIG) as second, Engine(CONFIG) as third:
        first.restore(snapshot)
        second.restore(snapshot)
        third.restore(dict(snapshot, rng_state="00000000000000ff"))
        draws = [[e.choose("ranker", "any", ACTIONS)["action"] for _ in range(50)]
                 for e in (first, second, third)]
    claims["engines restored with one state choose alike; with their own, they do not"] = (
        draws[0] == draws[1] and draws[0] != draws[2])
    for engine in [leader, *workers]:
        engine.close()
    for claim, holds in claims.items():
        print(f"{'yes' if holds else 'NO '} {claim}")
    return 0 if all(claims.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
