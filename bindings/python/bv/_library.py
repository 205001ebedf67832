"""Locating and loading the shared library, and declaring its C interface."""

import ctypes
import os
import threading
from pathlib import Path

#: Environment variable naming the shared library to load.
LIBRARY_VARIABLE = "BV_LIBRARY"

_PACKAGE_DIR = Path(__file__).resolve().parent
#: Directories searched for ``libbv.so*`` when the variable is not set.
SEARCH_DIRECTORIES = (_PACKAGE_DIR, _PACKAGE_DIR.parent)

_loaded = None
_loading = threading.Lock()


class LibraryError(OSError):
    """The shared library could not be found or loaded."""


def locate(environ=None, directories=SEARCH_DIRECTORIES):
    """Return the path of the shared library to load.

    ``$BV_LIBRARY`` wins when it is set and not empty; otherwise the first
    ``libbv.so*`` file (in name order, so ``libbv.so`` before
    ``libbv.so.1``) of the first directory holding one is taken.
    Raises :class:`LibraryError` when there is none.
    """
    environ = os.environ if environ is None else environ
    configured = environ.get(LIBRARY_VARIABLE)
    if configured:
        return configured
    for directory in directories:
        candidates = sorted(p for p in Path(directory).glob("libbv.so*") if p.is_file())
        if candidates:
            return str(candidates[0])
    searched = ", ".join(str(d) for d in directories)
    raise LibraryError(
        f"cannot find the bv shared library: set {LIBRARY_VARIABLE} to the path "
        f"of libbv.so or place libbv.so next to the bv package (searched {searched})"
    )


def load(path):
    """Load the shared library at ``path`` and declare its five functions."""
    try:
        lib = ctypes.CDLL(str(path))
    except OSError as error:
        raise LibraryError(f"cannot load the bv shared library: {error}") from None
    try:
        # Handles and response strings are kept as plain addresses (c_void_p),
        # so that exactly the pointer that was returned is handed back.
        lib.bv_engine_new.argtypes = [ctypes.c_char_p]
        lib.bv_engine_new.restype = ctypes.c_void_p
        lib.bv_engine_request.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        lib.bv_engine_request.restype = ctypes.c_void_p
        lib.bv_engine_free.argtypes = [ctypes.c_void_p]
        lib.bv_engine_free.restype = None
        # The last-error text belongs to the library: c_char_p copies it into
        # a bytes object at once, and it is never freed here.
        lib.bv_last_error.argtypes = []
        lib.bv_last_error.restype = ctypes.c_char_p
        lib.bv_string_free.argtypes = [ctypes.c_void_p]
        lib.bv_string_free.restype = None
    except AttributeError as error:
        raise LibraryError(f"{path!s} is not a usable bv library: {error}") from None
    return lib


def library():
    """Return the process-wide library, locating and loading it on first use."""
    global _loaded
    with _loading:
        if _loaded is None:
            _loaded = load(locate())
        return _loaded
