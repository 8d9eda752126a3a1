// Charts drawn as inline SVG: line, stepped area, stacked bar, bar and ring.
//
// Each function returns a `div.chart.chart-<kind>` holding an `<svg class="chart-svg">` whose
// viewBox is the chart's size in user units (the svg scales to its box's width), followed by an
// HTML legend (`div.chart-legend`) where the chart has one. Every colour comes from the theme by
// class: a series' tone is one of the `tone-*` classes and its shapes paint with currentColor;
// grid, axes, slice borders and hover bands use the theme's roles (assets/style.css, "charts").
//
// Each chart is a pure function of its data and size. Coordinates are written with at most two
// decimals and a dot, whatever the process locale. A value that is not finite draws as 0, a
// missing value (fewer values than categories) as 0, so no attribute ever holds NaN or infinity.
// Tooltips are SVG <title> children: of each ring slice, and of an invisible hit target per
// category (a band as high as the plot) on the line, area and bar charts. The hit targets' group
// carries the number of categories (`data-categories`).
//
// Long category axes stay readable and cheap: only every k-th category label is written so the
// labels do not overlap; each series is one path (lines, areas, and the bars of a series as closed
// rectangles); categories too narrow to point at one by one (a few pixels) share a hit target with
// their neighbours, whose tooltip lists each of them on its own line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/element.hpp"

namespace frame::charts {

// A series' colour by the theme's role: Green good, Red bad, Amber accent, Cyan pay.
enum class Tone { Green, Red, Amber, Cyan };

// The chart's size in SVG user units (its viewBox); a size that is not a positive finite number
// takes the default.
struct Size {
  double width = 640;
  double height = 240;
};

struct Series {
  std::string name;                    // legend text, and the tooltip's label of each value
  Tone tone = Tone::Cyan;
  std::vector<double> values;          // one per category
  std::vector<std::string> tooltips;   // optional: the tooltip text of each value; an empty or
                                       // missing one shows the value in its shortest decimal form
};

struct ReferenceLine {
  double value = 0;
  std::string label;
  Tone tone = Tone::Red;
};

struct Slice {
  std::string name;
  Tone tone = Tone::Cyan;
  double value = 0;
  std::string tooltip;                 // the value's text in the tooltip; empty: the value itself
};

// The value axis of a chart: whole-number ticks from `min` to `max` every `step` (1, 2 or 5 times
// a power of ten, at least 1), always covering 0. An axis with nothing above 0 runs 0..1.
struct ValueAxis {
  double min = 0;
  double max = 1;
  double step = 1;
  int intervals = 1;  // (max - min) / step
};
// The axis for values from `low` to `high` in about `targetIntervals` steps (at least 1).
ValueAxis wholeNumberAxis(double low, double high, int targetIntervals = 5);

// Smooth lines (monotone, never overshooting between two values) without point markers, one per
// series; whole-number value axis, dashed grid, legend, one tooltip per category listing every
// series. Categories too dense for a curve to show (under 2 units apart) are joined straight.
ui::Element lineChart(const std::vector<std::string>& categories, const std::vector<Series>& series, Size size);

// One series drawn as steps that hold each value across its category's band until the next
// category, filled at 15 % opacity down to 0; when given, a dashed horizontal reference line with
// its label above the line's right end (the axis stretches to include it).
ui::Element stepAreaChart(const std::vector<std::string>& categories, const Series& series, Size size,
                          std::optional<ReferenceLine> reference = std::nullopt);

// One bar per category stacking the series in order (positive values upward from 0, negative
// ones downward); legend, one tooltip per category listing every series.
ui::Element stackedBarChart(const std::vector<std::string>& categories, const std::vector<Series>& series, Size size);

// One bar per category; whole-number value axis; a tooltip per category.
ui::Element barChart(const std::vector<std::string>& categories, const Series& series, Size size);

// A ring of the slices above 0 (the others are left out), clockwise from the top, `gapDegrees`
// between slices; one slice is a full ring (a circle with a hole). Each slice's tooltip is its
// name, ": " and its tooltip text (or value); legend. The svg is as large as the ring.
ui::Element ringChart(const std::vector<Slice>& slices, double innerRadius = 48, double outerRadius = 80,
                      double gapDegrees = 2);

}  // namespace frame::charts
