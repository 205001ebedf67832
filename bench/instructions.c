/*
 * bv_instructions: runs one scenario against a libbv.so loaded at run time,
 * with callgrind collecting only inside the library's calls.
 *
 *   bv_instructions --list              scenario names and labels, one a line
 *   bv_instructions LIB.so SCENARIO     runs it; prints the number of calls
 *
 * Meant to run under valgrind --tool=callgrind --collect-atstart=no (see
 * scripts/instructions.sh): collection is switched on around exactly the
 * measured bv_engine_request + bv_string_free pairs (bv_engine_new +
 * bv_engine_free for creation), so the instruction total divided by the
 * printed count is the cost per call. Setup and the checks run uncollected.
 *
 * Every response is checked; a wrong one ends the run with status 1, so that
 * a broken library cannot look cheap.
 */
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <valgrind/callgrind.h>

#include "bv.h"

/* ------------------------------------------------------------------------ */
/* The library, as loaded */

static BvEngine *(*engine_new)(const char *);
static char *(*engine_request)(BvEngine *, const char *);
static void (*engine_free)(BvEngine *);
static void (*string_free)(char *);
static const char *(*last_error)(void);

static void fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fputs("bv_instructions: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  exit(1);
}

/* A symbol as a function pointer; copied, since ISO C has no cast for it. */
static void bind(void *library, const char *name, void *function_pointer, size_t size) {
  void *symbol = dlsym(library, name);
  if (symbol == NULL) fail("the library has no %s", name);
  memcpy(function_pointer, &symbol, size);
}

static void load(const char *path) {
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) fail("cannot load %s: %s", path, dlerror());
  bind(library, "bv_engine_new", &engine_new, sizeof engine_new);
  bind(library, "bv_engine_request", &engine_request, sizeof engine_request);
  bind(library, "bv_engine_free", &engine_free, sizeof engine_free);
  bind(library, "bv_string_free", &string_free, sizeof string_free);
  bind(library, "bv_last_error", &last_error, sizeof last_error);
}

/* ------------------------------------------------------------------------ */
/* Growing texts */

typedef struct {
  char *data;
  size_t length;
  size_t capacity;
} Text;

static void append(Text *text, const char *format, ...) {
  for (;;) {
    va_list args;
    size_t room = text->capacity - text->length;
    int needed;
    va_start(args, format);
    needed = vsnprintf(text->data == NULL ? NULL : text->data + text->length, room, format, args);
    va_end(args);
    if (needed < 0) fail("cannot format text");
    if ((size_t)needed < room) {
      text->length += (size_t)needed;
      return;
    }
    text->capacity = 2 * (text->capacity + (size_t)needed) + 64;
    text->data = realloc(text->data, text->capacity);
    if (text->data == NULL) fail("out of memory");
  }
}

/* ------------------------------------------------------------------------ */
/* Engines and requests */

/* One learning setup for every scenario: scores and probabilities come out as
 * ordinary doubles, and decay keeps ageing and commits doing real work. */
static char *config_text(int roles, int actions, int contexts) {
  Text text = {NULL, 0, 0};
  int r, a, c;
  append(&text, "{\"seed\":42,\"roles\":[");
  for (r = 0; r < roles; ++r) {
    append(&text, "%s{\"id\":\"role%d\",\"actions\":[", r > 0 ? "," : "", r);
    for (a = 0; a < actions; ++a) append(&text, "%s\"action%d\"", a > 0 ? "," : "", a);
    append(&text, "]}");
  }
  append(&text, "],\"contexts\":[");
  for (c = 0; c < contexts; ++c) append(&text, "%s\"ctx%d\"", c > 0 ? "," : "", c);
  append(&text,
         "],\"learning_rate\":0.3,\"exploration\":0.1,\"temperature\":0.5,\"decay\":0.01,"
         "\"max_update\":0.5}");
  return text.data;
}

static BvEngine *new_engine(int roles, int actions, int contexts) {
  char *config = config_text(roles, actions, contexts);
  BvEngine *engine = engine_new(config);
  if (engine == NULL) fail("engine creation failed: %s", last_error() != NULL ? last_error() : "(no message)");
  free(config);
  return engine;
}

static int starts_with(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

static int ends_with(const char *text, const char *suffix) {
  size_t length = strlen(text), tail = strlen(suffix);
  return length >= tail && strcmp(text + length - tail, suffix) == 0;
}

static int is_success(const char *response) {
  return starts_with(response, "{\"data\":") && ends_with(response, ",\"ok\":true}");
}

static void expect(int holds, const char *request, const char *response) {
  if (!holds) fail("unexpected response\n  request:  %.200s\n  response: %.400s", request, response);
}

/* An uncollected request whose response must be a success; the caller frees it. */
static char *setup_request(BvEngine *engine, const char *request) {
  char *response = engine_request(engine, request);
  expect(is_success(response), request, response);
  return response;
}

static void setup_request_freed(BvEngine *engine, const char *request) { string_free(setup_request(engine, request)); }

static long calls;

/* The measured call: collection covers the request and the release of its
 * response, and nothing between them. `check` judges the response. */
static unsigned long long measured_request(BvEngine *engine, const char *request, int (*check)(const char *)) {
  char *response;
  unsigned long long id = 0;
  const char *id_at;
  CALLGRIND_TOGGLE_COLLECT;
  response = engine_request(engine, request);
  CALLGRIND_TOGGLE_COLLECT;
  expect(check(response), request, response);
  id_at = strstr(response, "\"decision_id\":");
  if (id_at != NULL) id = strtoull(id_at + 14, NULL, 10);
  CALLGRIND_TOGGLE_COLLECT;
  string_free(response);
  CALLGRIND_TOGGLE_COLLECT;
  ++calls;
  return id;
}

static int is_accepted(const char *response) { return strcmp(response, "{\"data\":{\"accepted\":true},\"ok\":true}") == 0; }

static int is_decision(const char *response) {
  return starts_with(response, "{\"data\":{\"action\":\"action") && ends_with(response, ",\"ok\":true}");
}

static int is_snapshot(const char *response) {
  return starts_with(response, "{\"data\":{\"cells\":[") && ends_with(response, ",\"ok\":true}");
}

static int is_malformed(const char *response) {
  return strcmp(response, "{\"error\":\"invalid request: expected ident at line 1 column 84\",\"ok\":false}") == 0;
}

static char *choose_text(int role, int context, int first_action, int last_action) {
  Text text = {NULL, 0, 0};
  int step = first_action <= last_action ? 1 : -1;
  int a;
  append(&text, "{\"op\":\"choose\",\"role\":\"role%d\",\"context\":\"ctx%d\",\"allowed\":[", role, context);
  for (a = first_action;; a += step) {
    append(&text, "%s\"action%d\"", a != first_action ? "," : "", a);
    if (a == last_action) break;
  }
  append(&text, "]}");
  return text.data;
}

static void feedback_text(char *buffer, size_t size, unsigned long long id, const char *reward) {
  snprintf(buffer, size, "{\"op\":\"feedback\",\"decision_id\":%llu,\"reward\":%s,\"observed\":true}", id, reward);
}

/* Rewards in [-1, 1], never zero and never round, from a fixed sequence. */
static void reward_text(char *buffer, size_t size, unsigned long long i) {
  unsigned long long h = (i + 1) * 0x9E3779B97F4A7C15ull;
  double r;
  h ^= h >> 29;
  r = (double)(h % 1999983) / 999991.5 - 1.0;
  snprintf(buffer, size, "%.17g", r == 0.0 ? 0.318309886 : r);
}

/* An uncollected decision answered at once with an observed reward. */
static void decide_and_reward(BvEngine *engine, const char *choose, const char *reward) {
  char *decision = setup_request(engine, choose);
  const char *id_at = strstr(decision, "\"decision_id\":");
  char feedback[160];
  expect(id_at != NULL, choose, decision);
  feedback_text(feedback, sizeof feedback, strtoull(id_at + 14, NULL, 10), reward);
  string_free(decision);
  setup_request_freed(engine, feedback);
}

/* ------------------------------------------------------------------------ */
/* Scenarios */

enum { kPairs = 2000, kCommitEvery = 1000 };

/* Choose over the whole mask of one role (in reverse configured order when
 * asked), then the feedback of that decision; a commit every kCommitEvery
 * pairs, since an encounter holds a bounded number of decisions. One pair
 * and a commit go first, uncollected, so that every measured decision writes
 * learned probabilities rather than the uniform ones of a new engine. */
static void choose_feedback(int actions, int reverse) {
  BvEngine *engine = new_engine(1, actions, 1);
  char *choose = reverse ? choose_text(0, 0, actions - 1, 0) : choose_text(0, 0, 0, actions - 1);
  char feedback[160];
  int pair;
  decide_and_reward(engine, choose, "0.5");
  setup_request_freed(engine, "{\"op\":\"commit\"}");
  for (pair = 1; pair <= kPairs; ++pair) {
    unsigned long long id = measured_request(engine, choose, is_decision);
    feedback_text(feedback, sizeof feedback, id, "0.5");
    measured_request(engine, feedback, is_accepted);
    if (pair % kCommitEvery == 0) measured_request(engine, "{\"op\":\"commit\"}", is_success);
  }
  free(choose);
  engine_free(engine);
}

static void choose_feedback_2(void) { choose_feedback(2, 0); }
static void choose_feedback_32(void) { choose_feedback(32, 1); }

enum { kWideRoles = 32, kWideActions = 2, kWideContexts = 64, kTrainingRounds = 8192, kDocumentRepeats = 8 };

/* The largest engine a configuration allows, every pair trained: each round
 * decides over both actions of one (role, context) pair and answers with a
 * varied reward, pair after pair, kTrainingRounds / 2048 times each. */
static BvEngine *trained_engine(void) {
  BvEngine *engine = new_engine(kWideRoles, kWideActions, kWideContexts);
  int round;
  for (round = 0; round < kTrainingRounds; ++round) {
    const int pair = round % (kWideRoles * kWideContexts);
    char *choose = choose_text(pair / kWideContexts, pair % kWideContexts, 0, kWideActions - 1);
    char reward[40];
    reward_text(reward, sizeof reward, (unsigned long long)round);
    decide_and_reward(engine, choose, reward);
    free(choose);
    if ((round + 1) % kCommitEvery == 0) setup_request_freed(engine, "{\"op\":\"commit\"}");
  }
  setup_request_freed(engine, "{\"op\":\"commit\"}");
  return engine;
}

static void repeated_on_trained(const char *request, int (*check)(const char *)) {
  BvEngine *engine = trained_engine();
  int k;
  for (k = 0; k < kDocumentRepeats; ++k) measured_request(engine, request, check);
  engine_free(engine);
}

static void inspect(void) { repeated_on_trained("{\"op\":\"inspect\"}", is_success); }
static void age_one_step(void) { repeated_on_trained("{\"op\":\"age\",\"steps\":1}", is_success); }
static void snapshot(void) { repeated_on_trained("{\"op\":\"snapshot\"}", is_snapshot); }

/* Decisions answered with feedback in each measured encounter of commit. */
enum { kQueuedPerCommit = 16 };

static void commit(void) {
  BvEngine *engine = trained_engine();
  unsigned long long n = 0;
  int k, q;
  for (k = 0; k < kDocumentRepeats; ++k) {
    for (q = 0; q < kQueuedPerCommit; ++q) {
      char *choose = choose_text(q % kWideRoles, (q * 5) % kWideContexts, 0, 1);
      char reward[40];
      reward_text(reward, sizeof reward, n++);
      decide_and_reward(engine, choose, reward);
      free(choose);
    }
    measured_request(engine, "{\"op\":\"commit\"}", is_success);
  }
  engine_free(engine);
}

/* The engine's own snapshot, restored again and again. */
static void restore(void) {
  BvEngine *engine = trained_engine();
  char *taken = setup_request(engine, "{\"op\":\"snapshot\"}");
  const size_t head = strlen("{\"data\":"), tail = strlen(",\"ok\":true}");
  Text request = {NULL, 0, 0};
  int k;
  append(&request, "{\"op\":\"restore\",\"snapshot\":%.*s}", (int)(strlen(taken) - head - tail), taken + head);
  string_free(taken);
  for (k = 0; k < kDocumentRepeats; ++k) measured_request(engine, request.data, is_success);
  free(request.data);
  engine_free(engine);
}

/* A misspelt literal, refused by the reader's first pass. */
static void malformed(void) {
  BvEngine *engine = new_engine(1, 4, 1);
  int k;
  for (k = 0; k < kPairs; ++k)
    measured_request(engine,
                     "{\"op\":\"choose\",\"role\":\"role0\",\"context\":\"ctx0\",\"allowed\":[\"action0\"],"
                     "\"baseline\":nul}",
                     is_malformed);
  engine_free(engine);
}

static int is_field_fault(const char *response) {
  return starts_with(response, "{\"error\":\"invalid request: ") && strstr(response, " at line ") == NULL;
}

/* The faults of a host being written, found only after the whole text was
 * read for its grammar: a wrong type, a negative decision_id, an unknown
 * field, too few array values. */
static void field_faults(void) {
  static const char *const kFaults[] = {
      "{\"op\":\"feedback\",\"decision_id\":1,\"reward\":\"0.5\",\"observed\":true}",
      "{\"op\":\"feedback\",\"decision_id\":-1,\"reward\":0.5,\"observed\":true}",
      "{\"op\":\"choose\",\"role\":\"role0\",\"context\":\"ctx0\",\"allowed\":[\"action0\"],\"basline\":true}",
      "[\"choose\",\"role0\",\"ctx0\"]"};
  BvEngine *engine = new_engine(1, 4, 1);
  int k;
  for (k = 0; k < kPairs; ++k) measured_request(engine, kFaults[k % 4], is_field_fault);
  engine_free(engine);
}

/* Choose and feedback on 4 actions in the shapes other hosts write: keys in
 * byte order with a blank after every separator, and the array form. */
static void shaped_pairs(const char *choose, const char *feedback_format, const char *commit_text) {
  BvEngine *engine = new_engine(1, 4, 1);
  char *first = choose_text(0, 0, 0, 3);
  char feedback[160];
  int pair;
  decide_and_reward(engine, first, "0.5");
  free(first);
  setup_request_freed(engine, commit_text);
  for (pair = 1; pair <= kPairs; ++pair) {
    unsigned long long id = measured_request(engine, choose, is_decision);
    snprintf(feedback, sizeof feedback, feedback_format, id);
    measured_request(engine, feedback, is_accepted);
    if (pair % kCommitEvery == 0) measured_request(engine, commit_text, is_success);
  }
  engine_free(engine);
}

static void sorted_keys(void) {
  shaped_pairs("{\"allowed\": [\"action3\", \"action1\", \"action0\"], \"baseline\": false, \"context\": \"ctx0\", "
               "\"op\": \"choose\", \"role\": \"role0\"}",
               "{\"decision_id\": %llu, \"observed\": true, \"op\": \"feedback\", \"reward\": 0.75}", "{\"op\": \"commit\"}");
}

static void array_form(void) {
  shaped_pairs("[\"choose\",\"role0\",\"ctx0\",[\"action3\",\"action1\",\"action0\"],false]",
               "[\"feedback\",%llu,0.75,true]", "[\"commit\"]");
}

/* Creation from configuration text and release: 4 roles x 8 actions x 16 contexts. */
static void create_free(void) {
  char *config = config_text(4, 8, 16);
  int k;
  for (k = 0; k < 200; ++k) {
    BvEngine *engine;
    CALLGRIND_TOGGLE_COLLECT;
    engine = engine_new(config);
    CALLGRIND_TOGGLE_COLLECT;
    if (engine == NULL) fail("engine creation failed: %s", last_error() != NULL ? last_error() : "(no message)");
    CALLGRIND_TOGGLE_COLLECT;
    engine_free(engine);
    CALLGRIND_TOGGLE_COLLECT;
    ++calls;
  }
  free(config);
}

typedef struct {
  const char *name;
  const char *label;
  void (*run)(void);
} Scenario;

static const Scenario kScenarios[] = {
    {"choose_feedback_2", "choose+feedback, 2 actions", choose_feedback_2},
    {"choose_feedback_32", "choose+feedback, 32 actions", choose_feedback_32},
    {"inspect", "inspect, 4096 cells", inspect},
    {"commit", "commit, 4096 cells", commit},
    {"age", "age 1 step, 4096 cells", age_one_step},
    {"snapshot", "snapshot, 4096 cells", snapshot},
    {"restore", "restore, 4096 cells", restore},
    {"sorted_keys", "choose+feedback, keys sorted", sorted_keys},
    {"array_form", "choose+feedback, array form", array_form},
    {"malformed", "malformed request", malformed},
    {"field_faults", "field faults", field_faults},
    {"create_free", "engine new+free, 512 cells", create_free},
};

int main(int argc, char **argv) {
  size_t k;
  const size_t count = sizeof kScenarios / sizeof kScenarios[0];
  if (argc == 2 && strcmp(argv[1], "--list") == 0) {
    for (k = 0; k < count; ++k) printf("%s\t%s\n", kScenarios[k].name, kScenarios[k].label);
    return 0;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: bv_instructions --list | bv_instructions LIB.so SCENARIO\n");
    return 2;
  }
  load(argv[1]);
  for (k = 0; k < count; ++k) {
    if (strcmp(argv[2], kScenarios[k].name) == 0) {
      kScenarios[k].run();
      printf("%ld\n", calls);
      return 0;
    }
  }
  fail("no scenario named %s", argv[2]);
  return 2;
}
