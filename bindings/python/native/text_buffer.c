/* Writing request texts: bytes, and strings with exactly the escapes JSON
 * needs (the quote, the backslash and the control characters). */
#include "text_buffer.h"

#include <string.h>

/* `data` points into the struct itself, so an initialized buffer must stay where it is: a plain
   struct copy would still point at the first one's `inline_space`. */
void text_buffer_init(TextBuffer *buffer) {
  buffer->data = buffer->inline_space;
  buffer->length = 0;
  buffer->capacity = TEXT_BUFFER_INLINE;
}

/* Ends in the initial state, so the buffer can be filled again and a second release frees nothing. */
void text_buffer_release(TextBuffer *buffer) {
  if (buffer->data != buffer->inline_space) PyMem_Free(buffer->data);
  text_buffer_init(buffer);
}

/* Makes room for `count` more bytes by doubling: with 500 of 512 bytes used and 600 wanted, 1024
   leaves only 524, so it goes on to 2048. On failure the buffer is unchanged. */
static int reserve(TextBuffer *buffer, size_t count) {
  if (buffer->capacity - buffer->length >= count) return 0;
  size_t capacity = buffer->capacity;
  while (capacity - buffer->length < count) {
    if (capacity > ((size_t)PY_SSIZE_T_MAX) / 2) {
      PyErr_NoMemory();
      return -1;
    }
    capacity *= 2;
  }
  /* A new block and a copy instead of a realloc, because the old bytes may lie in `inline_space`,
     which is not heap memory. */
  char *data = PyMem_Malloc(capacity);
  if (data == NULL) {
    PyErr_NoMemory();
    return -1;
  }
  memcpy(data, buffer->data, buffer->length);
  if (buffer->data != buffer->inline_space) PyMem_Free(buffer->data);
  buffer->data = data;
  buffer->capacity = capacity;
  return 0;
}

int text_buffer_append(TextBuffer *buffer, const char *bytes, size_t count) {
  if (reserve(buffer, count) < 0) return -1;
  memcpy(buffer->data + buffer->length, bytes, count);
  buffer->length += count;
  return 0;
}

/* `length` stays put, so a later append overwrites the NUL. */
int text_buffer_finish(TextBuffer *buffer) {
  if (reserve(buffer, 1) < 0) return -1;
  buffer->data[buffer->length] = '\0';
  return 0;
}

/* The escape of one byte that JSON does not allow raw inside a string, or
 * NULL for a byte that stands as it is. */
static const char *escape_of(unsigned char byte, char scratch[7]) {
  static const char hex[] = "0123456789abcdef";
  switch (byte) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
  }
  /* Bytes from 0x80 up are parts of UTF-8 sequences and pass unescaped. */
  if (byte >= 0x20) return NULL;
  memcpy(scratch, "\\u00", 4);
  scratch[4] = hex[byte >> 4];
  scratch[5] = hex[byte & 0xf];
  scratch[6] = '\0';
  return scratch;
}

int text_buffer_append_string(TextBuffer *buffer, PyObject *text, const char *argument) {
  if (!PyUnicode_Check(text)) {
    PyErr_Format(PyExc_TypeError, "%s must be a str, not %.100s", argument, Py_TYPE(text)->tp_name);
    return -1;
  }
  Py_ssize_t size = 0;
  const char *bytes = PyUnicode_AsUTF8AndSize(text, &size);
  if (bytes == NULL) {
    PyErr_Clear();
    PyErr_Format(PyExc_ValueError, "%s must be valid Unicode text (it holds a lone surrogate)", argument);
    return -1;
  }
  /* Worst case six bytes per byte, plus the quotes. */
  if (reserve(buffer, (size_t)size * 6 + 2) < 0) return -1;
  /* Taken after `reserve`, which may move `data`; the loop then writes unchecked within the
     reserved room. */
  char *out = buffer->data + buffer->length;
  *out++ = '"';
  for (Py_ssize_t i = 0; i < size; ++i) {
    char scratch[7];
    const char *escape = escape_of((unsigned char)bytes[i], scratch);
    if (escape == NULL) {
      *out++ = bytes[i];
    } else {
      size_t count = strlen(escape);
      memcpy(out, escape, count);
      out += count;
    }
  }
  *out++ = '"';
  buffer->length = (size_t)(out - buffer->data);
  return 0;
}
