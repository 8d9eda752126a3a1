#include "frame/charts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <utility>

#include "core/numbers.hpp"

namespace frame::charts {
namespace {

// Values beyond this are drawn at it: sums of many such values (stacks) stay finite.
constexpr double kLargestValue = 1e150;
constexpr double kLargestSize = 20000;
constexpr double kAxisFont = 11;
// Width of one character of the axis text, as a share of its height (the interface's typeface
// is a little narrower than this).
constexpr double kCharWidth = 0.62;

double drawn(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kLargestValue, kLargestValue);
}

double valueAt(const Series& s, std::size_t i) { return i < s.values.size() ? drawn(s.values[i]) : 0; }

// The tooltip text of a value: the caller's, else the value in its shortest form (0 for one that
// is missing or not finite, as it is drawn).
std::string valueText(const Series& s, std::size_t i) {
  if (i < s.tooltips.size() && !s.tooltips[i].empty()) return s.tooltips[i];
  const double v = i < s.values.size() && std::isfinite(s.values[i]) ? s.values[i] : 0;
  return core::numberText(v);
}

double sizeOr(double v, double fallback) {
  if (!std::isfinite(v) || v <= 0) return fallback;
  return std::clamp(v, 40.0, kLargestSize);
}

// A coordinate: rounded to two decimals, written with a dot (never through the locale).
void putNumber(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;
  v = std::round(v * 100) / 100;
  if (v == 0) v = 0;  // no "-0"
  char buf[48];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) {
    out.push_back('0');
    return;
  }
  out.append(buf, end);
}

std::string number(double v) {
  std::string s;
  putNumber(s, v);
  return s;
}

double round2(double v) { return std::round(v * 100) / 100; }

// Code points of a UTF-8 text: the width of a label in characters.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

double textWidth(std::string_view text, double fontSize) {
  return static_cast<double>(characters(text)) * fontSize * kCharWidth;
}

const char* toneClass(Tone tone) {
  switch (tone) {
    case Tone::Green: return "tone-green";
    case Tone::Red: return "tone-red";
    case Tone::Amber: return "tone-amber";
    case Tone::Cyan: return "tone-cyan";
  }
  return "tone-cyan";
}

// Path data, written as it is built.
class Path {
 public:
  void move(double x, double y) { point('M', x, y); }
  void line(double x, double y) { point('L', x, y); }
  void horizontal(double x) {
    d_ += d_.empty() ? "H" : " H";
    putNumber(d_, x);
  }
  void vertical(double y) {
    d_ += d_.empty() ? "V" : " V";
    putNumber(d_, y);
  }
  void curve(double x1, double y1, double x2, double y2, double x, double y) {
    d_ += " C";
    pair(x1, y1);
    d_ += ' ';
    pair(x2, y2);
    d_ += ' ';
    pair(x, y);
  }
  // An arc of radius r to (x, y); clockwise on screen when `clockwise`.
  void arc(double r, bool large, bool clockwise, double x, double y) {
    d_ += " A";
    pair(r, r);
    d_ += large ? " 0 1 " : " 0 0 ";
    d_ += clockwise ? "1 " : "0 ";
    pair(x, y);
  }
  void close() { d_ += " Z"; }
  void raw(std::string_view s) { d_ += s; }
  bool empty() const { return d_.empty(); }
  std::string take() { return std::move(d_); }

 private:
  void point(char command, double x, double y) {
    if (!d_.empty()) d_ += ' ';
    d_ += command;
    pair(x, y);
  }
  void pair(double x, double y) {
    putNumber(d_, x);
    d_ += ',';
    putNumber(d_, y);
  }
  std::string d_;
};

ui::Element svgElement(const char* tag) { return ui::Element::tagged(tag); }

ui::Element pathElement(std::string d, std::string_view classes) {
  ui::Element e = svgElement("path");
  e.setAttr("class", std::string(classes));
  e.setAttr("d", std::move(d));
  return e;
}

ui::Element titleElement(std::string text) {
  ui::Element t = svgElement("title");
  t.addChild(ui::Element::textNode(std::move(text)));
  return t;
}

ui::Element textElement(double x, double y, std::string text) {
  ui::Element t = svgElement("text");
  t.setAttr("x", number(x));
  t.setAttr("y", number(y));
  t.addChild(ui::Element::textNode(std::move(text)));
  return t;
}

ui::Element svgRoot(double width, double height) {
  ui::Element svg = svgElement("svg");
  svg.setAttr("xmlns", "http://www.w3.org/2000/svg");
  svg.setAttr("class", "chart-svg");
  svg.setAttr("viewBox", "0 0 " + number(width) + " " + number(height));
  return svg;
}

ui::Element chartRoot(const char* kind, ui::Element svg, ui::Element legend) {
  ui::Element root = ui::Element::tagged("div");
  root.setAttr("class", std::string("chart chart-") + kind);
  root.addChild(std::move(svg));
  root.addChild(std::move(legend));
  return root;
}

struct LegendEntry {
  const std::string* name;
  Tone tone;
};

ui::Element legend(const std::vector<LegendEntry>& entries) {
  ui::Element box = ui::Element::tagged("div");
  box.setAttr("class", "chart-legend");
  for (const auto& entry : entries) {
    ui::Element swatch = ui::Element::tagged("span");
    swatch.setAttr("class", std::string("chart-swatch ") + toneClass(entry.tone));
    ui::Element key = ui::Element::tagged("span");
    key.setAttr("class", "chart-key");
    key.addChild(std::move(swatch));
    key.addChild(ui::Element::textNode(*entry.name));
    box.addChild(std::move(key));
  }
  return box;
}

ui::Element seriesLegend(const std::vector<Series>& series) {
  std::vector<LegendEntry> entries;
  entries.reserve(series.size());
  for (const auto& s : series) entries.push_back({&s.name, s.tone});
  return legend(entries);
}

// ---- cartesian charts ----------------------------------------------------------------------------

// The plot area of a chart with one band per category along x and the value axis along y.
struct Plot {
  double width = 0, height = 0;            // the viewBox
  double left = 0, top = 0, right = 0, bottom = 0;
  std::size_t count = 0;                   // categories
  double band = 0;                         // width of one category
  ValueAxis axis;
  std::size_t labelEvery = 1;              // only every k-th category label is written

  double bandStart(std::size_t i) const { return left + band * static_cast<double>(i); }
  double bandCentre(std::size_t i) const { return left + band * (static_cast<double>(i) + 0.5); }
  double y(double v) const {
    const double span = axis.max - axis.min;
    const double clamped = std::clamp(v, axis.min, axis.max);
    return top + (bottom - top) * ((axis.max - clamped) / span);
  }
};

struct PlotOptions {
  double extraTop = 0;  // room above the plot (a reference line's label)
};

Plot makePlot(const std::vector<std::string>& categories, Size size, double low, double high,
              PlotOptions options = {}) {
  Plot p;
  p.width = sizeOr(size.width, Size{}.width);
  p.height = sizeOr(size.height, Size{}.height);
  p.count = categories.size();
  p.top = 8 + options.extraTop;
  p.bottom = std::max(p.top + 1, p.height - (kAxisFont + 10));
  const double plotHeight = p.bottom - p.top;
  const int target = std::clamp(static_cast<int>(plotHeight / 40), 2, 8);
  p.axis = wholeNumberAxis(low, high, target);

  double tickWidth = 0;
  for (int i = 0; i <= p.axis.intervals; ++i)
    tickWidth = std::max(tickWidth, textWidth(core::numberText(p.axis.min + p.axis.step * i), kAxisFont));
  double labelWidth = 0;
  for (const auto& c : categories) labelWidth = std::max(labelWidth, textWidth(c, kAxisFont));

  // The first label is centred on its band and may reach past the plot's left edge too.
  p.left = std::min(std::max({24.0, tickWidth + 10, labelWidth / 2 - 2}), p.width / 3);
  // The last label is centred on its band and may reach past the plot's right edge.
  p.right = p.width - std::clamp(labelWidth / 2 - 2, 10.0, std::max(10.0, p.width / 5));
  if (p.right <= p.left) p.right = p.left + 1;
  p.band = p.count ? (p.right - p.left) / static_cast<double>(p.count) : p.right - p.left;
  // Labels at least a blank apart, every k-th with k a divisor or multiple of 24, so hourly
  // categories are labelled at the same hours of each day.
  const double room = labelWidth + 6;
  if (p.count && room > p.band) {
    const auto least = static_cast<std::size_t>(std::min(std::ceil(room / p.band), 1e9));
    p.labelEvery = (least + 23) / 24 * 24;
    for (std::size_t k : {1, 2, 3, 4, 6, 8, 12}) {
      if (least <= k) {
        p.labelEvery = k;
        break;
      }
    }
  }
  return p;
}

double lowOf(const std::vector<Series>& series, std::size_t count) {
  double low = 0;
  for (const auto& s : series)
    for (std::size_t i = 0; i < count; ++i) low = std::min(low, valueAt(s, i));
  return low;
}

double highOf(const std::vector<Series>& series, std::size_t count) {
  double high = 0;
  for (const auto& s : series)
    for (std::size_t i = 0; i < count; ++i) high = std::max(high, valueAt(s, i));
  return high;
}

// Grid, axis lines and the labels of both axes.
void drawFrame(ui::Element& svg, const Plot& p, const std::vector<std::string>& categories) {
  // Top to bottom: the grid's lines in the order of the tick labels.
  Path grid;
  for (int i = p.axis.intervals; i >= 0; --i) {
    const double y = p.y(p.axis.min + p.axis.step * i);
    grid.move(p.left, y);
    grid.horizontal(p.right);
  }
  ui::Element gridPath = pathElement(grid.take(), "chart-grid");
  gridPath.setAttr("stroke-dasharray", "3 3");
  svg.addChild(std::move(gridPath));

  Path axes;
  axes.move(p.left, p.top);
  axes.vertical(p.bottom);
  axes.horizontal(p.right);
  svg.addChild(pathElement(axes.take(), "chart-axis-line"));

  ui::Element yLabels = svgElement("g");
  yLabels.setAttr("class", "chart-axis chart-axis-y");
  yLabels.setAttr("font-size", "11");
  yLabels.setAttr("text-anchor", "end");
  for (int i = p.axis.intervals; i >= 0; --i) {
    const double v = p.axis.min + p.axis.step * i;
    yLabels.addChild(textElement(p.left - 6, p.y(v) + 4, core::numberText(v)));
  }
  svg.addChild(std::move(yLabels));

  ui::Element xLabels = svgElement("g");
  xLabels.setAttr("class", "chart-axis chart-axis-x");
  xLabels.setAttr("font-size", "11");
  xLabels.setAttr("text-anchor", "middle");
  for (std::size_t i = 0; i < p.count; i += p.labelEvery)
    xLabels.addChild(textElement(p.bandCentre(i), p.bottom + kAxisFont + 4, categories[i]));
  svg.addChild(std::move(xLabels));
}

// The narrowest hit band, in user units: about two pixels at the charts' usual sizes. Narrower
// bands cannot be pointed at one by one, and thousands of them cost the page more than they give.
constexpr double kMinHitWidth = 4;

// One category's figures for its tooltip: each series' name and value, after `separator`.
void appendFigures(std::string& tip, const std::vector<const Series*>& series, std::size_t i,
                   std::string_view separator) {
  for (const Series* s : series) {
    tip += separator;
    if (!s->name.empty()) {
      tip += s->name;
      tip += ": ";
    }
    tip += valueText(*s, i);
  }
}

// Invisible bands as high as the plot carrying the tooltips: one per category, or where the
// categories are narrower than kMinHitWidth, one per run of neighbours that together are at least
// that wide, whose tooltip lists each category of the run on a line of its own.
void drawHitTargets(ui::Element& svg, const Plot& p, const std::vector<std::string>& categories,
                    const std::vector<const Series*>& series) {
  if (!p.count) return;
  ui::Element hits = svgElement("g");
  hits.setAttr("class", "chart-hits");
  hits.setAttr("data-categories", std::to_string(p.count));
  // Runs of neighbours share a band, as many bands as fit at least kMinHitWidth wide, the
  // categories spread evenly over them.
  const std::size_t bands =
      p.band >= kMinHitWidth
          ? p.count
          : std::clamp<std::size_t>(static_cast<std::size_t>(p.band * static_cast<double>(p.count) / kMinHitWidth),
                                    1, p.count);
  const std::string y = number(p.top);
  const std::string height = number(p.bottom - p.top);
  auto& children = hits.children();
  children.reserve(bands);
  for (std::size_t b = 0; b < bands; ++b) {
    const std::size_t first = b * p.count / bands;
    const std::size_t end = (b + 1) * p.count / bands;
    std::string tip;
    if (bands == p.count) {
      tip = categories[first];
      appendFigures(tip, series, first, "\n");
    } else {
      for (std::size_t i = first; i < end; ++i) {
        if (i > first) tip += '\n';
        tip += categories[i];
        appendFigures(tip, series, i, " · ");
      }
    }
    ui::Element rect = svgElement("rect");
    rect.setAttr("x", number(p.bandStart(first)));
    rect.setAttr("y", y);
    rect.setAttr("width", number(p.band * static_cast<double>(end - first)));
    rect.setAttr("height", height);
    rect.addChild(titleElement(std::move(tip)));
    children.push_back(std::move(rect));
  }
  svg.addChild(std::move(hits));
}

// A monotone cubic through the points (equally spaced in x): the curve never leaves the range of
// the two values it joins, so counts never dip below 0 between buckets.
std::string smoothPath(const std::vector<double>& xs, const std::vector<double>& ys) {
  Path path;
  const std::size_t n = xs.size();
  if (n == 0) return {};
  path.move(xs[0], ys[0]);
  if (n == 1) {
    path.raw(" h0");  // a dot: the line's round cap
    return path.take();
  }
  if (n == 2 || xs[1] - xs[0] < 2) {
    for (std::size_t i = 1; i < n; ++i) path.line(xs[i], ys[i]);
    return path.take();
  }
  const double h = xs[1] - xs[0];
  std::vector<double> slope(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) slope[i] = (ys[i + 1] - ys[i]) / h;
  auto sign = [](double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; };
  std::vector<double> tangent(n);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double s0 = slope[i - 1], s1 = slope[i];
    const double mid = (s0 + s1) / 2;
    tangent[i] = (sign(s0) + sign(s1)) * std::min({std::abs(s0), std::abs(s1), 0.5 * std::abs(mid)});
  }
  tangent[0] = (3 * slope[0] - tangent[1]) / 2;
  tangent[n - 1] = (3 * slope[n - 2] - tangent[n - 2]) / 2;
  const double third = h / 3;
  for (std::size_t i = 0; i + 1 < n; ++i)
    path.curve(xs[i] + third, ys[i] + third * tangent[i], xs[i + 1] - third, ys[i + 1] - third * tangent[i + 1],
               xs[i + 1], ys[i + 1]);
  return path.take();
}

// The bars of every series, stacked per category: positive values upward from 0, negative ones
// downward. Each series is one path of closed rectangles ("M x,top H x2 V bottom H x Z" per
// non-empty segment). Each segment's edges are rounded once, so a segment's top is the next one's
// bottom.
void drawBars(ui::Element& svg, const Plot& p, const std::vector<const Series*>& series) {
  if (!p.count) return;
  const double barWidth = std::min(p.band >= 3 ? p.band * 0.8 : p.band, 80.0);
  const double inset = (p.band - barWidth) / 2;
  std::vector<double> up(p.count, 0.0), down(p.count, 0.0);
  for (const Series* s : series) {
    Path bars;
    for (std::size_t i = 0; i < p.count; ++i) {
      const double v = valueAt(*s, i);
      if (v == 0) continue;
      double& base = v > 0 ? up[i] : down[i];
      const double from = round2(p.y(base));
      const double to = round2(p.y(base + v));
      base += v;
      if (from == to) continue;
      const double x = round2(p.bandStart(i) + inset);
      bars.move(x, std::min(from, to));
      bars.horizontal(x + barWidth);
      bars.vertical(std::max(from, to));
      bars.horizontal(x);
      bars.close();
    }
    svg.addChild(pathElement(bars.take(), std::string("chart-bars ") + toneClass(s->tone)));
  }
}

ui::Element barsChart(const char* kind, const std::vector<std::string>& categories,
                      const std::vector<const Series*>& series, Size size, bool withLegend) {
  std::vector<double> up(categories.size(), 0.0), down(categories.size(), 0.0);
  for (const Series* s : series)
    for (std::size_t i = 0; i < categories.size(); ++i) (valueAt(*s, i) > 0 ? up[i] : down[i]) += valueAt(*s, i);
  double high = 0, low = 0;
  for (double v : up) high = std::max(high, v);
  for (double v : down) low = std::min(low, v);
  const Plot p = makePlot(categories, size, low, high);
  ui::Element svg = svgRoot(p.width, p.height);
  drawFrame(svg, p, categories);
  drawBars(svg, p, series);
  drawHitTargets(svg, p, categories, series);
  ui::Element key = ui::nothing();
  if (withLegend) {
    std::vector<LegendEntry> entries;
    for (const Series* s : series) entries.push_back({&s->name, s->tone});
    key = legend(entries);
  }
  return chartRoot(kind, std::move(svg), std::move(key));
}

// ---- ring --------------------------------------------------------------------------------------

struct Point {
  double x, y;
};

// The point at `degrees` clockwise from the top on a circle of radius r around c.
Point onCircle(double c, double r, double degrees) {
  const double a = degrees * (3.14159265358979323846 / 180);
  return {c + r * std::sin(a), c - r * std::cos(a)};
}

// A whole circle as two half arcs (one arc from a point to itself draws nothing).
void circle(Path& path, double c, double r, bool clockwise) {
  path.move(c, c - r);
  path.arc(r, false, clockwise, c, c + r);
  path.arc(r, false, clockwise, c, c - r);
  path.close();
}

// The ring's part from `from` to `to` degrees clockwise (at most 360). Arcs longer than a half
// circle are drawn as two, so an arc never runs from a point to (nearly) itself.
std::string sector(double c, double inner, double outer, double from, double to) {
  Path path;
  const bool split = to - from > 180;
  const double mid = (from + to) / 2;
  const Point a = onCircle(c, outer, from);
  path.move(a.x, a.y);
  if (split) {
    const Point m = onCircle(c, outer, mid);
    path.arc(outer, false, true, m.x, m.y);
  }
  const Point b = onCircle(c, outer, to);
  path.arc(outer, false, true, b.x, b.y);
  if (inner > 0) {
    const Point d = onCircle(c, inner, to);
    path.line(d.x, d.y);
    if (split) {
      const Point m = onCircle(c, inner, mid);
      path.arc(inner, false, false, m.x, m.y);
    }
    const Point e = onCircle(c, inner, from);
    path.arc(inner, false, false, e.x, e.y);
  } else {
    path.line(c, c);
  }
  path.close();
  return path.take();
}

// Only finite slices above 0 are drawn.
std::string sliceTip(const Slice& s) { return s.name + ": " + (s.tooltip.empty() ? core::numberText(s.value) : s.tooltip); }

}  // namespace

ValueAxis wholeNumberAxis(double low, double high, int targetIntervals) {
  low = std::min(drawn(low), 0.0);
  high = std::max(drawn(high), 0.0);
  if (high - low <= 0) high = 1;
  const double raw = (high - low) / std::max(1, targetIntervals);
  double step = 1;
  if (raw > 1) {
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * magnitude;
  }
  ValueAxis axis;
  axis.step = step;
  axis.min = std::floor(low / step) * step;
  axis.max = std::ceil(high / step) * step;
  if (axis.max <= axis.min) axis.max = axis.min + step;
  axis.intervals = static_cast<int>(std::clamp(std::llround((axis.max - axis.min) / step), 1LL, 100LL));
  return axis;
}

ui::Element lineChart(const std::vector<std::string>& categories, const std::vector<Series>& series, Size size) {
  const std::size_t n = categories.size();
  const Plot p = makePlot(categories, size, lowOf(series, n), highOf(series, n));
  ui::Element svg = svgRoot(p.width, p.height);
  drawFrame(svg, p, categories);
  std::vector<double> xs(n), ys(n);
  for (std::size_t i = 0; i < n; ++i) xs[i] = p.bandCentre(i);
  for (const auto& s : series) {
    if (!n) break;
    for (std::size_t i = 0; i < n; ++i) ys[i] = p.y(valueAt(s, i));
    svg.addChild(pathElement(smoothPath(xs, ys), std::string("chart-line-path ") + toneClass(s.tone)));
  }
  std::vector<const Series*> all;
  for (const auto& s : series) all.push_back(&s);
  drawHitTargets(svg, p, categories, all);
  return chartRoot("line", std::move(svg), seriesLegend(series));
}

ui::Element stepAreaChart(const std::vector<std::string>& categories, const Series& series, Size size,
                          std::optional<ReferenceLine> reference) {
  const std::size_t n = categories.size();
  double low = 0, high = 0;
  for (std::size_t i = 0; i < n; ++i) {
    low = std::min(low, valueAt(series, i));
    high = std::max(high, valueAt(series, i));
  }
  const double referenceValue = reference ? drawn(reference->value) : 0;
  if (reference) {
    low = std::min(low, referenceValue);
    high = std::max(high, referenceValue);
  }
  PlotOptions options;
  if (reference) options.extraTop = 10;
  const Plot p = makePlot(categories, size, low, high, options);
  ui::Element svg = svgRoot(p.width, p.height);
  drawFrame(svg, p, categories);

  if (n) {
    const double base = p.y(0);
    Path line, area;
    area.move(p.bandStart(0), base);
    for (std::size_t i = 0; i < n; ++i) {
      const double y = p.y(valueAt(series, i));
      if (i == 0) {
        line.move(p.bandStart(0), y);
      } else {
        line.vertical(y);
      }
      area.vertical(y);
      line.horizontal(p.bandStart(i + 1));
      area.horizontal(p.bandStart(i + 1));
    }
    area.vertical(base);
    area.close();
    const std::string tone = toneClass(series.tone);
    ui::Element fill = pathElement(area.take(), "chart-step-area " + tone);
    fill.setAttr("fill-opacity", "0.15");
    svg.addChild(std::move(fill));
    svg.addChild(pathElement(line.take(), "chart-step-line " + tone));
  }

  if (reference) {
    const double y = p.y(referenceValue);
    ui::Element group = svgElement("g");
    group.setAttr("class", std::string("chart-reference ") + toneClass(reference->tone));
    Path path;
    path.move(p.left, y);
    path.horizontal(p.right);
    ui::Element line = pathElement(path.take(), "chart-reference-line");
    line.setAttr("stroke-dasharray", "4 4");
    group.addChild(std::move(line));
    if (!reference->label.empty()) {
      ui::Element label = textElement(p.right - 4, y - 5, reference->label);
      label.setAttr("class", "chart-reference-label");
      label.setAttr("font-size", "11");
      label.setAttr("text-anchor", "end");
      group.addChild(std::move(label));
    }
    svg.addChild(std::move(group));
  }

  drawHitTargets(svg, p, categories, {&series});
  return chartRoot("step-area", std::move(svg), ui::nothing());
}

ui::Element stackedBarChart(const std::vector<std::string>& categories, const std::vector<Series>& series,
                            Size size) {
  std::vector<const Series*> all;
  for (const auto& s : series) all.push_back(&s);
  return barsChart("stacked-bar", categories, all, size, true);
}

ui::Element barChart(const std::vector<std::string>& categories, const Series& series, Size size) {
  return barsChart("bar", categories, {&series}, size, false);
}

ui::Element ringChart(const std::vector<Slice>& slices, double innerRadius, double outerRadius, double gapDegrees) {
  const double outer = std::isfinite(outerRadius) && outerRadius > 0 ? std::min(outerRadius, kLargestSize / 2) : 80;
  double inner = std::isfinite(innerRadius) && innerRadius > 0 ? innerRadius : 0;
  if (inner >= outer) inner = outer * 0.6;
  const double pad = 4;
  const double side = 2 * (outer + pad);
  const double c = outer + pad;

  std::vector<const Slice*> kept;
  double total = 0;
  for (const auto& s : slices) {
    if (drawn(s.value) > 0) {
      kept.push_back(&s);
      total += drawn(s.value);
    }
  }

  ui::Element svg = svgRoot(side, side);
  svg.setAttr("width", number(side));
  svg.setAttr("height", number(side));

  auto fullRing = [&] {
    Path path;
    circle(path, c, outer, true);
    if (inner > 0) circle(path, c, inner, false);
    return path.take();
  };

  if (kept.empty()) {
    ui::Element track = pathElement(fullRing(), "chart-ring-track");
    track.setAttr("fill-rule", "evenodd");
    svg.addChild(std::move(track));
  } else if (kept.size() == 1) {
    ui::Element slice = pathElement(fullRing(), std::string("chart-slice ") + toneClass(kept[0]->tone));
    slice.setAttr("fill-rule", "evenodd");
    slice.addChild(titleElement(sliceTip(*kept[0])));
    svg.addChild(std::move(slice));
  } else {
    const double count = static_cast<double>(kept.size());
    double gap = std::isfinite(gapDegrees) && gapDegrees > 0 ? gapDegrees : 0;
    gap = std::min(gap, 180 / count);  // at least half the ring is slices
    const double available = 360 - gap * count;
    double at = 0;
    for (const Slice* s : kept) {
      const double sweep = available * (drawn(s->value) / total);
      const double from = at + gap / 2;
      const double to = from + sweep;
      at = from + sweep + gap / 2;
      ui::Element slice = pathElement(sector(c, inner, outer, from, to), std::string("chart-slice ") + toneClass(s->tone));
      slice.addChild(titleElement(sliceTip(*s)));
      svg.addChild(std::move(slice));
    }
  }

  std::vector<LegendEntry> entries;
  for (const Slice* s : kept) entries.push_back({&s->name, s->tone});
  return chartRoot("ring", std::move(svg), kept.empty() ? ui::nothing() : legend(entries));
}

}  // namespace frame::charts
