"""The decision log (docs/decision-log.md): opened here, written by the one
writer of the tools library ``libbv_tools``, which the native module calls
directly for every request."""

from __future__ import annotations

import ctypes
import json
import os
from typing import IO, Any, Mapping, Optional, Tuple, Union

from ._library import log_functions, tools_library

#: What ``Engine(config, log=...)`` accepts: a path, or a text file open for
#: writing.
LogTarget = Union[str, "os.PathLike[str]", IO[str]]

#: What ``Engine(config, log=..., log_migration=...)`` accepts: the options
#: object given to :func:`bv.migrate` and the report it answered.
LogMigration = Tuple[Mapping[str, Any], Mapping[str, Any]]

#: bv_tools.h's option that keeps every response whole.
_RESPONSES = 1
#: bv_tools.h's answer for arguments it refuses.
_REFUSED = 3


class LogError(OSError):
    """A line of the decision log could not be written.

    The request itself ran; the log now misses its lines, and every later
    request raises this error again after it has run: close the engine
    and start a new log.
    """


def _migration_texts(migration: LogMigration) -> Tuple[bytes, bytes]:
    if (not isinstance(migration, tuple) or len(migration) != 2
            or not all(isinstance(part, Mapping) for part in migration)):
        raise TypeError("log_migration must be a tuple (options, report) of two dicts, "
                        f"not {type(migration).__name__}")
    return tuple(json.dumps(dict(part), separators=(",", ":")).encode("utf-8")  # type: ignore[return-value]
                 for part in migration)


def attach_log(handle, target: LogTarget, config: bytes, log_cells: bool,
               migration: Optional[LogMigration] = None) -> None:
    """Open the log of ``handle``'s engine, created from ``config``: a path is
    opened for appending (and closed with the engine), a text file gets the
    lines (it is flushed, never closed). ``migration``, the options and the
    report of the migration whose snapshot the engine is about to restore,
    is logged right after the header."""
    if isinstance(target, (str, os.PathLike)):
        stream = None
    elif callable(getattr(target, "write", None)):
        stream = target
    else:
        raise TypeError("log must be a path or a text file open for writing, "
                        f"not {type(target).__name__}")
    texts = _migration_texts(migration) if migration is not None else None
    tools = tools_library()
    options = _RESPONSES if log_cells else 0
    if texts is not None:
        # Judged on a stream's log first, so that a refused one leaves no
        # header in the file.
        trial = tools.bv_tools_log_stream(config, options)
        refused = tools.bv_tools_log_migration(trial, *texts) == _REFUSED
        tools.bv_tools_log_close(trial, None)
        if refused:
            raise ValueError("log_migration holds options that bv.migrate does not take, "
                             "or a report that is not an object")
    if stream is None:
        log = tools.bv_tools_log_open(os.fsencode(target), config, options)
    else:
        log = tools.bv_tools_log_stream(config, options)
    if not log:
        raise MemoryError("cannot open the decision log")
    system_error = ctypes.c_int(0)
    message = tools.bv_tools_log_error(log, ctypes.byref(system_error))
    if message is not None:
        tools.bv_tools_log_close(log, None)
        # As open() raises: FileNotFoundError for a missing folder, and so on.
        raise OSError(system_error.value, message.decode("utf-8", "replace"), os.fspath(target))
    answer = tools.bv_tools_log_migration(log, *texts) if texts is not None else 0
    if answer != 0:
        message = tools.bv_tools_log_error(log, ctypes.byref(system_error))
        tools.bv_tools_log_close(log, None)
        raise OSError(system_error.value, (message or b"").decode("utf-8", "replace"), os.fspath(target))
    handle._attach_log(log, stream, *log_functions(tools))
