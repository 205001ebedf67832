/*
 * Builds JSON request texts, sends them to the engine and picks single values out of the responses
 * by text search instead of parsing them. The search patterns spell out key order and spacing, so
 * they must match the engine's output byte for byte. An unusable response ends the process through
 * stop(), except in host_feedback, which hands it back for the caller to judge. The claim counter
 * and the default random state are plain statics without a lock, so threads need host_unit_from
 * with a state of their own.
 */
#include "pattern_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failed_claims;

/* Does not return, so callers carry on without an error path. detail may be NULL because
   bv_last_error can return NULL, which %s must not receive. */
static void stop(const char *what, const char *detail) {
  fprintf(stderr, "pattern: %s: %s\n", what, detail != NULL ? detail : "(no message)");
  exit(EXIT_FAILURE);
}

BvEngine *host_engine(const char *config) {
  BvEngine *engine = bv_engine_new(config);
  if (engine == NULL) {
    stop("configuration refused", bv_last_error());
  }
  return engine;
}

char *host_ask(BvEngine *engine, const char *request) { return bv_engine_request(engine, request); }

int host_ok(const char *response) { return strncmp(response, "{\"data\":", 8) == 0; }

void host_send(BvEngine *engine, const char *request) {
  char *response = host_ask(engine, request);
  if (!host_ok(response)) {
    stop(request, response);
  }
  bv_string_free(response);
}

/* The names go into the JSON unescaped, so a quote or backslash in one would change the request. */
unsigned long long host_choose(BvEngine *engine, const char *role, const char *context, const char *allowed,
                               char *action) {
  char request[512];
  char *response;
  const char *at = NULL;
  unsigned long long id;
  snprintf(request, sizeof request, "{\"op\":\"choose\",\"role\":\"%s\",\"context\":\"%s\",\"allowed\":%s}", role,
           context, allowed);
  response = host_ask(engine, request);
  /* Decision keys come in byte order: action, baseline, decision_id, ... */
  if (!host_ok(response) || sscanf(response, "{\"data\":{\"action\":\"%64[^\"]\"", action) != 1 ||
      (at = strstr(response, "\"decision_id\":")) == NULL) {
    stop(request, response);
  }
  /* The id is read out of the response text, so the response is freed only afterwards. */
  id = strtoull(at + strlen("\"decision_id\":"), NULL, 10);
  bv_string_free(response);
  return id;
}

char *host_feedback(BvEngine *engine, unsigned long long decision_id, double reward, int observed) {
  char request[160];
  /* 17 significant digits let a finite double survive the trip through text unchanged. */
  snprintf(request, sizeof request, "{\"op\":\"feedback\",\"decision_id\":%llu,\"reward\":%.17g,\"observed\":%s}",
           decision_id, reward, observed ? "true" : "false");
  return host_ask(engine, request);
}

struct host_cell host_cell(BvEngine *engine, const char *role, const char *context, const char *action) {
  struct host_cell cell = {0.0, 0.0, 0};
  char head[256];
  char tail[96];
  char *inspection = host_ask(engine, "{\"op\":\"inspect\"}");
  const char *at = inspection;
  /* Cell keys come in byte order: action, context, probability, role, samples, score. */
  snprintf(head, sizeof head, "{\"action\":\"%s\",\"context\":\"%s\",\"probability\":", action, context);
  snprintf(tail, sizeof tail, ",\"role\":\"%s\",\"samples\":", role);
  /* The role follows the probability, so head alone can match another role's cell. strtod leaves
     end just behind the number, where tail must begin; otherwise the search resumes after this
     head. */
  while ((at = strstr(at, head)) != NULL) {
    char *end = NULL;
    cell.probability = strtod(at + strlen(head), &end);
    if (strncmp(end, tail, strlen(tail)) == 0) {
      cell.samples = strtoull(end + strlen(tail), &end, 10);
      cell.score = strtod(end + strlen(",\"score\":"), NULL);
      bv_string_free(inspection);
      return cell;
    }
    at += strlen(head);
  }
  stop("no such cell", action);
  return cell;
}

int host_error_is(const char *response, const char *message) {
  char expected[256];
  snprintf(expected, sizeof expected, "{\"error\":\"%s\",\"ok\":false}", message);
  return strcmp(response, expected) == 0;
}

static unsigned long long host_state = 1;

/* Xorshift never leaves state 0, so the low bit is forced on. Seeds 8 and 9 therefore start the
   same sequence. */
void host_seed(unsigned long long seed) { host_state = (seed ^ 0x9E3779B97F4A7C15ULL) | 1; }

double host_unit_from(unsigned long long *state) {
  *state ^= *state >> 12;
  *state ^= *state << 25;
  *state ^= *state >> 27;
  /* The top 53 bits are divided by 2^53, so the largest result is 1 - 2^-53 and log(1 - u) stays
     finite. */
  return (double)((*state * 2685821657736338717ULL) >> 11) * (1.0 / 9007199254740992.0);
}

double host_unit(void) { return host_unit_from(&host_state); }

unsigned long long host_integer(const char *response, const char *key) {
  char quoted[96];
  const char *at = NULL;
  snprintf(quoted, sizeof quoted, "\"%s\":", key);
  /* Takes the first occurrence anywhere in the text, nested objects included. */
  at = strstr(response, quoted);
  if (at == NULL) {
    stop("no such key", key);
  }
  return strtoull(at + strlen(quoted), NULL, 10);
}

void host_check(int holds, const char *claim) {
  printf("%s: %s\n", holds ? "yes" : "NO", claim);
  /* A failed claim only adds 1, so later claims are still checked and printed. */
  failed_claims += !holds;
}

int host_verdict(void) {
  if (failed_claims > 0) {
    fprintf(stderr, "pattern: %d claim(s) do not hold\n", failed_claims);
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
