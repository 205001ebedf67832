/* The request texts of choose and feedback, written straight from the
 * arguments after checking their types and values. */
#include "requests.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

/* Works for string literals and arrays only, as sizeof counts their bytes at compile time: "true"
   is 5 with its terminator and so appends 4. For a pointer it would give the pointer's size. */
#define APPEND_LITERAL(out, text) text_buffer_append((out), (text), sizeof(text) - 1)

/* Raises `type` with "<what>, not <value>". The value is shown by its repr
 * when that works and is short; a huge int (whose repr Python refuses) by its
 * size, and an object whose __repr__ fails by its type, so that the message
 * is never lost to a second error. */
static void raise_about(PyObject *type, const char *what, PyObject *value) {
  if (PyLong_Check(value)) {
    PyObject *bits = PyObject_CallMethod(value, "bit_length", NULL);
    long long count = bits == NULL ? -1 : PyLong_AsLongLong(bits);
    Py_XDECREF(bits);
    PyErr_Clear();
    /* Up to 256 bits a plain int has at most 78 digits and a sign, which fits the limit of 80
       characters below. 2**64 is thus shown in full, while 2**300 becomes "an int of 301 bits". */
    if (count > 256) {
      PyErr_Format(type, "%s, not an int of %lld bits", what, count);
      return;
    }
  }
  PyObject *shown = PyObject_Repr(value);
  if (shown != NULL && PyUnicode_GetLength(shown) <= 80) {
    PyErr_Format(type, "%s, not %U", what, shown);
    Py_DECREF(shown);
    return;
  }
  Py_XDECREF(shown);
  PyErr_Clear();
  PyErr_Format(type, "%s, not this %.100s", what, Py_TYPE(value)->tp_name);
}

int parse_arguments(const char *function, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                    const char *const *names, Py_ssize_t count, Py_ssize_t required, PyObject **values) {
  if (nargs > count) {
    PyErr_Format(PyExc_TypeError, "%s() takes at most %zd arguments (%zd given)", function, count, nargs);
    return -1;
  }
  /* Slots not filled by position start as NULL, which is how the loops below detect a doubled or
     missing argument. */
  for (Py_ssize_t i = 0; i < count; ++i) values[i] = i < nargs ? args[i] : NULL;
  Py_ssize_t keywords = kwnames == NULL ? 0 : PyTuple_GET_SIZE(kwnames);
  /* In a vectorcall the keyword values follow the positional ones in args. For choose("r", "c",
     allowed=x), nargs is 2 and keyword 0 has its value in args[2], which goes to values[2]. */
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject *name = PyTuple_GET_ITEM(kwnames, k);
    Py_ssize_t index = 0;
    while (index < count && PyUnicode_CompareWithASCIIString(name, names[index]) != 0) ++index;
    if (index == count) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, name);
      return -1;
    }
    /* The slot is already taken, by position or by an earlier keyword. */
    if (values[index] != NULL) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function, names[index]);
      return -1;
    }
    values[index] = args[nargs + k];
  }
  for (Py_ssize_t i = 0; i < required; ++i) {
    if (values[i] == NULL) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", function, names[i]);
      return -1;
    }
  }
  return 0;
}

static int append_flag(TextBuffer *out, PyObject *flag, const char *argument) {
  /* Compared by identity, so 1, 0 and other truthy or falsy objects are refused. */
  if (flag == Py_True) return APPEND_LITERAL(out, "true");
  if (flag == Py_False) return APPEND_LITERAL(out, "false");
  PyErr_Format(PyExc_TypeError, "%s must be a bool, not %.100s", argument, Py_TYPE(flag)->tp_name);
  return -1;
}

static int append_mask(TextBuffer *out, PyObject *allowed) {
  if (!PyList_Check(allowed) && !PyTuple_Check(allowed)) {
    PyErr_Format(PyExc_TypeError, "allowed must be a list of str, not %.100s", Py_TYPE(allowed)->tp_name);
    return -1;
  }
  /* These macros work on a list or a tuple only, which the check above has made sure of. */
  PyObject **items = PySequence_Fast_ITEMS(allowed);
  Py_ssize_t size = PySequence_Fast_GET_SIZE(allowed);
  if (APPEND_LITERAL(out, "[") < 0) return -1;
  for (Py_ssize_t i = 0; i < size; ++i) {
    if (!PyUnicode_Check(items[i])) {
      PyErr_Format(PyExc_TypeError, "allowed must be a list of str, but item %zd is %.100s", i,
                   Py_TYPE(items[i])->tp_name);
      return -1;
    }
    /* The comma goes before each item but the first, so an empty list gives [] and two items give
       one comma. */
    if (i > 0 && APPEND_LITERAL(out, ",") < 0) return -1;
    if (text_buffer_append_string(out, items[i], "each item of allowed") < 0) return -1;
  }
  return APPEND_LITERAL(out, "]");
}

int write_choose(TextBuffer *out, PyObject *role, PyObject *context, PyObject *allowed, PyObject *baseline) {
  /* The chain stops at the first part that fails and leaves that part's exception in place. What
     was written before it stays in the buffer, which the caller releases without sending. */
  if (APPEND_LITERAL(out, "{\"op\":\"choose\",\"role\":") < 0 ||
      text_buffer_append_string(out, role, "role") < 0 || APPEND_LITERAL(out, ",\"context\":") < 0 ||
      text_buffer_append_string(out, context, "context") < 0 || APPEND_LITERAL(out, ",\"allowed\":") < 0 ||
      append_mask(out, allowed) < 0)
    return -1;
  /* False is the default and is left out of the text. Other values, such as 0, go on to
     append_flag, which raises TypeError unless the value is True. */
  if (baseline != NULL && baseline != Py_False) {
    if (APPEND_LITERAL(out, ",\"baseline\":") < 0 || append_flag(out, baseline, "baseline") < 0) return -1;
  }
  return APPEND_LITERAL(out, "}");
}

static int append_decision_id(TextBuffer *out, PyObject *decision_id) {
  /* bool is a subclass of int, so True would otherwise pass as decision 1. */
  if (!PyLong_Check(decision_id) || PyBool_Check(decision_id)) {
    PyErr_Format(PyExc_TypeError, "decision_id must be an int, not %.100s", Py_TYPE(decision_id)->tp_name);
    return -1;
  }
  int overflow = 0;
  /* The signed conversion is there to find negative ids. For 2**63 it reports overflow 1 with no
     exception, and the unsigned conversion below accepts the value; for -5 it returns -5, and
     below -2**63 it reports overflow -1. */
  long long signed_value = PyLong_AsLongLongAndOverflow(decision_id, &overflow);
  if (signed_value == -1 && PyErr_Occurred()) return -1;
  if (overflow < 0 || (overflow == 0 && signed_value < 0)) {
    raise_about(PyExc_ValueError, "decision_id must be a non-negative int", decision_id);
    return -1;
  }
  unsigned long long value = PyLong_AsUnsignedLongLong(decision_id);
  /* The largest valid id, 2**64 - 1, equals the error marker, so only a pending exception tells
     the two apart. */
  if (value == (unsigned long long)-1 && PyErr_Occurred()) {
    PyErr_Clear();
    raise_about(PyExc_ValueError, "decision_id must be below 2**64", decision_id);
    return -1;
  }
  /* The largest id has 20 digits, which with the terminator fits in 24 bytes. */
  char digits[24];
  int length = snprintf(digits, sizeof digits, "%llu", value);
  return text_buffer_append(out, digits, (size_t)length);
}

static int append_reward(TextBuffer *out, PyObject *reward) {
  PyNumberMethods *number = Py_TYPE(reward)->tp_as_number;
  /* Other number types pass through their __float__ or __index__. A str is refused here: it has a
     number table, for the % operator, but neither of these two slots. */
  int numeric = PyFloat_Check(reward) || PyLong_Check(reward) ||
                (number != NULL && (number->nb_float != NULL || number->nb_index != NULL));
  if (!numeric || PyBool_Check(reward)) {
    PyErr_Format(PyExc_TypeError, "reward must be a float or an int, not %.100s", Py_TYPE(reward)->tp_name);
    return -1;
  }
  double value = PyFloat_AsDouble(reward);
  if (value == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return -1;
    PyErr_Clear();
    /* An int too large for a double, such as 10**400, is turned into infinity so that it gets the
       same ValueError as the other values that are not finite. */
    value = INFINITY;
  }
  /* JSON has no notation for infinity or NaN. */
  if (!isfinite(value)) {
    raise_about(PyExc_ValueError, "reward must be a finite number", reward);
    return -1;
  }
  /* The shortest digits that read back as the same double, as repr writes. */
  char *digits = PyOS_double_to_string(value, 'r', 0, Py_DTSF_ADD_DOT_0, NULL);
  if (digits == NULL) return -1;
  /* The flag used above adds ".0" to whole values, so a reward of 1 is sent as 1.0 and 0.1 as 0.1,
     whatever the locale. */
  int result = text_buffer_append(out, digits, strlen(digits));
  PyMem_Free(digits);
  return result;
}

int write_feedback(TextBuffer *out, PyObject *decision_id, PyObject *reward, PyObject *observed) {
  /* Unlike baseline, observed is always written, with true standing in when the caller gave none. */
  if (APPEND_LITERAL(out, "{\"op\":\"feedback\",\"decision_id\":") < 0 || append_decision_id(out, decision_id) < 0 ||
      APPEND_LITERAL(out, ",\"reward\":") < 0 || append_reward(out, reward) < 0 ||
      APPEND_LITERAL(out, ",\"observed\":") < 0 || append_flag(out, observed == NULL ? Py_True : observed, "observed") < 0)
    return -1;
  return APPEND_LITERAL(out, "}");
}
