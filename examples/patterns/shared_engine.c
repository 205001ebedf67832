/*
 * Many requests at once, one engine: every call on the engine is made under
 * one mutex, because the engine takes no lock and calls on one handle must
 * not overlap. A request costs the engine well under a microsecond, so the
 * lock is held only that long; the engine keeps one learned state, and
 * every worker's feedback teaches every other worker at the next commit.
 *
 * The catch: a commit ends the encounter for all workers at once. A
 * decision that another worker holds, its feedback not yet sent, is
 * discarded by the commit; its feedback then gets "unknown, stale or
 * already consumed decision" and is dropped (see late_feedback.c). Here any
 * worker commits when 500 decisions were issued since the last commit.
 *
 * Claims checked, whatever the threads' interleaving: decision ids are
 * unique; every feedback is accepted or stale; every accepted reward
 * reaches the scores.
 */
#include "pattern_host.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WORKERS 4
#define DECISIONS_PER_WORKER 5000
#define BATCH 500
#define TOTAL (WORKERS * DECISIONS_PER_WORKER)

static const char config[] =
    "{\"seed\":21,\"roles\":[{\"id\":\"ranker\",\"actions\":[\"a\",\"b\",\"c\"]}],\"contexts\":[\"any\"],"
    "\"learning_rate\":0.2,\"exploration\":0.1,\"temperature\":0.1,\"decay\":0,\"max_update\":0.2}";

struct shared {
  pthread_mutex_t lock;
  BvEngine *engine;
  long since_commit;
  long accepted;
  long stale;
  long other;
  unsigned char seen[TOTAL + 1]; /* by decision id */
  int duplicate_id;
};

struct worker {
  struct shared *shared;
  unsigned long long random_state;
};

static void *serve(void *argument) {
  struct worker *worker = argument;
  struct shared *shared = worker->shared;
  int i;
  for (i = 0; i < DECISIONS_PER_WORKER; ++i) {
    char action[72];
    unsigned long long id;
    double reward;
    char *response;

    pthread_mutex_lock(&shared->lock);
    id = host_choose(shared->engine, "ranker", "any", "[\"a\",\"b\",\"c\"]", action);
    if (id == 0 || id > TOTAL || shared->seen[id]++ != 0) {
      shared->duplicate_id = 1;
    }
    shared->since_commit++;
    pthread_mutex_unlock(&shared->lock);

    /* The work between the decision and its outcome runs without the lock. */
    reward = host_unit_from(&worker->random_state) < (action[0] == 'b' ? 0.7 : 0.4) ? 1.0 : -1.0;

    pthread_mutex_lock(&shared->lock);
    response = host_feedback(shared->engine, id, reward, 1);
    if (host_ok(response)) {
      shared->accepted++;
    } else if (host_error_is(response, "unknown, stale or already consumed decision")) {
      shared->stale++; /* a commit by another worker came first: dropped */
    } else {
      shared->other++;
    }
    bv_string_free(response);
    if (shared->since_commit >= BATCH) {
      host_send(shared->engine, "{\"op\":\"commit\"}");
      shared->since_commit = 0;
    }
    pthread_mutex_unlock(&shared->lock);
  }
  return NULL;
}

int main(void) {
  static struct shared shared;
  struct worker workers[WORKERS];
  pthread_t threads[WORKERS];
  unsigned long long samples = 0;
  const char *const actions[3] = {"a", "b", "c"};
  int w;
  int a;

  pthread_mutex_init(&shared.lock, NULL);
  shared.engine = host_engine(config);
  for (w = 0; w < WORKERS; ++w) {
    workers[w].shared = &shared;
    workers[w].random_state = 0x1234567ULL * (unsigned long long)(w + 1);
    if (pthread_create(&threads[w], NULL, serve, &workers[w]) != 0) {
      fprintf(stderr, "cannot start a worker\n");
      return EXIT_FAILURE;
    }
  }
  for (w = 0; w < WORKERS; ++w) {
    pthread_join(threads[w], NULL);
  }
  host_send(shared.engine, "{\"op\":\"commit\"}");
  for (a = 0; a < 3; ++a) {
    samples += host_cell(shared.engine, "ranker", "any", actions[a]).samples;
  }

  printf("%d workers, %d decisions: %ld rewards accepted, %ld stale and dropped\n", WORKERS, TOTAL,
         shared.accepted, shared.stale);
  host_check(!shared.duplicate_id, "decision ids are unique across workers");
  host_check(shared.other == 0 && shared.accepted + shared.stale == TOTAL, "every feedback is accepted or stale");
  host_check(samples == (unsigned long long)shared.accepted, "every accepted reward reached the scores");
  host_check(host_cell(shared.engine, "ranker", "any", "b").probability > 0.5, "the workers learned together");
  bv_engine_free(shared.engine);
  pthread_mutex_destroy(&shared.lock);
  return host_verdict();
}
