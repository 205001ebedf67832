"""Locating and loading the shared library, and declaring its C interface."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import sysconfig
import threading
from pathlib import Path
from typing import Callable, Iterable, List, Mapping, Optional, Sequence

#: Environment variable naming the shared library to load.
LIBRARY_VARIABLE = "BV_LIBRARY"

_PACKAGE_DIR = Path(__file__).resolve().parent
#: Directories searched first for ``libbv.so*`` when the variable is not set:
#: a library copied into or beside the package.
SEARCH_DIRECTORIES = (_PACKAGE_DIR, _PACKAGE_DIR.parent)

_loaded: Optional[ctypes.CDLL] = None
_loading = threading.Lock()


class LibraryError(OSError):
    """The shared library could not be found or loaded."""


def prefix_library_directories(prefixes: Iterable[str]) -> List[Path]:
    """Return the folders where ``cmake --install`` puts libbv under ``prefixes``.

    CMake's GNUInstallDirs picks ``lib``, ``lib64`` or, on Debian with the
    prefix ``/usr``, ``lib/<multiarch>``; all three are listed for each
    prefix, without repeats.
    """
    multiarch = sysconfig.get_config_var("MULTIARCH")
    names = ["lib", "lib64"] + ([f"lib/{multiarch}"] if multiarch else [])
    folders: List[Path] = []
    for prefix in prefixes:
        for name in names:
            folder = Path(prefix) / name
            if folder not in folders:
                folders.append(folder)
    return folders


def _environment_directories() -> List[Path]:
    # A library installed into the Python environment's own prefix, for
    # example with `cmake --install build --prefix "$VIRTUAL_ENV"`, then into
    # the interpreter's base prefix.
    return prefix_library_directories([sys.prefix, sys.base_prefix])


def _fallback_directories() -> List[Path]:
    # CMake's default prefix, probed directly because `cmake --install` does
    # not refresh the dynamic linker's cache: the system search misses a
    # fresh install there until ldconfig runs.
    return prefix_library_directories(["/usr/local"])


def _first_library_in(directories: Iterable[Path]) -> Optional[str]:
    for directory in directories:
        candidates = sorted(p for p in Path(directory).glob("libbv.so*") if p.is_file())
        if candidates:
            return str(candidates[0])
    return None


def _find_system_library() -> Optional[str]:
    return ctypes.util.find_library("bv")


def locate(
    environ: Optional[Mapping[str, str]] = None,
    directories: Sequence[Path] = SEARCH_DIRECTORIES,
    environment_directories: Optional[Sequence[Path]] = None,
    find_system: Callable[[], Optional[str]] = _find_system_library,
    fallback_directories: Optional[Sequence[Path]] = None,
) -> str:
    """Return the path (or the dynamic linker's name) of the library to load.

    In order:

    1. ``$BV_LIBRARY`` when it is set and not empty;
    2. a ``libbv.so*`` file in ``directories`` (the package's folder and the
       folder that holds it);
    3. one in ``environment_directories`` (the ``lib`` folders of
       ``sys.prefix`` and ``sys.base_prefix``);
    4. the system's library search, ``ctypes.util.find_library("bv")``, which
       knows the dynamic linker's cache and ``LD_LIBRARY_PATH``;
    5. a ``libbv.so*`` file in ``fallback_directories`` (``/usr/local/lib``).

    Within a folder the first file in name order is taken, so ``libbv.so``
    before ``libbv.so.1``. Raises :class:`LibraryError`, naming the places
    searched, when every step fails.
    """
    environ = os.environ if environ is None else environ
    configured = environ.get(LIBRARY_VARIABLE)
    if configured:
        return configured
    if environment_directories is None:
        environment_directories = _environment_directories()
    if fallback_directories is None:
        fallback_directories = _fallback_directories()
    found = (_first_library_in(directories)
             or _first_library_in(environment_directories)
             or find_system()
             or _first_library_in(fallback_directories))
    if found:
        return found
    searched = ", ".join(str(d) for d in
                         [*directories, *environment_directories, *fallback_directories])
    raise LibraryError(
        f"cannot find the bv shared library: set {LIBRARY_VARIABLE} to the path "
        f"of libbv.so, place libbv.so next to the bv package, or install libbv "
        f"where the dynamic linker finds it (searched {searched} and the "
        f"system's library path)"
    )


def load(path: str) -> ctypes.CDLL:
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


def library() -> ctypes.CDLL:
    """Return the process-wide library, locating and loading it on first use."""
    global _loaded
    with _loading:
        if _loaded is None:
            _loaded = load(locate())
        return _loaded
