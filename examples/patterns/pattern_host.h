/*
 * What the pattern examples share: talking to an engine, reading the few
 * values they need from its responses, and checking their own claims.
 */
#ifndef PATTERN_HOST_H
#define PATTERN_HOST_H

#include <bv.h>

#include <stddef.h>

/* A new engine; the example ends when the configuration is refused. */
BvEngine *host_engine(const char *config);

/* The response to a request, for the caller to free with bv_string_free. */
char *host_ask(BvEngine *engine, const char *request);

/* Sends a request that must succeed. */
void host_send(BvEngine *engine, const char *request);

int host_ok(const char *response);

/* A choose that must succeed: returns its decision id and copies the chosen
 * action into `action` (at least 65 bytes). `allowed` is a JSON list. */
unsigned long long host_choose(BvEngine *engine, const char *role, const char *context, const char *allowed,
                               char *action);

/* Sends feedback; returns the response for the caller to free. */
char *host_feedback(BvEngine *engine, unsigned long long decision_id, double reward, int observed);

/* The inspection's view of one cell. */
struct host_cell {
  double probability;
  double score;
  unsigned long long samples;
};
struct host_cell host_cell(BvEngine *engine, const char *role, const char *context, const char *action);

/* Whether the response is the error envelope with exactly this message. */
int host_error_is(const char *response, const char *message);

/* The host's own random numbers (xorshift64*), apart from the engine's. */
void host_seed(unsigned long long seed);
double host_unit(void); /* in [0, 1) */
/* The same from a generator of the caller's, for threads of their own. */
double host_unit_from(unsigned long long *state);

/* The integer after "key": in a response, for example "encounter". */
unsigned long long host_integer(const char *response, const char *key);

/* Records a claim; host_verdict() reports and gives the exit status. */
void host_check(int holds, const char *claim);
int host_verdict(void);

#endif
