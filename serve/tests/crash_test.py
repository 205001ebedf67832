#!/usr/bin/env python3
"""Kills bv-serve with SIGKILL at random moments under load, and after each
restart checks what the database holds against what the clients received:

  - every answer a client received is in the log, request and answer byte
    for byte;
  - replaying the log's requests in order on a reference engine (bv-run)
    gives every stored answer again, and the restarted service's state is
    byte for byte the reference's;
  - no decision id was handed out twice;
  - the service starts cleanly, whatever the kill left half-written.

The sync level changes from one start to the next (full, normal, off).

    crash_test.py BV_SERVE BV_RUN WORKDIR KILLS [SEED]
"""
import http.client
import json
import os
import random
import signal
import sqlite3
import subprocess
import sys
import threading
import time

from serve_process import connect, request, start_service

CONFIG = {"roles": [{"id": "r", "actions": ["a", "b", "c"]}, {"id": "s", "actions": ["x", "y"]}],
          "contexts": ["c1", "c2", "c3"], "learning_rate": 0.3, "exploration": 0.1, "temperature": 0.5,
          "decay": 0.01, "max_update": 0.5, "seed": 42}
ENGINE = "crash"
CLIENTS = 4
# Each load phase stops by itself: after this many requests per client, or
# when the service dies.
MAX_REQUESTS_PER_PHASE = 2000
SYNC_LEVELS = ["full", "normal", "off"]


def fail(message):
    print("crash_test: FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def start(serve, workdir, sync):
    process, port = start_service(serve, workdir, "crash.db", "--sync", sync, "--threads", "4")
    if port is None:
        fail("the service did not start cleanly (exit %s); see %s" % (process.returncode,
                                                                     os.path.join(workdir, "serve.err")))
    return process, port


def client(port, rng_seed, received, stop):
    rng = random.Random(rng_seed)
    waiting = []
    try:
        connection = connect(port, timeout=5)
        for _ in range(MAX_REQUESTS_PER_PHASE):
            if stop.is_set():
                break
            roll = rng.random()
            if waiting and roll < 0.45:
                decision = waiting.pop(rng.randrange(len(waiting)))
                body = json.dumps({"op": "feedback", "decision_id": decision, "reward": round(rng.uniform(-1, 1), 3),
                                   "observed": rng.random() < 0.9}, separators=(",", ":"))
            elif roll < 0.47:
                body = '{"op":"commit"}'
            else:
                role = rng.choice(["r", "s"])
                actions = CONFIG["roles"][0 if role == "r" else 1]["actions"]
                body = json.dumps({"op": "choose", "role": role, "context": rng.choice(CONFIG["contexts"]),
                                   "allowed": actions}, separators=(",", ":"))
            status, answer = request(connection, "POST", "/v1/engines/%s/requests" % ENGINE, body)
            received.append((body, answer))
            if status == 200 and '"decision_id":' in answer and body.startswith('{"op":"choose"'):
                waiting.append(json.loads(answer)["data"]["decision_id"])
    except (OSError, http.client.HTTPException):
        pass  # the service was killed: the answer in flight was never received


def stored_requests(workdir):
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(workdir, "crash.db"), uri=True)
    rows = db.execute("SELECT seq, request, response FROM requests WHERE engine = ? ORDER BY seq", (ENGINE,)).fetchall()
    db.close()
    return rows


def check(serve_run, workdir, port, received_all):
    rows = stored_requests(workdir)
    seqs = [row[0] for row in rows]
    if seqs != list(range(1, len(rows) + 1)):
        fail("the log's sequence numbers have gaps")
    logged = {}
    for _, req, resp in rows:
        logged[(req, resp)] = logged.get((req, resp), 0) + 1
    counts = {}
    for pair in received_all:
        if not json.loads(pair[1]).get("ok", False) and "invalid request" in pair[1]:
            continue
        counts[pair] = counts.get(pair, 0) + 1
    for pair, count in counts.items():
        if logged.get(pair, 0) < count:
            fail("an answer the client received is not in the log: %s -> %s" % pair)
    # The reference: a fresh engine fed the log's requests in order.
    requests_path = os.path.join(workdir, "replay.jsonl")
    with open(requests_path, "w") as out:
        for _, req, _ in rows:
            out.write(req + "\n")
        out.write('{"op":"inspect"}\n')
    replay = subprocess.run([serve_run, os.path.join(workdir, "config.json"), requests_path],
                            capture_output=True, check=True).stdout.decode().split("\n")
    for (seq, req, resp), answer in zip(rows, replay):
        if answer != resp:
            fail("request %d answers differently on the reference engine" % seq)
    connection = connect(port, timeout=5)
    status, state = request(connection, "GET", "/v1/engines/%s/inspect" % ENGINE)
    if status != 200 or state != replay[len(rows)]:
        fail("the restarted service's state differs from the reference engine's")
    status, _ = request(connection, "GET", "/readyz")
    if status != 200:
        fail("the restarted service is not ready")
    ids = [json.loads(resp)["data"]["decision_id"] for req, resp in received_all
           if '"decision_id":' in resp and req.startswith('{"op":"choose"')]
    if len(ids) != len(set(ids)):
        fail("a decision id was handed out twice")
    return len(rows), len(ids)


def main():
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    serve, serve_run, workdir, kills = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 1)
    os.makedirs(workdir, exist_ok=True)
    for name in ("crash.db", "crash.db-wal", "crash.db-shm", "serve.err"):
        if os.path.exists(os.path.join(workdir, name)):
            os.remove(os.path.join(workdir, name))
    with open(os.path.join(workdir, "config.json"), "w") as out:
        json.dump(CONFIG, out, separators=(",", ":"))
    # Snapshots often, and the whole log kept, so that the reference can
    # start from the configuration.
    with open(os.path.join(workdir, "service.json"), "w") as out:
        json.dump({"engines": {ENGINE: {"config": CONFIG, "snapshot_every_encounters": 2,
                                        "retention_snapshots": 0}}}, out)
    received_all = []
    process, port = start(serve, workdir, SYNC_LEVELS[0])
    for kill in range(kills):
        received = []
        stop = threading.Event()
        clients = [threading.Thread(target=client, args=(port, rng.random(), received, stop)) for _ in range(CLIENTS)]
        for thread in clients:
            thread.start()
        time.sleep(rng.uniform(0.05, 0.4))
        process.send_signal(signal.SIGKILL)
        process.wait()
        stop.set()
        for thread in clients:
            thread.join(10)
        received_all.extend(received)
        process, port = start(serve, workdir, SYNC_LEVELS[(kill + 1) % len(SYNC_LEVELS)])
        logged, decisions = check(serve_run, workdir, port, received_all)
        print("kill %d: %d answers received, %d requests logged, %d decisions, none repeated"
              % (kill + 1, len(received), logged, decisions))
    process.send_signal(signal.SIGTERM)
    if process.wait(30) != 0:
        fail("SIGTERM did not end the service with status 0")
    print("crash_test: %d kills, every received answer durable and replayed exactly" % kills)
    return 0


if __name__ == "__main__":
    sys.exit(main())
