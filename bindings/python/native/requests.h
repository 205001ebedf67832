/* Checking the arguments of choose and feedback and writing their request
 * texts. */
#ifndef BV_PYTHON_REQUESTS_H
#define BV_PYTHON_REQUESTS_H

#include "text_buffer.h"

/* Each returns 0, or -1 with TypeError or ValueError naming the faulty
 * argument; nothing is written that the library would have to refuse for
 * its type. */
int write_choose(TextBuffer *out, PyObject *role, PyObject *context, PyObject *allowed, PyObject *baseline);
int write_feedback(TextBuffer *out, PyObject *decision_id, PyObject *reward, PyObject *observed);

/* Fills `values` (borrowed references, NULL where an optional argument is
 * not given) from a vectorcall's positional and keyword arguments, with the
 * interpreter's own messages for a call that does not fit `names`. */
int parse_arguments(const char *function, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                    const char *const *names, Py_ssize_t count, Py_ssize_t required, PyObject **values);

#endif
