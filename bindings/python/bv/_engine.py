"""The :class:`Engine` class: one engine of the shared library."""

from __future__ import annotations

import ctypes
import json
import threading
from typing import Any, Dict, List, Optional, Union

from ._library import library

#: A JSON document as the binding accepts it: a dict or list to serialise, or
#: JSON text as str or UTF-8 bytes.
Document = Union[Dict[str, Any], List[Any], str, bytes, bytearray, memoryview]


class EngineError(Exception):
    """The library refused a configuration or a request.

    :attr:`message` (also ``str(error)``) is the library's message, unchanged.
    """

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


def _encode(document: Document, what: str) -> bytes:
    """Return ``document`` as the UTF-8 bytes of a JSON text.

    Dicts and lists are serialised compactly; str is encoded as UTF-8 and
    bytes are passed on as they are (the library checks their encoding).
    """
    if isinstance(document, (dict, list)):
        text = json.dumps(document, ensure_ascii=False, allow_nan=False,
                          separators=(",", ":"))
        data = text.encode("utf-8")
    elif isinstance(document, str):
        data = document.encode("utf-8")
    elif isinstance(document, (bytes, bytearray, memoryview)):
        data = bytes(document)
    else:
        raise TypeError(f"{what} must be a dict, a list, a str or bytes, "
                        f"not {type(document).__name__}")
    if b"\0" in data:
        # The library would silently stop reading at the NUL byte.
        raise ValueError(f"{what} contains a NUL byte")
    return data


class Engine:
    """A learning decision engine.

    Create it from a configuration given as a dict (or list) or as JSON text
    (str or bytes). Creation fails with :class:`EngineError` carrying the
    library's message. The engine owns a handle of the shared library until
    :meth:`close` (or the end of a ``with`` block) releases it; all response
    strings are released by the engine itself.

    Calls on one engine are serialised by a lock, so an engine may be shared
    between threads.
    """

    def __init__(self, config: Document) -> None:
        self._handle: Optional[int] = None
        self._lock = threading.Lock()
        data = _encode(config, "configuration")
        self._lib = library()
        handle = self._lib.bv_engine_new(data)
        if not handle:
            message = self._lib.bv_last_error()
            raise EngineError(message.decode("utf-8", "replace")
                              if message is not None else "engine creation failed")
        self._handle = handle

    # Lifetime

    @property
    def closed(self) -> bool:
        """True once the engine has been closed."""
        return self._handle is None

    def close(self) -> None:
        """Free the engine's handle. Closing a closed engine does nothing."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle is not None:
                self._lib.bv_engine_free(handle)

    def __enter__(self) -> Engine:
        if self._handle is None:
            raise ValueError("cannot enter a closed engine")
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None) is not None:
            self.close()

    def __repr__(self) -> str:
        return f"<bv.Engine {'closed' if self.closed else 'open'}>"

    # Requests

    def request(self, document: Document) -> Any:
        """Run one request and return the "data" of its success response.

        ``document`` is a request as a dict (or list, the array form) or as
        JSON text (str or bytes), for example ``{"op": "inspect"}``. An error
        response raises :class:`EngineError` with its "error" message.
        """
        return self._run(_encode(document, "request"))

    def _run(self, data: bytes) -> Any:
        with self._lock:
            if self._handle is None:
                raise ValueError("operation on a closed engine")
            pointer = self._lib.bv_engine_request(self._handle, data)
            if not pointer:
                raise EngineError("the library returned no response")
            try:
                text = ctypes.string_at(pointer)
            finally:
                self._lib.bv_string_free(pointer)
        envelope = json.loads(text)
        if envelope.get("ok") is True:
            return envelope["data"]
        raise EngineError(envelope["error"])

    def _object(self, document: Document) -> Dict[str, Any]:
        # Every operation but a raw request answers with a JSON object.
        data: Dict[str, Any] = self.request(document)
        return data

    def choose(self, role: str, context: str, allowed: List[str],
               baseline: bool = False) -> Dict[str, Any]:
        """Choose an action of ``role`` in ``context`` among ``allowed``.

        Returns the decision: a dict with "action", "baseline", "decision_id"
        and "probabilities" (one {"action", "probability"} per candidate).
        With ``baseline`` true the choice is uniform and is never learned from.
        """
        return self._object({"op": "choose", "role": role, "context": context,
                             "allowed": allowed, "baseline": baseline})

    def feedback(self, decision_id: int, reward: float, observed: bool = True) -> bool:
        """Report ``reward`` in [-1, 1] for a pending decision.

        With ``observed`` false the outcome is reported as not observed.
        Returns whether the reward was accepted for learning.
        """
        data = self._object({"op": "feedback", "decision_id": decision_id,
                             "reward": reward, "observed": observed})
        return data["accepted"] is True

    def commit(self) -> Dict[str, Any]:
        """End the encounter, learn from its rewards; returns the inspection."""
        return self._object({"op": "commit"})

    def age(self, steps: int) -> Dict[str, Any]:
        """Decay every score by ``steps`` (1 to 100); returns the inspection."""
        return self._object({"op": "age", "steps": steps})

    def inspect(self) -> Dict[str, Any]:
        """Return the inspection: every cell's state and the counters."""
        return self._object({"op": "inspect"})

    def snapshot(self) -> Dict[str, Any]:
        """Return the whole learned state as a snapshot document (a dict)."""
        return self._object({"op": "snapshot"})

    def restore(self, snapshot: Document) -> Dict[str, Any]:
        """Load a snapshot (a dict, or JSON text as str or bytes).

        Text is passed to the library as it is, so it is read by the
        library's own strict rules. Returns the inspection of the restored
        engine.
        """
        if isinstance(snapshot, (str, bytes, bytearray, memoryview)):
            data = (b'{"op":"restore","snapshot":' + _encode(snapshot, "snapshot")
                    + b"}")
            inspection: Dict[str, Any] = self._run(data)
            return inspection
        return self._object({"op": "restore", "snapshot": snapshot})
