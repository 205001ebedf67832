/*
 * Talks to the engine in JSON text and picks values out of the answers by plain string search,
 * without a parser. Requests go through exchange, which logs the answer, checks its envelope and
 * then repeats the request on the mirror; send_request and snapshot_as_restore build on it.
 * Failures print to stderr and exit, so callers get no error codes to check.
 */
#include "demo_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "demo_world.h"

static const char success_prefix[] = "{\"data\":";
static const char success_suffix[] = ",\"ok\":true}";

/* Only the two ends are compared. The length test comes first so that the 8 characters of the
   prefix and the 11 of the suffix cannot overlap, and so that the suffix pointer never falls
   before the string. */
int is_success(const char *response) {
  size_t length = strlen(response);
  size_t prefix = sizeof success_prefix - 1;
  size_t suffix = sizeof success_suffix - 1;
  return length >= prefix + suffix && memcmp(response, success_prefix, prefix) == 0 &&
         strcmp(response + length - suffix, success_suffix) == 0;
}

BvEngine *new_engine(const char *config) {
  BvEngine *engine = bv_engine_new(config);
  if (engine == NULL) {
    const char *message = bv_last_error();
    fprintf(stderr, "learning_demo: configuration refused: %s\n", message != NULL ? message : "(no message)");
    exit(EXIT_FAILURE);
  }
  return engine;
}

char *exchange(struct host *host, const char *request) {
  char *response = bv_engine_request(host->engine, request);
  /* Logged before the success check, so a refused answer reaches the log writer before the demo
     exits. */
  if (host->log != NULL) demo_log_record(host->log, request, response);
  if (!is_success(response)) {
    fprintf(stderr, "learning_demo: %s\n  was answered %s\n", request, response);
    bv_string_free(response);
    exit(EXIT_FAILURE);
  }
  if (host->mirror != NULL) {
    char *echo = bv_engine_request(host->mirror, request);
    host->mirrored++;
    /* A differing answer does not stop the demo; it only leaves identical behind mirrored. */
    if (strcmp(echo, response) == 0) {
      host->identical++;
    }
    bv_string_free(echo);
  }
  return response;
}

void send_request(struct host *host, const char *request) {
  bv_string_free(exchange(host, request));
}

/* Identifiers hold no escapes, so the value ends at the next double quote. */
void string_after(const char *text, const char *key, char *out, size_t size) {
  const char *at = strstr(text, key);
  size_t length = 0;
  if (at != NULL && at[strlen(key)] == '"') {
    const char *value = at + strlen(key) + 1;
    const char *end = strchr(value, '"');
    /* The strict comparison leaves room for the terminator: "sale" needs a size of at least 5. A
       longer value ends the demo instead of being cut. */
    if (end != NULL && (size_t)(end - value) < size) {
      length = (size_t)(end - value);
      memcpy(out, value, length);
      out[length] = '\0';
      return;
    }
  }
  fprintf(stderr, "learning_demo: no %s in %s\n", key, text);
  exit(EXIT_FAILURE);
}

unsigned long long decision_id_of(const char *response) {
  static const char key[] = "\"decision_id\":";
  const char *id = strstr(response, key);
  if (id == NULL) {
    fprintf(stderr, "learning_demo: no decision id in %s\n", response);
    exit(EXIT_FAILURE);
  }
  return strtoull(id + sizeof key - 1, NULL, 10);
}

/* Cell objects list their keys in byte order: action, context, probability,
 * role, ... */
double cell_probability(const char *inspection, int role, int context, int action) {
  char head[160];
  char tail[96];
  const char *at = inspection;
  snprintf(head, sizeof head, "{\"action\":\"%s\",\"context\":\"%s\",\"probability\":",
           roles[role].actions[action], contexts[context]);
  snprintf(tail, sizeof tail, ",\"role\":\"%s\"", roles[role].id);
  while ((at = strstr(at, head)) != NULL) {
    char *end = NULL;
    double p = strtod(at + strlen(head), &end);
    /* The role comes after the probability, so it can only be checked where strtod stopped.
       Another role with the same action and context names matches head too, and the search then
       goes on. */
    if (end != NULL && strncmp(end, tail, strlen(tail)) == 0) {
      return p;
    }
    at += strlen(head);
  }
  fprintf(stderr, "learning_demo: no cell %s/%s/%s in the inspection\n", roles[role].id,
          contexts[context], roles[role].actions[action]);
  exit(EXIT_FAILURE);
}

char *snapshot_as_restore(struct host *host, size_t *snapshot_length) {
  char *snapshot = exchange(host, "{\"op\":\"snapshot\"}");
  /* What remains without the envelope: an answer of 119 characters holds a snapshot of 119 - 8 -
     11 = 100. */
  size_t length = strlen(snapshot) - (sizeof success_prefix - 1) - (sizeof success_suffix - 1);
  /* The wrapping takes 27 characters before the snapshot, a brace after it and the terminator,
     well within the 64. */
  char *request = (char *)malloc(length + 64);
  if (request == NULL) {
    fprintf(stderr, "learning_demo: out of memory\n");
    exit(EXIT_FAILURE);
  }
  strcpy(request, "{\"op\":\"restore\",\"snapshot\":");
  strncat(request, snapshot + (sizeof success_prefix - 1), length);
  strcat(request, "}");
  bv_string_free(snapshot);
  *snapshot_length = length;
  return request;
}
