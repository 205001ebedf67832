/*
 * The learning demo's decision log (docs/decision-log.md): a header line with
 * the configuration, then one line per request with its response.
 *
 * What is logged: every request the demo sends to its learned engine. The
 * demo writes each request itself, small and well formed, so every one
 * reaches the engine; the document names the requests that a host whose
 * requests may not reach the engine leaves out.
 *
 * A failed write ends the demo with a message and exit status 1.
 */
#ifndef DEMO_LOG_H
#define DEMO_LOG_H

#include <stdio.h>

struct demo_log {
  FILE *file; /* NULL: no log */
  const char *path;
};

/* Opens `path` for appending and writes the header; call it right after the
 * engine was created from `config`. */
void demo_log_open(struct demo_log *log, const char *path, const char *config);

/* Records one request and its response. The lines reach the file at every
 * commit, `commit` being nonzero for a commit that succeeded. */
void demo_log_record(struct demo_log *log, const char *request, const char *response, int commit);

/* Flushes and closes the log; nothing happens when there is none. */
void demo_log_close(struct demo_log *log);

#endif
