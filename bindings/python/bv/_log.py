"""The decision log (docs/decision-log.md): opened here, written by the one
writer of the tools library ``libbv_tools``, which the native module calls
directly for every request."""

from __future__ import annotations

import ctypes
import os
from typing import IO, Union

from ._library import log_functions, tools_library

#: What ``Engine(config, log=...)`` accepts: a path, or a text file open for
#: writing.
LogTarget = Union[str, "os.PathLike[str]", IO[str]]

#: bv_tools.h's option that keeps every response whole.
_RESPONSES = 1


class LogError(OSError):
    """A line of the decision log could not be written.

    The request itself ran; the log now misses its lines, and every later
    request raises this error again after it has run: close the engine
    and start a new log.
    """


def attach_log(handle, target: LogTarget, config: bytes, log_cells: bool) -> None:
    """Open the log of ``handle``'s engine, created from ``config``: a path is
    opened for appending (and closed with the engine), a text file gets the
    lines (it is flushed, never closed)."""
    if isinstance(target, (str, os.PathLike)):
        stream = None
    elif callable(getattr(target, "write", None)):
        stream = target
    else:
        raise TypeError("log must be a path or a text file open for writing, "
                        f"not {type(target).__name__}")
    tools = tools_library()
    options = _RESPONSES if log_cells else 0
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
    handle._attach_log(log, stream, *log_functions(tools))
