/*
 * demo_picture: the learning demo's curves, drawn as SVG with learning_plot:
 * the mean reward per block of encounters of both engines, and how likely
 * the learned engine is to choose the best action of each role and context.
 */
#ifndef BV_DEMO_PICTURE_H
#define BV_DEMO_PICTURE_H

#include "demo_world.h"

#define BLOCK 100 /* encounters per point of the picture */
#define POINTS (ENCOUNTERS / BLOCK + 1) /* the start, then the end of each block */

/* What the picture shows: before the first encounter, then after each block
 * of encounters. The rewards have no value before the first block. */
struct curves {
  double encounters[POINTS];
  double learned[POINTS];  /* mean reward per decision within the block */
  double baseline[POINTS];
  double best[POINTS];     /* expected when always choosing the best action */
  double uniform[POINTS];  /* expected when choosing at random */
  double p_best[ROLES][CONTEXTS][POINTS]; /* after the block's last commit */
};

/* Writes the picture into `path`; stops the demo when that fails. */
void write_picture(const char *path, const struct curves *curves, unsigned long long seed);

#endif
