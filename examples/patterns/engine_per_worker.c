/*
 * Many requests at once, one engine per worker: no lock, no calls that
 * wait on each other. Workers share what was learned through snapshots: a
 * leader engine learns from its own share of the traffic, and at every
 * round its snapshot is restored into the other workers' engines.
 *
 * What that costs, checked below:
 *   - a worker's own learning since the last restore is replaced by the
 *     leader's state at the next one: only the leader's traffic teaches;
 *   - engines restored from one snapshot carry one generator state and draw
 *     the same numbers: given the same requests they choose alike. The host
 *     gives each worker a state of its own by rewriting "rng_state" (16 hex
 *     digits, any value is valid) in the snapshot before the restore;
 *   - decision ids continue from the snapshot on every worker, so they
 *     repeat across workers: feedback is routed by (worker, id).
 */
#include "pattern_host.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WORKERS 4 /* worker 0 is the leader */
#define ROUNDS 5
#define ENCOUNTERS 200 /* per worker and round, two decisions each */

static const char config[] =
    "{\"seed\":8,\"roles\":[{\"id\":\"ranker\",\"actions\":[\"a\",\"b\",\"c\"]}],\"contexts\":[\"any\"],"
    "\"learning_rate\":0.2,\"exploration\":0.1,\"temperature\":0.1,\"decay\":0,\"max_update\":0.2}";

struct worker {
  BvEngine *engine;
  unsigned long long random_state;
};

static void *serve(void *argument) {
  struct worker *worker = argument;
  int e;
  int k;
  for (e = 0; e < ENCOUNTERS; ++e) {
    for (k = 0; k < 2; ++k) {
      char action[72];
      unsigned long long id = host_choose(worker->engine, "ranker", "any", "[\"a\",\"b\",\"c\"]", action);
      double reward = host_unit_from(&worker->random_state) < (action[0] == 'b' ? 0.7 : 0.4) ? 1.0 : -1.0;
      bv_string_free(host_feedback(worker->engine, id, reward, 1));
    }
    host_send(worker->engine, "{\"op\":\"commit\"}");
  }
  return NULL;
}

/* The leader's snapshot as a restore request, with the generator state given. */
static char *restore_request(BvEngine *leader, unsigned long long rng_state) {
  char *snapshot = host_ask(leader, "{\"op\":\"snapshot\"}");
  size_t length = strlen(snapshot) - strlen("{\"data\":") - strlen(",\"ok\":true}");
  char *request = malloc(length + 64);
  char *state;
  if (!host_ok(snapshot) || request == NULL) {
    fprintf(stderr, "no snapshot: %s\n", snapshot);
    exit(EXIT_FAILURE);
  }
  sprintf(request, "{\"op\":\"restore\",\"snapshot\":%.*s}", (int)length, snapshot + strlen("{\"data\":"));
  bv_string_free(snapshot);
  state = strstr(request, "\"rng_state\":\"") + strlen("\"rng_state\":\"");
  snprintf(state, 17, "%016llx", rng_state);
  state[16] = '"'; /* snprintf ended the digits with a NUL */
  return request;
}

/* The actions that `count` equal requests get from an engine, as one text;
 * returns the first decision's id. */
static unsigned long long choices(BvEngine *engine, int count, char *out) {
  unsigned long long first = 0;
  int i;
  for (i = 0; i < count; ++i) {
    char action[72];
    unsigned long long id = host_choose(engine, "ranker", "any", "[\"a\",\"b\",\"c\"]", action);
    bv_string_free(host_feedback(engine, id, 0.0, 0));
    first = i == 0 ? id : first;
    out[i] = action[0];
  }
  out[count] = '\0';
  host_send(engine, "{\"op\":\"commit\"}");
  return first;
}

int main(void) {
  struct worker workers[WORKERS];
  pthread_t threads[WORKERS];
  int replaced = 1;
  int same_state_alike = 1;
  int own_state_differ = 1;
  int ids_repeat = 0;
  int round;
  int w;

  for (w = 0; w < WORKERS; ++w) {
    workers[w].engine = host_engine(config);
    workers[w].random_state = 0xABCDEFULL * (unsigned long long)(w + 1);
  }
  for (round = 0; round < ROUNDS; ++round) {
    char *leader_view;
    char first[2][201];
    /* Sharing: the leader's state goes to every worker, each with its own generator. */
    for (w = 1; w < WORKERS; ++w) {
      unsigned long long own_state = (unsigned long long)(round * WORKERS + w) * 0x9E3779B97F4A7C15ULL;
      char *request = restore_request(workers[0].engine, own_state);
      char *before = host_ask(workers[w].engine, "{\"op\":\"inspect\"}");
      char *after;
      host_send(workers[w].engine, request);
      free(request);
      after = host_ask(workers[w].engine, "{\"op\":\"inspect\"}");
      leader_view = host_ask(workers[0].engine, "{\"op\":\"inspect\"}");
      replaced = replaced && strcmp(after, leader_view) == 0 && (round == 0 || strcmp(before, after) != 0);
      bv_string_free(before);
      bv_string_free(after);
      bv_string_free(leader_view);
    }
    if (round == ROUNDS - 1) {
      /* The pitfall, shown on two spare engines restored from one snapshot as it is. */
      BvEngine *twins[2];
      char *request = restore_request(workers[0].engine, 0);
      for (w = 0; w < 2; ++w) {
        twins[w] = host_engine(config);
        host_send(twins[w], request);
        choices(twins[w], 200, first[w]);
        bv_engine_free(twins[w]);
      }
      free(request);
      same_state_alike = strcmp(first[0], first[1]) == 0;
      ids_repeat = choices(workers[1].engine, 200, first[0]) == choices(workers[2].engine, 200, first[1]);
      own_state_differ = strcmp(first[0], first[1]) != 0;
    }
    for (w = 0; w < WORKERS; ++w) {
      if (pthread_create(&threads[w], NULL, serve, &workers[w]) != 0) {
        fprintf(stderr, "cannot start a worker\n");
        return EXIT_FAILURE;
      }
    }
    for (w = 0; w < WORKERS; ++w) {
      pthread_join(threads[w], NULL);
    }
  }
  host_check(replaced, "a restore replaces a worker's own learning with the leader's state");
  host_check(same_state_alike, "engines restored with one generator state choose alike");
  host_check(own_state_differ, "with a generator state of their own they do not");
  host_check(ids_repeat, "decision ids repeat across workers");
  host_check(host_cell(workers[0].engine, "ranker", "any", "b").probability > 0.5, "the leader learned");
  for (w = 0; w < WORKERS; ++w) {
    bv_engine_free(workers[w].engine);
  }
  return host_verdict();
}
