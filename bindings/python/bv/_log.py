"""The decision log: every request that reached an engine, with its response,
as JSON Lines (docs/decision-log.md)."""

from __future__ import annotations

import json
import os
from typing import IO, Any, Optional, Union

#: What ``Engine(config, log=...)`` accepts: a path, or a text file open for
#: writing.
LogTarget = Union[str, "os.PathLike[str]", IO[str]]

# Responses to requests that never reached the engine: they are not logged.
_UNREAD_PREFIXES = (b'{"error":"invalid request: ',)
_UNREAD_RESPONSES = frozenset(
    b'{"error":"%s","ok":false}' % message for message in (
        b"request exceeds 2 MiB",
        b"JSON must be valid UTF-8",
        b"engine is unusable after an internal panic; create a new engine",
    ))
# Every operation that answers with an inspection, a commit among them.
_INSPECTION_PREFIX = b'{"data":{"cells":'
_ONE_LINE = bytes.maketrans(b"\n\r", b"  ")


class LogError(OSError):
    """A line of the decision log could not be written.

    The request itself ran; the log now misses its line, and every later
    request raises this error again after it has run: close the engine
    and start a new log.
    """


def _is_commit(request: bytes) -> bool:
    # Only called for a request the engine accepted, so it is valid JSON.
    document = json.loads(request)
    if isinstance(document, dict):
        return bool(document.get("op") == "commit")
    return bool(isinstance(document, list) and document and document[0] == "commit")


class DecisionLog:
    """Writes one engine's log to a path it opens or to a text file it is
    given (which it flushes but never closes)."""

    def __init__(self, target: LogTarget, config: bytes) -> None:
        self._owned = isinstance(target, (str, os.PathLike))
        self._failure: Optional[BaseException] = None
        if isinstance(target, (str, os.PathLike)):
            self._file: Any = open(target, "ab")
            self._text = False
        elif callable(getattr(target, "write", None)):
            self._file = target
            self._text = True
        else:
            raise TypeError("log must be a path or a text file open for writing, "
                            f"not {type(target).__name__}")
        try:
            self._write(b'{"bv_log":1,"config":%s}\n' % config.translate(_ONE_LINE))
            self._flush()
        except BaseException:
            self._close_file()
            raise

    def __call__(self, request: bytes, response: bytes) -> None:
        """Log one request and its response; flush after a successful commit."""
        if self._failure is not None:
            raise LogError(f"the decision log failed earlier: {self._failure}") from self._failure
        if response.startswith(_UNREAD_PREFIXES) or response in _UNREAD_RESPONSES:
            return
        self._write(b'{"request":%s,"response":%s}\n' % (request.translate(_ONE_LINE), response))
        if response.startswith(_INSPECTION_PREFIX) and _is_commit(request):
            self._flush()

    def _fail(self, error: Exception) -> LogError:
        self._failure = error
        return LogError(f"cannot write the decision log: {error}")

    def _write(self, line: bytes) -> None:
        try:
            self._file.write(line.decode("utf-8") if self._text else line)
        except (OSError, ValueError) as error:
            raise self._fail(error) from error

    def _flush(self) -> None:
        try:
            self._file.flush()
        except (OSError, ValueError) as error:
            raise self._fail(error) from error

    def _close_file(self) -> None:
        if self._owned:
            try:
                self._file.close()
            except (OSError, ValueError) as error:
                if self._failure is None:
                    raise self._fail(error) from error

    def close(self) -> None:
        """Flush the log, and close the file when the log opened it."""
        try:
            if self._failure is None:
                self._flush()
        finally:
            self._close_file()
