/*
 * learning_demo: a small simulated host that learns through the bv C interface.
 *
 * Two roles (a banner and a shelf of a shop) choose among three or four
 * actions in one of three contexts (the time of day). Every (role, context,
 * action) has a hidden success rate; the host draws each outcome from it
 * with its own deterministic generator, reports a reward of 1 for a success
 * and -1 for a failure, and commits the encounter. A second engine answers the same encounters with baseline
 * (uniform) decisions for comparison. At the end the learned engine is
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
 * Usage: learning_demo [--svg FILE] [--log FILE [--log-cells]] [SEED]   (seed 1
 * by default; the output depends only on the seed)
 */
#include <bv.h>

#include "demo_log.h"
#include "learning_plot.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ROLES 2
#define CONTEXTS 3
#define MAX_ACTIONS 4
#define ENCOUNTERS 3000
#define WINDOW 250
#define CONTINUATION 300
#define BLOCK 100 /* encounters per point of the picture */
#define POINTS (ENCOUNTERS / BLOCK + 1) /* the start, then the end of each block */

struct role {
  const char *id;
  int action_count;
  const char *actions[MAX_ACTIONS];
  double rate[CONTEXTS][MAX_ACTIONS]; /* success rates, hidden from the engine */
};

static const char *const contexts[CONTEXTS] = {"morning", "midday", "evening"};

static const struct role roles[ROLES] = {
    {"banner", 3, {"sale", "new", "brand", NULL},
     {{0.30, 0.55, 0.20, 0.0}, {0.60, 0.25, 0.35, 0.0}, {0.20, 0.35, 0.70, 0.0}}},
    {"shelf", 4, {"popular", "similar", "fresh", "premium"},
     {{0.50, 0.30, 0.65, 0.15}, {0.40, 0.70, 0.30, 0.20}, {0.35, 0.30, 0.25, 0.60}}},
};

/* ---- the host's own random numbers: xorshift64* ---- */

static uint64_t host_state;

static void host_seed(uint64_t seed) {
  host_state = seed ^ 0x9E3779B97F4A7C15ULL;
  if (host_state == 0) {
    host_state = 1;
  }
}

static double host_unit(void) {
  host_state ^= host_state >> 12;
  host_state ^= host_state << 25;
  host_state ^= host_state >> 27;
  return (double)((host_state * 2685821657736338717ULL) >> 11) * (1.0 / 9007199254740992.0);
}

static int host_below(int n) {
  int k = (int)(host_unit() * n);
  return k < n ? k : n - 1;
}

/* ---- talking to an engine ---- */

static const char success_prefix[] = "{\"data\":";
static const char success_suffix[] = ",\"ok\":true}";

static int is_success(const char *response) {
  size_t length = strlen(response);
  size_t prefix = sizeof success_prefix - 1;
  size_t suffix = sizeof success_suffix - 1;
  return length >= prefix + suffix && memcmp(response, success_prefix, prefix) == 0 &&
         strcmp(response + length - suffix, success_suffix) == 0;
}

/* An engine, optionally shadowed by a mirror that gets every request too,
 * and optionally logged (the engine's side only). */
struct host {
  BvEngine *engine;
  BvEngine *mirror;
  struct demo_log *log;
  long mirrored;  /* requests sent to both */
  long identical; /* of those, answered byte for byte alike */
};

/* Sends one request; returns the engine's response for the caller to free.
 * The demo expects every request to succeed and stops on the first that
 * does not. */
static char *exchange(struct host *host, const char *request) {
  char *response = bv_engine_request(host->engine, request);
  if (host->log != NULL) demo_log_record(host->log, request, response);
  if (!is_success(response)) {
    fprintf(stderr, "learning_demo: %s\n  was answered %s\n", request, response);
    bv_string_free(response);
    exit(EXIT_FAILURE);
  }
  if (host->mirror != NULL) {
    char *echo = bv_engine_request(host->mirror, request);
    host->mirrored++;
    if (strcmp(echo, response) == 0) {
      host->identical++;
    }
    bv_string_free(echo);
  }
  return response;
}

static void send_request(struct host *host, const char *request) {
  bv_string_free(exchange(host, request));
}

/* Copies the string value that follows `key` (for example "\"action\":")
 * into `out`. Identifiers hold no escapes, so the value ends at the next
 * double quote. */
static void string_after(const char *text, const char *key, char *out, size_t size) {
  const char *at = strstr(text, key);
  size_t length = 0;
  if (at != NULL && at[strlen(key)] == '"') {
    const char *value = at + strlen(key) + 1;
    const char *end = strchr(value, '"');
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

/* The probability that an inspection reports for one cell. Cell objects list
 * their keys in byte order: action, context, probability, role, ... */
static double cell_probability(const char *inspection, int role, int context, int action) {
  char head[160];
  char tail[96];
  const char *at = inspection;
  snprintf(head, sizeof head, "{\"action\":\"%s\",\"context\":\"%s\",\"probability\":",
           roles[role].actions[action], contexts[context]);
  snprintf(tail, sizeof tail, ",\"role\":\"%s\"", roles[role].id);
  while ((at = strstr(at, head)) != NULL) {
    char *end = NULL;
    double p = strtod(at + strlen(head), &end);
    if (end != NULL && strncmp(end, tail, strlen(tail)) == 0) {
      return p;
    }
    at += strlen(head);
  }
  fprintf(stderr, "learning_demo: no cell %s/%s/%s in the inspection\n", roles[role].id,
          contexts[context], roles[role].actions[action]);
  exit(EXIT_FAILURE);
}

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
    const char *id;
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
    id = strstr(response, "\"decision_id\":");
    if (id == NULL) {
      fprintf(stderr, "learning_demo: no decision id in %s\n", response);
      exit(EXIT_FAILURE);
    }
    decision[r] = strtoull(id + strlen("\"decision_id\":"), NULL, 10);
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

static BvEngine *new_engine(const char *config) {
  BvEngine *engine = bv_engine_new(config);
  if (engine == NULL) {
    const char *message = bv_last_error();
    fprintf(stderr, "learning_demo: configuration refused: %s\n", message != NULL ? message : "(no message)");
    exit(EXIT_FAILURE);
  }
  return engine;
}

static int best_action(int role, int context) {
  int best = 0;
  int a;
  for (a = 1; a < roles[role].action_count; ++a) {
    if (roles[role].rate[context][a] > roles[role].rate[context][best]) {
      best = a;
    }
  }
  return best;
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

/* What the picture shows: before the first encounter, then after each block
 * of encounters. The rewards have no value before the first block. */
struct curves {
  double encounters[POINTS];
  double learned[POINTS];  /* mean reward per decision within the block */
  double baseline[POINTS];
  double best[POINTS];     /* expected when always choosing the best action */
  double uniform[POINTS];  /* expected when choosing at random */
  double p_best[ROLES][CONTEXTS][POINTS]; /* after the block's last commit */
};

static const char *const context_colours[CONTEXTS] = {"#e69f00", "#0072b2", "#cc79a7"};

static void write_picture(const char *path, const struct curves *curves, unsigned long long seed) {
  char title[96];
  char role_titles[ROLES][64];
  char labels[ROLES][CONTEXTS][64];
  struct plot_line reward_lines[4];
  struct plot_line best_lines[ROLES][CONTEXTS];
  struct plot_panel panels[1 + ROLES];
  struct plot plot;
  FILE *out;
  int r;
  int c;

  reward_lines[0].label = "learned";
  reward_lines[0].colour = "#0072b2";
  reward_lines[0].first = 1;
  reward_lines[0].dashed = 0;
  reward_lines[0].y = curves->learned;
  reward_lines[1].label = "baseline (uniform)";
  reward_lines[1].colour = "#d55e00";
  reward_lines[1].first = 1;
  reward_lines[1].dashed = 0;
  reward_lines[1].y = curves->baseline;
  reward_lines[2].label = "best action, expected";
  reward_lines[2].colour = "#555555";
  reward_lines[2].first = 1;
  reward_lines[2].dashed = 1;
  reward_lines[2].y = curves->best;
  reward_lines[3].label = "random action, expected";
  reward_lines[3].colour = "#aaaaaa";
  reward_lines[3].first = 1;
  reward_lines[3].dashed = 1;
  reward_lines[3].y = curves->uniform;
  panels[0].title = "Mean reward per decision";
  panels[0].y_label = "mean reward";
  panels[0].y_min = -0.4;
  panels[0].y_max = 0.4;
  panels[0].y_step = 0.2;
  panels[0].line_count = 4;
  panels[0].lines = reward_lines;

  for (r = 0; r < ROLES; ++r) {
    for (c = 0; c < CONTEXTS; ++c) {
      snprintf(labels[r][c], sizeof labels[r][c], "%s: %s", contexts[c], roles[r].actions[best_action(r, c)]);
      best_lines[r][c].label = labels[r][c];
      best_lines[r][c].colour = context_colours[c];
      best_lines[r][c].dashed = 0;
      best_lines[r][c].first = 0;
      best_lines[r][c].y = curves->p_best[r][c];
    }
    snprintf(role_titles[r], sizeof role_titles[r], "Probability of the best action: %s", roles[r].id);
    panels[1 + r].title = role_titles[r];
    panels[1 + r].y_label = "probability";
    panels[1 + r].y_min = 0.0;
    panels[1 + r].y_max = 1.0;
    panels[1 + r].y_step = 0.25;
    panels[1 + r].line_count = CONTEXTS;
    panels[1 + r].lines = best_lines[r];
  }

  snprintf(title, sizeof title, "bv learning demo, seed %llu: blocks of %d encounters", seed, BLOCK);
  plot.title = title;
  plot.x_label = "encounters";
  plot.x_step = 500.0;
  plot.point_count = POINTS;
  plot.x = curves->encounters;
  plot.panel_count = 1 + ROLES;
  plot.panels = panels;

  out = fopen(path, "w");
  if (out == NULL || plot_write_svg(out, &plot) != 0 || fclose(out) != 0) {
    fprintf(stderr, "learning_demo: cannot write %s\n", path);
    exit(EXIT_FAILURE);
  }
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

/* The world: the engines' configuration, with the roles and contexts above,
 * and what a host could expect from always the best or a random action. */
struct world {
  char config[1024];
  double best_possible; /* expected mean reward per decision */
  double uniform;
};

static void write_config(char *config, size_t size, unsigned long long seed) {
  size_t length = (size_t)snprintf(config, size, "{\"seed\":%llu,\"roles\":[", seed);
  int r;
  int c;
  int a;
  for (r = 0; r < ROLES; ++r) {
    length += (size_t)snprintf(config + length, size - length, "%s{\"id\":\"%s\",\"actions\":[", r > 0 ? "," : "",
                               roles[r].id);
    for (a = 0; a < roles[r].action_count; ++a) {
      length += (size_t)snprintf(config + length, size - length, "%s\"%s\"", a > 0 ? "," : "", roles[r].actions[a]);
    }
    length += (size_t)snprintf(config + length, size - length, "]}");
  }
  length += (size_t)snprintf(config + length, size - length, "],\"contexts\":[");
  for (c = 0; c < CONTEXTS; ++c) {
    length += (size_t)snprintf(config + length, size - length, "%s\"%s\"", c > 0 ? "," : "", contexts[c]);
  }
  snprintf(config + length, size - length,
           "],\"learning_rate\":0.02,\"exploration\":0.1,\"temperature\":0.1,\"decay\":0,\"max_update\":0.25}");
}

static void set_up_world(struct world *world, unsigned long long seed) {
  double best_possible = 0.0;
  double uniform = 0.0;
  int r;
  int c;
  int a;
  host_seed(seed);
  write_config(world->config, sizeof world->config, seed);
  for (r = 0; r < ROLES; ++r) {
    for (c = 0; c < CONTEXTS; ++c) {
      double sum = 0.0;
      for (a = 0; a < roles[r].action_count; ++a) {
        sum += roles[r].rate[c][a];
      }
      best_possible += roles[r].rate[c][best_action(r, c)];
      uniform += sum / roles[r].action_count;
    }
  }
  /* expected rewards: a success rate p gives a mean reward of 2p - 1 */
  world->best_possible = 2.0 * best_possible / (ROLES * CONTEXTS) - 1.0;
  world->uniform = 2.0 * uniform / (ROLES * CONTEXTS) - 1.0;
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

/* The restore request that carries the learned engine's snapshot; the
 * caller frees it. */
static char *snapshot_as_restore(struct host *learned) {
  char *snapshot = exchange(learned, "{\"op\":\"snapshot\"}");
  size_t length = strlen(snapshot) - (sizeof success_prefix - 1) - (sizeof success_suffix - 1);
  char *request = (char *)malloc(length + 64);
  if (request == NULL) {
    fprintf(stderr, "learning_demo: out of memory\n");
    exit(EXIT_FAILURE);
  }
  strcpy(request, "{\"op\":\"restore\",\"snapshot\":");
  strncat(request, snapshot + (sizeof success_prefix - 1), length);
  strcat(request, "}");
  printf("Snapshot after encounter %d: %lu bytes\n", ENCOUNTERS, (unsigned long)length);
  bv_string_free(snapshot);
  return request;
}

/* Persistence: snapshots the learned engine, restores it into a fresh one,
 * and drives both with the same further encounters. Returns 1 when the
 * restored engine answers exactly as the original. */
static int snapshot_and_restore(struct host *learned, const char *config) {
  struct host twins = {NULL, NULL, NULL, 0, 0};
  char *request = snapshot_as_restore(learned);
  char *restored;
  char *current;
  int restored_equal;
  int t;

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
