/*
 * The learning demo's decision log (docs/decision-log.md), written by the one
 * writer of libbv_tools. The demo loads that library only when it is asked
 * for a log, by the dynamic linker's search (the demo's run path, then
 * LD_LIBRARY_PATH and the system's folders), so that it runs without it.
 *
 * What is logged: every request the demo sends to its learned engine, with
 * its response; the writer leaves out the answers that never reached the
 * engine, and writes its lines under the format's one flush rule.
 *
 * A log that cannot be written, or a tools library that cannot be loaded,
 * ends the demo with a message and exit status 1.
 */
#ifndef DEMO_LOG_H
#define DEMO_LOG_H

#include <bv_tools.h>

struct demo_log {
  BvToolsLog *log; /* NULL: no log */
};

/* Opens `path` for appending and writes the header; call it right after the
 * engine was created from `config`. `responses` keeps every response whole. */
void demo_log_open(struct demo_log *log, const char *path, const char *config, int responses);

/* Records one request and its response. */
void demo_log_record(struct demo_log *log, const char *request, const char *response);

/* Writes what waits and closes the log; nothing happens when there is none. */
void demo_log_close(struct demo_log *log);

#endif
