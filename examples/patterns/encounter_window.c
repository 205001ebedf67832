/*
 * An encounter for a web service: everything decided in one time window,
 * committed when the window ends, or earlier when the window grows too
 * large for the engine's limits (1024 decisions waiting for feedback, 4096
 * decisions per encounter).
 *
 * A simulated front page picks one of three articles for each visit, on
 * desktop or mobile. Visits arrive at 10 a second, with a burst of 40 a
 * second in the second quarter hour; a click is a reward of 1, no click 0,
 * reported at once. The host commits every 60 simulated seconds, or after
 * 1000 decisions, whichever comes first.
 *
 * Claims checked: no request is refused; both ways of ending a window
 * happen; one commit is one encounter; every reward reaches the scores; in
 * each context the article with the best hidden click rate ends up the most
 * probable.
 */
#include "pattern_host.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#define WINDOW_SECONDS 60.0
#define WINDOW_DECISIONS 1000
#define RUN_SECONDS 3600.0

static const char *const articles[3] = {"news", "sport", "weather"};
static const char *const contexts[2] = {"desktop", "mobile"};
static const double click_rate[2][3] = {{0.12, 0.06, 0.03}, {0.04, 0.10, 0.05}};

static const char config[] =
    "{\"seed\":11,\"roles\":[{\"id\":\"home\",\"actions\":[\"news\",\"sport\",\"weather\"]}],"
    "\"contexts\":[\"desktop\",\"mobile\"],\"learning_rate\":0.1,\"exploration\":0.1,"
    "\"temperature\":0.02,\"decay\":0,\"max_update\":0.1}";

static double visits_per_second(double now) { return now >= 900.0 && now < 1800.0 ? 40.0 : 10.0; }

int main(void) {
  BvEngine *engine = host_engine(config);
  double now = 0.0;
  double window_end = WINDOW_SECONDS;
  unsigned long long rewards = 0;
  unsigned long long samples = 0;
  long refused = 0; /* a refused choose ends the example at once */
  long in_window = 0;
  long commits = 0;
  long by_clock = 0;
  long by_size = 0;
  int learned = 1;
  int c;
  int a;
  char *inspection;

  host_seed(5);
  while (now < RUN_SECONDS) {
    char action[72];
    unsigned long long id;
    char *answer;
    int context = host_unit() < 0.5 ? 0 : 1;
    int chosen = 0;
    now += -log(1.0 - host_unit()) / visits_per_second(now);
    /* The window is closed by the first visit after its end, or by its size. */
    if (now >= window_end || in_window == WINDOW_DECISIONS) {
      host_send(engine, "{\"op\":\"commit\"}");
      commits++;
      if (in_window == WINDOW_DECISIONS) {
        by_size++;
      } else {
        by_clock++;
      }
      in_window = 0;
      while (window_end <= now) {
        window_end += WINDOW_SECONDS;
      }
    }
    id = host_choose(engine, "home", contexts[context], "[\"news\",\"sport\",\"weather\"]", action);
    in_window++;
    for (a = 0; a < 3; ++a) {
      if (strcmp(action, articles[a]) == 0) {
        chosen = a;
      }
    }
    answer = host_feedback(engine, id, host_unit() < click_rate[context][chosen] ? 1.0 : 0.0, 1);
    refused += !host_ok(answer);
    bv_string_free(answer);
    rewards++;
  }
  host_send(engine, "{\"op\":\"commit\"}");
  commits++;

  printf("%ld commits: %ld at the end of a window, %ld because the window was full\n", commits, by_clock, by_size);
  inspection = host_ask(engine, "{\"op\":\"inspect\"}");
  host_check(host_integer(inspection, "encounter") == (unsigned long long)commits, "one commit is one encounter");
  bv_string_free(inspection);
  host_check(refused == 0, "no request is refused");
  host_check(by_clock > 0 && by_size > 0, "windows end by the clock and, in the burst, by their size");
  for (c = 0; c < 2; ++c) {
    int best = 0;
    int top = 0;
    for (a = 0; a < 3; ++a) {
      struct host_cell cell = host_cell(engine, "home", contexts[c], articles[a]);
      samples += cell.samples;
      best = click_rate[c][a] > click_rate[c][best] ? a : best;
      top = cell.probability > host_cell(engine, "home", contexts[c], articles[top]).probability ? a : top;
      printf("  %-8s %-8s score %.3f  probability %.3f  (hidden click rate %.2f)\n", contexts[c], articles[a],
             cell.score, cell.probability, click_rate[c][a]);
    }
    learned = learned && top == best;
  }
  host_check(samples == rewards, "every reward reached the scores");
  host_check(learned, "the best article of each context is the most probable");
  bv_engine_free(engine);
  return host_verdict();
}
