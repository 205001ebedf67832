"""One keep-alive HTTP connection to bv-serve, and the retries that are safe
on it: every POST carries an ``Idempotency-Key``, so that a request sent
again after a dropped connection gets the service's first answer instead of
running twice."""

from __future__ import annotations

import http.client
import threading
import time
import urllib.parse
import uuid
from typing import Dict, NamedTuple, Optional

#: The longest wait a ``Retry-After`` may ask for before a retry, in seconds.
MAX_RETRY_AFTER = 5.0
#: The first pause after a failure that gave no Retry-After; it doubles each time.
FIRST_PAUSE = 0.05


class Answer(NamedTuple):
    """A response of the service: its status, body and Retry-After."""

    status: int
    body: bytes
    retry_after: Optional[float]


def _retry_after(value: Optional[str]) -> Optional[float]:
    try:
        return min(max(float(value), 0.0), MAX_RETRY_AFTER) if value is not None else None
    except ValueError:
        return None


def _pause(attempt: int) -> float:
    # The first retry after a dropped connection goes at once.
    return 0.0 if attempt == 0 else min(FIRST_PAUSE * 2 ** (attempt - 1), 1.0)


class Connection:
    """A keep-alive connection to one service, opened again when it drops.

    Calls are serialised by a lock, so a connection may be shared between
    threads (one request at a time goes over it).
    """

    def __init__(self, url: str, token: Optional[str], timeout: float, retries: int) -> None:
        parts = urllib.parse.urlsplit(url)
        if parts.scheme not in ("http", "https") or not parts.hostname:
            raise ValueError("url must be an http:// or https:// address, such as http://127.0.0.1:8080")
        if parts.query or parts.fragment:
            raise ValueError("url must not hold a query or a fragment")
        if not isinstance(retries, int) or isinstance(retries, bool) or retries < 0:
            raise ValueError("retries must be an int of at least 0")
        if token is not None and (not isinstance(token, str) or not token or "\r" in token or "\n" in token):
            raise ValueError("token must be a nonempty str on one line")
        self._https = parts.scheme == "https"
        self._host = parts.hostname
        self._port = parts.port
        self._prefix = parts.path.rstrip("/")
        self._token = token
        self._timeout = timeout
        self._retries = retries
        self._lock = threading.Lock()
        self._connection: Optional[http.client.HTTPConnection] = None

    def close(self) -> None:
        with self._lock:
            self._drop()

    def _drop(self) -> None:
        if self._connection is not None:
            self._connection.close()
            self._connection = None

    def _open(self) -> http.client.HTTPConnection:
        if self._connection is None:
            kind = http.client.HTTPSConnection if self._https else http.client.HTTPConnection
            self._connection = kind(self._host, self._port, timeout=self._timeout)
        return self._connection

    def _exchange(self, method: str, path: str, body: Optional[bytes],
                  headers: Dict[str, str]) -> Answer:
        connection = self._open()
        try:
            connection.request(method, self._prefix + path, body=body, headers=headers)
        except OSError as error:
            # The service may answer before it has read the whole body (a
            # body over its limit) and close: that answer is the one to give.
            try:
                response = connection.getresponse()
            except (OSError, http.client.HTTPException):
                raise error from None
        else:
            response = connection.getresponse()
        data = response.read()
        if response.will_close:
            self._drop()
        return Answer(response.status, data, _retry_after(response.getheader("Retry-After")))

    def send(self, method: str, path: str, body: Optional[bytes] = None) -> Answer:
        """Send one request and return the service's answer.

        A dropped connection, a 503 with Retry-After and a 409 for a key whose
        first request is still being answered are retried, up to ``retries``
        times, with the same Idempotency-Key. The last failure to connect is
        raised as the OSError (or http.client.HTTPException) it was; the last
        answer is returned whatever its status.
        """
        headers = {"Accept": "application/json"}
        if self._token is not None:
            headers["Authorization"] = "Bearer " + self._token
        if method == "POST":
            headers["Content-Type"] = "application/json"
            headers["Idempotency-Key"] = str(uuid.uuid4())
            body = body if body is not None else b""
        with self._lock:
            attempt = 0
            while True:
                try:
                    answer = self._exchange(method, path, body, headers)
                except (OSError, http.client.HTTPException):
                    self._drop()
                    if attempt >= self._retries:
                        raise
                    time.sleep(_pause(attempt))
                    attempt += 1
                    continue
                if attempt < self._retries and answer.status == 503 and answer.retry_after is not None:
                    time.sleep(answer.retry_after)
                elif attempt < self._retries and answer.status == 409 and "Idempotency-Key" in headers:
                    time.sleep(_pause(attempt + 1))
                else:
                    return answer
                attempt += 1
