#include "demo_log.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static void fail(const struct demo_log *log) {
  fprintf(stderr, "learning_demo: cannot write %s: %s\n", log->path, strerror(errno != 0 ? errno : EIO));
  exit(EXIT_FAILURE);
}

/* Line feeds and carriage returns can only stand between the tokens of a
 * JSON text: blanks in their place keep the document on one line. */
static void put_on_one_line(struct demo_log *log, const char *text) {
  for (; *text != '\0'; ++text) {
    if (putc(*text == '\n' || *text == '\r' ? ' ' : *text, log->file) == EOF) {
      fail(log);
    }
  }
}

static void put(struct demo_log *log, const char *text) {
  if (fputs(text, log->file) == EOF) {
    fail(log);
  }
}

void demo_log_open(struct demo_log *log, const char *path, const char *config) {
  log->path = path;
  errno = 0;
  log->file = fopen(path, "ab");
  if (log->file == NULL) {
    fail(log);
  }
  put(log, "{\"bv_log\":1,\"config\":");
  put_on_one_line(log, config);
  put(log, "}\n");
}

void demo_log_record(struct demo_log *log, const char *request, const char *response, int commit) {
  if (log->file == NULL) {
    return;
  }
  errno = 0;
  put(log, "{\"request\":");
  put_on_one_line(log, request);
  put(log, ",\"response\":");
  put(log, response);
  put(log, "}\n");
  if (commit && fflush(log->file) != 0) {
    fail(log);
  }
}

void demo_log_close(struct demo_log *log) {
  if (log->file == NULL) {
    return;
  }
  errno = 0;
  if (fflush(log->file) != 0) {
    fail(log);
  }
  if (fclose(log->file) != 0) {
    log->file = NULL;
    fail(log);
  }
  log->file = NULL;
}
