"""Python binding of the bv learning decision engine.

Quick start::

    from bv import Engine

    with Engine(config) as engine:
        decision = engine.choose("role", "context", ["a", "b"])
        engine.feedback(decision["decision_id"], 1.0)
        engine.commit()

The shared library is found through the ``BV_LIBRARY`` environment variable,
as a ``libbv.so*`` file next to this package, or where ``cmake --install``
put it; see :func:`bv._library.locate`. :func:`migrate` and :func:`evaluate`
use the tools library ``libbv_tools.so``, found the same way
(``BV_TOOLS_LIBRARY``) and beside libbv.

:class:`Client` calls one engine of a ``bv-serve`` service over HTTP with
the same methods, and needs neither library.
"""

from ._client import Client, ServiceError
from ._engine import Document, Engine, EngineError
from ._library import LibraryError, library
from ._log import LogError
from ._tools import Migration, ToolError, evaluate, migrate

# Shown as bv.Engine, bv.EngineError and so on in tracebacks.
for _name in ("Client", "Engine", "EngineError", "LibraryError", "LogError", "Migration",
              "ServiceError", "ToolError", "evaluate", "migrate"):
    globals()[_name].__module__ = __name__
del _name

__all__ = ["Client", "Document", "Engine", "EngineError", "LibraryError", "LogError", "Migration",
           "ServiceError", "ToolError", "evaluate", "library", "migrate"]
