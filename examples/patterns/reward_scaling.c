/*
 * Scaling rewards to [-1, 1]. The engine refuses any other reward, and the
 * scale is part of the tuning: a score moves towards the mean reward, and
 * choice probabilities depend on score differences divided by the
 * temperature, p_i = (1 - exploration) * exp((s_i - s_max) / T) / S
 * + exploration / n, S the sum of the exponentials.
 *
 * Claims checked: each scaling stays in [-1, 1], NaN and infinities
 * included; a raw revenue is refused and leaves its decision open for the
 * scaled one; the probabilities follow the formula above; the same revenues
 * under a cap ten times higher give a ten times smaller score gap and a far
 * flatter choice.
 */
#include "pattern_host.h"

#include <math.h>
#include <stdio.h>

/* A click, or none. */
static double click_reward(int clicked) { return clicked ? 1.0 : 0.0; }

/* Revenue from 0 up: a cap keeps one large order from outweighing many. */
static double revenue_reward(double revenue, double cap) {
  if (!(revenue > 0.0)) {
    return 0.0; /* refunds, NaN */
  }
  return revenue >= cap ? 1.0 : revenue / cap;
}

/* A rating from 1 to 5 stars: 3 stars is neither good nor bad. */
static double rating_reward(double stars) {
  if (!(stars >= 1.0)) {
    return -1.0;
  }
  return stars >= 5.0 ? 1.0 : (stars - 3.0) / 2.0;
}

static int in_range(double reward) { return reward >= -1.0 && reward <= 1.0; }

/* An engine with scores set to the given rewards: with learning_rate 1 and
 * max_update 2 one commit moves each score all the way to its reward. */
static BvEngine *trained(double reward_a, double reward_b) {
  BvEngine *engine = host_engine(
      "{\"seed\":1,\"roles\":[{\"id\":\"offer\",\"actions\":[\"a\",\"b\"]}],\"contexts\":[\"c\"],"
      "\"learning_rate\":1,\"exploration\":0.1,\"temperature\":0.1,\"decay\":0,\"max_update\":2}");
  char action[72];
  int taught = 0;
  while (taught != 3) {
    unsigned long long id = host_choose(engine, "offer", "c", "[\"a\",\"b\"]", action);
    int bit = action[0] == 'a' ? 1 : 2;
    /* Each action's first decision carries its reward; repeats are not observed. */
    bv_string_free(host_feedback(engine, id, bit == 1 ? reward_a : reward_b, (taught & bit) == 0));
    taught |= bit;
  }
  host_send(engine, "{\"op\":\"commit\"}");
  return engine;
}

/* The probability of "a" against "b" by the formula, from the engine's scores. */
static double formula_a(BvEngine *engine) {
  double s_a = host_cell(engine, "offer", "c", "a").score;
  double s_b = host_cell(engine, "offer", "c", "b").score;
  double top = s_a > s_b ? s_a : s_b;
  double e_a = exp((s_a - top) / 0.1);
  double e_b = exp((s_b - top) / 0.1);
  return e_a * (1.0 - 0.1) / (e_a + e_b) + 0.1 * 0.5;
}

int main(void) {
  const double samples[] = {-1e9, -5.0, -0.0, 0.0, 0.5, 1.0, 3.0, 4.5, 5.0, 120.0, 1e12, NAN, INFINITY, -INFINITY};
  int all_in_range = 1;
  size_t i;
  BvEngine *engine;
  BvEngine *low_cap;
  BvEngine *high_cap;
  char action[72];
  unsigned long long id;
  char *answer;
  double gap_low;
  double gap_high;
  double p_low;
  double p_high;

  for (i = 0; i < sizeof samples / sizeof samples[0]; ++i) {
    all_in_range = all_in_range && in_range(revenue_reward(samples[i], 100.0)) &&
                   in_range(rating_reward(samples[i])) && in_range(click_reward(samples[i] > 0.0));
  }
  host_check(all_in_range, "every scaled reward lies in [-1, 1]");

  engine = trained(0.0, 0.0);
  id = host_choose(engine, "offer", "c", "[\"a\",\"b\"]", action);
  answer = host_feedback(engine, id, 37.5, 1);
  host_check(host_error_is(answer, "reward must be finite and in [-1,1]"), "a raw revenue of 37.5 is refused");
  bv_string_free(answer);
  answer = host_feedback(engine, id, revenue_reward(37.5, 100.0), 1);
  host_check(host_ok(answer), "the scaled revenue is then accepted for the same decision");
  bv_string_free(answer);
  bv_engine_free(engine);

  /* Orders of 40 and 20 under a cap of 100, and under a cap of 1000. */
  low_cap = trained(revenue_reward(40.0, 100.0), revenue_reward(20.0, 100.0));
  high_cap = trained(revenue_reward(40.0, 1000.0), revenue_reward(20.0, 1000.0));
  gap_low = host_cell(low_cap, "offer", "c", "a").score - host_cell(low_cap, "offer", "c", "b").score;
  gap_high = host_cell(high_cap, "offer", "c", "a").score - host_cell(high_cap, "offer", "c", "b").score;
  p_low = host_cell(low_cap, "offer", "c", "a").probability;
  p_high = host_cell(high_cap, "offer", "c", "a").probability;
  printf("cap 100: score gap %.3f, P(a) %.3f; cap 1000: score gap %.3f, P(a) %.3f\n", gap_low, p_low, gap_high,
         p_high);
  host_check(fabs(p_low - formula_a(low_cap)) < 1e-12 && fabs(p_high - formula_a(high_cap)) < 1e-12,
             "the probabilities follow the formula");
  host_check(fabs(gap_low - 10.0 * gap_high) < 1e-12, "a ten times higher cap gives a ten times smaller gap");
  host_check(p_low > 0.8 && p_high < 0.6, "and a far flatter choice at the same temperature");
  bv_engine_free(low_cap);
  bv_engine_free(high_cap);
  return host_verdict();
}
