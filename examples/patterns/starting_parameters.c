/*
 * Choosing starting parameters from plain statements about the service,
 * each turned into a parameter by the engine's own arithmetic:
 *   - "reach 90 % of a new mean reward within 20 commits":
 *     learning_rate = 1 - (1 - 0.9)^(1/20);
 *   - "forget half of what was learned in 200 commits without news":
 *     decay = 1 - 2^(-1/200) (0 for a world that does not change);
 *   - "the cap never cuts learning short": max_update = 2 * learning_rate,
 *     the largest change learning asks for (mean - t spans at most 2);
 *   - "each of the 4 actions keeps at least 2.5 % of the choices":
 *     exploration = 4 * 0.025, every action getting exploration / n at least;
 *   - "an action ahead of the 3 others by 0.2 in score gets 70 %": from
 *     p = (1 - x) / (1 + (n - 1) e^(-g/T)) + x / n,
 *     T = -g / ln(((1 - x) / (p - x / n) - 1) / (n - 1)).
 * Then replay a decision log of the service with bv-evaluate to compare
 * this guess with others (docs/evaluation.md).
 *
 * Claims checked against the engine: the configuration is valid, and each
 * statement holds for the engine it makes.
 */
#include "pattern_host.h"

#include <math.h>
#include <stdio.h>

#define ACTIONS 4

struct parameters {
  double learning_rate;
  double decay;
  double max_update;
  double exploration;
  double temperature;
};

static BvEngine *engine_for(const struct parameters *p) {
  char config[512];
  snprintf(config, sizeof config,
           "{\"seed\":2,\"roles\":[{\"id\":\"r\",\"actions\":[\"a\",\"b\",\"c\",\"d\"]}],\"contexts\":[\"x\"],"
           "\"learning_rate\":%.17g,\"exploration\":%.17g,\"temperature\":%.17g,\"decay\":%.17g,"
           "\"max_update\":%.17g}",
           p->learning_rate, p->exploration, p->temperature, p->decay, p->max_update);
  return host_engine(config);
}

/* One reward for "a" and one commit. */
static void reward_a(BvEngine *engine, double reward) {
  char action[72];
  bv_string_free(host_feedback(engine, host_choose(engine, "r", "x", "[\"a\"]", action), reward, 1));
  host_send(engine, "{\"op\":\"commit\"}");
}

int main(void) {
  const double reach = 0.9;
  const int reach_commits = 20;
  const int half_life = 200;
  const double floor_share = 0.025;
  const double lead = 0.2;
  const double lead_share = 0.7;
  struct parameters p;
  struct parameters probe;
  BvEngine *engine;
  double score_before_last = 0.0;
  double inner;
  int k;

  p.learning_rate = 1.0 - pow(1.0 - reach, 1.0 / reach_commits);
  p.decay = 1.0 - pow(2.0, -1.0 / half_life);
  p.max_update = 2.0 * p.learning_rate;
  p.exploration = ACTIONS * floor_share;
  inner = ((1.0 - p.exploration) / (lead_share - p.exploration / ACTIONS) - 1.0) / (ACTIONS - 1);
  p.temperature = -lead / log(inner);
  printf("learning_rate %.4f  decay %.5f  max_update %.4f  exploration %.3f  temperature %.4f\n",
         p.learning_rate, p.decay, p.max_update, p.exploration, p.temperature);

  /* Learning speed: the same reward commit after commit. Decay off to see it alone. */
  probe = p;
  probe.decay = 0.0;
  engine = engine_for(&probe);
  for (k = 1; k <= reach_commits; ++k) {
    score_before_last = k == reach_commits ? host_cell(engine, "r", "x", "a").score : score_before_last;
    reward_a(engine, 1.0);
  }
  host_check(host_cell(engine, "r", "x", "a").score >= reach - 1e-9 && score_before_last < reach,
             "90 % of a new mean is reached in 20 commits, not sooner");
  bv_engine_free(engine);

  /* Forgetting: a score learned once halves in 200 commits of traffic elsewhere. */
  engine = engine_for(&p);
  reward_a(engine, 1.0);
  {
    double learned = host_cell(engine, "r", "x", "a").score;
    char action[72];
    for (k = 0; k < half_life; ++k) {
      bv_string_free(host_feedback(engine, host_choose(engine, "r", "x", "[\"b\"]", action), 0.0, 1));
      host_send(engine, "{\"op\":\"commit\"}");
    }
    host_check(fabs(host_cell(engine, "r", "x", "a").score - learned / 2.0) < 1e-9,
               "a score halves in 200 commits without news");
  }
  bv_engine_free(engine);

  /* The choice: one action ahead by 0.2, set with a probe of learning_rate 1. */
  probe = p;
  probe.learning_rate = 1.0;
  probe.max_update = 2.0;
  probe.decay = 0.0;
  engine = engine_for(&probe);
  reward_a(engine, lead);
  printf("P(a) %.4f with a lead of %.1f; P(b) %.4f\n", host_cell(engine, "r", "x", "a").probability, lead,
         host_cell(engine, "r", "x", "b").probability);
  host_check(fabs(host_cell(engine, "r", "x", "a").probability - lead_share) < 1e-9,
             "an action ahead by 0.2 gets 70 % of the choices");
  reward_a(engine, 1.0);
  host_check(host_cell(engine, "r", "x", "b").probability >= floor_share,
             "far behind, each other action keeps 2.5 %");
  bv_engine_free(engine);
  return host_verdict();
}
