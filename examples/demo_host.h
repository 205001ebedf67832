/*
 * demo_host: how the learning demo talks to an engine through bv.h, and
 * reads the few values it needs out of the answers. The demo expects every
 * request to succeed and stops at the first that does not.
 */
#ifndef BV_DEMO_HOST_H
#define BV_DEMO_HOST_H

#include <bv.h>

#include <stddef.h>

#include "demo_log.h"

/* An engine, optionally shadowed by a mirror that gets every request too,
 * and optionally logged (the engine's side only). */
struct host {
  BvEngine *engine;
  BvEngine *mirror;
  struct demo_log *log;
  long mirrored;  /* requests sent to both */
  long identical; /* of those, answered byte for byte alike */
};

/* An engine made from `config`; stops the demo when it is refused. */
BvEngine *new_engine(const char *config);

/* Sends one request; returns the engine's response for the caller to free
 * with bv_string_free. */
char *exchange(struct host *host, const char *request);
/* Sends one request and drops its response. */
void send_request(struct host *host, const char *request);

/* Whether a response is the engine's success envelope. */
int is_success(const char *response);

/* Copies the string value that follows `key` (for example "\"action\":")
 * into `out`. */
void string_after(const char *text, const char *key, char *out, size_t size);
/* The decision id of a choose's response. */
unsigned long long decision_id_of(const char *response);
/* The probability that an inspection reports for one cell. */
double cell_probability(const char *inspection, int role, int context, int action);

/* The restore request that carries the host's snapshot (malloc'd, for the
 * caller to free); the snapshot's length goes into *snapshot_length. */
char *snapshot_as_restore(struct host *host, size_t *snapshot_length);

#endif
