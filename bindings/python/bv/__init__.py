"""Python binding of the bv learning decision engine.

Quick start::

    from bv import Engine

    with Engine(config) as engine:
        decision = engine.choose("role", "context", ["a", "b"])
        engine.feedback(decision["decision_id"], 1.0)
        engine.commit()

The shared library is found through the ``BV_LIBRARY`` environment variable,
as a ``libbv.so*`` file next to this package, or where ``cmake --install``
put it; see :func:`bv._library.locate`.
"""

from ._engine import Document, Engine, EngineError
from ._library import LibraryError, library

# Shown as bv.Engine, bv.EngineError and bv.LibraryError in tracebacks.
Engine.__module__ = EngineError.__module__ = LibraryError.__module__ = __name__

__all__ = ["Document", "Engine", "EngineError", "LibraryError", "library"]
