#!/usr/bin/env python3
"""bv-serve end to end over HTTP on 127.0.0.1, on a port it picks: the
routes and their statuses, the service's own errors, the limits of the
front, tokens and their scopes (reloaded on SIGHUP), Idempotency-Key, and
SIGTERM.

    http_test.py BV_SERVE WORKDIR
"""
import hashlib
import http.client
import json
import os
import random
import signal
import socket
import subprocess
import sys
import time

from serve_process import start_service

CONFIG = {"roles": [{"id": "r", "actions": ["a", "b"]}], "contexts": ["c"], "learning_rate": 0.5,
          "exploration": 0.1, "temperature": 1.0, "decay": 0.0, "max_update": 1.0, "seed": 3}
failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append("%s: got %r, wanted %r" % (what, got, wanted))


def start(serve, workdir, *extra):
    process, port = start_service(serve, workdir, "http.db", *extra)
    if port is None:
        print("http_test: the service did not start (exit %s); see serve.err" % process.returncode, file=sys.stderr)
        sys.exit(1)
    return process, port


def call(port, method, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    all_headers = {"Content-Type": "application/json"} if body is not None else {}
    all_headers.update(headers or {})
    connection.request(method, path, body=body, headers=all_headers)
    response = connection.getresponse()
    result = response.status, response.read().decode(), dict(response.getheaders())
    connection.close()
    return result


def raw(port, data, timeout=5):
    """Sends bytes as they are and returns what comes back until the close."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(data)
        answer = b""
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except socket.timeout:
            answer += b"<still open>"
        return answer.decode(errors="replace")


def routes(port):
    engine = "/v1/engines/news"
    status, body, _ = call(port, "POST", engine + "/choose", '{"role":"r","context":"c","allowed":["a","b"]}')
    expect("choose", (status, json.loads(body)["data"]["decision_id"]), (200, 1))
    status, body, _ = call(port, "POST", engine + "/requests", '["feedback",1,0.5,true]')
    expect("feedback by the request route", (status, body), (200, '{"data":{"accepted":true},"ok":true}'))
    status, body, _ = call(port, "POST", engine + "/feedback", '{"decision_id":1,"reward":0.5,"observed":true}')
    expect("feedback twice is the library's 422",
           (status, body), (422, '{"error":"unknown, stale or already consumed decision","ok":false}'))
    status, body, _ = call(port, "POST", engine + "/requests", '{"op":"choose"')
    expect("a request the library refuses", status, 422)
    expect("its envelope", json.loads(body)["ok"], False)
    status, body, _ = call(port, "POST", engine + "/commit", "")
    expect("commit", status, 200)
    status, body, _ = call(port, "POST", engine + "/age", '{"steps":1}')
    expect("age", status, 200)
    for route in ("/inspect", "/snapshot"):
        status, body, _ = call(port, "GET", engine + route)
        expect("GET " + route, (status, json.loads(body)["ok"]), (200, True))
    status, snapshot, _ = call(port, "GET", engine + "/snapshot")
    status, body, _ = call(port, "POST", engine + "/restore", json.dumps(json.loads(snapshot)["data"]))
    expect("restore of its own snapshot", status, 200)
    status, body, _ = call(port, "POST", engine + "/batch",
                           '[{"op":"choose","role":"r","context":"c","allowed":["a"]},["feedback",2,1,true]]')
    expect("batch", (status, [item["ok"] for item in json.loads(body)]), (200, [True, True]))
    status, body, _ = call(port, "POST", engine + "/batch", '[{"op":"commit"}]')
    expect("a batch holds chooses and feedback only", status, 400)
    status, body, _ = call(port, "POST", engine + "/batch", "[" + ",".join(['["feedback",9,0,true]'] * 1001) + "]")
    expect("a batch of 1001", status, 400)
    status, body, _ = call(port, "GET", engine + "/log?after=0")
    lines = body.splitlines()
    expect("the log begins with its run's header", json.loads(lines[0]).get("bv_log"), 2)
    expect("every line numbered, the header first", [json.loads(line).get("seq") for line in lines],
           list(range(1, len(lines) + 1)))
    if EVALUATE:
        # The service's log is a decision log that bv-evaluate reads as it is.
        log_file = os.path.join(WORKDIR, "service_log.jsonl")
        with open(log_file, "w") as out:
            out.write(body)
        evaluated = subprocess.run([EVALUATE, log_file, "--seeds", "1"], capture_output=True, text=True)
        expect("bv-evaluate reads the service's log", (evaluated.returncode, evaluated.stderr), (0, ""))
    status, body, _ = call(port, "GET", engine + "/log?after=3")
    expect("the log after 3 begins with its run's header, then 4",
           [json.loads(line).get("seq") for line in body.splitlines()][:2], [1, 4])
    expect("a bad after", call(port, "GET", engine + "/log?after=x")[0], 400)
    expect("an unknown engine", call(port, "GET", "/v1/engines/nope/inspect")[:2],
           (404, '{"error":"unknown engine","status":404}'))
    expect("an unknown route", call(port, "GET", "/nowhere")[0], 404)
    expect("a wrong method", call(port, "GET", engine + "/choose")[0], 405)
    expect("a wrong content type", call(port, "POST", engine + "/commit", "{}", {"Content-Type": "text/plain"})[0], 415)
    expect("a body that is no object", call(port, "POST", engine + "/choose", "[1]")[0], 400)
    expect("healthz", call(port, "GET", "/healthz")[0], 200)
    expect("readyz", call(port, "GET", "/readyz")[0], 200)
    status, body, headers = call(port, "GET", "/metrics")
    expect("metrics", (status, "bv_decisions_total 2" in body), (200, True))


def retries(port):
    path = "/v1/engines/news/choose"
    body = '{"role":"r","context":"c","allowed":["a","b"]}'
    first = call(port, "POST", path, body, {"Idempotency-Key": "k1"})[1]
    again = call(port, "POST", path, body, {"Idempotency-Key": "k1"})[1]
    other = call(port, "POST", path, body, {"Idempotency-Key": "k2"})[1]
    expect("a repeated key gets the first answer", again, first)
    expect("another key gets a new decision", other != first, True)


def limits(port):
    # The length alone is refused: the body is never read.
    answer = raw(port, b"POST /v1/engines/news/requests HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                       b"Content-Length: %d\r\n\r\n{" % (2 * 1024 * 1024 + 1))
    expect("a body over 2 MiB", answer.split("\r\n")[0], "HTTP/1.1 413 Payload Too Large")
    answer = raw(port, b"GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " + b"y" * 20000 + b"\r\n\r\n")
    expect("headers over the limit", answer.split("\r\n")[0], "HTTP/1.1 431 Request Header Fields Too Large")
    answer = raw(port, b"NOT HTTP AT ALL\r\n\r\n")
    expect("a malformed request", answer.split("\r\n")[0], "HTTP/1.1 400 Bad Request")
    # A slow client is cut off after the read time (1 s here).
    started = time.monotonic()
    answer = raw(port, b"GET /healthz HTTP/1.1\r\nHost: x\r\n", timeout=10)
    expect("a slow client is closed", answer, "")
    expect("and not waited for long", time.monotonic() - started < 8, True)
    expect("the service still answers", call(port, "GET", "/healthz")[0], 200)
    # A body of exactly 2 MiB is read, and the library answers it.
    body = "[" + " " * (2 * 1024 * 1024 - 2) + "]"
    expect("a body of 2 MiB", call(port, "POST", "/v1/engines/news/requests", body)[0], 422)


def hostile(port):
    """Random bodies on every POST route and malformed requests: each gets
    an answer of its own, and the service stays up and loses nothing."""
    rng = random.Random(7)
    pieces = ['{', '}', '[', ']', '"op"', ':', ',', '"choose"', '"feedback"', '"commit"', '"restore"', '"role"',
              '"r"', '"c"', '"allowed"', '["a"]', '1e999', '-0', '"\\u0000"', 'null', 'true', '"\\ud800"', ' ']
    before = call(port, "GET", "/v1/engines/news/log")[1].count("\n")
    statuses = set()
    for i in range(300):
        route = rng.choice(["requests", "choose", "feedback", "commit", "age", "batch", "restore", "configuration"])
        if i % 3 == 0:
            body = "".join(rng.choice(pieces) for _ in range(rng.randrange(1, 30)))
        else:
            body = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 64))).decode("latin-1")
        status = call(port, "POST", "/v1/engines/news/" + route, body.encode("utf-8", "surrogatepass"),
                      {"Content-Type": rng.choice(["application/json", "application/json; charset=utf-8"])})[0]
        statuses.add(status)
    expect("hostile bodies get 200, 400, 409 or 422 only", statuses - {200, 400, 409, 422}, set())
    for data in (b"GET /healthz HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
                 b"POST /v1/engines/news/requests HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                 b"GET /healthz HTTP/9.9\r\n\r\n", b"\x00\x01\x02\r\n\r\n",
                 b"GET /v1/engines/" + b"n" * 9000 + b"/inspect HTTP/1.1\r\n\r\n"):
        answer = raw(port, data)
        expect("a malformed request is refused: %r" % data[:30], answer.split(" ")[1:2] in ([], ["400"], ["404"], ["431"]), True)
    for name in ("nope", "../etc", "news/../news", "%00"):
        expect("engine " + name, call(port, "GET", "/v1/engines/%s/inspect" % name)[0], 404)
    expect("the service still answers after it", call(port, "GET", "/healthz")[0], 200)
    after = call(port, "GET", "/v1/engines/news/log")[1].count("\n")
    expect("the log only grew", after >= before, True)


def tokens(serve, workdir):
    token_file = os.path.join(workdir, "tokens.json")
    def write_tokens(entries):
        with open(token_file, "w") as out:
            json.dump({"tokens": [{"sha256": hashlib.sha256(token.encode()).hexdigest(), "engines": grants}
                                  for token, grants in entries]}, out)
    write_tokens([("reader-token", {"news": "read"}), ("writer-token", {"*": "write"})])
    process, port = start(serve, workdir, "--token-file", token_file)
    try:
        inspect = "/v1/engines/news/inspect"
        expect("no token", call(port, "GET", inspect)[0], 401)
        expect("an unknown token", call(port, "GET", inspect, headers={"Authorization": "Bearer nope"})[0], 401)
        expect("a read token reads", call(port, "GET", inspect, headers={"Authorization": "Bearer reader-token"})[0], 200)
        expect("a read token cannot write",
               call(port, "POST", "/v1/engines/news/commit", "", {"Authorization": "Bearer reader-token"})[0], 403)
        expect("a write token writes",
               call(port, "POST", "/v1/engines/news/commit", "", {"Authorization": "Bearer writer-token"})[0], 200)
        expect("a write token cannot restore",
               call(port, "POST", "/v1/engines/news/restore", "{}", {"Authorization": "Bearer writer-token"})[0], 403)
        expect("metrics need a token", call(port, "GET", "/metrics")[0], 401)
        write_tokens([("new-token", {"*": "admin"})])
        process.send_signal(signal.SIGHUP)
        for _ in range(100):
            if call(port, "GET", inspect, headers={"Authorization": "Bearer new-token"})[0] == 200:
                break
            time.sleep(0.05)
        expect("after SIGHUP the new token reads",
               call(port, "GET", inspect, headers={"Authorization": "Bearer new-token"})[0], 200)
        expect("and the old one is gone",
               call(port, "GET", inspect, headers={"Authorization": "Bearer reader-token"})[0], 401)
        errors = open(os.path.join(workdir, "serve.err")).read()
        expect("no token is ever logged", any(t in errors for t in ("reader-token", "writer-token", "new-token")), False)
    finally:
        process.send_signal(signal.SIGTERM)
        expect("SIGTERM ends with 0", process.wait(30), 0)


def shares(serve, workdir):
    # With no share left for anybody, every request is over it.
    process, port = start(serve, workdir, "--client-share", "0")
    try:
        status, body, headers = call(port, "GET", "/healthz")
        expect("over the client's share", (status, headers.get("Retry-After")), (429, "1"))
    finally:
        process.send_signal(signal.SIGTERM)
        expect("SIGTERM ends with 0", process.wait(30), 0)


def refusals(serve, workdir):
    # Away from loopback, no token file: refused before anything listens.
    result = subprocess.run([serve, "--service", os.path.join(workdir, "service.json"), "--db",
                             os.path.join(workdir, "refused.db"), "--host", "192.0.2.1", "--port", "0"],
                            capture_output=True, timeout=30)
    expect("a public bind without tokens", result.returncode, 1)
    expect("its message", b"needs --token-file" in result.stderr, True)


#: bv-evaluate, when built: the service's log is read by it.
EVALUATE = sys.argv[3] if len(sys.argv) > 3 else None
WORKDIR = sys.argv[2]


def main():
    serve, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    for name in os.listdir(workdir):
        os.remove(os.path.join(workdir, name))
    with open(os.path.join(workdir, "service.json"), "w") as out:
        json.dump({"engines": {"news": {"config": CONFIG}}}, out)
    process, port = start(serve, workdir, "--read-timeout-ms", "1000")
    try:
        routes(port)
        retries(port)
        limits(port)
        hostile(port)
    finally:
        process.send_signal(signal.SIGTERM)
        expect("SIGTERM ends with 0", process.wait(30), 0)
    tokens(serve, workdir)
    shares(serve, workdir)
    refusals(serve, workdir)
    for failure in failures:
        print("http_test: FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
