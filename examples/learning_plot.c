/* learning_plot: line charts as SVG; see learning_plot.h. */
#include "learning_plot.h"

#include <math.h>

/* Layout, in SVG user units (pixels). */
#define WIDTH 900.0
#define LEFT 78.0       /* room for the y tick labels and the y axis label */
#define LEGEND 200.0    /* right of the plotting area */
#define TOP 46.0        /* the plot's title */
/* AREA_TOP and AREA use 210 of these 250 units; the remaining 40 hold the x tick labels, so
   enlarging either one eats into that room. */
#define PANEL 250.0     /* one panel: its title, plotting area and x ticks */
#define AREA_TOP 30.0   /* plotting area within a panel */
#define AREA 180.0      /* height of a plotting area */
#define BOTTOM 34.0     /* the x axis label */
#define FONT "font-family=\"DejaVu Sans, Verdana, sans-serif\""

/* Escapes what would break element content; quotes pass through unchanged, so it suits text
   between tags and not attribute values. */
static void write_text(FILE *out, const char *text) {
  for (; *text != '\0'; ++text) {
    switch (*text) {
      case '&': fputs("&amp;", out); break;
      case '<': fputs("&lt;", out); break;
      case '>': fputs("&gt;", out); break;
      default: fputc(*text, out); break;
    }
  }
}

/* The panel's range, widened in whole steps to hold every value. */
static void panel_range(const struct plot *plot, const struct plot_panel *panel, double *low, double *high) {
  int l;
  int i;
  *low = panel->y_min;
  *high = panel->y_max;
  for (l = 0; l < panel->line_count; ++l) {
    /* Values before `first` are unused by contract, so they must not widen the range. */
    for (i = panel->lines[l].first; i < plot->point_count; ++i) {
      double y = panel->lines[l].y[i];
      /* A widened bound is a multiple of y_step counted from 0: with y_step 0.5, a value of -0.7
         gives 0.5 * floor(-1.4) = -1. The grid meets the frame's top only if y_min and y_max lie a
         whole number of steps apart as well. */
      if (y < *low) {
        *low = panel->y_step * floor(y / panel->y_step);
      }
      if (y > *high) {
        *high = panel->y_step * ceil(y / panel->y_step);
      }
    }
  }
}

/* Prints a tick value without trailing zeros: 0.25, 0.5, -1, 500. */
static void write_number(FILE *out, double value) {
  char text[32];
  int end;
  /* A tick computed as a sum can miss zero by a rounding error, and a tiny negative would print as
     "-0.00". */
  if (fabs(value) < 1e-9) {
    value = 0.0; /* no "-0" */
  }
  end = snprintf(text, sizeof text, "%.2f", value);
  /* The decimal point stops this loop, so 500.00 becomes "500." and keeps its own zeros; the point
     goes next. */
  while (end > 0 && text[end - 1] == '0') {
    text[--end] = '\0';
  }
  if (end > 0 && text[end - 1] == '.') {
    text[--end] = '\0';
  }
  fputs(text, out);
}

static void write_panel(FILE *out, const struct plot *plot, const struct plot_panel *panel, double top, int last) {
  const double right = WIDTH - LEGEND;
  const double area_top = top + AREA_TOP;
  const double area_bottom = area_top + AREA;
  /* Every x is scaled by this last value, so the plot needs at least one point and a last x above
     0. */
  const double x_max = plot->x[plot->point_count - 1];
  double low;
  double high;
  double value;
  int steps;
  int s;
  int l;
  int i;
  panel_range(plot, panel, &low, &high);

  fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"14\" font-weight=\"bold\">", LEFT, top + 18.0);
  write_text(out, panel->title);
  fputs("</text>\n", out);

  /* Grid, y ticks and x ticks. */
  steps = (int)floor((high - low) / panel->y_step + 0.5);
  /* Adding 0.5 before floor rounds the step count to the nearest whole: 0.3 / 0.1 comes out just
     under 3 and would otherwise lose the top grid line. */
  for (s = 0; s <= steps; ++s) {
    double y;
    value = low + s * panel->y_step;
    /* SVG's y grows downwards, so heights are subtracted from the bottom edge: in a range of -1 to
       1, 0.5 lies 1.5 / 2 * 180 = 135 units above it. The range must not be empty. */
    y = area_bottom - (value - low) / (high - low) * AREA;
    fprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n", LEFT, y, right, y);
    fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" text-anchor=\"end\">", LEFT - 6.0, y + 4.0);
    write_number(out, value);
    fputs("</text>\n", out);
  }
  /* The tolerance keeps the last grid line when the repeated additions end slightly above x_max.
     x_step must be positive for the loop to end. */
  for (value = 0.0; value <= x_max + 1e-9; value += plot->x_step) {
    double x = LEFT + value / x_max * (right - LEFT);
    fprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#eeeeee\"/>\n", x, area_top, x,
            area_bottom);
    fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" text-anchor=\"middle\">", x, area_bottom + 15.0);
    write_number(out, value);
    fputs("</text>\n", out);
  }
  fprintf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"#444444\"/>\n", LEFT,
          area_top, right - LEFT, AREA);
  fprintf(out,
          "<text transform=\"translate(%.1f %.1f) rotate(-90)\" font-size=\"12\" text-anchor=\"middle\">",
          LEFT - 48.0, (area_top + area_bottom) / 2.0);
  write_text(out, panel->y_label);
  fputs("</text>\n", out);
  if (last) {
    fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" text-anchor=\"middle\">", (LEFT + right) / 2.0,
            area_bottom + 34.0);
    write_text(out, plot->x_label);
    fputs("</text>\n", out);
  }

  /* The lines, then their legend. */
  for (l = 0; l < panel->line_count; ++l) {
    const struct plot_line *line = &panel->lines[l];
    fprintf(out, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\"%s points=\"", line->colour,
            line->dashed ? " stroke-dasharray=\"6 4\"" : "");
    for (i = line->first; i < plot->point_count; ++i) {
      fprintf(out, "%s%.1f,%.1f", i > line->first ? " " : "", LEFT + plot->x[i] / x_max * (right - LEFT),
              area_bottom - (line->y[i] - low) / (high - low) * AREA);
    }
    fputs("\"/>\n", out);
    {
      /* Rows are 20 units apart from 12 below the area's top, so nine lines fit beside the area
         (12 + 8 * 20 = 172 of 180). */
      double y = area_top + 12.0 + l * 20.0;
      fprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\"%s/>\n",
              right + 14.0, y, right + 42.0, y, line->colour, line->dashed ? " stroke-dasharray=\"6 4\"" : "");
      fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\">", right + 48.0, y + 4.0);
      write_text(out, line->label);
      fputs("</text>\n", out);
    }
  }
}

int plot_write_svg(FILE *out, const struct plot *plot) {
  /* Three panels, for example, give 46 + 3 * 250 + 34 = 830. */
  const double height = TOP + plot->panel_count * PANEL + BOTTOM;
  int p;
  fprintf(out,
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" " FONT
          ">\n",
          WIDTH, height, WIDTH, height);
  fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
  fprintf(out, "<text x=\"%.1f\" y=\"28\" font-size=\"17\" font-weight=\"bold\" text-anchor=\"middle\">",
          WIDTH / 2.0);
  write_text(out, plot->title);
  fputs("</text>\n", out);
  for (p = 0; p < plot->panel_count; ++p) {
    write_panel(out, plot, &plot->panels[p], TOP + p * PANEL, p + 1 == plot->panel_count);
  }
  fputs("</svg>\n", out);
  /* The stream's error flag stays set once a write fails, so one test here covers all the writes
     above. Output still buffered can fail later, when the caller flushes or closes the stream. */
  return ferror(out) ? -1 : 0;
}
