/*
 * Shows the report page and runs its CSV export. The preset, the optional bucket override and the
 * period taken when the preset was chosen decide which summary is wanted; the choosers change
 * these and ask for a render, and sync() moves the watch when the resulting key differs. render()
 * then draws the header and either the answer, the error or a loading line. The export keeps its
 * own state beside this and reports back through callbacks, using the same period and bucket as
 * the page.
 */
#include "reports/reports_view.hpp"

#include <cmath>

#include "core/numbers.hpp"
#include "frame/charts.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"
#include "reports/report_requests.hpp"

namespace reports {

using namespace ui;
using frame::arg;
using frame::t;

namespace {

// A missing figure reads as a dash, so that it can't be taken for a counted 0.
std::string count(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "—"; }

// The amount is in minor units: 123450 with EUR reads €1,234.50.
std::string money(const std::optional<std::int64_t>& minor, const std::string& currency) {
  return minor ? frame::formatMoney(*minor, currency) : "—";
}

std::string minutes(const std::optional<double>& v) { return v ? frame::formatMinutesOrDash(*v) : "—"; }

// For charts, which get one number per label: a missing figure becomes 0 here, while count() and
// money() show it as a dash.
double value(const std::optional<std::int64_t>& v) { return v ? static_cast<double>(*v) : 0.0; }

// "42%", or the size so far when the length is not known ("1.5 MB").
std::string progressText(const core::FileExportProgress& p) {
  // A total of 0 counts as unknown, which also avoids dividing by it. The division rounds down, so
  // 999 of 1000 bytes is 99%, and the cap holds the text at 100% if more bytes arrive than were
  // announced.
  if (p.total && *p.total > 0) return std::to_string(std::min<std::uint64_t>(100, p.bytes * 100 / *p.total)) + "%";
  constexpr double kKb = 1024.0, kMb = 1024.0 * 1024.0;
  const double b = static_cast<double>(p.bytes);
  // Megabytes keep one decimal: 3,452,928 bytes are 3.29 MB, times ten and rounded 33, shown as
  // 3.3 MB. Kilobytes are rounded to whole numbers, so one byte short of a megabyte reads 1024 kB.
  if (b >= kMb) return core::numberText(std::round(b / kMb * 10) / 10) + " MB";
  if (b >= kKb) return core::numberText(std::round(b / kKb)) + " kB";
  return std::to_string(p.bytes) + " B";
}

// Takes a translation key for the label but finished text for the value; an empty tone leaves the
// value uncoloured.
Element tile(const char* labelKey, std::string shown, const char* tone) {
  return div(cls("report-tile"), span(cls("report-tile-label"), t(labelKey)),
             span(cls(std::string("report-tile-value num ") + tone), std::move(shown)));
}

Element chartPanel(const std::string& title, Element content) {
  return frame::panel(title, nothing(), std::move(content)) | cls("report-panel");
}

Element heatmap(const ReportSummary& s) {
  // Without a list of day names the rows are still drawn, with an empty name.
  const auto days = frame::TranslationCatalog::builtIn().list("reports.dowShort").value_or(std::vector<std::string>{});
  // One maximum for the whole grid, so that shades can be compared across days and not just within
  // a row.
  const std::int64_t max = heatMaximum(s);
  Element grid = div(cls("heatmap"), role("table"), testId("report-heatmap"));
  Element head = div(cls("heatmap-row"), role("row"), span(cls("heatmap-day")));
  // Hours 0, 3, 6 and so on up to 21 are written out. The others still get an empty span, which
  // keeps the header at one column per hour.
  for (std::size_t h = 0; h < ReportSummary::kHours; ++h)
    head.addChild(span(cls("heatmap-hour"), h % 3 == 0 ? std::to_string(h) : std::string()));
  grid.addChild(std::move(head));
  for (std::size_t r = 0; r < s.entriesByDowHour.size(); ++r) {
    const std::string day = r < days.size() ? days[r] : std::string();
    Element row = div(cls("heatmap-row"), role("row"), span(cls("heatmap-day"), day));
    const auto& cells = s.entriesByDowHour[r];
    for (std::size_t h = 0; h < ReportSummary::kHours; ++h) {
      // A row shorter than 24 hours is filled up with missing counts, so each row has the same
      // number of cells and the extra ones read as a dash.
      const std::optional<std::int64_t> c = h < cells.size() ? cells[h] : std::nullopt;
      std::string hour = (h < 10 ? "0" : "") + std::to_string(h) + ":00";
      Element cell = span(cls("heatmap-cell"), role("cell"), title(day + " " + hour + " — " + count(c)));
      // Zero, negative and missing counts stay unshaded and can be told apart by the cell's title
      // alone.
      if (c && *c > 0) {
        // Rounded to four decimals to keep the attribute short: a count of 2 where the largest is
        // 8 gives 0.4375.
        cell.setAttr("style", "opacity:" + core::numberText(std::round(heatOpacity(*c, max) * 10000) / 10000));
        cell.appendClass("heatmap-cell-on");
      }
      row.addChild(std::move(cell));
    }
    grid.addChild(std::move(row));
  }
  return div(cls("heatmap-scroll"), std::move(grid));
}

}  // namespace

// period_ is worked out from preset_, which works because preset_ is declared before it in the
// class and so already has its default. Reordering those members would break this.
ReportsView::ReportsView(frame::Env& env) : env_(env), period_(periodOf(preset_, env.clock.nowMs())) {}

// An export belongs to the view that started it: leaving the page cancels one still under way. The
// exporter is optional, hence the check.
ReportsView::~ReportsView() {
  if (export_.running && env_.exporter) env_.exporter->cancel(*export_.running);
}

void ReportsView::sync() {
  const core::CacheKey key = summaryKey(period_, bucket());
  // The first call finds no active query. Later calls with an unchanged key leave the watch alone,
  // so a render by itself asks for nothing. Assigning a new query replaces the old one, which
  // keeps a late answer for an earlier period off the page.
  if (!summary_.active() || key != watched_) {
    watched_ = key;
    summary_ = env_.cache.watch(reportSummaryQuery(env_.api, period_, bucket()));
  }
}

void ReportsView::choosePreset(ReportPreset preset) {
  // Periods are exact to the millisecond, so choosing the same preset again would make a new key
  // and another request. This return makes the second click of a double click harmless.
  if (preset == preset_) return;
  preset_ = preset;
  // With the override gone, bucket() falls back to the grouping that belongs to the new preset.
  bucketOverride_.reset();
  period_ = periodOf(preset, env_.clock.nowMs());
  env_.render();
}

void ReportsView::chooseBucket(const std::string& name) {
  const auto b = bucketFromName(name);
  // An unknown name or the bucket already in use changes nothing. The period is left as it is, so
  // going back to an earlier bucket gives the earlier key and can be answered from the cache.
  if (!b || *b == bucket()) return;
  bucketOverride_ = *b;
  env_.render();
}

void ReportsView::startExport() {
  // One export at a time: running is set until the result callback clears it, and a second click
  // in between ends here.
  if (export_.running || !env_.exporter) return;
  core::FileExportRequest request;
  // The exporter gets a complete address, built from the period on screen and not from the present
  // moment, so the file matches the page.
  request.url = env_.api.serverBaseUrl() + summaryCsvPath(period_, bucket());
  request.suggestedName = exportFileName(period_, bucket());
  request.dialogTitle = t("reports.exportTitle");
  request.saveLabel = t("common.save");
  request.cancelLabel = t("common.cancel");
  // Clears what the last export left, so an old "saved" or "failed" text doesn't stand beside the
  // new one. This has to come before the id is stored, or it would wipe it.
  export_ = Export{};
  export_.running = env_.exporter->start(
      std::move(request), lifetime_.wrap([this](core::FileExportProgress p) {
        // An empty optional differs from any text, so the first report is drawn. After that 500
        // and 504 of 1000 bytes are both "50%", and the second one causes no render.
        std::string shown = progressText(p);
        if (shown == export_.progress) return;
        export_.progress = std::move(shown);
        env_.render();
      }),
      lifetime_.wrap([this](core::FileExportResult r) {
        // Done for each outcome, which frees the button again. A cancelled export sets neither
        // savedTo nor failure, so its status line simply disappears.
        export_.running.reset();
        export_.progress.reset();
        if (r.outcome == core::FileExportResult::Outcome::Saved) export_.savedTo = r.file;
        if (r.outcome == core::FileExportResult::Outcome::Failed) export_.failure = r.error.empty() ? "?" : r.error;
        env_.render();
      }));
  env_.render();
}

Element ReportsView::exportControl() const {
  auto* self = forHandlers(this);
  Element box = div(cls("report-export"));
  // At most one status is shown. Between the start and the first progress report there is none,
  // and only the disabled button tells that an export runs.
  if (export_.running && export_.progress) {
    box.addChild(span(cls("tone-muted"), role("status"), testId("report-export-status"),
                      t("reports.exporting", {arg("progress", *export_.progress)})));
  } else if (export_.savedTo) {
    box.addChild(span(cls("tone-green"), role("status"), testId("report-export-status"),
                      t("reports.exportSaved", {arg("file", *export_.savedTo)})));
  } else if (export_.failure) {
    box.addChild(span(cls("tone-red"), role("alert"), testId("report-export-status"),
                      t("reports.exportFailed", {arg("error", *export_.failure)})));
  }
  // The button is also off where the environment has no exporter, matching the early return in
  // startExport().
  const bool off = export_.running.has_value() || !env_.exporter;
  box.addChild(button(type("button"), cls("link-button"), testId("report-export"), when(off, attr("disabled", "")),
                      attr("aria-busy", export_.running ? "true" : "false"),
                      onClick("reports.export", [self] { self->startExport(); }), t("reports.exportCsv")));
  return box;
}

Element ReportsView::header() const {
  auto* self = forHandlers(this);
  Element presets = div(cls("switch"), role("group"), ariaLabel(t("reports.title")), testId("report-presets"));
  // The preset's name serves both as the key of the click event and as the end of the translation
  // key, so a new preset needs a matching text.
  for (ReportPreset preset : kReportPresets) {
    const bool on = preset == preset_;
    presets.addChild(button(type("button"), cls(std::string("switch-option") + (on ? " switch-on" : "")),
                            attr("aria-pressed", on ? "true" : "false"),
                            onClick("reports.preset", presetName(preset), [self, preset] { self->choosePreset(preset); }),
                            t("reports.preset." + std::string(presetName(preset)))));
  }
  // The value names the chosen option even after the operator picked another one by hand (a
  // preset returns to its own grouping).
  Element groupBy = select(id("report-bucket"), cls("input input-small"), testId("report-bucket"),
                           attr("value", std::string(bucketName(bucket()))),
                           onChange("reports.bucket", [self](const std::string& v) { self->chooseBucket(v); }));
  // The option's value is the bucket's name, which chooseBucket() turns back into a Bucket.
  for (Bucket b : kBuckets) {
    const std::string name(bucketName(b));
    groupBy.addChild(option(attr("value", name), when(b == bucket(), attr("selected", "")), t("reports.bucket." + name)));
  }
  return div(cls("reports-head"), h2(cls("view-title"), t("reports.title")), std::move(presets),
             label(cls("reports-group"), attr("for", "report-bucket"), span(cls("lv-label"), t("reports.groupBy"))),
             std::move(groupBy), div(cls("reports-head-end"), exportControl()));
}

// render() keeps the result under the summary's version, so this should draw from the answer
// alone: a value taken from the view's other fields would not be refreshed when it changed. That
// is why labels use s.bucket and not bucket().
Element ReportsView::body(const ReportSummary& s) const {
  const std::string& cur = s.currency;
  const ReportTotals& tot = s.totals;
  Element view = div(cls("report-body"), testId("report-body"));

  // Tiles.
  const auto peak = peakOccupancy(s);
  std::string peakText = count(peak);
  // A capacity of 50 in use out of 120 reads "50 / 120". A missing or zero capacity leaves the
  // peak alone.
  if (s.capacity && *s.capacity != 0) peakText += " / " + std::to_string(*s.capacity);
  view.addChild(div(cls("report-tiles"), testId("report-tiles"),
                    tile("reports.kpi.entries", count(tot.entries), "tone-green"),
                    tile("reports.kpi.exits", count(tot.exits), "tone-red"),
                    tile("reports.kpi.revenue", money(tot.revenueMinor, cur), "tone-amber"),
                    tile("reports.kpi.payments", count(tot.payments), "tone-cyan"),
                    tile("reports.kpi.avgStay", minutes(tot.avgParkedMinutes), ""),
                    tile("reports.kpi.peakOcc", peakText, ""),
                    tile("reports.kpi.voids", count(tot.voids), tot.voids.value_or(0) > 0 ? "tone-amber" : ""),
                    tile("reports.kpi.anomalies", count(tot.anomalies), tot.anomalies.value_or(0) > 0 ? "tone-red" : "")));

  // The series.
  std::vector<std::string> labels;
  labels.reserve(s.series.size());
  frame::charts::Series entries{t("reports.kpi.entries"), frame::charts::Tone::Green, {}, {}};
  frame::charts::Series exits{t("reports.kpi.exits"), frame::charts::Tone::Red, {}, {}};
  frame::charts::Series inside{t("reports.chart.occupancySeries"), frame::charts::Tone::Cyan, {}, {}};
  frame::charts::Series cash{t("reports.row.cash"), frame::charts::Tone::Amber, {}, {}};
  frame::charts::Series card{t("reports.row.card"), frame::charts::Tone::Cyan, {}, {}};
  // One pass fills the labels and all five series, so the same index means the same bucket in each
  // of them.
  for (const auto& p : s.series) {
    labels.push_back(seriesLabel(p.bucket, s.bucket));
    entries.values.push_back(value(p.entries));
    exits.values.push_back(value(p.exits));
    inside.values.push_back(value(p.occupancyEnd));
    // The bars are drawn in major units, 30000 becoming 300, while the tooltip is formatted from
    // the minor amount. A missing amount is therefore a bar of 0 with a dash as its tooltip.
    cash.values.push_back(value(p.cashMinor) / 100.0);
    cash.tooltips.push_back(money(p.cashMinor, cur));
    card.values.push_back(value(p.cardMinor) / 100.0);
    card.tooltips.push_back(money(p.cardMinor, cur));
  }
  view.addChild(chartPanel(t("reports.chart.flow"),
                        frame::charts::lineChart(labels, {entries, exits}, {960, 260}) | testId("report-chart-flow")));
  std::optional<frame::charts::ReferenceLine> capacityLine;
  // Unlike the tile, the chart takes a capacity of 0 as given and draws its line at 0.
  if (s.capacity) capacityLine = frame::charts::ReferenceLine{static_cast<double>(*s.capacity), t("reports.capacityLine")};
  view.addChild(chartPanel(t("reports.chart.occupancy"), frame::charts::stepAreaChart(labels, inside, {960, 220}, capacityLine) |
                                                          testId("report-chart-occupancy")));

  // The four panels.
  Element revenue = chartPanel(t("reports.chart.revenue", {arg("currency", cur)}),
                            frame::charts::stackedBarChart(labels, {cash, card}, {460, 240}) | testId("report-chart-revenue"));
  std::vector<frame::charts::Slice> slices;
  // Only amounts above zero become slices, as a zero or negative one has no share of a ring. If
  // none is left, the panel says that there is no data.
  const auto slice = [&](const std::optional<std::int64_t>& minor, const char* key, frame::charts::Tone tone) {
    if (minor && *minor > 0)
      slices.push_back({t(key), tone, static_cast<double>(*minor), frame::formatMoney(*minor, cur)});
  };
  slice(tot.ticketMinor, "reports.mix.ticket", frame::charts::Tone::Amber);
  slice(tot.subscriptionSalesMinor, "reports.mix.subSales", frame::charts::Tone::Cyan);
  slice(tot.subscriptionWindowMinor, "reports.mix.subWindow", frame::charts::Tone::Green);
  Element mix = chartPanel(t("reports.chart.mix"), slices.empty()
                                                     ? p(cls("tone-muted"), testId("report-mix-empty"), t("reports.noData"))
                                                     : frame::charts::ringChart(slices) | testId("report-chart-mix"));
  std::vector<std::string> bins;
  frame::charts::Series closed{t("reports.row.closed"), frame::charts::Tone::Green, {}, {}};
  for (const auto& b : s.stayHistogram) {
    bins.push_back(stayBinLabel(b));
    closed.values.push_back(value(b.count));
  }
  Element stay = chartPanel(t("reports.chart.stay"), frame::charts::barChart(bins, closed, {460, 240}) | testId("report-chart-stay"));
  Element rows = div(cls("report-breakdown"), testId("report-breakdown"),
                     frame::labelValueRow(t("reports.row.cash"), money(tot.cashMinor, cur)),
                     frame::labelValueRow(t("reports.row.card"), money(tot.cardMinor, cur)),
                     frame::labelValueRow(t("reports.mix.ticket"), money(tot.ticketMinor, cur)),
                     frame::labelValueRow(t("reports.mix.subSales"), money(tot.subscriptionSalesMinor, cur)),
                     frame::labelValueRow(t("reports.mix.subWindow"), money(tot.subscriptionWindowMinor, cur)),
                     frame::labelValueRow(t("reports.row.closed"), count(tot.closedSessions)),
                     frame::labelValueRow(t("reports.kpi.avgStay"), minutes(tot.avgParkedMinutes)),
                     frame::labelValueRow(t("reports.row.medianStay"), minutes(tot.medianParkedMinutes)),
                     frame::labelValueRow(t("reports.row.subActive"), count(s.subscriptionsActive)),
                     frame::labelValueRow(t("reports.row.subCars"), count(s.subscriptionsCoveredCars)));
  Element breakdown = chartPanel(t("reports.chart.breakdown"), std::move(rows));
  view.addChild(div(cls("report-columns"), std::move(revenue), std::move(mix), std::move(stay), std::move(breakdown)));

  view.addChild(chartPanel(t("reports.chart.heatmap"), heatmap(s)));
  view.addChild(p(cls("report-footnote tone-muted"), testId("report-footnote"),
                  t("reports.footnote", {arg("tz", s.tz.value_or("—"))})));
  return view;
}

Element ReportsView::render() const {
  // The period shown, for whoever reads the page (its end-to-end tests compare the saved file).
  Element view = div(cls("reports-view"), testId("reports-view"), attr("data-from", period_.from),
                     attr("data-to", period_.to), attr("data-bucket", std::string(bucketName(bucket()))), header());
  // Data comes first: an error is shown only while there is no answer to draw, and the loading
  // line only when there is neither.
  if (const ReportSummary* s = summary_.data()) {
    view.addChild(sections_("report-body", summary_.version(), [&] { return body(*s); }));
  } else if (const auto* e = summary_.error()) {
    // An error without a message still reads as a sentence, with "?" in its place.
    view.addChild(p(cls("tone-red"), role("alert"), testId("report-load-failed"),
                    t("reports.loadFailed", {arg("error", e->message.empty() ? std::string("?") : e->message)})));
  } else {
    view.addChild(p(cls("loading"), testId("report-loading"), t("common.loading")));
  }
  return view;
}

}  // namespace reports
