# The native request path, bv._native, is a small C extension module built
# from the interpreter's own headers (Debian: python3-dev). It links against
# nothing: libbv is located and loaded at run time.
from setuptools import Extension, setup

setup(ext_modules=[Extension(
    "bv._native",
    sources=["native/module.c", "native/requests.c", "native/response_reader.c",
             "native/text_buffer.c", "native/decision_log.c"],
    extra_compile_args=["-std=c99"],
)])
