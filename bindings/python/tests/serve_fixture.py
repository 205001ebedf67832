"""A bv-serve process for the client's tests, on 127.0.0.1 and a port it
picks, and a proxy in front of it that can drop a connection after the
service has answered."""

import hashlib
import http.client
import json
import os
import signal
import socket
import subprocess
import tempfile
import threading

#: The bv-serve the build made; the client's tests skip without it.
SERVE = os.environ.get("BV_SERVE")
SKIP_MESSAGE = "bv-serve is not built (BV_SERVE is not set): the client's tests are skipped"


class Service:
    """bv-serve running ``engines`` (name: configuration) until :meth:`stop`.

    ``tokens`` maps a token to its grants ({"engine": "read"|"write"|"admin"}).
    """

    def __init__(self, engines, tokens=None):
        self._directory = tempfile.TemporaryDirectory(prefix="bv-client-")
        folder = self._directory.name
        with open(os.path.join(folder, "service.json"), "w", encoding="utf-8") as out:
            json.dump({"engines": {name: {"config": config} for name, config in engines.items()}}, out)
        arguments = [SERVE, "--service", os.path.join(folder, "service.json"),
                     "--db", os.path.join(folder, "engines.db"), "--port", "0"]
        if tokens is not None:
            with open(os.path.join(folder, "tokens.json"), "w", encoding="utf-8") as out:
                json.dump({"tokens": [{"sha256": hashlib.sha256(token.encode()).hexdigest(),
                                       "engines": grants} for token, grants in tokens.items()]}, out)
            arguments += ["--token-file", os.path.join(folder, "tokens.json")]
        self._errors = open(os.path.join(folder, "serve.err"), "wb")
        # A sanitizer runtime preloaded for the interpreter is not the
        # service's: a sanitized bv-serve carries its own.
        environment = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
        self._process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=self._errors,
                                         env=environment)
        line = self._process.stdout.readline().decode()
        prefix = "bv-serve: listening on 127.0.0.1:"
        if not line.startswith(prefix):
            self.stop()
            raise RuntimeError(f"bv-serve did not start: {line!r}")
        self.port = int(line[len(prefix):])
        self.url = f"http://127.0.0.1:{self.port}"

    def stop(self):
        if self._process.poll() is None:
            self._process.send_signal(signal.SIGTERM)
            self._process.wait(30)
        self._process.stdout.close()
        self._errors.close()
        self._directory.cleanup()


def _read_request(sock):
    """One whole HTTP request (headers and Content-Length body) from ``sock``."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def _pump(source, target, heads=None):
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            if heads is not None:
                heads.append(chunk.partition(b"\r\n\r\n")[0])
                heads = None
            target.sendall(chunk)
    except OSError:
        pass
    for sock in (source, target):
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


#: What the proxy answers in place of the service on a refused connection.
BUSY = (b"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 0\r\nConnection: close\r\n"
        b"Content-Type: application/json\r\nContent-Length: 53\r\n\r\n"
        b'{"error":"pending decision limit reached","ok":false}')


class Proxy:
    """Forwards connections to 127.0.0.1:``port``. The first ``drops``
    connections carry one request to the service, read its whole answer
    (kept in :attr:`swallowed`) and are closed without a byte to the client;
    the next ``busy`` connections are answered :data:`BUSY` by the proxy.
    :attr:`heads` holds the head of each connection's first request."""

    def __init__(self, port, drops=0, busy=0):
        self._target = port
        self._drops = drops
        self._busy = busy
        self.connections = 0
        self.swallowed = []
        self.heads = []
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self._sockets = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            self.connections += 1
            upstream = socket.create_connection(("127.0.0.1", self._target))
            self._sockets += [client, upstream]
            if self.connections <= self._drops:
                threading.Thread(target=self._drop, args=(client, upstream), daemon=True).start()
            elif self.connections <= self._drops + self._busy:
                threading.Thread(target=self._refuse, args=(client,), daemon=True).start()
            else:
                threading.Thread(target=_pump, args=(client, upstream, self.heads), daemon=True).start()
                threading.Thread(target=_pump, args=(upstream, client), daemon=True).start()

    def _refuse(self, client):
        self.heads.append(_read_request(client).partition(b"\r\n\r\n")[0])
        client.sendall(BUSY)
        client.close()

    def _drop(self, client, upstream):
        request = _read_request(client)
        self.heads.append(request.partition(b"\r\n\r\n")[0])
        upstream.sendall(request)
        response = http.client.HTTPResponse(upstream)
        response.begin()
        self.swallowed.append(response.read())
        client.close()
        upstream.close()

    def close(self):
        try:
            self._listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        except OSError:
            pass
        self._listener.close()
        for sock in self._sockets:
            sock.close()
