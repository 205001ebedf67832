#!/usr/bin/env python3
"""Writes a decision log of a generated run, through the engine itself.

    make_decision_log.py BV_RUN LOG --decisions N [--actions 6] [--contexts 8]
                         [--roles 1] [--commit-every 10] [--seed 1]

The requests (a choose among a random nonempty subset of a role's actions,
its feedback with a reward of 0 or 1, a commit every few decisions) are
piped into `bv-run --log LOG`; bv-run's responses are thrown away. The
engine issues decision ids 1, 2, ... in order, so each feedback names its
choose's id without reading the response. LOG is replaced.
"""
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile


def requests(args, rng):
    roles = [f"r{r}" for r in range(args.roles)]
    actions = [f"a{a}" for a in range(args.actions)]
    contexts = [f"c{c}" for c in range(args.contexts)]
    # A hidden success rate per (role, context, action), so the log has something to learn.
    rate = {(r, c, a): rng.random() for r in roles for c in contexts for a in actions}
    out = []
    for decision in range(1, args.decisions + 1):
        role, context = rng.choice(roles), rng.choice(contexts)
        allowed = [a for a in actions if rng.random() < 0.6] or [rng.choice(actions)]
        out.append('{"op":"choose","role":"%s","context":"%s","allowed":%s}'
                   % (role, context, json.dumps(allowed, separators=(",", ":"))))
        # The reward does not depend on the logged action (it is not known
        # here); the per-pair rate still gives the contexts different levels.
        reward = 1 if rng.random() < rate[(role, context, allowed[0])] else 0
        out.append('{"op":"feedback","decision_id":%d,"reward":%d,"observed":true}' % (decision, reward))
        if decision % args.commit_every == 0:
            out.append('{"op":"commit"}')
        if len(out) >= 100000:
            yield "\n".join(out) + "\n"
            out = []
    if args.decisions % args.commit_every != 0:
        out.append('{"op":"commit"}')
    yield "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bv_run")
    parser.add_argument("log")
    parser.add_argument("--decisions", type=int, required=True)
    parser.add_argument("--actions", type=int, default=6)
    parser.add_argument("--contexts", type=int, default=8)
    parser.add_argument("--roles", type=int, default=1)
    parser.add_argument("--commit-every", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    config = {
        "seed": args.seed,
        "roles": [{"id": f"r{r}", "actions": [f"a{a}" for a in range(args.actions)]} for r in range(args.roles)],
        "contexts": [f"c{c}" for c in range(args.contexts)],
        "learning_rate": 0.5, "exploration": 0.1, "temperature": 1.0, "decay": 0.0, "max_update": 1.0,
    }
    if os.path.exists(args.log):
        os.remove(args.log)
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as config_file:
        json.dump(config, config_file)
    try:
        run = subprocess.Popen([args.bv_run, "--log", args.log, config_file.name],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        for block in requests(args, rng):
            run.stdin.write(block)
        run.stdin.close()
        status = run.wait()
    finally:
        os.remove(config_file.name)
    if status != 0:
        sys.exit(f"bv-run ended with status {status}")


if __name__ == "__main__":
    main()
