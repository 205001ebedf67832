"""Locating and loading libbv and libbv_tools, and declaring their C interfaces."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import sysconfig
import threading
from pathlib import Path
from typing import Callable, Iterable, List, Mapping, NamedTuple, Optional, Sequence, Tuple

#: Environment variables naming the shared libraries to load.
LIBRARY_VARIABLE = "BV_LIBRARY"
TOOLS_LIBRARY_VARIABLE = "BV_TOOLS_LIBRARY"


class Target(NamedTuple):
    """One shared library the package looks for."""

    #: The library's name without ``lib`` and ``.so``, as the linker knows it.
    name: str
    #: The environment variable that names its file.
    variable: str
    #: How messages call it.
    title: str


LIBBV = Target("bv", LIBRARY_VARIABLE, "the bv shared library")
LIBBV_TOOLS = Target("bv_tools", TOOLS_LIBRARY_VARIABLE, "the bv tools library")

_PACKAGE_DIR = Path(__file__).resolve().parent
#: Directories searched first for ``libbv.so*`` when the variable is not set:
#: a library copied into or beside the package.
SEARCH_DIRECTORIES = (_PACKAGE_DIR, _PACKAGE_DIR.parent)

_loaded: Optional[ctypes.CDLL] = None
_loaded_tools: Optional[ctypes.CDLL] = None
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


def _first_library_in(directories: Iterable[Path], target: Target = LIBBV) -> Optional[str]:
    for directory in directories:
        candidates = sorted(p for p in Path(directory).glob(f"lib{target.name}.so*")
                            if p.is_file())
        if candidates:
            return str(candidates[0])
    return None


def _find_system_library(target: Target = LIBBV) -> Optional[str]:
    return ctypes.util.find_library(target.name)


def locate(
    environ: Optional[Mapping[str, str]] = None,
    directories: Sequence[Path] = SEARCH_DIRECTORIES,
    environment_directories: Optional[Sequence[Path]] = None,
    find_system: Optional[Callable[[], Optional[str]]] = None,
    fallback_directories: Optional[Sequence[Path]] = None,
    target: Target = LIBBV,
    last_directories: Sequence[Path] = (),
) -> str:
    """Return the path (or the dynamic linker's name) of the library to load.

    ``target`` names the library: :data:`LIBBV` (``libbv.so``) or
    :data:`LIBBV_TOOLS` (``libbv_tools.so``). In order:

    1. the file named by the target's variable (``$BV_LIBRARY`` or
       ``$BV_TOOLS_LIBRARY``) when it is set and not empty;
    2. a ``lib<name>.so*`` file in ``directories`` (the package's folder and
       the folder that holds it);
    3. one in ``environment_directories`` (the ``lib`` folders of
       ``sys.prefix`` and ``sys.base_prefix``);
    4. the system's library search, ``ctypes.util.find_library``, which
       knows the dynamic linker's cache and ``LD_LIBRARY_PATH``;
    5. a file in ``fallback_directories`` (``/usr/local/lib``);
    6. one in ``last_directories`` (for the tools library: the folder of the
       libbv that was loaded).

    Within a folder the first file in name order is taken, so ``libbv.so``
    before ``libbv.so.1``. Raises :class:`LibraryError`, naming the places
    searched, when every step fails.
    """
    environ = os.environ if environ is None else environ
    configured = environ.get(target.variable)
    if configured:
        return configured
    if environment_directories is None:
        environment_directories = _environment_directories()
    if fallback_directories is None:
        fallback_directories = _fallback_directories()
    if find_system is None:
        find_system = lambda: _find_system_library(target)  # noqa: E731
    found = (_first_library_in(directories, target)
             or _first_library_in(environment_directories, target)
             or find_system()
             or _first_library_in(fallback_directories, target)
             or _first_library_in(last_directories, target))
    if found:
        return found
    searched = ", ".join(str(d) for d in [*directories, *environment_directories,
                                          *fallback_directories, *last_directories])
    raise LibraryError(
        f"cannot find {target.title}: set {target.variable} to the path "
        f"of lib{target.name}.so, place lib{target.name}.so next to the bv package, "
        f"or install it where the dynamic linker finds it (searched {searched} and the "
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


def functions(lib: ctypes.CDLL) -> Tuple[int, int, int]:
    """Return the addresses of ``bv_engine_request``, ``bv_string_free`` and
    ``bv_engine_free``, for the native request path."""
    addresses = tuple(ctypes.cast(function, ctypes.c_void_p).value or 0 for function in
                      (lib.bv_engine_request, lib.bv_string_free, lib.bv_engine_free))
    return addresses[0], addresses[1], addresses[2]


def log_functions(lib: ctypes.CDLL) -> Tuple[int, ...]:
    """Return the addresses of the decision-log writer's functions that the
    native module calls: write, flush, close, error, take and free."""
    return tuple(ctypes.cast(getattr(lib, name), ctypes.c_void_p).value or 0 for name in (
        "bv_tools_log_write", "bv_tools_log_flush", "bv_tools_log_close", "bv_tools_log_error",
        "bv_tools_log_take", "bv_tools_free"))


def _mapped_file(name: str) -> Optional[Path]:
    """Return the file of a loaded library that the dynamic linker found by
    ``name``, from the process's memory map (Linux)."""
    try:
        with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
            for line in maps:
                fields = line.split(maxsplit=5)
                path = fields[5].strip() if len(fields) == 6 else ""
                # The map names the file the link resolves to: libbv.so.1.0.0
                # for libbv.so.1.
                if path and (os.path.basename(path) + ".").startswith(name + "."):
                    return Path(path)
    except OSError:
        pass
    return None


def libbv_directories() -> List[Path]:
    """Return the folder of the libbv that the package loads (one item), or
    nothing when none is found."""
    try:
        found = locate()
    except LibraryError:
        return []
    if os.sep in found:
        return [Path(found).resolve().parent]
    mapped = _mapped_file(found) if _loaded is not None else None
    return [mapped.parent] if mapped else []


def load_tools(path: str) -> ctypes.CDLL:
    """Load the tools library at ``path`` and declare its functions."""
    try:
        lib = ctypes.CDLL(str(path))
    except OSError as error:
        raise LibraryError(f"cannot load the bv tools library: {error}") from None
    try:
        # The result is kept as an address, to be handed back to bv_tools_free.
        lib.bv_tools_call.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        lib.bv_tools_call.restype = ctypes.c_void_p
        lib.bv_tools_free.argtypes = [ctypes.c_void_p]
        lib.bv_tools_free.restype = None
        # A log is opened here; the native module writes it (log_functions).
        for name in ("bv_tools_log_open", "bv_tools_log_stream"):
            function = getattr(lib, name)
            function.argtypes = ([ctypes.c_char_p] if name.endswith("open") else []) + [
                ctypes.c_char_p, ctypes.c_uint]
            function.restype = ctypes.c_void_p
        lib.bv_tools_log_error.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
        lib.bv_tools_log_error.restype = ctypes.c_char_p
        lib.bv_tools_log_close.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        lib.bv_tools_log_close.restype = ctypes.c_int
        lib.bv_tools_log_migration.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
        lib.bv_tools_log_migration.restype = ctypes.c_int
    except AttributeError as error:
        raise LibraryError(f"{path!s} is not a usable bv tools library: {error}") from None
    return lib


def tools_library() -> ctypes.CDLL:
    """Return the process-wide tools library, loading it on first use; it is
    also looked for beside the libbv that the package loads."""
    global _loaded_tools
    with _loading:
        if _loaded_tools is None:
            _loaded_tools = load_tools(locate(target=LIBBV_TOOLS,
                                              last_directories=libbv_directories()))
        return _loaded_tools
