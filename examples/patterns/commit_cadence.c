/*
 * How often to commit, and what decay then means. A commit folds the
 * rewards gathered since the last one into the scores:
 *   t = score * (1 - decay); with rewards, t = t + learning_rate * (mean - t);
 *   the change t - score is capped at max_update; the score stays in [-1, 1].
 * So learning_rate is a step per commit, whatever the number of rewards in
 * it, and decay is a factor per commit, applied only when some reward was
 * queued. A score left alone halves after ln 2 / -ln(1 - decay) commits.
 * Time without traffic does not decay anything; "age" with steps does, each
 * step a factor (1 - decay) under the same cap.
 *
 * Claims checked against the engine: the half-life in commits; a commit
 * with nothing queued changes no score; age multiplies by (1 - decay) per
 * step; ten rewards in one commit move a score by one step of learning_rate
 * where ten commits of one reward move it ten steps; max_update caps a
 * commit.
 */
#include "pattern_host.h"

#include <math.h>
#include <stdio.h>

static BvEngine *engine_with(double learning_rate, double decay, double max_update) {
  char config[320];
  snprintf(config, sizeof config,
           "{\"seed\":4,\"roles\":[{\"id\":\"r\",\"actions\":[\"a\",\"b\"]}],\"contexts\":[\"c\"],"
           "\"learning_rate\":%.17g,\"exploration\":0,\"temperature\":1,\"decay\":%.17g,\"max_update\":%.17g}",
           learning_rate, decay, max_update);
  return host_engine(config);
}

/* `count` rewards for `action`, then one commit when `commit` is set. */
static void teach(BvEngine *engine, const char *action, double reward, int count, int commit) {
  char allowed[80];
  char chosen[72];
  int i;
  snprintf(allowed, sizeof allowed, "[\"%s\"]", action);
  for (i = 0; i < count; ++i) {
    bv_string_free(host_feedback(engine, host_choose(engine, "r", "c", allowed, chosen), reward, 1));
  }
  if (commit) {
    host_send(engine, "{\"op\":\"commit\"}");
  }
}

static double score(BvEngine *engine, const char *action) { return host_cell(engine, "r", "c", action).score; }

int main(void) {
  const double decay = 0.05;
  const int half_life = (int)ceil(log(2.0) / -log(1.0 - decay));
  BvEngine *engine = engine_with(1.0, decay, 1.0);
  BvEngine *one_commit = engine_with(0.1, 0.0, 1.0);
  BvEngine *ten_commits = engine_with(0.1, 0.0, 1.0);
  BvEngine *capped = engine_with(1.0, 0.0, 0.25);
  double start;
  double expected;
  double before;
  int follows = 1;
  int k;

  teach(engine, "a", 0.8, 1, 1);
  start = score(engine, "a");
  expected = start;
  for (k = 1; k <= half_life; ++k) {
    teach(engine, "b", 0.0, 1, 1); /* traffic elsewhere: "a" only decays */
    expected *= 1.0 - decay;
    follows = follows && fabs(score(engine, "a") - expected) < 1e-12;
    if (k == half_life - 1) {
      follows = follows && score(engine, "a") > start / 2.0;
    }
  }
  printf("decay %.2f: half-life %d commits; score of a %.4f after them, from %.4f\n", decay, half_life,
         score(engine, "a"), start);
  host_check(follows && score(engine, "a") <= start / 2.0, "a score left alone halves in the half-life");

  before = score(engine, "a");
  host_send(engine, "{\"op\":\"commit\"}");
  host_send(engine, "{\"op\":\"commit\"}");
  host_check(score(engine, "a") == before, "a commit with nothing queued changes no score");

  host_send(engine, "{\"op\":\"age\",\"steps\":10}");
  host_check(fabs(score(engine, "a") - before * pow(1.0 - decay, 10)) < 1e-12,
             "age multiplies by (1 - decay) per step");

  teach(one_commit, "a", 1.0, 10, 1);
  for (k = 0; k < 10; ++k) {
    teach(ten_commits, "a", 1.0, 1, 1);
  }
  printf("learning_rate 0.1, ten rewards of 1: %.4f in one commit, %.4f in ten\n", score(one_commit, "a"),
         score(ten_commits, "a"));
  host_check(fabs(score(one_commit, "a") - 0.1) < 1e-12 &&
                 fabs(score(ten_commits, "a") - (1.0 - pow(0.9, 10))) < 1e-12,
             "learning_rate is a step per commit, not per reward");

  teach(capped, "a", 1.0, 3, 1);
  host_check(score(capped, "a") == 0.25, "max_update caps the change of one commit");

  bv_engine_free(engine);
  bv_engine_free(one_commit);
  bv_engine_free(ten_commits);
  bv_engine_free(capped);
  return host_verdict();
}
