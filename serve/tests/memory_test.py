#!/usr/bin/env python3
"""bv-serve's resident memory under hostile load stays within its bound.

Four engines of 4,096 cells each on 127.0.0.1 (a port the service picks),
then, each phase bounded in count and in time:

  - batches of 1,000 chooses on every engine, each followed by the
    service's own commit, which makes long logs;
  - many idle connections held open;
  - slow clients: headers or half a body of 2 MiB sent, then nothing,
    held open while the rest runs;
  - bodies of 2 MiB on 64 connections at once (padded requests, padded
    batches, bodies the library refuses);
  - then every engine's whole log read, part after part, the logged 2 MiB
    requests among it.

At the end the peak resident size of the service (VmHWM in
/proc/PID/status) must be within the bound of docs/serve.md.

    memory_test.py BV_SERVE WORKDIR [unbounded]

"unbounded" (a sanitized build) runs the load and prints the peak without
holding it to the bound.
"""
import http.client
import json
import os
import signal
import socket
import sys
import threading
import time

from serve_process import start_service

#: The bound that docs/serve.md states for this load, in kB.
BOUND_KB = 256 * 1024
ENGINES = ["m%d" % k for k in range(4)]
ROLES = [{"id": "r%d" % r, "actions": ["a%d" % a for a in range(32)]} for r in range(2)]
CONFIG = {"roles": ROLES, "contexts": ["c%d" % c for c in range(64)], "learning_rate": 0.3, "exploration": 0.1,
          "temperature": 0.5, "decay": 0.0, "max_update": 1.0, "seed": 5}
BODY_LIMIT = 2 * 1024 * 1024
LOG_PART_LIMIT = 8 * 1024 * 1024 + BODY_LIMIT + 64 * 1024
BATCHES_PER_ENGINE = 10
CONNECTIONS = 64
BODIES_PER_CONNECTION = 2
IDLE_CONNECTIONS = 256
SLOW_CLIENTS = 32
#: Of the slow clients, these send half a body of 2 MiB; the others part of their headers.
SLOW_BODIES = 4
#: Every phase gives up after this many seconds, whatever it has left.
PHASE_SECONDS = 30
failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append("%s: got %r, wanted %r" % (what, got, wanted))


def choose(k):
    return '{"op":"choose","role":"r%d","context":"c%d","allowed":[%s]}' % (
        k % 2, k % 64, ",".join('"a%d"' % a for a in range(32)))


def padded(text, limit=BODY_LIMIT):
    """The text followed by blanks up to the limit (the body limit unless given)."""
    return (text + " " * (limit - len(text))).encode()


def connect(port):
    return http.client.HTTPConnection("127.0.0.1", port, timeout=30)


def post(connection, path, body):
    connection.request("POST", path, body=body, headers={"Content-Type": "application/json"})
    response = connection.getresponse()
    return response.status, response.read()


def run_all(threads):
    deadline = time.monotonic() + PHASE_SECONDS
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(max(0.0, deadline - time.monotonic()))
    expect("every load thread finished in time", [t.name for t in threads if t.is_alive()], [])


def batches(port):
    body = "[" + ",".join(choose(k) for k in range(1000)) + "]"
    statuses = []

    def drive(engine):
        connection = connect(port)
        for _ in range(BATCHES_PER_ENGINE):
            statuses.append(post(connection, "/v1/engines/%s/batch" % engine, body)[0])
        connection.close()
    run_all([threading.Thread(target=drive, args=(engine,), name="batches " + engine) for engine in ENGINES])
    expect("the batches", set(statuses), {200})


def large_bodies(port):
    # At the limit: each is read whole and answered.
    kinds = [
        ("requests", padded(choose(1)), 200),
        ("batch", padded("[" + ",".join(choose(k) for k in range(1000)) + "]"), 200),
        ("requests", padded("[" + "[" * 1000), 422),
        # The route puts "op" first: the request stays within the library's limit.
        ("choose", padded('{"role":"r0","context":"c0","allowed":["a0"]}', BODY_LIMIT - 64), 200),
    ]
    statuses = []

    def drive(index):
        connection = connect(port)
        for round_ in range(BODIES_PER_CONNECTION):
            route, body, wanted = kinds[(index + round_) % len(kinds)]
            engine = ENGINES[(index + round_) % len(ENGINES)]
            status = post(connection, "/v1/engines/%s/%s" % (engine, route), body)[0]
            statuses.append((route, status, wanted))
        connection.close()

    run_all([threading.Thread(target=drive, args=(k,), name="bodies %d" % k) for k in range(CONNECTIONS)])
    expect("the 2 MiB bodies", [s for s in statuses if s[1] != s[2]], [])


def read_logs(port, log_lines):
    """Each engine's whole log, part after part (at most 10,000 requests a part)."""
    for engine in ENGINES:
        connection = connect(port)
        after, lines = 0, 0
        for _ in range(100):
            connection.request("GET", "/v1/engines/%s/log?after=%d" % (engine, after))
            response = connection.getresponse()
            text = response.read()
            part = text.decode().splitlines()
            expect("a log part of " + engine, response.status, 200)
            # A part ends after the request that takes it past 8 MiB.
            expect("a log part within 8 MiB and one request", len(text) <= LOG_PART_LIMIT, True)
            last = json.loads(part[-1])["seq"] if part else 0
            if last <= after + 1:
                break
            lines += len(part)
            after = last
        log_lines[engine] = max(lines, log_lines.get(engine, 0))
        connection.close()


def hold_connections(port):
    """Idle connections, and slow clients that send part of a request and stop."""
    held = []
    for _ in range(IDLE_CONNECTIONS):
        held.append(socket.create_connection(("127.0.0.1", port), timeout=10))
    for k in range(SLOW_CLIENTS):
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        if k >= SLOW_BODIES:
            sock.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n")
        else:
            sock.sendall(b"POST /v1/engines/m0/requests HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                         b"Content-Length: %d\r\n\r\n" % BODY_LIMIT + b" " * (BODY_LIMIT // 2))
        held.append(sock)
    return held


def peak_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


def main():
    serve, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    for name in os.listdir(workdir):
        os.remove(os.path.join(workdir, name))
    service = {"engines": {engine: {"config": CONFIG, "commit_every_decisions": 1000, "retention_snapshots": 0}
                           for engine in ENGINES}}
    with open(os.path.join(workdir, "service.json"), "w") as out:
        json.dump(service, out)
    process, port = start_service(serve, workdir, "memory.db", "--sync", "off", "--threads", "4")
    if port is None:
        print("memory_test: the service did not start (exit %s); see serve.err" % process.returncode, file=sys.stderr)
        return 1
    held = []
    log_lines = {}
    try:
        batches(port)
        held = hold_connections(port)
        large_bodies(port)
        # The logs, each holding some of the 2 MiB requests, once they are in.
        read_logs(port, log_lines)
        expect("every engine's log read whole", sorted(log_lines), ENGINES)
        connection = connect(port)
        connection.request("GET", "/healthz")
        expect("the service still answers", connection.getresponse().status, 200)
        connection.close()
        peak = peak_kb(process.pid)
    finally:
        for sock in held:
            sock.close()
        process.send_signal(signal.SIGTERM)
        expect("SIGTERM ends with 0", process.wait(30), 0)
    print("memory_test: 4 engines of 4,096 cells, %d batches of 1,000 chooses, %d bodies of 2 MiB on %d connections, "
          "%d log lines read, %d idle and %d slow connections (%d of them half through a 2 MiB body): "
          "VmHWM %d kB (bound %d kB)"
          % (BATCHES_PER_ENGINE * len(ENGINES), CONNECTIONS * BODIES_PER_CONNECTION, CONNECTIONS,
             sum(log_lines.values()), IDLE_CONNECTIONS, SLOW_CLIENTS, SLOW_BODIES, peak, BOUND_KB))
    bounded = sys.argv[3:] != ["unbounded"]
    if bounded:
        expect("the peak resident size within the bound", peak is not None and peak <= BOUND_KB, True)
    for failure in failures:
        print("memory_test: FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
