"""The :class:`Client` class: one engine of a bv-serve service, with the
methods of :class:`bv.Engine`."""

from __future__ import annotations

import json
import urllib.parse
from typing import Any, Dict, List, Optional, Sequence

from ._engine import Document, EngineError, encode
from ._http import Answer, Connection

#: The statuses whose body is the library's own envelope when it has "ok".
_ENVELOPE_STATUSES = (200, 422, 503)


class ServiceError(Exception):
    """The service refused a request on its own: an unknown engine (404), a
    missing or insufficient token (401, 403), a body too large (413), a full
    database or a draining service (503), and the like.

    :attr:`status` is the HTTP status and :attr:`message` (also
    ``str(error)``) the service's message.
    """

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status
        self.message = message


def _document(answer: Answer) -> Any:
    try:
        return json.loads(answer.body)
    except ValueError:
        return None


def _service_error(answer: Answer, document: Any) -> ServiceError:
    message = document.get("error") if isinstance(document, dict) else None
    if not isinstance(message, str):
        message = answer.body.decode("utf-8", "replace") or f"HTTP status {answer.status}"
    return ServiceError(answer.status, message)


def result(answer: Answer, batch: bool = False) -> Any:
    """The "data" of the library's envelope in ``answer`` (a batch's list of
    envelopes); a refusal of the library raises :class:`EngineError`, any
    other answer :class:`ServiceError`."""
    document = _document(answer)
    if batch and answer.status == 200 and isinstance(document, list):
        return document
    if (answer.status in _ENVELOPE_STATUSES and isinstance(document, dict)
            and isinstance(document.get("ok"), bool)):
        if document["ok"]:
            return document.get("data")
        if isinstance(document.get("error"), str):
            raise EngineError(document["error"])
    raise _service_error(answer, document)


class Client:
    """One engine of a bv-serve service, called over HTTP.

    ``url`` is the service's address (``http://127.0.0.1:8080``), ``engine``
    the engine's name in the service file, ``token`` a bearer token when the
    service asks for one. The methods are those of :class:`bv.Engine`, with
    the same arguments and results, plus :meth:`batch`. A refusal of the
    library raises :class:`EngineError` with its ``kind``; the service's own
    errors raise :class:`ServiceError`.

    One keep-alive connection is kept and opened again when it drops. Every
    POST carries a fresh ``Idempotency-Key``; a dropped connection, or a 503
    with ``Retry-After``, is retried up to ``retries`` times with the same
    key, so that the service answers a retry with its first answer and never
    decides twice.
    """

    def __init__(self, url: str, engine: str, *, token: Optional[str] = None,
                 timeout: float = 30.0, retries: int = 3) -> None:
        if not isinstance(engine, str) or not engine:
            raise ValueError("engine must be the nonempty name of an engine of the service")
        self._engine = engine
        self._path = "/v1/engines/" + urllib.parse.quote(engine, safe="")
        self._http = Connection(url, token, timeout, retries)

    # Lifetime

    def close(self) -> None:
        """Close the connection; the next call opens a new one."""
        self._http.close()

    def __enter__(self) -> Client:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        # The token is never shown.
        return f"<bv.Client engine={self._engine!r}>"

    def _post(self, route: str, body: bytes, batch: bool = False) -> Any:
        return result(self._http.send("POST", self._path + route, body), batch)

    def _get(self, route: str) -> Any:
        return result(self._http.send("GET", self._path + route))

    # Requests

    def request(self, document: Document) -> Any:
        """Run one request document and return the "data" of its success
        response, as :meth:`bv.Engine.request` does."""
        return self._post("/requests", encode(document, "request"))

    def choose(self, role: str, context: str, allowed: Sequence[str],
               baseline: bool = False) -> Dict[str, Any]:
        """Choose an action among ``allowed``; returns the decision."""
        if isinstance(allowed, (str, bytes)):
            raise TypeError("allowed must be a sequence of action identifiers, not a single str")
        document: Dict[str, Any] = {"op": "choose", "role": role, "context": context,
                                    "allowed": list(allowed)}
        if baseline:
            document["baseline"] = True
        decision: Dict[str, Any] = self._post("/requests", encode(document, "request"))
        return decision

    def feedback(self, decision_id: int, reward: float, observed: bool = True) -> bool:
        """Give the reward of a decision; True when it was accepted."""
        document = {"op": "feedback", "decision_id": decision_id, "reward": reward,
                    "observed": observed}
        data = self._post("/requests", encode(document, "request"))
        return bool(data["accepted"])

    def commit(self) -> Dict[str, Any]:
        """End the encounter, learn from its rewards; returns the inspection."""
        inspection: Dict[str, Any] = self._post("/commit", b"")
        return inspection

    def age(self, steps: int) -> Dict[str, Any]:
        """Decay every score by ``steps`` (1 to 100); returns the inspection."""
        if not isinstance(steps, int) or isinstance(steps, bool):
            raise TypeError(f"steps must be an int, not {type(steps).__name__}")
        inspection: Dict[str, Any] = self._post("/requests", b'{"op":"age","steps":%d}' % steps)
        return inspection

    def inspect(self) -> Dict[str, Any]:
        """Return the inspection: every cell's state and the counters."""
        inspection: Dict[str, Any] = self._get("/inspect")
        return inspection

    def snapshot(self) -> Dict[str, Any]:
        """Return the whole learned state as a snapshot document (a dict)."""
        snapshot: Dict[str, Any] = self._get("/snapshot")
        return snapshot

    def restore(self, snapshot: Document) -> Dict[str, Any]:
        """Load a snapshot (a dict, or JSON text sent as it is); returns the
        inspection of the restored engine. The service asks for an admin token."""
        inspection: Dict[str, Any] = self._post("/restore", encode(snapshot, "snapshot"))
        return inspection

    def batch(self, requests: Sequence[Document]) -> List[Dict[str, Any]]:
        """Run up to 1,000 choose and feedback requests in one round trip.

        Returns their envelopes in order, each telling its own outcome
        (``{"ok": True, "data": ...}`` or ``{"ok": False, "error": ...}``):
        one refusal does not stop the others.
        """
        if isinstance(requests, (str, bytes, dict)):
            raise TypeError("requests must be a sequence of request documents")
        body = b"[" + b",".join(encode(item, "request") for item in requests) + b"]"
        envelopes: List[Dict[str, Any]] = self._post("/batch", body, batch=True)
        return envelopes
