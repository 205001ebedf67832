/*
 * Defines the simulated world: success rates per role, context and action, the host's random
 * stream and the engine's configuration. set_up_world must run before the first draw, because an
 * unseeded state of zero yields only zeros. All draws advance one shared state, so a run repeats
 * only with the same seed and the same order of draws.
 */
#include "demo_world.h"

#include <stdio.h>

const char *const contexts[CONTEXTS] = {"morning", "midday", "evening"};

/* Rates are indexed by context, then action: banner's 0.60 is sale at midday. Banner's fourth
   column is padding that loops up to action_count never reach. */
const struct role roles[ROLES] = {
    {"banner", 3, {"sale", "new", "brand", NULL},
     {{0.30, 0.55, 0.20, 0.0}, {0.60, 0.25, 0.35, 0.0}, {0.20, 0.35, 0.70, 0.0}}},
    {"shelf", 4, {"popular", "similar", "fresh", "premium"},
     {{0.50, 0.30, 0.65, 0.15}, {0.40, 0.70, 0.30, 0.20}, {0.35, 0.30, 0.25, 0.60}}},
};

/* ---- the host's own random numbers: xorshift64* ---- */

static uint64_t host_state;

static void host_seed(uint64_t seed) {
  host_state = seed ^ 0x9E3779B97F4A7C15ULL;
  /* Zero is a fixed point of the xorshift steps, so it is replaced. */
  if (host_state == 0) {
    host_state = 1;
  }
}

double host_unit(void) {
  host_state ^= host_state >> 12;
  host_state ^= host_state << 25;
  host_state ^= host_state >> 27;
  /* The shift keeps the top 53 bits, which a double holds exactly; scaling by 2^-53 gives a value
     from 0 up to but excluding 1. */
  return (double)((host_state * 2685821657736338717ULL) >> 11) * (1.0 / 9007199254740992.0);
}

int host_below(int n) {
  int k = (int)(host_unit() * n);
  /* Guards against a product that rounds up to n. n must be at least 1, since 0 would give -1. */
  return k < n ? k : n - 1;
}

int best_action(int role, int context) {
  int best = 0;
  int a;
  for (a = 1; a < roles[role].action_count; ++a) {
    /* On equal rates the lower index stays the best. */
    if (roles[role].rate[context][a] > roles[role].rate[context][best]) {
      best = a;
    }
  }
  return best;
}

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

void set_up_world(struct world *world, unsigned long long seed) {
  double best_possible = 0.0;
  double uniform = 0.0;
  int r;
  int c;
  int a;
  /* The same seed also goes into the engine's configuration, so one number fixes both. */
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
  /* Each sum has one term per role and context, six in all, equally weighted. The best rates add
     up to 3.80, giving 2 * 3.80 / 6 - 1 = 0.267; the averages add up to about 2.342, giving
     -0.219. */
  world->uniform = 2.0 * uniform / (ROLES * CONTEXTS) - 1.0;
}
