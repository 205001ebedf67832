/*
 * learning_plot: line charts as SVG, for the learning demo's curves.
 *
 * A plot is one or more panels stacked above each other over a shared
 * horizontal axis; each panel draws its lines over the same x values and
 * lists them in a legend at its right. The output depends only on the data
 * (numbers are written with fixed precision in the C locale).
 */
#ifndef BV_LEARNING_PLOT_H
#define BV_LEARNING_PLOT_H

#include <stdio.h>

struct plot_line {
  const char *label;
  const char *colour; /* an SVG colour, e.g. "#1f77b4" */
  int dashed;
  int first;       /* the line starts at this point of the plot */
  const double *y; /* one value per x of the plot; those before `first` unused */
};

struct plot_panel {
  const char *title;
  const char *y_label;
  double y_min; /* widened to hold every value, in whole steps */
  double y_max;
  double y_step; /* between grid lines */
  int line_count;
  const struct plot_line *lines;
};

struct plot {
  const char *title;
  const char *x_label;
  double x_step; /* between grid lines, from 0 */
  int point_count;
  const double *x; /* ascending */
  int panel_count;
  const struct plot_panel *panels;
};

/* Writes the plot as an SVG document; returns 0, or -1 when writing failed. */
int plot_write_svg(FILE *out, const struct plot *plot);

#endif
