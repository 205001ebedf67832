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
#: A file's path.
PathLike = Union[str, "os.PathLike[str]"]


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


def _text_or_file(text: Optional[ToolDocument], path: Optional[PathLike], what: str) -> str:
    """The JSON text given as ``what`` or read from ``what``_path: exactly one
    of them, so that a path is never taken for text or the other way round."""
    if (text is None) == (path is None):
        raise TypeError(f"migrate() takes exactly one of {what} and {what}_path")
    if text is not None:
        return _text(text, what)
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"{what}_path must be a path (str or os.PathLike), not {type(path).__name__}")
    with open(path, "rb") as file:
        return _text(file.read(), f"{what} file {os.fspath(path)!s}")


#: Renames as :func:`migrate` takes them: ``{"roles": {old: new},
#: "contexts": {old: new}, "actions": {old_role: {old: new}}}``, each part
#: optional. Every name on the left is the old snapshot's, an action's role too.
Renames = Mapping[str, Mapping[str, Any]]

_RENAME_KINDS = (("roles", "role"), ("contexts", "context"), ("actions", "action"))


def _names(mapping: Any, what: str) -> List[Any]:
    if not isinstance(mapping, Mapping):
        raise TypeError(f"{what} must be a dict, not {type(mapping).__name__}")
    for old in mapping:
        if not isinstance(old, str):
            raise TypeError(f"{what} keys must be str, not {type(old).__name__}")
    return list(mapping.items())


def _rename_texts(renames: Optional[Renames]) -> List[str]:
    """The renames in the tool's text form ("context:night=late_night")."""
    if renames is None:
        return []
    if not isinstance(renames, Mapping):
        raise TypeError(f"renames must be a dict, not {type(renames).__name__}")
    known = [key for key, _ in _RENAME_KINDS]
    for key in renames:
        if key not in known:
            raise ValueError(f"renames may hold {', '.join(known)}, not {key!r}")
    texts: List[str] = []
    for key, kind in _RENAME_KINDS:
        for old, new in _names(renames.get(key, {}), f"renames[{key!r}]"):
            if kind != "action":
                if not isinstance(new, str):
                    raise TypeError(f"renames[{key!r}][{old!r}] must be a str, not {type(new).__name__}")
                texts.append(f"{kind}:{old}={new}")
                continue
            for action, to in _names(new, f"renames['actions'][{old!r}]"):
                if not isinstance(to, str):
                    raise TypeError(f"renames['actions'][{old!r}][{action!r}] must be a str, "
                                    f"not {type(to).__name__}")
                texts.append(f"action:{old}/{action}={to}")
    return texts


def _initial_score(value: Union[None, str, float]) -> Optional[str]:
    """The tool's text of the score added cells start with."""
    if value is None:
        return None
    if value == "mean":
        return "mean"
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"initial_score must be a number or 'mean', not {value!r}")
    if not math.isfinite(value):
        raise ValueError(f"initial_score must be a finite number, not {value!r}")
    # repr gives the shortest digits that read back as the same double.
    return repr(float(value))


def migrate(snapshot: Optional[ToolDocument] = None, config: Optional[ToolDocument] = None,
            reseed: bool = False, renames: Optional[Renames] = None,
            initial_score: Union[None, str, float] = None, *,
            snapshot_path: Optional[PathLike] = None,
            config_path: Optional[PathLike] = None) -> Migration:
    """Carry the learning of a snapshot over to a new configuration.

    The snapshot is given as ``snapshot`` (a dict, or its JSON text as str or
    bytes) or read from the file ``snapshot_path``; the configuration as
    ``config`` or from ``config_path``; exactly one of each pair.
    ``renames`` names what goes on under a new name (:data:`Renames`), so
    that its cells keep their learning; ``initial_score``, a number or
    ``"mean"``, is where added cells start, each with one pseudo-sample
    (docs/migration.md). Returns a :class:`Migration`: the snapshot that an
    engine made from the configuration restores, and the report of the cells
    kept, renamed, added and dropped. Raises :class:`ToolError` with the
    tool's message, and OSError for a file that cannot be read.
    """
    if not isinstance(reseed, bool):
        raise TypeError(f"reseed must be a bool, not {type(reseed).__name__}")
    request: Dict[str, Any] = {"snapshot": _text_or_file(snapshot, snapshot_path, "snapshot"),
                               "config": _text_or_file(config, config_path, "config"),
                               "reseed": reseed}
    texts = _rename_texts(renames)
    if texts:
        request["renames"] = texts
    score = _initial_score(initial_score)
    if score is not None:
        request["initial_score"] = score
    data = call("migrate", request)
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


def evaluate(log: Union[str, "os.PathLike[str]"],
             candidates: Optional[Sequence[Mapping[str, Any]]] = None,
             grid: Optional[Mapping[str, Sequence[float]]] = None,
             seeds: Optional[int] = None, jobs: Optional[int] = None) -> Dict[str, Any]:
    """Estimate what other configurations would have earned on a decision log.

    ``log`` is the path of a decision log. Each candidate is
    ``{"set": {parameter: value, ...}}`` (parameters changed on the log's
    configuration) or ``{"config": {...}}`` (a whole configuration);
    ``grid`` maps parameters to the values whose Cartesian product is added
    to them. Neither means the log's own configuration. ``seeds`` replays
    per candidate (None: 8); ``jobs`` threads (0 or None: every core).
    Returns the report as a dict, its ``"verdict"`` among it; raises
    :class:`ToolError` with the tool's message.
    """
    if not isinstance(log, (str, os.PathLike)):
        raise TypeError(f"log must be a path (str or os.PathLike), not {type(log).__name__}")
    path = os.fspath(log)
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    request: Dict[str, Any] = {"log": path}
    for key, value in (("candidates", _candidates(candidates)), ("grid", _grid(grid)),
                       ("seeds", _count(seeds, "seeds", 1)), ("jobs", _count(jobs, "jobs", 0))):
        if value is not None:
            request[key] = value
    result: Dict[str, Any] = call("evaluate", request)
    return result
