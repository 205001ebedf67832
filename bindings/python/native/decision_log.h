/* The decision log of one handle: the writer of libbv_tools, called
 * directly through its addresses. No Python code runs while the handle's
 * lock is held: the writer is plain C, and a text file's lines are written
 * to it after the lock is released. */
#ifndef BV_PYTHON_DECISION_LOG_H
#define BV_PYTHON_DECISION_LOG_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stddef.h>

typedef int (*LogWriteFunction)(void *log, const char *request, const char *response);
typedef int (*LogFlushFunction)(void *log);
typedef int (*LogCloseFunction)(void *log, char **error);
typedef const char *(*LogErrorFunction)(const void *log, int *system_error);
typedef char *(*LogTakeFunction)(void *log, size_t *length);
typedef void (*ToolsFreeFunction)(char *text);

/* The answers of the writer's calls (bv_tools.h). */
enum { NATIVE_LOG_OK = 0, NATIVE_LOG_FAILED = 1, NATIVE_LOG_BROKEN = 2 };

typedef struct {
  void *log; /* the writer, NULL when there is none or once it is closed */
  LogWriteFunction write;
  LogFlushFunction flush;
  LogCloseFunction close;
  LogErrorFunction error;
  LogTakeFunction take;
  ToolsFreeFunction free;
  PyObject *stream; /* the text file the lines go to; NULL: the writer's own file */
  char *held;       /* a stream's lines taken from the writer, not yet written */
  size_t held_length;
  int pumping;      /* a call is writing held lines to the stream */
  char *failure;    /* why the log failed, once it has */
  int told;         /* the failure was raised once with its own message */
} NativeLog;

/* The parts below marked "locked" are called with the handle's lock held,
 * and run no Python code; the others without it. */

/* Locked: takes a stream's header. */
void native_log_start(NativeLog *log);
/* Locked: logs one exchange, and takes a stream's due lines. */
void native_log_write(NativeLog *log, const char *request, const char *response);
/* Locked: writes what waits, closes the writer and keeps a stream's last lines. */
void native_log_close(NativeLog *log);
/* Writes held lines to the stream, unless another call is doing so, and
 * raises LogError for a failure not yet raised, or for any failure when
 * `every_failure`. Returns 0, or -1 with the exception set. The lock is
 * taken and released through the two functions given. */
int native_log_settle(NativeLog *log, void (*lock)(void *), void (*unlock)(void *), void *owner, int every_failure);
/* Releases what the log holds (the writer must be closed). */
void native_log_clear(NativeLog *log);

/* Set by configure(): the exception of a failed log. */
extern PyObject *native_log_error_type;

#endif
