/*
 * Builds charts from small data sets and checks what they drew by reading back the element tree,
 * the path data or the final HTML. Helpers find elements by tag and class, turn attributes into
 * numbers and split path data into commands. From these come bars, grid lines, step corners and
 * ring angles that the tests compare. Positions are mostly checked against the chart's own grid
 * lines and hit rectangles, not fixed coordinates, so margins can change without breaking them. A
 * helper that finds nothing records a test failure or returns a value that makes the comparison
 * fail.
 */
#include "frame/charts.hpp"

#include <gtest/gtest.h>

#include "frame/testing/comma_locale.hpp"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "ui/html_writer.hpp"

namespace frame::charts {
namespace {

// Serves both as hostile input and as the result of a failed read. Any comparison with NaN is
// false, so a check such as EXPECT_NEAR on an unreadable number fails too.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- reading what the chart wrote ----------------------------------------------------------------

bool hasClass(const ui::Element& e, std::string_view name) {
  // Compares whole words of the class attribute, because many chart classes begin alike: a plain
  // substring search would find "chart" inside "chart-key".
  const std::string* c = e.attr("class");
  if (!c) return false;
  std::string_view rest = *c;
  while (!rest.empty()) {
    const auto blank = rest.find(' ');
    // With no blank left, `blank` is npos and substr takes the remainder. For "chart chart-line"
    // the loop compares "chart", drops six characters, then compares "chart-line" and stops.
    if (rest.substr(0, blank) == name) return true;
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return false;
}

// Walks depth first and adds a parent before its children, so results come in document order,
// which the tests rely on when they index series, hits and legend keys. The root itself can match.
void collect(const ui::Element& e, std::string_view tag, std::string_view cls, std::vector<ui::Element>& out) {
  if (e.isText()) return;
  if (e.tag() == tag && (cls.empty() || hasClass(e, cls))) out.push_back(e);
  for (const auto& c : e.children()) collect(c, tag, cls, out);
}

// Without a class the tag alone decides.
std::vector<ui::Element> all(const ui::Element& root, std::string_view tag, std::string_view cls = {}) {
  std::vector<ui::Element> out;
  collect(root, tag, cls, out);
  return out;
}

// For parts a chart must hold exactly once. A wrong count is recorded but the test goes on, with
// the first match or, when there is none, a default element. ASSERT macros cannot be used here
// because they return void.
ui::Element one(const ui::Element& root, std::string_view tag, std::string_view cls) {
  auto found = all(root, tag, cls);
  EXPECT_EQ(found.size(), 1u) << tag << "." << cls;
  return found.empty() ? ui::Element() : found.front();
}

// from_chars ignores the process locale and the whole text must be consumed, so "1,5" or "12px" is
// reported as a failure. Text that does not start with a number leaves `v` at NaN.
double toNumber(std::string_view text) {
  double v = kNaN;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << "not a number: \"" << text << "\"";
  return v;
}

// A missing attribute is reported here and then returned as NaN, so the caller's comparison fails
// as well.
double numberAttr(const ui::Element& e, std::string_view name) {
  const std::string* v = e.attr(name);
  EXPECT_NE(v, nullptr) << name;
  return v ? toNumber(*v) : kNaN;
}

// The marker keeps a missing attribute apart from an empty one and shows up readably in failure
// messages.
std::string attrOf(const ui::Element& e, std::string_view name) {
  const std::string* v = e.attr(name);
  return v ? *v : std::string("<none>");
}

// The text of an element's <title> child, line breaks kept.
std::string titleOf(const ui::Element& e) {
  for (const auto& c : e.children()) {
    // Text nodes are skipped before their tag is looked at. Only direct children count, so a group
    // does not pick up the title of a shape inside it.
    if (c.isText() || c.tag() != "title") continue;
    std::string text;
    for (const auto& t : c.children()) text += t.text();
    return text;
  }
  return "<no title>";
}

// Document order is kept; gridLineOf depends on it to pair labels with lines.
std::vector<std::string> textsOf(const ui::Element& group) {
  std::vector<std::string> out;
  for (const auto& t : all(group, "text")) out.push_back(t.textContent());
  return out;
}

// `op` keeps its case, since SVG reads a capital letter as absolute coordinates and a small one as
// relative.
struct Command {
  char op;
  std::vector<double> args;
};

// Path data as commands and their numbers ("M1,2 H3" → M{1,2} H{3}).
std::vector<Command> parsePath(std::string_view d) {
  std::vector<Command> out;
  std::size_t i = 0;
  while (i < d.size()) {
    const char c = d[i];
    // Blanks and commas both separate numbers, so a decimal comma would split one number into two
    // instead of failing here. The locale test therefore counts the arguments of each command.
    if (c == ' ' || c == ',') {
      ++i;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out.push_back({c, {}});
      ++i;
    } else {
      // Takes the longest run of digits, dots and minus signs as one number. Two numbers need a
      // separator between them: "1-2" is handed to toNumber whole and fails there.
      std::size_t j = i;
      while (j < d.size() && (std::isdigit(static_cast<unsigned char>(d[j])) || d[j] == '.' || d[j] == '-')) ++j;
      // Either the character can start neither a command nor a number, or a number came before the
      // first command. Returning is needed because `i` would otherwise not advance past an unknown
      // character.
      if (j == i || out.empty()) {
        ADD_FAILURE() << "unexpected '" << c << "' in " << d;
        return out;
      }
      out.back().args.push_back(toNumber(d.substr(i, j - i)));
      i = j;
    }
  }
  return out;
}

std::vector<Command> pathOf(const ui::Element& e) { return parsePath(attrOf(e, "d")); }

// The rectangles of a bar series' path ("M x,top H x2 V bottom H x Z" each), in drawing order.
struct Bar {
  // SVG's y axis points down, so `top` is the smaller number and the height is not negative, also
  // for bars hanging below 0.
  double x, right, top, bottom;
  double height() const { return bottom - top; }
};
std::vector<Bar> barsOf(const ui::Element& path) {
  std::vector<Bar> out;
  const auto commands = pathOf(path);
  // Five commands make one rectangle. "M10,20 H30 V50 H10 Z" becomes x 10, right 30, top 20,
  // bottom 50, so height 30. A path that is cut short fails the length test before any command is
  // read out of range.
  for (std::size_t i = 0; i < commands.size(); i += 5) {
    const bool rectangle = i + 4 < commands.size() && commands[i].op == 'M' && commands[i + 1].op == 'H' &&
                           commands[i + 2].op == 'V' && commands[i + 3].op == 'H' && commands[i + 4].op == 'Z';
    if (!rectangle) {
      ADD_FAILURE() << "not a rectangle at command " << i << ": " << attrOf(path, "d");
      break;
    }
    out.push_back({commands[i].args.at(0), commands[i + 1].args.at(0), commands[i].args.at(1),
                   commands[i + 2].args.at(0)});
    EXPECT_EQ(commands[i + 3].args.at(0), commands[i].args.at(0)) << "the rectangle closes where it began";
  }
  return out;
}

// The y of every grid line, top to bottom, as the grid path draws them ("M l,y H r" each).
std::vector<double> gridLines(const ui::Element& chart) {
  // Only the M of each line carries a y; the H that follows gives just the right end.
  std::vector<double> ys;
  for (const auto& c : pathOf(one(chart, "path", "chart-grid")))
    if (c.op == 'M') ys.push_back(c.args.at(1));
  return ys;
}

// Labels in the order written, which the tests expect to run from the highest tick to the lowest.
std::vector<std::string> ticks(const ui::Element& chart) { return textsOf(one(chart, "g", "chart-axis-y")); }

// The y of the grid line of the tick reading `label`.
double gridLineOf(const ui::Element& chart, const std::string& label) {
  const auto labels = ticks(chart);
  const auto lines = gridLines(chart);
  // Labels and lines are paired by position, so the counts must agree. The loop is still bounded
  // by both sizes, since this check does not stop the function.
  EXPECT_EQ(labels.size(), lines.size());
  for (std::size_t i = 0; i < labels.size() && i < lines.size(); ++i)
    if (labels[i] == label) return lines[i];
  ADD_FAILURE() << "no tick " << label;
  return kNaN;
}

std::string html(const ui::Element& e) { return ui::toHtml(e); }

std::vector<std::string> hourLabels(std::size_t n) {
  // Labels repeat after 24 hours, so on long axes the same text stands for many categories and
  // order has to be checked by position.
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::to_string(i % 24) + "h");
  return out;
}

// ---- the chart's root ---------------------------------------------------------------------------

TEST(Charts, EachChartIsAClassedBoxHoldingAnSvgOfItsSize) {
  // Covers the three ways a viewBox gets its size: given, with a fraction kept as 600.5, or
  // defaulted by {} to 640 by 240. The ring takes no size: 2 * (80 + 4) = 168 from its default
  // outer radius and margin.
  const std::vector<std::string> days{"Mon", "Tue"};
  const Series s{"Entries", Tone::Green, {1, 2}, {}};
  struct Case {
    const char* kind;
    ui::Element chart;
    const char* viewBox;
  };
  const Case cases[] = {
      {"chart-line", lineChart(days, {s}, {640, 260}), "0 0 640 260"},
      {"chart-step-area", stepAreaChart(days, s, {600.5, 220}), "0 0 600.5 220"},
      {"chart-stacked-bar", stackedBarChart(days, {s, s}, {}), "0 0 640 240"},
      {"chart-bar", barChart(days, s, {320, 240}), "0 0 320 240"},
      {"chart-ring", ringChart({{"Cash", Tone::Amber, 5, ""}}), "0 0 168 168"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.chart.tag(), "div");
    EXPECT_TRUE(hasClass(c.chart, "chart")) << attrOf(c.chart, "class");
    EXPECT_TRUE(hasClass(c.chart, c.kind)) << attrOf(c.chart, "class");
    const std::string written = html(c.chart);
    // Matches the opening tag as one string, so the order of xmlns, class and viewBox is part of
    // what is checked.
    EXPECT_NE(written.find(std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart-svg\" viewBox=\"") +
                           c.viewBox + "\""),
              std::string::npos)
        << written.substr(0, 200);
  }
}

// ---- value axis -----------------------------------------------------------------------------------

TEST(Charts, ValueAxisHasWholeNumberTicksFromZeroPastTheLargestValue) {
  struct Case {
    std::vector<double> values;
    std::vector<std::string> ticks;
  };
  // Steps are 1, 2 or 5 times a power of ten. For 1234, steps of 200 would take seven intervals
  // while 500 reaches 1500 in three. For -3 to 5, steps of 2 run from -4 to 6, so both ends are
  // rounded outwards to a tick. No values, zeros and values below 1 still give the axis 0 to 1.
  const Case cases[] = {
      {{7, 3}, {"8", "6", "4", "2", "0"}},
      {{0, 0}, {"1", "0"}},
      {{}, {"1", "0"}},
      {{0.4, 0.1}, {"1", "0"}},
      {{3, 1}, {"3", "2", "1", "0"}},
      {{10, 2}, {"10", "8", "6", "4", "2", "0"}},
      {{1234, 17}, {"1500", "1000", "500", "0"}},
      {{-3, 5}, {"6", "4", "2", "0", "-2", "-4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    // One category per value, so the case without values also has no categories.
    std::vector<std::string> categories(c.values.size(), "x");
    const Series s{"n", Tone::Green, c.values, {}};
    // The same ticks are expected from both kinds of chart, so an axis change that affects only
    // one of them shows up here.
    for (const auto& chart : {barChart(categories, s, {640, 240}), lineChart(categories, {s}, {640, 240})}) {
      EXPECT_EQ(ticks(chart), c.ticks);
      const auto ys = gridLines(chart);
      // Must stop on a mismatch: the spacing check below uses ys[1] as its yardstick.
      ASSERT_EQ(ys.size(), c.ticks.size());
      for (std::size_t i = 1; i < ys.size(); ++i) {
        // Top to bottom means growing y.
        EXPECT_GT(ys[i], ys[i - 1]);
        // Each written y can be off by 0.005 from rounding to two decimals. A difference of two
        // gaps involves four such values, hence 4 * 0.005 = 0.02.
        EXPECT_NEAR(ys[i] - ys[i - 1], ys[1] - ys[0], 0.02) << "ticks evenly spaced";
      }
      EXPECT_EQ(attrOf(one(chart, "path", "chart-grid"), "stroke-dasharray"), "3 3");
      EXPECT_EQ(attrOf(one(chart, "g", "chart-axis-y"), "font-size"), "11");
      EXPECT_EQ(attrOf(one(chart, "g", "chart-axis-x"), "font-size"), "11");
    }
  }
}

// The values 8 and 2 are chosen because both are ticks of the resulting axis, so a bar's end can
// be compared with a grid line. Changing them means choosing values that still fall on ticks.
TEST(Charts, BarsReachTheirValueOnTheAxis) {
  const ui::Element chart = barChart({"a", "b", "c"}, {"n", Tone::Green, {8, 2, 0}, {}}, {400, 240});
  const auto series = one(chart, "path", "chart-bars");
  EXPECT_TRUE(hasClass(series, "tone-green"));
  const auto drawn = barsOf(series);
  // The third value is 0 and adds no rectangle to the path, so indices count drawn bars, not
  // categories. The test must stop here if the count differs, as it goes on to index the bars.
  ASSERT_EQ(drawn.size(), 2u) << "an empty bar draws nothing";
  const double zero = gridLineOf(chart, "0");
  // Two coordinates rounded separately to two decimals can differ by 0.01; the extra 0.001 absorbs
  // floating-point error. The same tolerance is used for positions throughout these tests.
  EXPECT_NEAR(drawn[0].top, gridLineOf(chart, "8"), 0.011);
  EXPECT_NEAR(drawn[0].bottom, zero, 0.011);
  EXPECT_NEAR(drawn[1].top, gridLineOf(chart, "2"), 0.011);
  EXPECT_NEAR(drawn[1].bottom, zero, 0.011);
  EXPECT_LT(drawn[0].right, drawn[1].x);
  EXPECT_NEAR(drawn[0].right - drawn[0].x, drawn[1].right - drawn[1].x, 0.011) << "bars are equally wide";
}

// ---- stacked bars ---------------------------------------------------------------------------------

TEST(Charts, StackedSegmentsSitOnEachOther) {
  const std::vector<std::string> days{"1 Mar", "2 Mar", "3 Mar"};
  const Series cash{"Cash", Tone::Amber, {3, 0, 2.5}, {}};
  // The third day mixes signs, so its two segments must start from 0 in opposite directions
  // instead of one standing on the other.
  const Series card{"Card", Tone::Cyan, {4, 5, -1}, {}};
  const ui::Element chart = stackedBarChart(days, {cash, card}, {640, 240});
  const auto groups = all(chart, "path", "chart-bars");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_TRUE(hasClass(groups[0], "tone-amber"));
  EXPECT_TRUE(hasClass(groups[1], "tone-cyan"));
  // These lists hold drawn bars, not days. Cash has none on day two, so cashBars[1] belongs to day
  // three and pairs with cardBars[2].
  const auto cashBars = barsOf(groups[0]);
  const auto cardBars = barsOf(groups[1]);
  ASSERT_EQ(cashBars.size(), 2u);  // the 0 of the second day draws nothing
  ASSERT_EQ(cardBars.size(), 3u);

  const double zero = gridLineOf(chart, "0");
  // Day one: cash from 0 to 3, card from 3 to 7.
  EXPECT_EQ(cashBars[0].x, cardBars[0].x);
  // The tolerance is far below a hundredth on purpose: shared edges must be written as the same
  // number, or a hairline gap or overlap would appear between segments.
  EXPECT_NEAR(cashBars[0].bottom, zero, 1e-9);
  EXPECT_NEAR(cardBars[0].bottom, cashBars[0].top, 1e-9);
  // Heights are compared as ratios so the test needs no knowledge of the plot's scale: 4 on card
  // against 3 on cash must give 4/3.
  EXPECT_NEAR(cardBars[0].height() / cashBars[0].height(), 4.0 / 3.0, 0.01);
  // Day two: card alone from 0 to 5.
  EXPECT_NEAR(cardBars[1].bottom, zero, 1e-9);
  EXPECT_NEAR(cardBars[1].height() / cashBars[0].height(), 5.0 / 3.0, 0.01);
  // Day three: cash up from 0, the negative card down from 0.
  EXPECT_EQ(cashBars[1].x, cardBars[2].x);
  EXPECT_NEAR(cashBars[1].bottom, zero, 1e-9);
  EXPECT_NEAR(cardBars[2].top, zero, 1e-9);
  // The axis holds the highest stack (7) and the lowest (-1).
  EXPECT_EQ(ticks(chart).front(), "8");
  // The lowest stack is -1, but with a step of 2 the axis ends on the next tick below it.
  EXPECT_EQ(ticks(chart).back(), "-2");

  // A tooltip per day with every series, a legend with both names in their tones.
  const auto hits = all(one(chart, "g", "chart-hits"), "rect");
  ASSERT_EQ(hits.size(), 3u);
  // The 0 that draws no segment is still listed, so a tooltip does not depend on what was painted.
  EXPECT_EQ(titleOf(hits[1]), "2 Mar\nCash: 0\nCard: 5");
  const auto keys = all(chart, "span", "chart-key");
  ASSERT_EQ(keys.size(), 2u);
  // The key's whole text is the series name, which means the swatch inside it must hold no text of
  // its own.
  EXPECT_EQ(keys[0].textContent(), "Cash");
  EXPECT_TRUE(hasClass(one(keys[0], "span", "chart-swatch"), "tone-amber"));
  EXPECT_EQ(keys[1].textContent(), "Card");
}

// ---- stepped area ---------------------------------------------------------------------------------

// The corners a path of M, H and V commands passes through.
std::vector<std::pair<double, double>> corners(const std::vector<Command>& path) {
  // H keeps the last y and V keeps the last x, so "M10,50 H30 V20" gives (10,50), (30,50),
  // (30,20). The path must begin with M, because back() on an empty list is undefined. Z adds no
  // corner.
  std::vector<std::pair<double, double>> out;
  for (const auto& c : path) {
    if (c.op == 'M') out.emplace_back(c.args.at(0), c.args.at(1));
    if (c.op == 'H') out.emplace_back(c.args.at(0), out.back().second);
    if (c.op == 'V') out.emplace_back(out.back().first, c.args.at(0));
  }
  return out;
}

// The hit rectangles supply the start and end of each bucket, so the steps are checked against the
// bands the reader points at. The two equal values in the middle test that a level stretch keeps
// its corners too.
TEST(Charts, StepsHoldEachValueAcrossItsBucket) {
  const std::vector<std::string> hours{"8h", "9h", "10h", "11h"};
  const Series inside{"Cars inside", Tone::Cyan, {2, 4, 4, 0}, {}};
  const ui::Element chart = stepAreaChart(hours, inside, {500, 220});
  const ui::Element line = one(chart, "path", "chart-step-line");
  EXPECT_TRUE(hasClass(line, "tone-cyan"));
  const auto points = corners(pathOf(line));
  const auto hits = all(one(chart, "g", "chart-hits"), "rect");
  ASSERT_EQ(hits.size(), 4u);

  // With a highest value of 4, the values 0, 2 and 4 all fall on ticks and can be looked up by
  // label.
  const double y2 = gridLineOf(chart, "2"), y4 = gridLineOf(chart, "4"), y0 = gridLineOf(chart, "0");
  const double expected[] = {y2, y4, y4, y0};
  // Each value is held from its bucket's start to the next bucket's start.
  std::vector<std::pair<double, double>> want;
  for (std::size_t i = 0; i < 4; ++i) {
    const double start = numberAttr(hits[i], "x");
    const double end = start + numberAttr(hits[i], "width");
    // A bucket must start where the one before it ended, or the held value would leave a gap or
    // run into its neighbour.
    if (i > 0) {
      EXPECT_NEAR(want.back().first, start, 0.011);
    }
    want.emplace_back(start, expected[i]);
    want.emplace_back(end, expected[i]);
  }
  // Two corners per bucket, eight in all. Repeated values are not merged, so dropping redundant
  // corners from the path would fail here even though the picture stays the same.
  ASSERT_EQ(points.size(), want.size()) << attrOf(line, "d");
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(points[i].first, want[i].first, 0.011) << i;
    EXPECT_NEAR(points[i].second, want[i].second, 0.011) << i;
  }

  // The fill follows the same steps down to 0, at 15 %.
  const ui::Element area = one(chart, "path", "chart-step-area");
  EXPECT_EQ(attrOf(area, "fill-opacity"), "0.15");
  const auto filled = corners(pathOf(area));
  // The two extra corners are the ones on the zero line, first and last; the closing Z joins them
  // along the bottom.
  ASSERT_EQ(filled.size(), points.size() + 2);
  EXPECT_NEAR(filled.front().second, y0, 0.011);
  EXPECT_NEAR(filled.back().second, y0, 0.011);
  // Compared exactly, shifted by one for the leading corner at 0: fill and outline must share the
  // same written coordinates.
  for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(filled[i + 1], points[i]);
  EXPECT_EQ(pathOf(area).back().op, 'Z');

  EXPECT_EQ(titleOf(hits[0]), "8h\nCars inside: 2");
  EXPECT_EQ(all(chart, "g", "chart-reference").size(), 0u) << "no line without a reference";
}

TEST(Charts, ReferenceLineIsDrawnAtItsValueWithItsLabel) {
  struct Case {
    double reference;
    std::vector<double> values;
    const char* tick;        // the tick the line sits on
    const char* highestTick;
  };
  // Each reference falls on a tick so its height can be read from the grid. In the first case 10
  // exceeds both values, so the axis can only reach it by taking the reference into account.
  const Case cases[] = {
      {10, {3, 5}, "10", "10"},  // above every value: the axis reaches it
      {4, {3, 5}, "4", "6"},
      {0, {3, 5}, "0", "6"},     // a capacity of 0 still draws its line
      {0, {0, 0}, "0", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    const ui::Element chart = stepAreaChart({"a", "b"}, {"Cars inside", Tone::Cyan, c.values, {}}, {640, 220},
                                            ReferenceLine{c.reference, "capacity", Tone::Red});
    EXPECT_EQ(ticks(chart).front(), c.highestTick);
    const ui::Element group = one(chart, "g", "chart-reference");
    EXPECT_TRUE(hasClass(group, "tone-red"));
    const ui::Element line = one(group, "path", "chart-reference-line");
    EXPECT_EQ(attrOf(line, "stroke-dasharray"), "4 4");
    const auto path = pathOf(line);
    // The path is one M and one H: path[0] holds the line's y and path[1] its right end, which the
    // label checks below use.
    ASSERT_EQ(path.size(), 2u);
    const double y = path[0].args.at(1);
    EXPECT_NEAR(y, gridLineOf(chart, c.tick), 0.011);
    // The label sits just above the line's right end, inside the plot.
    const ui::Element label = one(group, "text", "chart-reference-label");
    EXPECT_EQ(label.textContent(), "capacity");
    EXPECT_EQ(attrOf(label, "text-anchor"), "end");
    // A smaller y is higher up, so the text's baseline lies above the line.
    EXPECT_LT(numberAttr(label, "y"), y);
    // The label's y is its baseline, so 11 units, the font size the axis labels use, are
    // subtracted to estimate its top. This matters most when the line sits on the highest tick, as
    // in the first case.
    EXPECT_GT(numberAttr(label, "y") - 11, 0) << "the label's top stays inside the svg";
    EXPECT_LE(numberAttr(label, "x"), path[1].args.at(0));
    // The text is anchored at its end, so x marks its right edge, which has to lie within 20 units
    // of the line's end.
    EXPECT_GT(numberAttr(label, "x"), path[1].args.at(0) - 20);
  }
}

// ---- lines ----------------------------------------------------------------------------------------

TEST(Charts, LinesAreOneSmoothPathPerSeriesWithoutMarkers) {
  const std::vector<std::string> days{"Mon", "Tue", "Wed", "Thu"};
  // Rising, falling and rising again gives turning points at 6 and 2, where an ordinary smooth
  // curve could swing past the values.
  const Series entries{"Entries", Tone::Green, {0, 6, 2, 8}, {}};
  const Series exits{"Exits", Tone::Red, {1, 1}, {}};  // fewer values: the rest are 0
  const ui::Element chart = lineChart(days, {entries, exits}, {640, 260});
  const auto lines = all(chart, "path", "chart-line-path");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(hasClass(lines[0], "tone-green"));
  EXPECT_TRUE(hasClass(lines[1], "tone-red"));
  EXPECT_TRUE(all(chart, "circle").empty());

  const auto hits = all(one(chart, "g", "chart-hits"), "rect");
  ASSERT_EQ(hits.size(), 4u);
  const auto path = pathOf(lines[0]);
  ASSERT_EQ(path.size(), 4u);  // M and a curve to each next point
  EXPECT_EQ(path[0].op, 'M');
  const double y0 = gridLineOf(chart, "0"), y8 = gridLineOf(chart, "8");
  // Starts at 1 because the M has no curve arguments; its own height is checked after the loop.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(path[i].op, 'C');
    // Each curve ends at the centre of its category at its value.
    const double centre = numberAttr(hits[i], "x") + numberAttr(hits[i], "width") / 2;
    // A C command holds two control points and then the end point as x, y pairs, so index 4 is the
    // end's x and index 5 its y.
    EXPECT_NEAR(path[i].args.at(4), centre, 0.011);
    // Control points stay between the values they join: the line never dips below 0 or above 8.
    for (std::size_t k : {1u, 3u, 5u}) {
      // A cubic curve stays within the hull of its start, control and end points. Bounding the odd
      // arguments, which are the y values, therefore bounds the drawn line without sampling it.
      EXPECT_LE(path[i].args.at(k), y0 + 0.011);
      EXPECT_GE(path[i].args.at(k), y8 - 0.011);
    }
  }
  EXPECT_NEAR(path[0].args.at(1), y0, 0.011);
  EXPECT_NEAR(path[3].args.at(5), y8, 0.011);
  const auto exitPath = pathOf(lines[1]);
  EXPECT_NEAR(exitPath.back().args.at(5), y0, 0.011) << "a missing value draws as 0";

  EXPECT_EQ(titleOf(hits[1]), "Tue\nEntries: 6\nExits: 1");
  // The fourth exit value was not given; the tooltip must say 0 just as the line draws it.
  EXPECT_EQ(titleOf(hits[3]), "Thu\nEntries: 8\nExits: 0");
  const auto keys = all(chart, "span", "chart-key");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].textContent(), "Entries");
  EXPECT_EQ(keys[1].textContent(), "Exits");
  EXPECT_TRUE(hasClass(one(keys[1], "span", "chart-swatch"), "tone-red"));
}

// With one point there is nothing to join, and a path holding only an M paints no stroke. The
// small h, a relative horizontal move, supplies the segment that makes the point visible.
TEST(Charts, ASingleCategoryLineIsADot) {
  const ui::Element chart = lineChart({"only"}, {{"n", Tone::Cyan, {3}, {}}}, {640, 240});
  const auto path = pathOf(one(chart, "path", "chart-line-path"));
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[1].op, 'h');
  EXPECT_NEAR(path[0].args.at(1), gridLineOf(chart, "3"), 0.011);
}

// ---- long category axes ---------------------------------------------------------------------------

TEST(Charts, CrowdedCategoryLabelsAreThinnedSoTheyDoNotOverlap) {
  struct Case {
    std::size_t count;
    std::vector<std::string> (*labels)(std::size_t);
    bool hourly;  // labelled at the same hour of each day
  };
  // The day runs from 10 to 29, so all labels are ten characters long and the width estimate taken
  // from the last one holds for the others. Capturing nothing lets the lambda convert to the
  // function pointer in Case.
  auto dates = [](std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("2026-03-" + std::to_string(10 + i % 20));
    return out;
  };
  // 90 categories are few enough for a hit band each, while 2160 (90 days of hours) and 10000 must
  // share. These cases exercise both sides of the limit without fixing where it lies.
  const Case cases[] = {{2160, hourLabels, true}, {90, dates, false}, {10000, hourLabels, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const auto categories = c.labels(c.count);
    const Series s{"n", Tone::Cyan, std::vector<double>(c.count, 5), {}};
    // Each chart with the figures its tooltips give a category (the line chart draws the series twice).
    const std::pair<ui::Element, std::string> charts[] = {{lineChart(categories, {s, s}, {640, 260}), "n: 5|n: 5"},
                                                          {stepAreaChart(categories, s, {640, 220}), "n: 5"},
                                                          {barChart(categories, s, {640, 240}), "n: 5"}};
    // The bar character in `figures` stands for the separator, which differs by layout: a line
    // break when a category has its own band, " · " when several share one and each must fit on a
    // single line.
    for (const auto& [chart, figures] : charts) {
      const auto labels = all(one(chart, "g", "chart-axis-x"), "text");
      ASSERT_GE(labels.size(), 3u);
      EXPECT_LE(labels.size(), 60u);
      EXPECT_EQ(labels.front().textContent(), categories.front());
      if (c.hourly) {
        // Hour labels repeat after 24 categories, so showing "0h" throughout means the label
        // interval is a multiple of 24.
        for (const auto& label : labels) EXPECT_EQ(label.textContent(), "0h");
      }
      // Neighbours are at least a label's width apart (11 units per character is generous).
      const double width = static_cast<double>(categories.back().size()) * 11 * 0.6;
      // The estimate is 0.6 of the 11-unit font size per character: ten-character dates need 66
      // units between neighbours, and "23h" needs 19.8.
      for (std::size_t i = 1; i < labels.size(); ++i)
        EXPECT_GE(numberAttr(labels[i], "x") - numberAttr(labels[i - 1], "x"), width);
      // Each category keeps its tooltip, in order, on hit bands that tile the plot. Categories
      // too narrow to point at share a band (about 4 units wide) listing each on its own line.
      const auto group = one(chart, "g", "chart-hits");
      EXPECT_EQ(attrOf(group, "data-categories"), std::to_string(c.count));
      const auto hits = all(group, "rect");
      const bool shared = hits.size() < c.count;
      EXPECT_EQ(shared, c.count > 100) << hits.size();
      // Counts through the categories across all bands. Together with the comparison to
      // categories[next] it proves that none is skipped, repeated or out of order, which the
      // repeating hour labels alone could not show.
      std::size_t next = 0;
      // Holds the right edge of the band before, so the bands are shown to meet with neither gaps
      // nor overlaps.
      double end = numberAttr(hits.front(), "x");
      for (const auto& hit : hits) {
        if (shared) EXPECT_GE(numberAttr(hit, "width"), 3);
        EXPECT_NEAR(numberAttr(hit, "x"), end, 0.011);
        end = numberAttr(hit, "x") + numberAttr(hit, "width");
        if (!shared) {
          ASSERT_LT(next, c.count);
          EXPECT_EQ(titleOf(hit), categories[next++] + "\n" + std::regex_replace(figures, std::regex("\\|"), "\n"));
          continue;
        }
        const std::string title = titleOf(hit);
        // The view points into `title`, which must therefore stay a named variable while the loop
        // runs.
        std::string_view lines = title;
        while (!lines.empty()) {
          const auto cut = lines.find('\n');
          ASSERT_LT(next, c.count);
          EXPECT_EQ(lines.substr(0, cut), categories[next++] + " · " + std::regex_replace(figures, std::regex("\\|"), " · "));
          // The last line has no break after it. Without this case npos + 1 would wrap to 0 and
          // the same line would be read again.
          lines = cut == std::string_view::npos ? std::string_view{} : lines.substr(cut + 1);
        }
      }
      EXPECT_EQ(next, c.count);
    }
  }
}

TEST(Charts, LongLinesStayOnePathPerSeries) {
  const auto categories = hourLabels(10000);
  std::vector<double> values(10000);
  // Neighbouring values differ, so the size limit is tested on a line that moves at each category
  // and not on a flat one.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 37);
  const ui::Element chart = lineChart(categories, {{"a", Tone::Green, values, {}}, {"b", Tone::Red, values, {}}},
                                      {640, 260});
  EXPECT_EQ(all(chart, "path", "chart-line-path").size(), 2u);
  const std::string written = html(chart);
  EXPECT_LT(written.size(), 4u * 1024 * 1024) << "about 400 bytes per category at most";
}

// ---- ring -----------------------------------------------------------------------------------------

constexpr double kCentre = 84;  // outer radius 80 and a 4-unit margin

// Degrees clockwise from the top, in 0 to 360. Swapping the usual atan2 arguments puts 0 at the
// top, and negating y allows for SVG's downward axis: (84,4) gives 0, (164,84) gives 90 and (4,84)
// gives -90, returned as 270. It assumes the centre of a ring with outer radius 80.
double angleOf(double x, double y) {
  double a = std::atan2(x - kCentre, -(y - kCentre)) * 180 / 3.14159265358979323846;
  return a < 0 ? a + 360 : a;
}

double radiusOf(double x, double y) { return std::hypot(x - kCentre, y - kCentre); }

TEST(Charts, ARingOfOneSliceIsAWholeRing) {
  struct Case {
    double inner;
    std::size_t arcs;  // two half circles per circle
  };
  // An inner radius of 0 leaves no hole, so only the outer circle's two arcs remain.
  for (const Case c : {Case{48, 4}, Case{0, 2}}) {
    SCOPED_TRACE(c.inner);
    // Zero, a negative number and NaN all fail "above 0", so one drawable slice is left in the
    // middle of the list and must be treated as a whole ring.
    const std::vector<Slice> slices{{"Transient", Tone::Amber, 0, ""},
                                    {"Subscriptions", Tone::Cyan, 1250, "€12.50"},
                                    {"Out-of-window", Tone::Green, -3, ""},
                                    {"Broken", Tone::Red, kNaN, ""}};
    const ui::Element chart = ringChart(slices, c.inner, 80, 2);
    const auto drawn = all(chart, "path", "chart-slice");
    ASSERT_EQ(drawn.size(), 1u) << "slices not above 0 are left out";
    EXPECT_TRUE(hasClass(drawn[0], "tone-cyan"));
    // With the even-odd rule the inner circle cuts a hole whichever direction the two circles are
    // drawn in.
    EXPECT_EQ(attrOf(drawn[0], "fill-rule"), "evenodd");
    EXPECT_EQ(titleOf(drawn[0]), "Subscriptions: €12.50");
    const auto path = pathOf(drawn[0]);
    std::size_t arcs = 0;
    // The current pen position, needed because an A command gives only its end point. The M of
    // each circle resets it.
    double x = 0, y = 0;
    std::vector<double> radii;
    for (const auto& cmd : path) {
      if (cmd.op == 'M') {
        x = cmd.args.at(0);
        y = cmd.args.at(1);
      }
      if (cmd.op != 'A') continue;
      ++arcs;
      const double tx = cmd.args.at(5), ty = cmd.args.at(6);
      // Every arc is a half circle between two distinct points, never one from a point to itself.
      EXPECT_NEAR(std::hypot(tx - x, ty - y), 2 * cmd.args.at(0), 0.05);
      radii.push_back(cmd.args.at(0));
      x = tx;
      y = ty;
    }
    EXPECT_EQ(arcs, c.arcs);
    // The outer circle is drawn first and the inner one last, so the first and last radii identify
    // them.
    EXPECT_EQ(radii.front(), 80);
    if (c.inner > 0) {
      EXPECT_EQ(radii.back(), 48);
    }
    const auto keys = all(chart, "span", "chart-key");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].textContent(), "Subscriptions");
  }
}

TEST(Charts, RingSlicesShareTheCircleByValueWithGapsBetweenThem) {
  struct Case {
    double gap;
    std::vector<double> values;
  };
  // Trace of the first case: two gaps of 2 leave 356 degrees, shared 1 to 3 as 89 and 267. The
  // slices run from 1 to 90 and from 92 to 359, and one more gap leads to 361, the first start a
  // turn later. The 267 also needs more than one arc, and the last case has a slice too thin to
  // see.
  const Case cases[] = {{2, {1, 3}}, {2, {5, 5, 10}}, {0, {1, 3}}, {10, {1, 1, 1, 1}}, {2, {1e-9, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values) + " gap " + std::to_string(c.gap));
    std::vector<Slice> slices;
    double total = 0;
    for (double v : c.values) {
      slices.push_back({"s", Tone::Amber, v, ""});
      total += v;
    }
    const ui::Element chart = ringChart(slices, 48, 80, c.gap);
    const auto drawn = all(chart, "path", "chart-slice");
    ASSERT_EQ(drawn.size(), c.values.size());
    const double available = 360 - c.gap * static_cast<double>(c.values.size());
    std::vector<std::pair<double, double>> spans;  // outer start and end angle of each slice
    for (const auto& slice : drawn) {
      const auto path = pathOf(slice);
      ASSERT_GE(path.size(), 4u);
      ASSERT_EQ(path[0].op, 'M');
      EXPECT_NEAR(radiusOf(path[0].args[0], path[0].args[1]), 80, 0.02);
      const double start = angleOf(path[0].args[0], path[0].args[1]);
      // The outer edge: the arcs before the line to the inner edge.
      double end = start, swept = 0, at = start;
      for (std::size_t i = 1; i < path.size() && path[i].op == 'A'; ++i) {
        // Index 3 is the large-arc flag. Keeping it 0 means a wide slice has to be split into
        // several arcs, which is why the loop adds them up.
        EXPECT_EQ(path[i].args.at(3), 0) << "no arc over a half circle";
        end = angleOf(path[i].args.at(5), path[i].args.at(6));
        // Adding 360 before the remainder keeps the step positive when an arc crosses the top:
        // from 350 to 1 gives 11, not -349.
        swept += std::fmod(end - at + 360, 360);
        at = end;
      }
      // The end is start plus sweep and not the last angle, so it can pass 360 without falling
      // back to a small number.
      spans.emplace_back(start, start + swept);
    }
    // Half a gap on either side of the top, so the gap between the last and first slices is
    // centred there.
    double expectedStart = c.gap / 2;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const double sweep = available * c.values[i] / total;
      // At radius 80, 0.01 degrees is about 0.014 units, close to the rounding of the coordinates.
      // The slice is not measured, but it and its gap still move the expected start of the next
      // one.
      if (sweep < 0.01) {
        expectedStart += sweep + c.gap;
        continue;  // too thin to measure at two decimals
      }
      EXPECT_NEAR(spans[i].first, expectedStart, 0.05) << i;
      EXPECT_NEAR(spans[i].second - spans[i].first, sweep, 0.05) << i;
      expectedStart += sweep + c.gap;
    }
    // The last slice ends a gap before the first one starts.
    EXPECT_NEAR(spans.back().second + c.gap, 360 + spans.front().first, 0.05);
  }
}

// Zero and negative values leave nothing to draw, but the ring must keep its place: one track, no
// slices and no legend keys.
TEST(Charts, ARingWithoutSlicesDrawsItsEmptyTrackAndNoLegend) {
  const ui::Element chart = ringChart({{"a", Tone::Amber, 0, ""}, {"b", Tone::Cyan, -1, ""}});
  EXPECT_TRUE(all(chart, "path", "chart-slice").empty());
  EXPECT_EQ(all(chart, "path", "chart-ring-track").size(), 1u);
  EXPECT_TRUE(all(chart, "span", "chart-key").empty());
}

// ---- hostile input --------------------------------------------------------------------------------

TEST(Charts, HostileInputNeverWritesNanOrInfinity) {
  const std::vector<std::string> three{"a", "b", "c"};
  const std::vector<std::string> none;
  const Series broken{"x", Tone::Red, {kNaN, kInf, -kInf}, {}};
  // Each value is finite, yet the largest double is about 1.8e308. Two of these stacked, or the
  // distance from -1e308 to 1e308, overflow to infinity, so checking the inputs alone is not
  // enough.
  const Series huge{"x", Tone::Green, {1e308, 1e308, -1e308}, {}};
  const Series negative{"x", Tone::Amber, {-5, -0.5, -1e9}, {}};
  const Series tooShort{"x", Tone::Cyan, {1}, {}};
  // More values than categories, and fewer tooltips than values, so both lists are tried at
  // lengths that do not match.
  const Series tooLong{"x", Tone::Cyan, {1, 2, 3, 4, 5, 6}, {"one"}};
  const Series empty{"x", Tone::Cyan, {}, {}};
  const Size badSizes[] = {{640, 240}, {0, 0}, {kNaN, kInf}, {-5, -1}, {1e300, 1e300}, {1, 1}};
  std::vector<ui::Element> charts;
  for (const Size size : badSizes) {
    for (const auto& s : {broken, huge, negative, tooShort, tooLong, empty}) {
      // Without categories there are values but nowhere to put them, which also tests divisions by
      // the number of categories.
      for (const auto* categories : {&three, &none}) {
        charts.push_back(lineChart(*categories, {s, huge, broken}, size));
        charts.push_back(stepAreaChart(*categories, s, size));
        charts.push_back(stepAreaChart(*categories, s, size, ReferenceLine{kNaN, "cap", Tone::Red}));
        charts.push_back(stepAreaChart(*categories, s, size, ReferenceLine{-kInf, "cap", Tone::Red}));
        charts.push_back(stepAreaChart(*categories, s, size, ReferenceLine{1e308, "cap", Tone::Red}));
        // `huge` appears twice so that the sum overflows within one stack, followed by values that
        // are not finite.
        charts.push_back(stackedBarChart(*categories, {s, huge, huge, broken}, size));
        charts.push_back(barChart(*categories, s, size));
      }
    }
  }
  // The two finite slices overflow when added, so the total can become infinite even after the NaN
  // and infinite slices are left out.
  const std::vector<Slice> slices{{"a", Tone::Amber, kNaN, ""}, {"b", Tone::Cyan, kInf, ""},
                                  {"c", Tone::Green, 1e308, ""}, {"d", Tone::Red, 1e308, ""}};
  // Includes an inner radius larger than the outer one and, below, a gap of 400 degrees, which is
  // more than the whole circle.
  for (double inner : {48.0, kNaN, -1.0, 500.0, kInf}) {
    for (double outer : {80.0, kNaN, 0.0, -80.0, kInf}) {
      for (double gap : {2.0, kNaN, -3.0, 400.0, kInf}) {
        charts.push_back(ringChart(slices, inner, outer, gap));
        charts.push_back(ringChart({}, inner, outer, gap));
        // A single slice takes the whole-ring path, so it needs the bad radii and gaps as well.
        charts.push_back(ringChart({slices[2]}, inner, outer, gap));
      }
    }
  }
  for (const auto& chart : charts) {
    std::string written = html(chart);
    // Lower case lets one search catch any spelling of NaN or infinity. The whole markup is
    // searched, so names, labels and class names used here must not contain "nan" or "inf". The
    // lambda takes unsigned char because tolower is undefined for negative values.
    std::transform(written.begin(), written.end(), written.begin(), [](unsigned char c) { return std::tolower(c); });
    // Stops at the first bad chart, as the message prints its entire markup.
    ASSERT_EQ(written.find("nan"), std::string::npos) << written;
    ASSERT_EQ(written.find("inf"), std::string::npos) << written;
  }
}

TEST(Charts, ColoursComeFromTheThemeNeverFromTheMarkup) {
  const std::vector<std::string> days{"a", "b"};
  const Series s{"n", Tone::Green, {1, 2}, {}};
  for (const auto& chart : {lineChart(days, {s}, {}), stepAreaChart(days, s, {}, ReferenceLine{1, "c", Tone::Red}),
                            stackedBarChart(days, {s}, {}), barChart(days, s, {}),
                            ringChart({{"a", Tone::Amber, 1, ""}, {"b", Tone::Cyan, 2, ""}})}) {
    const std::string written = html(chart);
    // The search covers text as well as attributes, so the names used in this test must not
    // contain '#' or "rgb".
    EXPECT_EQ(written.find('#'), std::string::npos) << written;
    EXPECT_EQ(written.find("rgb"), std::string::npos) << written;
    // The equals sign and quote are part of the search so that stroke-dasharray, fill-opacity and
    // fill-rule, which carry no colour, remain allowed.
    EXPECT_EQ(written.find("stroke=\""), std::string::npos) << written;
    EXPECT_EQ(written.find("fill=\""), std::string::npos) << written;
  }
}

// ---- text ---------------------------------------------------------------------------------------

TEST(Charts, TooltipsAndLabelsReachThePageAsText) {
  const std::vector<std::string> categories{"<b>Mon</b>", "Tue & Wed"};
  // The first value has its own tooltip text, which must replace the number; the second has an
  // empty one and must fall back to 2.5.
  const Series s{"Cash \"in\"", Tone::Amber, {0.1 + 0.2, 2.5}, {"<img src=x>", ""}};
  const std::string bars = html(stackedBarChart(categories, {s}, {}));
  // Markup characters from category and tooltip are escaped, while the quotes in the series name
  // stay as they are, since element text does not need them escaped.
  EXPECT_NE(bars.find("<title>&lt;b&gt;Mon&lt;/b&gt;\nCash \"in\": &lt;img src=x&gt;</title>"), std::string::npos)
      << bars;
  EXPECT_NE(bars.find("<title>Tue &amp; Wed\nCash \"in\": 2.5</title>"), std::string::npos) << bars;
  EXPECT_NE(bars.find(">&lt;b&gt;Mon&lt;/b&gt;</text>"), std::string::npos) << bars;
  // Searching the whole page also covers the places not matched above, such as the legend.
  EXPECT_EQ(bars.find("<b>"), std::string::npos);
  EXPECT_EQ(bars.find("<img"), std::string::npos);

  // Without a tooltip text the value is written in its shortest form.
  const std::string line = html(lineChart({"a"}, {{"n", Tone::Cyan, {0.1 + 0.2}, {}}}, {}));
  // In double arithmetic 0.1 + 0.2 is 0.30000000000000004, so writing just enough digits to
  // restore the exact value would fail here; the text has to be rounded first.
  EXPECT_NE(line.find("<title>a\nn: 0.3</title>"), std::string::npos) << line;

  const std::string ring = html(ringChart({{"<i>Transient</i>", Tone::Amber, 5, "1 < 2"}, {"B", Tone::Cyan, 1, ""}}));
  EXPECT_NE(ring.find("<title>&lt;i&gt;Transient&lt;/i&gt;: 1 &lt; 2</title>"), std::string::npos) << ring;
  EXPECT_NE(ring.find("<title>B: 1</title>"), std::string::npos) << ring;
  EXPECT_NE(ring.find("&lt;i&gt;Transient&lt;/i&gt;</span>"), std::string::npos) << ring;
}

// ---- locale ---------------------------------------------------------------------------------------

using ChartsUnderACommaLocale = frame::testing::CommaLocaleTest;

// Reads the attributes back while the locale given by the parameter writes decimals with a comma.
// The fractional sizes and radii are needed to get coordinates with decimals at all.
TEST_P(ChartsUnderACommaLocale, CoordinatesAreWrittenWithADotAndAtMostTwoDecimals) {
  const std::vector<std::string> days{"a", "b", "c"};
  const Series s{"n", Tone::Cyan, {1.5, 7, 3}, {}};
  // Allows neither an exponent nor a third decimal, so 1e-05 or 0.333 would fail.
  const std::regex coordinate(R"(-?\d+(\.\d{1,2})?)");
  const std::regex numbers(R"(-?\d+(\.\d{1,2})?( -?\d+(\.\d{1,2})?)*)");
  const std::regex pathData(R"([MLHVCAZh]( ?-?\d+(\.\d{1,2})?([ ,]-?\d+(\.\d{1,2})?)*)?( [MLHVCAZh]( ?-?\d+(\.\d{1,2})?([ ,]-?\d+(\.\d{1,2})?)*)?)*)");
  for (const auto& chart : {lineChart(days, {s}, {333.3, 201.7}), stepAreaChart(days, s, {333.3, 201.7}),
                            barChart(days, s, {333.3, 201.7}), ringChart({{"a", Tone::Cyan, 1, ""}, {"b", Tone::Red, 2, ""}}, 47.5, 80.25)}) {
    std::size_t decimals = 0;
    std::size_t checked = 0;
    for (const char* tag : {"rect", "text", "path", "svg"}) {
      for (const auto& e : all(chart, tag)) {
        for (const auto& [name, value] : e.attrs()) {
          if (name == "x" || name == "y" || name == "width" || name == "height") {
            EXPECT_TRUE(std::regex_match(value, coordinate)) << name << "=" << value;
          } else if (name == "viewBox") {
            EXPECT_TRUE(std::regex_match(value, numbers)) << name << "=" << value;
          } else if (name == "d") {
            EXPECT_TRUE(std::regex_match(value, pathData)) << value;
            // A decimal comma would read as more numbers than the command takes.
            for (const auto& c : parsePath(value)) {
              // Pairs of coordinates for M and L, three pairs for C, seven values for A, none for
              // Z and one for H, V and h. "H1,5" passes the pattern above as two numbers but fails
              // here, because H takes one.
              const std::size_t want = c.op == 'M' || c.op == 'L' ? 2 : c.op == 'C' ? 6 : c.op == 'A' ? 7 : c.op == 'Z' ? 0 : 1;
              EXPECT_EQ(c.args.size(), want) << c.op << " in " << value;
            }
          } else {
            // Skipped attributes must not reach the counters below, or the test could pass without
            // having looked at coordinates.
            continue;
          }
          ++checked;
          if (value.find('.') != std::string::npos) ++decimals;
        }
      }
    }
    EXPECT_GE(checked, 5u);
    EXPECT_GT(decimals, 0u) << "no fractional coordinate: the test would prove nothing";
  }
}

// Both locales use a decimal comma, which is what the test depends on; one with a dot would pass
// without proving anything.
INSTANTIATE_TEST_SUITE_P(Locales, ChartsUnderACommaLocale, ::testing::Values("sq_AL.UTF-8", "de_DE.UTF-8"));

}  // namespace
}  // namespace frame::charts
