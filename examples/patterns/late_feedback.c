/*
 * Feedback that arrives late. A visit may lead to a sale up to minutes
 * later; the engine can only learn a reward before the commit that ends the
 * decision's encounter.
 *
 * The host gives each decision an observation period of 30 s. Its outcome
 * is final when the period is over: 1 for a sale within it, else 0. The
 * host holds the outcome until then and answers it with "observed":true.
 * When the 120 s window ends, decisions whose period is not over are
 * answered "observed":false: their outcome is not known yet, and whether a
 * decision is learned must not depend on its outcome (a sale is seen sooner
 * than its absence). Then the host commits.
 *
 * A sale reported after its decision was answered (a late reward, sent by a
 * part of the service that does not know) gets "unknown, stale or already
 * consumed decision"; the host drops it and counts it.
 *
 * Claims checked: at every commit no decision is still pending and the
 * queued rewards are those answered as observed; every late reward gets
 * exactly the stale message and changes nothing; every observed reward
 * reaches the scores.
 */
#include "pattern_host.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PERIOD 30.0
#define WINDOW 120.0
#define WINDOWS 30
#define VISITS_PER_SECOND 5.0
#define MAX_DECISIONS 40000

static const char *const offers[2] = {"discount", "shipping"};
static const double sale_rate[2] = {0.08, 0.05};

struct decision {
  unsigned long long id;
  double issued;
  double sale_at; /* negative: no sale */
  double closes;  /* when its answer is due: its period ends, or its window */
  int late_sent;
};

static struct decision decisions[MAX_DECISIONS];

static const char config[] =
    "{\"seed\":3,\"roles\":[{\"id\":\"checkout\",\"actions\":[\"discount\",\"shipping\"]}],\"contexts\":[\"web\"],"
    "\"learning_rate\":0.1,\"exploration\":0.2,\"temperature\":0.05,\"decay\":0,\"max_update\":0.1}";

static void answer(BvEngine *engine, const struct decision *d, double reward, int observed) {
  char *response = host_feedback(engine, d->id, reward, observed);
  if (!host_ok(response)) {
    fprintf(stderr, "feedback refused: %s\n", response);
    exit(EXIT_FAILURE);
  }
  bv_string_free(response);
}

int main(void) {
  BvEngine *engine = host_engine(config);
  double now = 0.0;
  long count = 0;
  long closed = 0; /* decisions before this one are answered */
  long observed = 0;
  long window_observed = 0;
  long late = 0;
  long late_stale = 0;
  int boundaries_clean = 1;
  int late_changed_nothing = 1;
  unsigned long long samples = 0;
  int w;
  long i;

  host_seed(9);
  for (w = 1; w <= WINDOWS; ++w) {
    double window_end = w * WINDOW;
    char *before;
    char *after;
    char *inspection;
    while ((now += -log(1.0 - host_unit()) / VISITS_PER_SECOND) < window_end && count < MAX_DECISIONS) {
      struct decision *d = &decisions[count++];
      char offer[72];
      int chosen;
      /* Outcomes whose period ended by now are final. */
      for (; closed < count - 1 && decisions[closed].issued + PERIOD <= now; ++closed) {
        struct decision *old = &decisions[closed];
        int sold = old->sale_at >= 0.0 && old->sale_at <= old->issued + PERIOD;
        answer(engine, old, sold ? 1.0 : 0.0, 1);
        observed++;
        window_observed++;
      }
      d->id = host_choose(engine, "checkout", "web", "[\"discount\",\"shipping\"]", offer);
      chosen = strcmp(offer, offers[0]) == 0 ? 0 : 1;
      d->issued = now;
      d->sale_at = host_unit() < sale_rate[chosen] ? now - 20.0 * log(1.0 - host_unit()) : -1.0;
      d->closes = now + PERIOD < window_end ? now + PERIOD : window_end;
      d->late_sent = 0;
    }
    now = window_end;
    /* The window ends: what is still open is not known yet. */
    for (; closed < count; ++closed) {
      answer(engine, &decisions[closed], 0.0, 0);
    }
    inspection = host_ask(engine, "{\"op\":\"inspect\"}");
    boundaries_clean = boundaries_clean && host_integer(inspection, "pending") == 0 &&
                       host_integer(inspection, "queued") == (unsigned long long)window_observed;
    bv_string_free(inspection);
    host_send(engine, "{\"op\":\"commit\"}");
    window_observed = 0;

    /* Sales that came after their decision was answered reach the engine now. */
    before = host_ask(engine, "{\"op\":\"inspect\"}");
    for (i = 0; i < count; ++i) {
      struct decision *d = &decisions[i];
      if (d->sale_at > d->closes && d->sale_at <= now && !d->late_sent) {
        char *response = host_feedback(engine, d->id, 1.0, 1);
        late++;
        if (host_error_is(response, "unknown, stale or already consumed decision")) {
          late_stale++; /* dropped: its encounter is over */
        }
        bv_string_free(response);
        d->late_sent = 1;
      }
    }
    after = host_ask(engine, "{\"op\":\"inspect\"}");
    late_changed_nothing = late_changed_nothing && strcmp(before, after) == 0;
    bv_string_free(before);
    bv_string_free(after);
  }

  samples = host_cell(engine, "checkout", "web", "discount").samples +
            host_cell(engine, "checkout", "web", "shipping").samples;
  printf("%ld decisions: %ld answered as observed, %ld as not observed; %ld late rewards dropped\n", count,
         observed, count - observed, late_stale);
  host_check(boundaries_clean, "at every commit nothing is pending and the queued rewards are the observed ones");
  host_check(late > 0 && late_stale == late, "every late reward gets the stale message");
  host_check(late_changed_nothing, "late rewards change nothing");
  host_check(samples == (unsigned long long)observed, "every observed reward reached the scores");
  bv_engine_free(engine);
  return host_verdict();
}
