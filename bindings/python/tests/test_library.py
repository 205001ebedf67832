"""Tests of how the package finds and loads libbv and libbv_tools."""

import ctypes.util
import os
import sysconfig
import tempfile
import unittest
from pathlib import Path
from unittest import mock

import bv
from bv import LibraryError
from bv import _library


class LibraryLookupTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.root = Path(scratch.name)
        self.empty = self.root / "empty"
        self.full = self.root / "full"
        self.missing = self.root / "missing"
        self.empty.mkdir()
        self.full.mkdir()
        (self.empty / "libbv.so.d").mkdir()  # a directory never counts
        for name in ("libbv.so.1.0.0", "libbv.so.1", "libbv.so"):
            (self.full / name).touch()

    def locate(self, environ, beside=(), environment=(), system=None, fallback=()):
        """locate() with every place it searches given by the test."""
        return _library.locate(environ, list(beside), list(environment),
                               lambda: system, list(fallback))

    def test_locate_searches_in_order(self):
        found_by_system = "libbv.so.1"
        cases = [
            ("variable wins", {"BV_LIBRARY": "/opt/bv/libbv.so.1"},
             dict(beside=[self.full], system=found_by_system), "/opt/bv/libbv.so.1"),
            ("empty variable is unset", {"BV_LIBRARY": ""},
             dict(beside=[self.full]), str(self.full / "libbv.so")),
            ("first folder beside the package holding one", {},
             dict(beside=[self.empty, self.full]), str(self.full / "libbv.so")),
            ("beside the package before the environment's prefix", {},
             dict(beside=[self.full], environment=[self.missing]), str(self.full / "libbv.so")),
            ("the environment's prefix before the system search", {},
             dict(beside=[self.empty], environment=[self.missing, self.full],
                  system=found_by_system), str(self.full / "libbv.so")),
            ("the system search before the fallback folders", {},
             dict(environment=[self.empty], system=found_by_system, fallback=[self.full]),
             found_by_system),
            ("the fallback folders last", {},
             dict(environment=[self.empty], fallback=[self.missing, self.full]),
             str(self.full / "libbv.so")),
        ]
        for name, environ, places, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.locate(environ, **places), expected)

    def test_locate_reports_a_missing_library_and_where_it_looked(self):
        with self.assertRaisesRegex(LibraryError, "BV_LIBRARY") as caught:
            self.locate({}, beside=[self.empty], environment=[self.missing],
                        fallback=[self.root / "fallback"])
        for place in (self.empty, self.missing, self.root / "fallback"):
            self.assertIn(str(place), str(caught.exception))

    def test_prefix_library_directories(self):
        multiarch = sysconfig.get_config_var("MULTIARCH")
        expected = [Path("/p/lib"), Path("/p/lib64")]
        if multiarch:
            expected.append(Path("/p/lib") / multiarch)
        self.assertEqual(_library.prefix_library_directories(["/p"]), expected)
        self.assertEqual(_library.prefix_library_directories(["/p", "/p/"]), expected)

    def test_load_reports_unusable_files(self):
        libc = ctypes.util.find_library("c")
        cases = [
            ("missing", str(self.root / "missing.so"), "cannot load"),
            ("not a library", str(self.full / "libbv.so"), "cannot load"),
        ]
        if libc:
            cases.append(("another library", libc, "not a usable bv library"))
        for name, path, message in cases:
            with self.subTest(name), self.assertRaisesRegex(LibraryError, message):
                _library.load(path)

    def test_the_tools_library_is_looked_for_by_its_own_names(self):
        tools = self.root / "tools"
        tools.mkdir()
        for name in ("libbv_tools.so.1", "libbv_tools.so"):
            (tools / name).touch()
        target = _library.LIBBV_TOOLS

        def locate(environ, **places):
            return _library.locate(environ, places.get("beside", []), [], lambda: None,
                                   [], target, places.get("last", []))

        cases = [
            ("its own variable", {"BV_TOOLS_LIBRARY": "/opt/t.so", "BV_LIBRARY": "/opt/b.so"},
             dict(beside=[tools]), "/opt/t.so"),
            ("libbv's variable is not its own", {"BV_LIBRARY": "/opt/b.so"},
             dict(beside=[tools]), str(tools / "libbv_tools.so")),
            ("libbv beside the package is not it", {},
             dict(beside=[self.full, tools]), str(tools / "libbv_tools.so")),
            ("beside the loaded libbv last", {},
             dict(beside=[self.full], last=[self.empty, tools]), str(tools / "libbv_tools.so")),
        ]
        for name, environ, places, expected in cases:
            with self.subTest(name):
                self.assertEqual(locate(environ, **places), expected)
        with self.assertRaisesRegex(LibraryError, "BV_TOOLS_LIBRARY"):
            locate({}, beside=[self.full])

    def test_libbv_directories_name_the_folder_of_the_library(self):
        library = self.full / "libbv.so"
        with mock.patch.dict(os.environ, {"BV_LIBRARY": str(library)}):
            self.assertEqual(_library.libbv_directories(), [self.full.resolve()])
        # A name the linker resolves: the folder of the copy that is loaded.
        loaded = Path(bv.library()._name).resolve()
        if loaded.is_file():
            self.assertEqual(_library._mapped_file(loaded.name), loaded)
        with mock.patch.dict(os.environ, {"BV_LIBRARY": "libbv.so.1"}), \
                mock.patch.object(_library, "_mapped_file", lambda name: Path("/x/libbv.so.1")):
            self.assertEqual(_library.libbv_directories(), [Path("/x")])

    def test_library_is_loaded_once(self):
        self.assertIs(bv.library(), bv.library())


if __name__ == "__main__":
    unittest.main()
