/*
 * learning_demo: a small simulated host that learns through the bv C interface.
 *
 * Two roles (a banner and a shelf of a shop) choose among three or four
 * actions in one of three contexts (the time of day). Every (role, context,
 * action) has a hidden success rate; the host draws each outcome from it
 * with its own deterministic generator, reports a reward of 1 for a success
 * and -1 for a failure, and commits the encounter. A second engine answers
 * the same encounters with baseline (uniform) decisions for comparison. At the end the learned engine is
 * snapshotted, restored into a fresh engine, and both are driven with the
 * same further requests to show that they answer identically.
 *
 * With --svg FILE it also draws the learning curves into FILE: the mean
 * reward per block of encounters of both engines, and how likely the learned
 * engine is to choose the best action of each role and context.
 *
 * With --log FILE it appends a decision log of the learned engine to FILE
 * (docs/decision-log.md), for the offline evaluation of other configurations;
 * --log-cells keeps every response whole in it.
 *
 * The shop and its hidden rates are in demo_world.c, the talking to an
 * engine in demo_host.c, the picture in demo_picture.c; this file is the
 * demo's story, from main at its end.
 *
 * Usage: learning_demo [--svg FILE] [--log FILE [--log-cells]] [SEED]   (seed 1
 * by default; the output depends only on the seed)
 */
#include "demo_host.h"
#include "demo_log.h"
#include "demo_picture.h"
#include "demo_world.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WINDOW 250       /* encounters per row of the table */
#define CONTINUATION 300 /* encounters after the restore */

/* Runs one encounter: every role chooses in `context`, the host draws each
 * outcome from the hidden rate, reports its reward and commits. Returns the
 * summed reward; the commit's inspection is kept in *inspection when that is not
 * NULL (the caller frees it). */
static int run_encounter(struct host *host, int context, int baseline, char **inspection) {
  unsigned long long decision[ROLES];
  int reward[ROLES];
  int total = 0;
  int r;
  for (r = 0; r < ROLES; ++r) {
    char request[512];
    char action[80];
    char *response;
    int length;
    int a;
    int chosen = -1;
    length = snprintf(request, sizeof request, "{\"op\":\"choose\",\"role\":\"%s\",\"context\":\"%s\",\"allowed\":[",
                      roles[r].id, contexts[context]);
    for (a = 0; a < roles[r].action_count; ++a) {
      length += snprintf(request + length, sizeof request - (size_t)length, "%s\"%s\"", a > 0 ? "," : "",
                         roles[r].actions[a]);
    }
    snprintf(request + length, sizeof request - (size_t)length, "],\"baseline\":%s}", baseline ? "true" : "false");
    response = exchange(host, request);
    string_after(response, "\"action\":", action, sizeof action);
    decision[r] = decision_id_of(response);
    for (a = 0; a < roles[r].action_count; ++a) {
      if (strcmp(action, roles[r].actions[a]) == 0) {
        chosen = a;
      }
    }
    bv_string_free(response);
    if (chosen < 0) {
      fprintf(stderr, "learning_demo: unexpected action %s\n", action);
      exit(EXIT_FAILURE);
    }
    reward[r] = host_unit() < roles[r].rate[context][chosen] ? 1 : -1;
    total += reward[r];
  }
  for (r = 0; r < ROLES; ++r) {
    char request[128];
    snprintf(request, sizeof request, "{\"op\":\"feedback\",\"decision_id\":%llu,\"reward\":%d,\"observed\":true}",
             decision[r], reward[r]);
    send_request(host, request);
  }
  if (inspection != NULL) {
    *inspection = exchange(host, "{\"op\":\"commit\"}");
  } else {
    send_request(host, "{\"op\":\"commit\"}");
  }
  return total;
}

static void print_table_header(void) {
  int r;
  int c;
  printf("%-12s%-18s", "", "mean reward");
  for (r = 0; r < ROLES; ++r) {
    char title[64];
    snprintf(title, sizeof title, "P(best) %s", roles[r].id);
    printf("  %*s%-*s", 3, "", r + 1 < ROLES ? 8 * CONTEXTS - 3 : 0, title);
  }
  printf("\n%-12s%9s%9s", "encounters", "learned", "baseline");
  for (r = 0; r < ROLES; ++r) {
    printf("  ");
    for (c = 0; c < CONTEXTS; ++c) {
      printf("%8s", contexts[c]);
    }
  }
  printf("\n");
}

/* ---- the demo, step by step ---- */

struct options {
  unsigned long long seed;
  const char *picture;  /* --svg */
  const char *log_path; /* --log */
  int log_cells;        /* --log-cells */
};

/* The engine takes seeds from 0 to 2^53 - 1. */
static int parse_seed(const char *text, unsigned long long *seed) {
  char *end = NULL;
  if (text[0] < '0' || text[0] > '9') {
    return 0;
  }
  *seed = strtoull(text, &end, 10);
  return *end == '\0' && *seed <= 9007199254740991ULL;
}

/* Returns 0, with the message written, on a command line the demo refuses. */
static int parse_options(int argc, char **argv, struct options *options) {
  int seed_given = 0;
  int arg;
  options->seed = 1;
  for (arg = 1; arg < argc; ++arg) {
    if (strcmp(argv[arg], "--svg") == 0 && arg + 1 < argc && options->picture == NULL) {
      options->picture = argv[++arg];
    } else if (strcmp(argv[arg], "--log") == 0 && arg + 1 < argc && options->log_path == NULL) {
      options->log_path = argv[++arg];
    } else if (strcmp(argv[arg], "--log-cells") == 0 && !options->log_cells) {
      options->log_cells = 1;
    } else if (!seed_given && parse_seed(argv[arg], &options->seed)) {
      seed_given = 1;
    } else {
      fprintf(stderr, "usage: learning_demo [--svg FILE] [--log FILE [--log-cells]] [SEED]   (SEED from 0 to "
                      "9007199254740991)\n");
      return 0;
    }
  }
  if (options->log_cells && options->log_path == NULL) {
    fprintf(stderr, "learning_demo: --log-cells needs --log\n");
    return 0;
  }
  return 1;
}

static void print_introduction(unsigned long long seed) {
  int r;
  int c;
  printf("bv learning demo: %d roles, %d contexts, %d encounters, seed %llu\n\n", ROLES, CONTEXTS, ENCOUNTERS, seed);
  printf("Hidden best actions (success rate):\n");
  for (r = 0; r < ROLES; ++r) {
    printf("  %-8s", roles[r].id);
    for (c = 0; c < CONTEXTS; ++c) {
      int b = best_action(r, c);
      printf("  %s: %s (%.2f)", contexts[c], roles[r].actions[b], roles[r].rate[c][b]);
    }
    printf("\n");
  }
  printf("\n");
  print_table_header();
}

static void record_p_best(struct curves *curves, int point, const char *inspection) {
  int r;
  int c;
  for (r = 0; r < ROLES; ++r) {
    for (c = 0; c < CONTEXTS; ++c) {
      curves->p_best[r][c][point] = cell_probability(inspection, r, c, best_action(r, c));
    }
  }
}

static void print_window(int last, long window_learned, long window_baseline, const char *inspection) {
  char span[32];
  int r;
  int c;
  snprintf(span, sizeof span, "%d-%d", last - WINDOW + 1, last);
  printf("%-12s%9.3f%9.3f", span, (double)window_learned / (WINDOW * ROLES),
         (double)window_baseline / (WINDOW * ROLES));
  for (r = 0; r < ROLES; ++r) {
    printf("  ");
    for (c = 0; c < CONTEXTS; ++c) {
      printf("%8.2f", cell_probability(inspection, r, c, best_action(r, c)));
    }
  }
  printf("\n");
}

/* Summed rewards of the whole run. */
struct totals {
  long learned;
  long baseline;
};

/* Runs every encounter on both engines, printing a row of the table per
 * window and keeping a point of the picture per block. Returns the learned
 * engine's last inspection, for the caller to free. */
static char *run_encounters(struct host *learned, struct host *baseline, const struct world *world,
                            struct curves *curves, struct totals *totals) {
  long block_learned = 0;
  long block_baseline = 0;
  long window_learned = 0;
  long window_baseline = 0;
  char *inspection;
  int t;

  /* The picture starts from the untrained engine (inspecting changes nothing). */
  inspection = exchange(learned, "{\"op\":\"inspect\"}");
  record_p_best(curves, 0, inspection);

  for (t = 1; t <= ENCOUNTERS; ++t) {
    int context = host_below(CONTEXTS);
    int reward;
    bv_string_free(inspection);
    reward = run_encounter(learned, context, 0, &inspection);
    window_learned += reward;
    block_learned += reward;
    totals->learned += reward;
    reward = run_encounter(baseline, context, 1, NULL);
    window_baseline += reward;
    block_baseline += reward;
    totals->baseline += reward;
    if (t % BLOCK == 0) {
      int b = t / BLOCK;
      curves->encounters[b] = t;
      curves->learned[b] = (double)block_learned / (BLOCK * ROLES);
      curves->baseline[b] = (double)block_baseline / (BLOCK * ROLES);
      curves->best[b] = world->best_possible;
      curves->uniform[b] = world->uniform;
      record_p_best(curves, b, inspection);
      block_learned = 0;
      block_baseline = 0;
    }
    if (t % WINDOW == 0) {
      print_window(t, window_learned, window_baseline, inspection);
      window_learned = 0;
      window_baseline = 0;
    }
  }
  return inspection;
}

static void report(const struct world *world, const struct totals *totals, const char *inspection) {
  int matches = 0;
  int r;
  int c;
  int a;
  printf("\nMean reward per decision over %d encounters: learned %.3f, baseline %.3f\n", ENCOUNTERS,
         (double)totals->learned / (ENCOUNTERS * ROLES), (double)totals->baseline / (ENCOUNTERS * ROLES));
  printf("(expected %.3f when always choosing the best action, %.3f when choosing at random)\n\n",
         world->best_possible, world->uniform);

  printf("Most probable action after encounter %d:\n", ENCOUNTERS);
  for (r = 0; r < ROLES; ++r) {
    printf("  %-8s", roles[r].id);
    for (c = 0; c < CONTEXTS; ++c) {
      int top = 0;
      for (a = 1; a < roles[r].action_count; ++a) {
        if (cell_probability(inspection, r, c, a) > cell_probability(inspection, r, c, top)) {
          top = a;
        }
      }
      matches += top == best_action(r, c);
      printf("  %s: %s (%.2f)", contexts[c], roles[r].actions[top], cell_probability(inspection, r, c, top));
    }
    printf("\n");
  }
  printf("  %d of %d agree with the hidden best action\n\n", matches, ROLES * CONTEXTS);
}

/* Persistence: snapshots the learned engine, restores it into a fresh one,
 * and drives both with the same further encounters. Returns 1 when the
 * restored engine answers exactly as the original. */
static int snapshot_and_restore(struct host *learned, const char *config) {
  struct host twins = {NULL, NULL, NULL, 0, 0};
  size_t snapshot_length = 0;
  char *request = snapshot_as_restore(learned, &snapshot_length);
  char *restored;
  char *current;
  int restored_equal;
  int t;

  printf("Snapshot after encounter %d: %lu bytes\n", ENCOUNTERS, (unsigned long)snapshot_length);
  twins.engine = learned->engine;
  twins.log = learned->log;
  twins.mirror = new_engine(config);
  restored = bv_engine_request(twins.mirror, request);
  free(request);
  if (!is_success(restored)) {
    fprintf(stderr, "learning_demo: restore refused: %s\n", restored);
    exit(EXIT_FAILURE);
  }
  current = exchange(learned, "{\"op\":\"inspect\"}");
  restored_equal = strcmp(restored, current) == 0;
  printf("Restored into a fresh engine; its inspection equals the original's: %s\n", restored_equal ? "yes" : "NO");
  bv_string_free(restored);
  bv_string_free(current);

  for (t = 0; t < CONTINUATION; ++t) {
    run_encounter(&twins, host_below(CONTEXTS), 0, NULL);
  }
  printf("Next %d encounters on both engines: %ld of %ld responses identical\n", CONTINUATION, twins.identical,
         twins.mirrored);
  bv_engine_free(twins.mirror);
  return restored_equal && twins.identical == twins.mirrored;
}

int main(int argc, char **argv) {
  struct options options = {0, NULL, NULL, 0};
  static struct world world;
  static struct curves curves;
  struct totals totals = {0, 0};
  struct demo_log decision_log = {NULL};
  struct host learned = {NULL, NULL, NULL, 0, 0};
  struct host baseline = {NULL, NULL, NULL, 0, 0};
  char *inspection;
  int restored_alike;

  if (!parse_options(argc, argv, &options)) {
    return EXIT_FAILURE;
  }
  set_up_world(&world, options.seed);
  learned.engine = new_engine(world.config);
  if (options.log_path != NULL) {
    demo_log_open(&decision_log, options.log_path, world.config, options.log_cells);
    learned.log = &decision_log;
  }
  baseline.engine = new_engine(world.config);

  print_introduction(options.seed);
  inspection = run_encounters(&learned, &baseline, &world, &curves, &totals);
  report(&world, &totals, inspection);
  bv_string_free(inspection);
  bv_engine_free(baseline.engine);
  if (options.picture != NULL) {
    write_picture(options.picture, &curves, options.seed);
  }

  restored_alike = snapshot_and_restore(&learned, world.config);
  bv_engine_free(learned.engine);
  demo_log_close(&decision_log);
  return restored_alike ? EXIT_SUCCESS : EXIT_FAILURE;
}
