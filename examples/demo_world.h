/*
 * demo_world: the learning demo's simulated shop. Two roles (a banner and a
 * shelf) choose among three or four actions in one of three contexts (the
 * time of day); every (role, context, action) has a success rate that the
 * engine never sees. The host draws outcomes with its own deterministic
 * generator, so the whole demo depends only on its seed.
 */
#ifndef BV_DEMO_WORLD_H
#define BV_DEMO_WORLD_H

#include <stddef.h>
#include <stdint.h>

#define ROLES 2
#define CONTEXTS 3
#define MAX_ACTIONS 4
#define ENCOUNTERS 3000

struct role {
  const char *id;
  int action_count;
  const char *actions[MAX_ACTIONS];
  double rate[CONTEXTS][MAX_ACTIONS]; /* success rates, hidden from the engine */
};

extern const char *const contexts[CONTEXTS];
extern const struct role roles[ROLES];

/* The engines' configuration, with the roles and contexts above, and what a
 * host could expect from always the best or a random action. */
struct world {
  char config[1024];
  double best_possible; /* expected mean reward per decision */
  double uniform;
};

/* Seeds the host's generator and fills in the world for `seed`. */
void set_up_world(struct world *world, unsigned long long seed);

/* The action of `role` with the highest hidden rate in `context`. */
int best_action(int role, int context);

/* The host's own random numbers (xorshift64*): a double in [0, 1), and a
 * whole number below n. */
double host_unit(void);
int host_below(int n);

#endif
