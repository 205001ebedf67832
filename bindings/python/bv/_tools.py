"""migrate and evaluate: the tools of libbv_tools, one JSON request each."""

from __future__ import annotations

import ctypes
import json
import math
import os
from dataclasses import dataclass
from typing import Any, Dict, List, Mapping, Optional, Sequence, Union

from ._engine import EngineError
from ._library import tools_library

#: A document given to a tool: a dict to serialise, or its JSON text.
ToolDocument = Union[Dict[str, Any], str, bytes, bytearray]


class ToolError(EngineError):
    """A tool of libbv_tools refused its request; :attr:`message` is the
    tool's message."""


@dataclass(frozen=True)
class Migration:
    """The result of :func:`migrate`."""

    #: The new snapshot, exactly as the tool wrote it.
    snapshot: str
    #: What was kept, added and dropped (docs/migration.md).
    report: Dict[str, Any]


def call(tool: str, request: Dict[str, Any]) -> Any:
    """Run ``tool`` on ``request`` and return the "data" of its answer."""
    try:
        text = json.dumps(request, ensure_ascii=False, allow_nan=False,
                          separators=(",", ":")).encode("utf-8")
    except (TypeError, ValueError) as error:
        # A UnicodeEncodeError, a lone surrogate, is a ValueError too.
        raise type(error)(f"the {tool} request cannot be written as JSON: {error}") from None
    lib = tools_library()
    pointer = lib.bv_tools_call(tool.encode("ascii"), text)
    if not pointer:
        raise ToolError(f"the tools library returned no answer to {tool}")
    try:
        answer = ctypes.string_at(pointer)
    finally:
        lib.bv_tools_free(pointer)
    envelope = json.loads(answer)
    if envelope.get("ok") is True:
        return envelope["data"]
    raise ToolError(envelope["error"])


def _text(document: ToolDocument, what: str) -> str:
    """The JSON text of a snapshot or configuration, its bytes kept."""
    if isinstance(document, dict):
        try:
            return json.dumps(document, ensure_ascii=False, allow_nan=False,
                              separators=(",", ":"))
        except (TypeError, ValueError) as error:
            raise type(error)(f"{what} cannot be written as JSON: {error}") from None
    if isinstance(document, str):
        return document
    if isinstance(document, (bytes, bytearray)):
        try:
            return bytes(document).decode("utf-8")
        except UnicodeDecodeError:
            raise ValueError(f"{what} must be UTF-8 text") from None
    raise TypeError(f"{what} must be a dict, a str or bytes, not {type(document).__name__}")


def migrate(snapshot: ToolDocument, config: ToolDocument, reseed: bool = False) -> Migration:
    """Carry the learning of ``snapshot`` over to the configuration ``config``.

    Returns a :class:`Migration`: the snapshot that an engine made from
    ``config`` restores, and the report of the cells kept, added and
    dropped. Raises :class:`ToolError` with the tool's message.
    """
    if not isinstance(reseed, bool):
        raise TypeError(f"reseed must be a bool, not {type(reseed).__name__}")
    data = call("migrate", {"snapshot": _text(snapshot, "snapshot"),
                            "config": _text(config, "config"), "reseed": reseed})
    return Migration(snapshot=data["snapshot"], report=data["report"])


def _count(value: Optional[int], what: str, least: int) -> Optional[int]:
    if value is None:
        return None
    if not isinstance(value, int) or isinstance(value, bool):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if value < least:
        raise ValueError(f"{what} must be at least {least}, not {value}")
    return value


def _candidates(candidates: Optional[Sequence[Mapping[str, Any]]]) -> Optional[List[Any]]:
    if candidates is None:
        return None
    if not isinstance(candidates, (list, tuple)):
        raise TypeError(f"candidates must be a list of dicts, not {type(candidates).__name__}")
    for index, candidate in enumerate(candidates):
        if not isinstance(candidate, Mapping):
            raise TypeError(f"candidates must be a list of dicts, but item {index} is "
                            f"{type(candidate).__name__}")
    return [dict(candidate) for candidate in candidates]


def _grid(grid: Optional[Mapping[str, Sequence[float]]]) -> Optional[Dict[str, List[float]]]:
    if grid is None:
        return None
    if not isinstance(grid, Mapping):
        raise TypeError(f"grid must be a dict of lists of numbers, not {type(grid).__name__}")
    result: Dict[str, List[float]] = {}
    for name, values in grid.items():
        if not isinstance(name, str):
            raise TypeError(f"grid keys must be str, not {type(name).__name__}")
        if not isinstance(values, (list, tuple)):
            raise TypeError(f"grid[{name!r}] must be a list of numbers, not {type(values).__name__}")
        for value in values:
            if not isinstance(value, (int, float)) or isinstance(value, bool):
                raise TypeError(f"grid[{name!r}] must hold numbers, not {type(value).__name__}")
            if not math.isfinite(value):
                raise ValueError(f"grid[{name!r}] must hold finite numbers, not {value!r}")
        result[name] = list(values)
    return result


def _path(value: Any, what: str) -> str:
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{what} must be a path (str or os.PathLike), not {type(value).__name__}")
    path = os.fspath(value)
    return os.fsdecode(path) if isinstance(path, bytes) else path


def evaluate(log: Union[str, "os.PathLike[str]", Sequence[Union[str, "os.PathLike[str]"]]],
             candidates: Optional[Sequence[Mapping[str, Any]]] = None,
             grid: Optional[Mapping[str, Sequence[float]]] = None,
             seeds: Optional[int] = None, jobs: Optional[int] = None,
             cold: bool = False) -> Dict[str, Any]:
    """Estimate what other configurations would have earned on a decision log.

    ``log`` is the path of a decision log, or a list of the paths of its
    files in order (a rotated log). Each candidate is
    ``{"set": {parameter: value, ...}}`` (parameters changed on the log's
    configuration) or ``{"config": {...}}`` (a whole configuration);
    ``grid`` maps parameters to the values whose Cartesian product is added
    to them. Neither means the log's own configuration. ``seeds`` replays
    per candidate; ``jobs`` threads (0 or None: every core). ``cold`` starts
    the candidates as fresh engines even where the log begins by restoring
    a snapshot. Returns the report as a dict; raises :class:`ToolError` with
    the tool's message.
    """
    if isinstance(log, (list, tuple)):
        if not log:
            raise ValueError("log must name at least one file")
        request: Dict[str, Any] = {"logs": [_path(item, "each log file") for item in log]}
    else:
        request = {"log": _path(log, "log")}
    if not isinstance(cold, bool):
        raise TypeError(f"cold must be a bool, not {type(cold).__name__}")
    if cold:
        request["cold"] = True
    for key, value in (("candidates", _candidates(candidates)), ("grid", _grid(grid)),
                       ("seeds", _count(seeds, "seeds", 1)), ("jobs", _count(jobs, "jobs", 0))):
        if value is not None:
            request[key] = value
    result: Dict[str, Any] = call("evaluate", request)
    return result
