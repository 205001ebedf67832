# The native request path, bv._native, is a small C extension module built
# from the interpreter's own headers (Debian: python3-dev). It links against
# nothing: libbv is located and loaded at run time.
#
# The table of error kinds, bindings/error_kinds.json, is shared with the Node
# binding: it is copied into the package when the package is built.
import shutil
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_py import build_py

TABLE = Path(__file__).resolve().parent.parent / "error_kinds.json"


class BuildWithTable(build_py):
    def run(self):
        super().run()
        target = Path(self.build_lib) / "bv" / "error_kinds.json"
        if not TABLE.is_file():
            raise FileNotFoundError(f"the table of error kinds is missing: {TABLE} "
                                    "(build the package from bindings/python of the source tree)")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(TABLE, target)


setup(cmdclass={"build_py": BuildWithTable}, ext_modules=[Extension(
    "bv._native",
    sources=["native/module.c", "native/requests.c", "native/response_reader.c",
             "native/text_buffer.c", "native/decision_log.c"],
    extra_compile_args=["-std=c99"],
)])
