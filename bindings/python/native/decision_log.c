/*
 * Hands exchanges to a C writer and, when the log goes to a Python stream, carries the lines there
 * in two stages. Under the handle's lock, start, write and close take due text into one held
 * buffer; native_log_settle later writes that buffer out with the lock released, since a stream's
 * write can run Python code. Failures take the same path: the first message is stored under the
 * lock and settle turns it into an exception. Close has to come before clear, which drops the
 * buffer, the message and the stream.
 */
#include "decision_log.h"

#include <stdlib.h>
#include <string.h>

PyObject *native_log_error_type;

/* Locked. Keeps the first failure's message; malloc, not Python's allocator,
 * so that nothing here can run a collection. */
static void keep_failure(NativeLog *log, const char *message) {
  /* Later messages are dropped, so the text that settle raises stays that of the first failure. */
  if (log->failure != NULL) return;
  const char *text = message != NULL ? message : "the decision log failed";
  log->failure = malloc(strlen(text) + 1);
  if (log->failure != NULL) strcpy(log->failure, text);
}

/* Locked. Appends a stream's due lines to the held ones. */
static void hold_due(NativeLog *log) {
  size_t length = 0;
  char *due = log->take(log->log, &length);
  if (due == NULL) return;
  /* The extra byte is for the terminator copied with the text, which the next append overwrites:
     10 held bytes and 5 new ones need 16. When realloc fails the old buffer stays valid and
     log->held still owns it. */
  char *joined = realloc(log->held, log->held_length + length + 1);
  if (joined == NULL) {
    keep_failure(log, "cannot hold the decision log's lines: out of memory");
  } else {
    memcpy(joined + log->held_length, due, length + 1);
    log->held = joined;
    log->held_length += length;
  }
  log->free(due);
}

void native_log_start(NativeLog *log) {
  if (log->stream != NULL) hold_due(log);
}

void native_log_write(NativeLog *log, const char *request, const char *response) {
  if (log->log == NULL || log->failure != NULL) return;
  if (log->write(log->log, request, response) == NATIVE_LOG_FAILED) keep_failure(log, log->error(log->log, NULL));
  if (log->stream != NULL) hold_due(log);
}

void native_log_close(NativeLog *log) {
  if (log->log == NULL) return;
  /* The last lines have to be flushed and taken while the writer is still open, because the close
     below ends it. */
  if (log->stream != NULL && log->failure == NULL && log->flush(log->log) == NATIVE_LOG_OK) hold_due(log);
  char *message = NULL;
  if (log->close(log->log, &message) == NATIVE_LOG_FAILED) keep_failure(log, message);
  log->free(message);
  log->log = NULL;
}

/* Writes one text to the stream and flushes it. */
static int write_stream(PyObject *stream, const char *text, size_t length) {
  PyObject *result = PyObject_CallMethod(stream, "write", "s#", text, (Py_ssize_t)length);
  if (result == NULL) return -1;
  Py_DECREF(result);
  result = PyObject_CallMethod(stream, "flush", NULL);
  if (result == NULL) return -1;
  Py_DECREF(result);
  return 0;
}

static int raise_failure(NativeLog *log, int every_failure) {
  /* A failure already told is raised again only when every_failure is set: requests pass 1 and
     keep failing, while closing the engine passes 0 and does not repeat an error that was already
     raised. */
  if (log->failure == NULL || (log->told && !every_failure)) return 0;
  if (native_log_error_type == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "bv._native is not configured");
  } else if (log->told) {
    PyErr_Format(native_log_error_type, "the decision log failed earlier: %s", log->failure);
  } else {
    PyErr_SetString(native_log_error_type, log->failure);
  }
  log->told = 1;
  return -1;
}

int native_log_settle(NativeLog *log, void (*lock)(void *), void (*unlock)(void *), void *owner, int every_failure) {
  lock(owner);
  if (log->stream == NULL || log->pumping) {
    int raised = raise_failure(log, every_failure);
    unlock(owner);
    return raised;
  }
  log->pumping = 1;
  PyObject *stream = log->stream;
  /* This call's own reference keeps the stream alive through the unlocked writes, whatever happens
     to log->stream meanwhile. */
  Py_INCREF(stream);
  /* The lines are written in the order they were taken: a call that comes
   * in meanwhile (another thread, or the stream's own write calling the
   * engine) leaves its lines to this loop. */
  while (log->held != NULL && log->failure == NULL) {
    char *text = log->held;
    size_t length = log->held_length;
    /* Detaching the buffer under the lock makes this call its sole owner. Lines that arrive during
       the write start a fresh buffer, which the next round picks up. */
    log->held = NULL;
    log->held_length = 0;
    unlock(owner);
    int written = write_stream(stream, text, length);
    free(text);
    if (written < 0) {
      /* The stream's own exception becomes the cause of a LogError. */
      PyObject *type, *value, *traceback;
      PyErr_Fetch(&type, &value, &traceback);
      PyErr_NormalizeException(&type, &value, &traceback);
      PyObject *message = PyUnicode_FromFormat("cannot write the decision log: %S", value != NULL ? value : Py_None);
      const char *text_of_message = message != NULL ? PyUnicode_AsUTF8(message) : NULL;
      if (text_of_message == NULL) PyErr_Clear();
      lock(owner);
      keep_failure(log, text_of_message);
      /* Left at 1, this flag would make later calls return above without writing their lines. */
      log->pumping = 0;
      log->told = 1;
      unlock(owner);
      if (native_log_error_type != NULL && message != NULL) {
        PyObject *error = PyObject_CallOneArg(native_log_error_type, message);
        if (error != NULL) {
          if (value != NULL) PyException_SetCause(error, value); /* steals the reference */
          value = NULL;
          PyErr_SetObject(native_log_error_type, error);
          Py_DECREF(error);
        }
      } else {
        PyErr_SetString(PyExc_RuntimeError, "the decision log failed");
      }
      Py_XDECREF(message);
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(traceback);
      Py_DECREF(stream);
      return -1;
    }
    lock(owner);
  }
  log->pumping = 0;
  int raised = raise_failure(log, every_failure);
  unlock(owner);
  Py_DECREF(stream);
  return raised;
}

void native_log_clear(NativeLog *log) {
  free(log->held);
  log->held = NULL;
  log->held_length = 0;
  free(log->failure);
  log->failure = NULL;
  Py_CLEAR(log->stream);
}
