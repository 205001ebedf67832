"""What the service's end-to-end tests share: a bv-serve started on a port of
its own choosing on 127.0.0.1, and keep-alive connections to it."""
import http.client
import os
import socket
import subprocess


def start_service(serve, workdir, db_name, *extra):
    """Starts bv-serve on workdir/service.json and workdir/db_name, its errors
    appended to workdir/serve.err. Returns the process and its port, or the
    process and None when it did not start (then it has exited or had ten
    seconds to)."""
    with open(os.path.join(workdir, "serve.err"), "ab") as errors:
        process = subprocess.Popen([serve, "--service", os.path.join(workdir, "service.json"),
                                    "--db", os.path.join(workdir, db_name), "--port", "0", *extra],
                                   stdout=subprocess.PIPE, stderr=errors)
    line = process.stdout.readline().decode()
    if not line.startswith("bv-serve: listening on 127.0.0.1:"):
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            pass
        return process, None
    return process, int(line.rsplit(":", 1)[1])


def connect(port, timeout=30):
    """A keep-alive connection that sends each request at once (no Nagle)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    connection.connect()
    connection.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return connection


def request(connection, method, path, body=None):
    """The status and the body of one request on the connection."""
    headers = {"Content-Type": "application/json"} if body is not None else {}
    connection.request(method, path, body=body, headers=headers)
    response = connection.getresponse()
    return response.status, response.read().decode()
