/*
 * Describes the picture as one reward panel followed by one panel per role, then has it written as
 * SVG. The plot structures only point at the curves, labels and titles, so these local arrays must
 * live until plot_write_svg returns.
 */
#include "demo_picture.h"

#include <stdio.h>
#include <stdlib.h>

#include "learning_plot.h"

/* Indexed by context, so a context keeps its colour in every role's panel. */
static const char *const context_colours[CONTEXTS] = {"#e69f00", "#0072b2", "#cc79a7"};

void write_picture(const char *path, const struct curves *curves, unsigned long long seed) {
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
  /* Point 0 is the start, where curves holds no reward; the probability lines below do have a
     value there and begin at 0. */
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
  /* The rates in demo_world give expected rewards of about 0.27 for the best actions and -0.22 for
     random ones, so both levels fit. */
  panels[0].y_min = -0.4;
  panels[0].y_max = 0.4;
  panels[0].y_step = 0.2;
  panels[0].line_count = 4;
  panels[0].lines = reward_lines;

  for (r = 0; r < ROLES; ++r) {
    for (c = 0; c < CONTEXTS; ++c) {
      /* Each line needs a buffer of its own, because label keeps only the pointer. The first one
         reads "morning: new", as new has banner's highest morning rate, 0.55. */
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
  /* fclose is part of the check because buffered output may fail only when it is flushed. After a
     failed plot it is skipped, and exit closes the stream. */
  if (out == NULL || plot_write_svg(out, &plot) != 0 || fclose(out) != 0) {
    fprintf(stderr, "learning_demo: cannot write %s\n", path);
    exit(EXIT_FAILURE);
  }
}
