#!/usr/bin/env python3
"""Drives an engine of bv-serve with the demo's shop: two roles choose in one
of three contexts, each outcome is drawn from a success rate hidden from the
engine (the rates of examples/learning_demo.c), rewarded +1 or -1, and the
encounter is committed. A share of the encounters asks for baseline
(uniform) decisions, the reference the dashboard draws the learned ones
against. It stops after --encounters or --seconds, whichever comes first.

    load_generator.py http://127.0.0.1:8080 --engine shop --rate 20 --seconds 60
"""
import argparse
import http.client
import json
import random
import sys
import time
import urllib.parse

CONTEXTS = ["morning", "midday", "evening"]
# Per role: its actions and, per context, each action's success rate.
ROLES = {
    "banner": (["sale", "new", "brand"], [[0.30, 0.55, 0.20], [0.60, 0.25, 0.35], [0.20, 0.35, 0.70]]),
    "shelf": (["popular", "similar", "fresh", "premium"],
              [[0.50, 0.30, 0.65, 0.15], [0.40, 0.70, 0.30, 0.20], [0.35, 0.30, 0.25, 0.60]]),
}


class Service:
    def __init__(self, url, token):
        parts = urllib.parse.urlsplit(url)
        self.connection = http.client.HTTPConnection(parts.hostname, parts.port or 80, timeout=10)
        self.headers = {"Content-Type": "application/json"}
        if token:
            self.headers["Authorization"] = "Bearer " + token

    def post(self, path, body):
        for attempt in range(5):
            try:
                self.connection.request("POST", path, json.dumps(body), self.headers)
                response = self.connection.getresponse()
                text = response.read()
            except (ConnectionError, http.client.HTTPException, OSError):
                self.connection.close()
                time.sleep(0.2 * (attempt + 1))
                continue
            if response.status == 503:
                time.sleep(0.2 * (attempt + 1))
                continue
            return response.status, json.loads(text)
        raise SystemExit("load_generator: the service does not answer " + path)


def encounter(service, engine, rng, baseline):
    base = "/v1/engines/" + urllib.parse.quote(engine)
    context = rng.randrange(len(CONTEXTS))
    for role, (actions, rates) in ROLES.items():
        status, answer = service.post(base + "/choose", {"role": role, "context": CONTEXTS[context],
                                                         "allowed": actions, "baseline": baseline})
        if status != 200:
            raise SystemExit("load_generator: choose refused: " + json.dumps(answer))
        decision = answer["data"]
        chosen = actions.index(decision["action"])
        reward = 1 if rng.random() < rates[context][chosen] else -1
        service.post(base + "/feedback", {"decision_id": decision["decision_id"], "reward": reward, "observed": True})
    service.post(base + "/commit", {})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("url")
    parser.add_argument("--engine", default="shop")
    parser.add_argument("--token", default="")
    parser.add_argument("--rate", type=float, default=20.0, help="encounters a second (0: as fast as it can)")
    parser.add_argument("--seconds", type=float, default=600.0)
    parser.add_argument("--encounters", type=int, default=1_000_000)
    parser.add_argument("--baseline-share", type=float, default=0.2)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    service = Service(args.url, args.token)
    started = time.monotonic()
    for done in range(args.encounters):
        now = time.monotonic()
        if now - started >= args.seconds:
            break
        if args.rate > 0:
            wait = started + done / args.rate - now
            if wait > 0:
                time.sleep(wait)
        encounter(service, args.engine, rng, rng.random() < args.baseline_share)
    return 0


if __name__ == "__main__":
    sys.exit(main())
