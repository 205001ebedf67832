"""The :class:`Engine` class: one engine of the shared library."""

from __future__ import annotations

import json
from typing import Any, Dict, List, Optional, Union

from . import _native
from ._error_kinds import kind_of
from ._library import functions, library
from ._log import LogError, LogTarget, attach_log

#: A JSON document as the binding accepts it: a dict or list to serialise, or
#: JSON text as str or UTF-8 bytes.
Document = Union[Dict[str, Any], List[Any], str, bytes, bytearray, memoryview]


class EngineError(Exception):
    """The library refused a configuration or a request.

    :attr:`message` is the library's message, unchanged. :attr:`kind` names
    it from the table the bindings share (``"decision_not_pending"`` for
    "unknown, stale or already consumed decision", ``"invalid_request"``,
    ``"not_at_boundary"``, ...), or is None for a message outside it (a
    tool's own). :attr:`hint`, when not None, says more than the library
    does (what differs in a snapshot of another configuration); ``str(error)``
    is the message followed by the hint.
    """

    def __init__(self, message: str, hint: Optional[str] = None) -> None:
        super().__init__(message if hint is None else f"{message}; {hint}")
        self.message = message
        self.kind: Optional[str] = kind_of(message)
        self.hint = hint


_native.configure(EngineError, json.loads, LogError)


def encode(document: Document, what: str) -> bytes:
    """Return ``document`` as the UTF-8 bytes of a JSON text.

    Dicts and lists are serialised compactly; str is encoded as UTF-8 and
    bytes are passed on as they are (the library checks their encoding).
    """
    if isinstance(document, (dict, list)):
        try:
            text = json.dumps(document, ensure_ascii=False, allow_nan=False,
                              separators=(",", ":"))
        except ValueError as error:
            raise ValueError(f"{what} cannot be written as JSON: {error}") from None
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


_COMMIT = b'{"op":"commit"}'
_INSPECT = b'{"op":"inspect"}'
_SNAPSHOT = b'{"op":"snapshot"}'


class Engine(_native.Handle):
    """A learning decision engine.

    Create it from a configuration given as a dict (or list) or as JSON text
    (str or bytes). Creation fails with :class:`EngineError` carrying the
    library's message. The engine owns a handle of the shared library until
    :meth:`close` (or the end of a ``with`` block) releases it; all response
    strings are released by the engine itself.

    ``log``, a path or a text file open for writing, keeps a decision log
    (docs/decision-log.md): every request that reached the engine, with what
    it answered; ``log_cells=True`` keeps every response whole. A path is
    opened for appending and closed with the engine; a file gets whole lines
    and is flushed, but left open. The log is written by the tools library
    (``libbv_tools``, found as :func:`bv.migrate` finds it). A line that
    cannot be written raises :class:`bv.LogError`.

    Calls on one engine are serialised by a lock, so an engine may be shared
    between threads.
    """

    def __init__(self, config: Document, log: Optional[LogTarget] = None,
                 log_cells: bool = False) -> None:
        if log_cells and log is None:
            raise ValueError("log_cells needs a log")
        data = encode(config, "configuration")
        self._lib = library()
        # Kept for the hint after a refused restore.
        self._config = data
        handle = self._lib.bv_engine_new(data)
        if not handle:
            message = self._lib.bv_last_error()
            raise EngineError(message.decode("utf-8", "replace")
                              if message is not None else "engine creation failed")
        self._attach(handle, *functions(self._lib))
        if log is not None:
            try:
                attach_log(self, log, data, bool(log_cells))
            except BaseException:
                self._close_engine()
                raise

    # Lifetime

    def close(self) -> None:
        """Free the engine's handle and write (and close) its log. Closing a
        closed engine does nothing."""
        self._close_engine()

    def __enter__(self) -> Engine:
        if self.closed:
            raise ValueError("cannot enter a closed engine")
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        if not self.closed:
            self.close()

    def __repr__(self) -> str:
        return f"<bv.Engine {'closed' if self.closed else 'open'}>"

    # Requests. choose and feedback are the native methods:
    #   choose(role, context, allowed, baseline=False) -> dict
    #   feedback(decision_id, reward, observed=True) -> bool

    def request(self, document: Document) -> Any:
        """Run one request and return the "data" of its success response.

        ``document`` is a request as a dict (or list, the array form) or as
        JSON text (str or bytes), for example ``{"op": "inspect"}``. An error
        response raises :class:`EngineError` with its "error" message.
        """
        return self._request(encode(document, "request"))

    def _object(self, data: bytes) -> Dict[str, Any]:
        # Every operation but a raw request answers with a JSON object.
        result: Dict[str, Any] = self._request(data)
        return result

    def commit(self) -> Dict[str, Any]:
        """End the encounter, learn from its rewards; returns the inspection."""
        return self._object(_COMMIT)

    def age(self, steps: int) -> Dict[str, Any]:
        """Decay every score by ``steps`` (1 to 100); returns the inspection."""
        if not isinstance(steps, int) or isinstance(steps, bool):
            raise TypeError(f"steps must be an int, not {type(steps).__name__}")
        return self._object(b'{"op":"age","steps":%d}' % steps)

    def inspect(self) -> Dict[str, Any]:
        """Return the inspection: every cell's state and the counters."""
        return self._object(_INSPECT)

    def snapshot(self) -> Dict[str, Any]:
        """Return the whole learned state as a snapshot document (a dict)."""
        return self._object(_SNAPSHOT)

    def restore(self, snapshot: Document) -> Dict[str, Any]:
        """Load a snapshot (a dict, or JSON text as str or bytes).

        Text is passed to the library as it is, so it is read by the
        library's own strict rules. Returns the inspection of the restored
        engine.
        """
        text = encode(snapshot, "snapshot")
        try:
            return self._object(b'{"op":"restore","snapshot":' + text + b"}")
        except EngineError as error:
            if error.kind != "snapshot_config_mismatch":
                raise
            hint = restore_hint(text, self._config)
            if hint is None:
                raise
            raise EngineError(error.message, hint) from None


def restore_hint(snapshot: bytes, config: bytes) -> Optional[str]:
    """What differs between the configuration of ``snapshot`` and ``config``,
    and that bv-migrate carries the learning across, from the tools library;
    None when it is missing or has nothing to say."""
    from ._tools import call  # the tools import this module
    try:
        hint = call("restore_hint", {"snapshot": snapshot.decode("utf-8"),
                                     "config": config.decode("utf-8")})["hint"]
    except (OSError, UnicodeDecodeError, EngineError):
        return None
    return hint if isinstance(hint, str) and hint else None
