"""The kind of a library message, from the table ``error_kinds.json`` that the
Python and Node bindings share."""

from __future__ import annotations

import json
import re
from pathlib import Path
from typing import Dict, List, Optional, Pattern, Tuple

#: Where the table is looked for: inside the package (installed, or the
#: package assembled in a build tree), then in the source tree's bindings/.
_TABLE_FILES = (Path(__file__).resolve().parent / "error_kinds.json",
                Path(__file__).resolve().parents[2] / "error_kinds.json")

_patterns: Optional[List[Tuple[Pattern[str], str]]] = None


def _pattern(message: str) -> Pattern[str]:
    # "{}" is a filled-in part: any text of at least one character.
    pieces = message.split("{}")
    return re.compile(".+".join(re.escape(piece) for piece in pieces), re.DOTALL)


def table() -> Dict[str, List[str]]:
    """Return the table: each kind with the messages (patterns) it names."""
    for path in _TABLE_FILES:
        if path.is_file():
            with open(path, encoding="utf-8") as file:
                kinds: Dict[str, List[str]] = json.load(file)["kinds"]
                return kinds
    raise FileNotFoundError(f"the table of error kinds is missing (looked for {_TABLE_FILES[0]})")


def kind_of(message: str) -> Optional[str]:
    """Return the kind of the library's ``message``, or None for a message the
    library does not answer (a tool's own, for one)."""
    global _patterns
    if _patterns is None:
        _patterns = [(_pattern(text), kind) for kind, texts in table().items() for text in texts]
    for pattern, kind in _patterns:
        if pattern.fullmatch(message):
            return kind
    return None
