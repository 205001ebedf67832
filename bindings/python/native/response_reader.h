/* Reading the engine's response texts into Python objects. */
#ifndef BV_PYTHON_RESPONSE_READER_H
#define BV_PYTHON_RESPONSE_READER_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* Builds the keys that every response repeats once; 0, or -1 with an
 * exception set. */
int response_reader_init(void);

/* Reads the compact JSON text `text` of `length` bytes into a new object.
 * Returns NULL with an exception set on a Python failure, and NULL without
 * one when the text is not in the compact form that the engine writes. */
PyObject *response_reader_read(const char *text, size_t length);

#endif
