/* A growable byte buffer that starts in place and moves to the heap only
 * for long texts, and the writing of JSON strings into it. */
#ifndef BV_PYTHON_TEXT_BUFFER_H
#define BV_PYTHON_TEXT_BUFFER_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stddef.h>

enum { TEXT_BUFFER_INLINE = 512 };

typedef struct {
  char *data;
  size_t length;
  size_t capacity;
  char inline_space[TEXT_BUFFER_INLINE];
} TextBuffer;

void text_buffer_init(TextBuffer *buffer);
void text_buffer_release(TextBuffer *buffer);
/* Each returns 0, or -1 with MemoryError set. */
int text_buffer_append(TextBuffer *buffer, const char *bytes, size_t count);
/* Appends `text` between double quotes, escaped by the JSON rules; returns
 * -1 with TypeError or ValueError naming `argument` when `text` is not a str
 * or holds a lone surrogate. */
int text_buffer_append_string(TextBuffer *buffer, PyObject *text, const char *argument);
/* Terminates the text with a NUL byte (not counted in `length`). */
int text_buffer_finish(TextBuffer *buffer);

#endif
