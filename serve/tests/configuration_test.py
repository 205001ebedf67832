#!/usr/bin/env python3
"""Configuration changes to one engine of bv-serve, several at once, while
other clients choose, give feedback and commit and others read the engine's
inspection and log, on 127.0.0.1 on a port the service picks. The changes
are valid ones (parameters retuned, settings changed, an action and a
context renamed, an action added), invalid ones (a configuration the engine
refuses, bad JSON, an unknown setting) and ones made away from a committed
boundary. Then:

  - every answer has a status the route documents;
  - every answer of the engine that a client received is in the log, byte
    for byte;
  - a reference engine (bv-run) fed the log's requests run by run, each
    configuration change carried over by bv-migrate as the service does,
    answers every stored request alike and ends in the service's state;
  - no decision id was handed out twice;
  - the service killed with SIGKILL and started again is in the same state.

Each round of load stops by itself after a count of requests per client or
a time, whichever comes first; between the busy part of a round and the
next, the choosing clients pause, so that changes at a committed boundary
are tried too.

    configuration_test.py BV_SERVE BV_RUN BV_MIGRATE WORKDIR
"""
import json
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time

from serve_process import connect, request, start_service

ENGINE = "live"
BASE = {"roles": [{"id": "r", "actions": ["a", "b", "c"]}, {"id": "s", "actions": ["x", "y"]}],
        "contexts": ["c1", "c2"], "learning_rate": 0.3, "exploration": 0.1, "temperature": 0.5,
        "decay": 0.0, "max_update": 0.5, "seed": 9}


def variant(**changes):
    config = json.loads(json.dumps(BASE))
    for key, value in changes.items():
        if key == "actions":
            config["roles"][0]["actions"] = value
        else:
            config[key] = value
    return config


# What the configuring clients send: (kind, body). A valid entry is applied
# when the engine is at a committed boundary (409 otherwise); an invalid one
# is refused whatever the engine's state.
VALID = [
    {"config": variant(learning_rate=0.1)},
    {"config": variant(temperature=1.5), "snapshot_every_encounters": 3},
    {"config": variant(actions=["a", "b2", "c"])},                      # an action renamed
    {"config": variant(contexts=["c1", "c2b"])},                        # a context renamed
    {"config": variant(actions=["a", "b", "c", "d"]), "commit_every_decisions": 50},
    {"config": BASE, "snapshot_every_encounters": 2, "retention_snapshots": 0},
]
INVALID = [
    ('{"config":%s}' % json.dumps(variant(temperature=-1.0)), 409),      # the engine refuses it
    ('{"config":%s}' % json.dumps(variant(contexts=[])), 409),
    ('{"config":%s,"snapshot_every_encounters":0}' % json.dumps(BASE), 400),
    ('{"config":%s,"colour":"red"}' % json.dumps(BASE), 400),
    ('{"config":', 400),
    ('[1,2]', 400),
    ('{"retention_snapshots":1}', 400),
]
ROUNDS = 6
CHOOSERS = 3
CONFIGURERS = 3
READERS = 2
#: Requests at most per client and round, and seconds at most per round.
ROUND_REQUESTS = 150
ROUND_SECONDS = 1.5
DOCUMENTED = {"requests": {200, 422, 503}, "configuration": {200, 400, 409}, "commit": {200, 422, 503},
              "inspect": {200}, "log": {200}}
failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append("%s: got %r, wanted %r" % (what, got, wanted))


def fail(message):
    print("configuration_test: FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def start(serve, workdir):
    process, port = start_service(serve, workdir, "configuration.db", "--threads", "4")
    if port is None:
        fail("the service did not start (exit %s); see serve.err" % process.returncode)
    return process, port


def call(connection, method, route, body=None):
    return request(connection, method, "/v1/engines/%s/%s" % (ENGINE, route), body)


class Load:
    """What the clients saw, shared between their threads."""

    def __init__(self):
        self.lock = threading.Lock()
        self.statuses = []   # (route, status)
        self.exchanges = []  # (request, answer) of the request route
        self.applied = 0
        self.changed = 0     # applied changes of the configuration itself

    def note_applied(self, answer):
        with self.lock:
            self.applied += 1
            if json.loads(answer).get("report") != {}:
                self.changed += 1

    def note(self, route, status, exchange=None):
        with self.lock:
            self.statuses.append((route, status))
            if exchange is not None:
                self.exchanges.append(exchange)


def chooser(port, seed, load, busy):
    rng = random.Random(seed)
    connection = connect(port)
    waiting = []
    roles = [("r", ["a", "b", "b2", "c", "d"]), ("s", ["x", "y"])]
    for _ in range(ROUND_REQUESTS):
        if not busy.is_set():
            break
        roll = rng.random()
        if waiting and roll < 0.45:
            decision = waiting.pop(rng.randrange(len(waiting)))
            body = json.dumps({"op": "feedback", "decision_id": decision, "reward": round(rng.uniform(-1, 1), 3),
                               "observed": rng.random() < 0.9}, separators=(",", ":"))
        elif roll < 0.55:
            body = '{"op":"commit"}'
        else:
            role, actions = rng.choice(roles)
            allowed = rng.sample(actions, rng.randrange(1, len(actions) + 1))
            body = json.dumps({"op": "choose", "role": role, "context": rng.choice(["c1", "c2", "c2b"]),
                               "allowed": allowed}, separators=(",", ":"))
        status, answer = call(connection, "POST", "requests", body)
        load.note("requests", status, (body, answer))
        if status == 200 and body.startswith('{"op":"choose"'):
            waiting.append(json.loads(answer)["data"]["decision_id"])
    connection.close()


def configurer(port, seed, load, busy):
    rng = random.Random(seed)
    connection = connect(port)
    for _ in range(ROUND_REQUESTS // 10):
        if not busy.is_set():
            break
        if rng.random() < 0.6:
            entry = rng.choice(VALID)
            body, wanted = json.dumps(entry), {200, 409}
        else:
            body, status = rng.choice(INVALID)
            wanted = {status}
        status, answer = call(connection, "POST", "configuration", body)
        load.note("configuration", status)
        if status not in wanted:
            failures.append("configuration %s: %d %s" % (body[:80], status, answer))
        if status == 200:
            load.note_applied(answer)
            if "report" not in json.loads(answer):
                failures.append("a change applied without its report: " + answer)
    connection.close()


def reader(port, seed, load, busy):
    rng = random.Random(seed)
    connection = connect(port)
    for _ in range(ROUND_REQUESTS // 5):
        if not busy.is_set():
            break
        if rng.random() < 0.5:
            status, _ = call(connection, "GET", "inspect")
            load.note("inspect", status)
        else:
            status, text = call(connection, "GET", "log?after=%d" % rng.randrange(0, 200))
            load.note("log", status)
            numbers = [json.loads(line)["seq"] for line in text.splitlines()]
            if numbers != sorted(set(numbers)):
                failures.append("a log part out of order: %r" % numbers[:20])
    connection.close()


def at_boundary(port, load):
    """With the choosers paused: a commit, then changes from every
    configuring client at once, each of which must be applied."""
    connection = connect(port)
    status, _ = call(connection, "POST", "commit", "")
    load.note("commit", status)
    connection.close()
    answers = []

    def change(entry):
        own = connect(port)
        answers.append(call(own, "POST", "configuration", json.dumps(entry)))
        own.close()
    threads = [threading.Thread(target=change, args=(entry,)) for entry in random.sample(VALID, CONFIGURERS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    expect("changes at a committed boundary", sorted(status for status, _ in answers), [200] * CONFIGURERS)
    for status, answer in answers:
        if status == 200:
            load.note_applied(answer)


def stored(workdir):
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(workdir, "configuration.db"), uri=True)
    rows = db.execute("SELECT seq, request, response FROM requests WHERE engine = ? ORDER BY seq",
                      (ENGINE,)).fetchall()
    runs = db.execute("SELECT first_seq, config FROM runs WHERE engine = ? ORDER BY first_seq, ordinal",
                      (ENGINE,)).fetchall()
    snapshots = dict(db.execute("SELECT seq, snapshot FROM snapshots WHERE engine = ?", (ENGINE,)).fetchall())
    db.close()
    return rows, runs, snapshots


def reference(workdir, serve_run, migrate, rows, runs, snapshots):
    """The engine's state by the reference: each run's requests on bv-run,
    and at each change of configuration the reference's snapshot migrated
    by bv-migrate, which must be the snapshot the service stored for the
    change. Returns the final inspection and the changes in the log, and
    fails at the first answer or snapshot that differs.

    Changes applied one after another with no request between each keep
    their run, in order, all at the same first request: the reference
    migrates through every one of them, and the service stored the
    snapshot of the last alone, which the reference's must then be."""
    # (config, first seq): a run begins a segment when the engine was at a
    # committed boundary there (a snapshot is stored at the request before
    # it, as every change stores one), and otherwise joins the one before.
    segments = []
    for first_seq, config in runs:
        if not segments or segments[-1][0] != config or (first_seq - 1) in snapshots:
            segments.append((config, first_seq))
    snapshot_path = None
    final = None
    for index, (config, first_seq) in enumerate(segments):
        end = segments[index + 1][1] if index + 1 < len(segments) else None
        part = [row for row in rows if row[0] >= first_seq and (end is None or row[0] < end)]
        config_path = os.path.join(workdir, "config-%d.json" % index)
        with open(config_path, "w") as out:
            out.write(config)
        requests_path = os.path.join(workdir, "requests-%d.jsonl" % index)
        with open(requests_path, "w") as out:
            for _, request, _ in part:
                out.write(request + "\n")
            out.write('{"op":"snapshot"}\n' if end is not None else '{"op":"inspect"}\n')
        command = [serve_run, config_path, requests_path]
        if snapshot_path is not None:
            migrated = os.path.join(workdir, "migrated-%d.json" % index)
            if config == segments[index - 1][0]:
                shutil.copyfile(snapshot_path, migrated)
            else:
                subprocess.run([migrate, "-q", "-o", migrated, snapshot_path, config_path], check=True)
            last_here = end is None or segments[index + 1][1] != first_seq
            with open(migrated) as text:
                if last_here and text.read().strip() != snapshots.get(first_seq - 1):
                    fail("the snapshot the service stored at request %d is not the reference's, migrated through "
                         "the changes there" % (first_seq - 1))
            command[1:1] = ["--restore", migrated]
        answers = subprocess.run(command, capture_output=True, check=True).stdout.decode().split("\n")
        for (seq, _, response), answer in zip(part, answers):
            if answer != response:
                fail("request %d answers differently on the reference engine:\n  %s\n  %s" % (seq, response, answer))
        last = json.loads(answers[len(part)])
        if end is not None:
            if not last["ok"]:
                fail("the engine was not at a committed boundary at a change of configuration: %r" % last)
            snapshot_path = os.path.join(workdir, "snapshot-%d.json" % index)
            with open(snapshot_path, "w") as out:
                out.write(json.dumps(last["data"], separators=(",", ":")) + "\n")
        else:
            final = answers[len(part)]
    changes = sum(1 for k in range(1, len(segments)) if segments[k][0] != segments[k - 1][0])
    return final, changes


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    serve, serve_run, migrate, workdir = sys.argv[1:]
    os.makedirs(workdir, exist_ok=True)
    for name in os.listdir(workdir):
        os.remove(os.path.join(workdir, name))
    with open(os.path.join(workdir, "service.json"), "w") as out:
        json.dump({"engines": {ENGINE: {"config": BASE, "snapshot_every_encounters": 2, "retention_snapshots": 0}}},
                  out)
    rng = random.Random(3)
    load = Load()
    process, port = start(serve, workdir)
    for round_ in range(ROUNDS):
        busy = threading.Event()
        busy.set()
        roles = [(chooser, CHOOSERS), (configurer, CONFIGURERS), (reader, READERS)]
        threads = [threading.Thread(target=role, args=(port, rng.random(), load, busy))
                   for role, count in roles for _ in range(count)]
        for thread in threads:
            thread.start()
        time.sleep(ROUND_SECONDS)
        busy.clear()
        for thread in threads:
            thread.join(30)
        if any(thread.is_alive() for thread in threads):
            fail("a client of round %d did not stop" % (round_ + 1))
        at_boundary(port, load)

    for route, status in load.statuses:
        if status not in DOCUMENTED[route]:
            failures.append("%s answered %d, which it does not document" % (route, status))
    connection = connect(port)
    status, before = call(connection, "GET", "inspect")
    connection.close()
    process.send_signal(signal.SIGKILL)
    process.wait()
    process, port = start(serve, workdir)
    connection = connect(port)
    status, after = call(connection, "GET", "inspect")
    connection.close()
    expect("the state after a restart", after, before)

    rows, runs, snapshots = stored(workdir)
    expect("the log's numbers", [row[0] for row in rows], list(range(1, len(rows) + 1)))
    logged = {(request, response) for _, request, response in rows}
    unlogged = [pair for pair in load.exchanges if json.loads(pair[1])["ok"] and pair not in logged]
    expect("answers received but not in the log", unlogged[:3], [])
    final, changes = reference(workdir, serve_run, migrate, rows, runs, snapshots)
    expect("the service's state against the reference's", after, final)
    ids = [json.loads(answer)["data"]["decision_id"] for request, answer in load.exchanges
           if request.startswith('{"op":"choose"') and json.loads(answer)["ok"]]
    expect("decision ids repeated", len(ids) - len(set(ids)), 0)
    refused = sum(1 for route, status in load.statuses if route == "configuration" and status != 200)
    expect("changes of the configuration in the log, against those applied", changes, load.changed)
    together = sum(1 for k in range(1, len(runs)) if runs[k][0] == runs[k - 1][0] and runs[k][1] != runs[k - 1][1])
    print("configuration_test: %d rounds, %d requests logged, %d decisions, %d changes applied (%d of a configuration, "
          "each a run in the log, %d of them with no request since the run before) and %d refused; the reference "
          "agrees at every change and the restart kept the state"
          % (ROUNDS, len(rows), len(ids), load.applied, changes, together, refused))
    process.send_signal(signal.SIGTERM)
    expect("SIGTERM ends with 0", process.wait(30), 0)
    for failure in failures:
        print("configuration_test: FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
