/* A reader of the JSON the engine writes: compact, keys without escapes in
 * the usual responses, strings escaped only as the writer escapes them.
 * Whatever it does not recognise it leaves to the general reader (the
 * caller falls back to json.loads), so it never has to judge a fault. */
#include "response_reader.h"

#include <stdint.h>
#include <string.h>

/* The unread part of the response: at is the next byte and end lies one past the last. The read
   functions advance at past what they accept; after a failure its position has no meaning, since
   the whole read is given up. */
typedef struct {
  const char *at;
  const char *end;
} Cursor;

/* Keys that every decision and inspection repeats, made once. */
static const char *const known_key_names[] = {
    "action", "probability", "context", "role", "score", "samples", "data",
    "ok", "error", "accepted", "baseline", "decision_id", "probabilities",
    "cells", "encounter", "pending", "queued", "version",
};
enum { KNOWN_KEY_COUNT = sizeof known_key_names / sizeof known_key_names[0] };
static PyObject *known_keys[KNOWN_KEY_COUNT];

int response_reader_init(void) {
  for (size_t i = 0; i < KNOWN_KEY_COUNT; ++i) {
    /* Keys already made are kept, so a second call after a failure carries on where the first one
       stopped. */
    if (known_keys[i] != NULL) continue;
    known_keys[i] = PyUnicode_InternFromString(known_key_names[i]);
    if (known_keys[i] == NULL) return -1;
  }
  return 0;
}

static PyObject *read_value(Cursor *cursor, int depth);

static PyObject *new_reference(PyObject *object) {
  Py_INCREF(object);
  return object;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* A string with escapes: the writer escapes only the quote, the backslash
 * and control characters, so \u escapes below U+0080 are all it needs. */
static PyObject *read_escaped_string(Cursor *cursor) {
  /* Escapes only shorten the text: its length in the response bounds it. */
  const char *close = cursor->at;
  while (close < cursor->end && *close != '"') close += *close == '\\' ? 2 : 1;
  /* The scan above steps over a backslash and the byte after it together, so an escaped quote does
     not end it. Getting to the end means that there is no closing quote. */
  if (close >= cursor->end) return NULL;
  size_t capacity = (size_t)(close - cursor->at);
  char *out = PyMem_Malloc(capacity > 0 ? capacity : 1);
  if (out == NULL) return PyErr_NoMemory();
  size_t length = 0;
  const char *at = cursor->at;
  PyObject *result = NULL;
  while (at < cursor->end && *at != '"') {
    if (*at != '\\') {
      out[length++] = *at++;
      continue;
    }
    if (cursor->end - at < 2) goto done;
    char kind = at[1];
    at += 2;
    switch (kind) {
      case '"': out[length++] = '"'; break;
      case '\\': out[length++] = '\\'; break;
      case '/': out[length++] = '/'; break;
      case 'b': out[length++] = '\b'; break;
      case 'f': out[length++] = '\f'; break;
      case 'n': out[length++] = '\n'; break;
      case 'r': out[length++] = '\r'; break;
      case 't': out[length++] = '\t'; break;
      case 'u': {
        if (cursor->end - at < 4) goto done;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
          int digit = hex_digit(at[i]);
          if (digit < 0) goto done;
          code = code * 16 + digit;
        }
        /* From 0x80 on, a character takes several bytes in UTF-8, while this branch stores one.
           Such text is left to the general reader. */
        if (code >= 0x80) goto done;
        out[length++] = (char)code;
        at += 4;
        break;
      }
      default: goto done;
    }
  }
  if (at < cursor->end) {
    /* Moves past the closing quote, where the caller expects a comma, a colon or a closing
       bracket. */
    cursor->at = at + 1;
    result = PyUnicode_DecodeUTF8(out, (Py_ssize_t)length, "strict");
  }
done:
  PyMem_Free(out);
  return result;
}

static PyObject *read_string(Cursor *cursor, int is_key) {
  const char *start = ++cursor->at;
  const char *at = start;
  while (at < cursor->end && *at != '"' && *at != '\\') ++at;
  if (at >= cursor->end) return NULL;
  /* The cursor still stands on the first character after the opening quote, so the other function
     reads the string again from its start. */
  if (*at == '\\') return read_escaped_string(cursor);
  cursor->at = at + 1;
  size_t length = (size_t)(at - start);
  if (is_key) {
    for (size_t i = 0; i < KNOWN_KEY_COUNT; ++i) {
      const char *name = known_key_names[i];
      /* The prefix match alone is not enough: "prob" also begins "probability". The name has to
         end at the same length, which also rules out the empty key. */
      if (strncmp(name, start, length) == 0 && name[length] == '\0') {
        /* Sharing the interned key saves decoding it and making a new string for every cell of a
           response. */
        Py_INCREF(known_keys[i]);
        return known_keys[i];
      }
    }
  }
  return PyUnicode_DecodeUTF8(start, (Py_ssize_t)length, "strict");
}

static PyObject *read_number(Cursor *cursor) {
  const char *start = cursor->at;
  const char *at = start;
  int integral = 1;
  if (at < cursor->end && *at == '-') ++at;
  while (at < cursor->end) {
    char c = *at;
    if (c >= '0' && c <= '9') {
      ++at;
    } else if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') {
      /* The scan only finds where the number ends and does not check its form: 1-2 is taken as one
         piece here and refused by the conversion below. */
      integral = 0;
      ++at;
    } else {
      break;
    }
  }
  /* Eighteen digits stay below 10**18 and so cannot overflow 64 bits. Numbers with a minus sign
     take the slower path, even short ones such as -5. */
  if (integral && *start != '-' && at - start <= 18) {
    uint64_t value = 0;
    for (const char *digit = start; digit < at; ++digit) value = value * 10 + (uint64_t)(*digit - '0');
    /* No digit at all, as for a stray letter that read_value passed on, is not a number. */
    if (at == start) return NULL;
    cursor->at = at;
    return PyLong_FromUnsignedLongLong(value);
  }
  /* Long integers and doubles: the interpreter's own correctly rounded
   * conversions, on a copy that ends where the number does. */
  char copy[64];
  size_t length = (size_t)(at - start);
  /* The copy holds 63 characters and the terminator; a longer number is left to the general
     reader. */
  if (length == 0 || length >= sizeof copy) return NULL;
  memcpy(copy, start, length);
  copy[length] = '\0';
  cursor->at = at;
  if (integral) return PyLong_FromString(copy, NULL, 10);
  char *stop = NULL;
  double value = PyOS_string_to_double(copy, &stop, NULL);
  /* -1.0 is also a legitimate value, so only a pending exception marks a failure. */
  if (value == -1.0 && PyErr_Occurred()) return NULL;
  /* The conversion stops at the first character it cannot use: for 1.5.2 that is the second point,
     and the text is refused. */
  if (stop != copy + length) return NULL;
  return PyFloat_FromDouble(value);
}

/* Moves the cursor only on a full match, so callers can try one word after another at the same
   place. */
static int expect(Cursor *cursor, const char *word) {
  size_t length = strlen(word);
  if ((size_t)(cursor->end - cursor->at) < length || memcmp(cursor->at, word, length) != 0) return 0;
  cursor->at += length;
  return 1;
}

static PyObject *read_list(Cursor *cursor, int depth) {
  PyObject *list = PyList_New(0);
  if (list == NULL) return NULL;
  ++cursor->at;
  if (expect(cursor, "]")) return list;
  for (;;) {
    /* After a comma a value has to follow. For [1,] read_value meets the bracket, read_number
       finds no digit, and the list is given up. */
    PyObject *item = read_value(cursor, depth + 1);
    if (item == NULL) break;
    int failed = PyList_Append(list, item);
    /* The list holds its own reference to the item, so this one is dropped whether or not the
       append worked. */
    Py_DECREF(item);
    if (failed < 0) break;
    if (expect(cursor, "]")) return list;
    if (!expect(cursor, ",")) break;
  }
  Py_DECREF(list);
  return NULL;
}

static PyObject *read_object(Cursor *cursor, int depth) {
  PyObject *object = PyDict_New();
  if (object == NULL) return NULL;
  ++cursor->at;
  if (expect(cursor, "}")) return object;
  for (;;) {
    /* Checked at the start and again after each comma, so a comma before the closing brace is
       refused. */
    if (cursor->at >= cursor->end || *cursor->at != '"') break;
    PyObject *key = read_string(cursor, 1);
    if (key == NULL) break;
    PyObject *value = expect(cursor, ":") ? read_value(cursor, depth + 1) : NULL;
    /* A repeated key replaces the earlier value, as it does in json.loads. */
    int failed = value == NULL || PyDict_SetItem(object, key, value) < 0;
    Py_DECREF(key);
    Py_XDECREF(value);
    if (failed) break;
    if (expect(cursor, "}")) return object;
    if (!expect(cursor, ",")) break;
  }
  Py_DECREF(object);
  return NULL;
}

static PyObject *read_value(Cursor *cursor, int depth) {
  /* The engine nests its documents a few levels deep; anything deeper is
   * left to the general reader. */
  if (cursor->at >= cursor->end || depth > 32) return NULL;
  switch (*cursor->at) {
    case '{': return read_object(cursor, depth);
    case '[': return read_list(cursor, depth);
    case '"': return read_string(cursor, 0);
    /* Callers release every value they are given, so even the shared True, False and None need a
       new reference. */
    case 't': return expect(cursor, "true") ? new_reference(Py_True) : NULL;
    case 'f': return expect(cursor, "false") ? new_reference(Py_False) : NULL;
    case 'n': return expect(cursor, "null") ? new_reference(Py_None) : NULL;
    /* Any other first character is tried as a number, and read_number returns NULL when it is not
       one. */
    default: return read_number(cursor);
  }
}

PyObject *response_reader_read(const char *text, size_t length) {
  Cursor cursor = {text, text + length};
  PyObject *value = read_value(&cursor, 0);
  /* The text has to be used up completely. Bytes after the value, even a space or a line break,
     discard it and send the whole text to the general reader. */
  if (value != NULL && cursor.at != cursor.end) Py_CLEAR(value);
  return value;
}
