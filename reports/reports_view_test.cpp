/*
 * Drives the reports page through the whole application with a scripted server, a virtual clock
 * and a fake exporter. A test scripts the summary's answer, signs in, opens /reports and lets time
 * pass, then looks at the requests made, the text on screen or the page's HTML. The Reports
 * fixture holds one harness per test, while the table of odd answers builds a new one for each
 * case. Answers have to be scripted before the step that asks for them.
 */
#include "reports/reports_view.hpp"

#include <gtest/gtest.h>

#include "frame/testing/app_harness.hpp"
#include "frame/testing/zone_scope.hpp"
#include "ui/testing/element_query.hpp"

namespace reports {
namespace {

using core::FileExportResult;
using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using frame::testing::ZoneScope;
using nlohmann::json;
using namespace ui::testing;

// A complete answer whose top-level keys can be replaced. Replacement is whole and not merged:
// passing totals with just ticketMinor removes entries, exits and the rest, which the cases below
// use to get dashes.
json summary(json extra = json::object()) {
  json s = {{"currency", "EUR"},
            {"bucket", "day"},
            {"tz", "Europe/Tirane"},
            {"capacity", 120},
            {"occupancyStart", 40},
            {"totals",
             {{"entries", 310}, {"exits", 300}, {"revenueMinor", 123450}, {"payments", 280},
              {"avgParkedMinutes", 95}, {"medianParkedMinutes", 60}, {"closedSessions", 290}, {"voids", 2},
              {"anomalies", 0}, {"cashMinor", 100000}, {"cardMinor", 23450}, {"ticketMinor", 113450},
              {"subscriptionSalesMinor", 10000}, {"subscriptionWindowMinor", 0}}},
            {"series",
             {{{"bucket", "2025-12-13"}, {"entries", 100}, {"exits", 90}, {"revenueMinor", 40000}, {"cashMinor", 30000},
               {"cardMinor", 10000}, {"occupancyEnd", 50}},
              {{"bucket", "2025-12-14"}, {"entries", 110}, {"exits", 130}, {"revenueMinor", 43450}, {"cashMinor", 40000},
               {"cardMinor", 3450}, {"occupancyEnd", 30}}}},
            {"stayHistogram", {{{"uptoMin", 30}, {"count", 100}}, {{"uptoMin", 90}, {"count", 150}}, {{"uptoMin", nullptr}, {"count", 40}}}},
            {"subscriptions", {{"active", 12}, {"coveredCars", 15}}},
            {"entriesByDowHour", json::array()}};
  for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
  return s;
}

struct Reports : ::testing::Test {
  // Declared before the harness, so the zone is in place when the harness is built and is still
  // there when it is destroyed.
  ZoneScope zone{"UTC"};
  AppHarness h;

  void SetUp() override {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    // The answer takes 30 ms, which fits within the 50 ms that open() lets pass.
    h.server.on("GET", "/api/reports/summary", ScriptedAnswer::json(200, summary(), 30));
  }
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
  }
  void open() {
    h.startSignedIn(AppHarness::user({"report:read"}, {"parking"}, {{"language", "en"}}));
    h.navigate("/reports");
    h.advance(50);
    ASSERT_TRUE(h.ui->exists(byTestId("reports-view"))) << h.ui->screenText();
  }
  // The summary requests in the order they were made, without the host. Their number shows whether
  // a step went to the server or was met by the cache.
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    for (const auto& r : h.server.requestsTo("GET", "/api/reports/summary")) out.push_back(r.url.substr(r.url.find("/api/")));
    return out;
  }
  std::string tiles() const { return h.ui->textOf(byTestId("report-tiles")); }
};

// 2025-12-15 12:00:00 UTC is the virtual clock's start; the 50 ms of sign-in come on top.
TEST_F(Reports, PresetsAndGroupingAskForTheirPeriodAndTheCacheAnswersABucketSwitchedBack) {
  open();
  ASSERT_EQ(asked().size(), 1u);
  const std::string first = asked()[0];
  // Thirty days before 15 December is 15 November. The colons of the time are percent-encoded as
  // %3A in the query.
  EXPECT_EQ(first.substr(0, first.find("&to=")), "/api/reports/summary?from=2025-11-15T12%3A00%3A00.020Z");
  EXPECT_NE(first.find("&bucket=day"), std::string::npos);
  EXPECT_EQ(h.ui->valueOf(byTestId("report-bucket")), "day");

  // The chosen preset again: nothing.
  h.ui->sendEvent("click", "reports.preset", "30d");
  h.advance(50);
  EXPECT_EQ(asked().size(), 1u);

  // A minute passes so that a newly taken period can be told from the first one: the next request
  // starts at 12:01.
  h.advance(60'000);
  h.ui->sendEvent("click", "reports.preset", "90d");  // a new moment, by month
  h.ui->sendEvent("click", "reports.preset", "90d");  // the second click of a double click
  h.advance(50);
  // Two clicks, one more request: the second finds its preset already chosen.
  ASSERT_EQ(asked().size(), 2u);
  EXPECT_NE(asked()[1].find("from=2025-09-16T12%3A01%3A00"), std::string::npos) << asked()[1];
  EXPECT_NE(asked()[1].find("&bucket=month"), std::string::npos);
  EXPECT_EQ(h.ui->valueOf(byTestId("report-bucket")), "month");

  h.ui->change(byTestId("report-bucket"), "hour");  // the same 90 days by hour
  h.advance(50);
  ASSERT_EQ(asked().size(), 3u);
  // The whole query up to the bucket must be equal, which proves that changing the grouping did
  // not take a new moment.
  EXPECT_EQ(asked()[2], asked()[1].substr(0, asked()[1].find("&bucket=")) + "&bucket=hour");

  h.ui->change(byTestId("report-bucket"), "month");  // back: from the cache
  h.advance(50);
  // The count stays at three: period and bucket give the key of the second request again, and its
  // answer is still fresh.
  EXPECT_EQ(asked().size(), 3u);
  EXPECT_NE(h.ui->screenText().find("310"), std::string::npos);

  // The bucket picked by hand is dropped with the old preset, so seven days are grouped by day and
  // not by month.
  h.ui->sendEvent("click", "reports.preset", "7d");  // back to the preset's own grouping
  h.advance(50);
  ASSERT_EQ(asked().size(), 4u);
  EXPECT_NE(asked()[3].find("&bucket=day"), std::string::npos);
  EXPECT_EQ(h.ui->valueOf(byTestId("report-bucket")), "day");
}

TEST_F(Reports, TilesBreakdownAndFootnoteShowTheServersFigures) {
  open();
  // The tiles' texts run together without spaces. The peak 50 is the largest of the start 40 and
  // the ends 50 and 30, and 95 minutes read 1h 35m.
  EXPECT_EQ(tiles(),
            "Entries310Exits300Revenue€1,234.50Payments280Avg stay1h 35mPeak occupancy50 / 120Voided tickets2Anomalies0");
  const std::string b = h.ui->textOf(byTestId("report-breakdown"));
  // A sum of 0 is a known figure and reads €0.00, not a dash.
  for (const char* part : {"Cash€1,000.00", "Card€234.50", "Transient€1,134.50", "Subscriptions€100.00",
                           "Out-of-window€0.00", "Closed sessions290", "Median stay1h", "Active subscriptions12",
                           "Cars covered15"})
    EXPECT_NE(b.find(part), std::string::npos) << part << " in " << b;
  EXPECT_EQ(h.ui->textOf(byTestId("report-footnote")),
            "Counts and money are summed from the signed event log. Times shown in Europe/Tirane.");
  for (const char* chart : {"report-chart-flow", "report-chart-occupancy", "report-chart-revenue", "report-chart-mix",
                            "report-chart-stay"})
    EXPECT_TRUE(h.ui->exists(byTestId(chart))) << chart;
  // The stay bins by their labels, the revenue chart in the answer's currency.
  const std::string html = h.fakePage.pageHtml();
  // The HTML escapes the sign of the open-ended bin, hence "&gt;24h".
  for (const char* label : {"≤30m", "≤1.5h", "&gt;24h", "Revenue (EUR)"}) EXPECT_NE(html.find(label), std::string::npos) << label;
}

TEST(ReportsAnswers, WhatTheAnswerLacksReadsAsADashOrTheEmptyState) {
  ZoneScope zone{"UTC"};
  struct Case {
    const char* name;
    json answer;
    std::vector<std::string> seen;
    std::vector<std::string> unseen;
  };
  // Where the peak stands alone, the next tile's label must follow the 50 directly; a capacity
  // would put " / " between them. In the case without mix revenue the replaced totals leave 0, -5
  // and a missing amount, and none of them makes a slice.
  const Case cases[] = {
      {"no capacity: the peak alone",
       summary({{"capacity", nullptr}}),
       {"Peak occupancy50Voided"},
       {"capacity"}},
      {"capacity 0: the peak alone, but the line at 0", summary({{"capacity", 0}}), {"Peak occupancy50Voided", ">capacity<"}, {}},
      {"no mix revenue", summary({{"totals", {{"ticketMinor", 0}, {"subscriptionSalesMinor", -5}}}}),
       {"No data in this range.", "Entries—", "Revenue—"}, {}},
      {"no currency: ALL", summary({{"currency", nullptr}}), {"ALL"}, {"EUR"}},
      {"hourly buckets read as hours",
       summary({{"bucket", "hour"}, {"series", {{{"bucket", "2025-12-14T08"}, {"entries", 3}}, {{"bucket", "2025-12-14T09"}}}}}),
       {">08h<", ">09h<"},
       {"2025-12-14T08"}},
      {"nothing usable", json::array(), {"Entries—", "Peak occupancy—", "Times shown in —."}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness one;
    one.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    one.server.on("GET", "/api/reports/summary", ScriptedAnswer::json(200, c.answer));
    one.startSignedIn(AppHarness::user({"report:read"}, {"parking"}, {{"language", "en"}}));
    one.navigate("/reports");
    one.advance(50);
    // Markup and visible text are searched together: ">08h<" can only match in the HTML, while
    // "Entries—" is text run together from two elements.
    const std::string html = one.fakePage.pageHtml() + one.ui->screenText();
    for (const auto& s : c.seen) EXPECT_NE(html.find(s), std::string::npos) << s;
    for (const auto& s : c.unseen) EXPECT_EQ(html.find(s), std::string::npos) << s;
    // Each case takes down its own application before the next one is built.
    one.ui.reset();
    one.app.reset();
  }
}

TEST_F(Reports, AFailedReadSaysSoInRedWithoutCharts) {
  // Scripted anew before open(), so the page's first read already fails.
  h.server.on("GET", "/api/reports/summary", ScriptedAnswer::json(400, {{"error", "from after to"}}));
  open();
  // Five more seconds pass, after which the message must still stand and no report body may have
  // appeared.
  h.advance(5'000);
  EXPECT_EQ(h.ui->textOf(byTestId("report-load-failed")), "Couldn't load the report: from after to");
  EXPECT_FALSE(h.ui->exists(byTestId("report-body")));
}

TEST_F(Reports, ALateAnswerForAnEarlierPeriodNeverReplacesTheCurrentOne) {
  // The first period's answer needs five seconds and carries 1 entry. The one for seven days,
  // scripted after opening, needs 10 ms and carries 2.
  h.server.on("GET", "/api/reports/summary", ScriptedAnswer::json(200, summary({{"totals", {{"entries", 1}}}}), 5'000));
  open();
  h.server.on("GET", "/api/reports/summary", ScriptedAnswer::json(200, summary({{"totals", {{"entries", 2}}}}), 10));
  h.ui->sendEvent("click", "reports.preset", "7d");
  h.advance(100);
  EXPECT_EQ(tiles().substr(0, 8), "Entries2");
  // By now the slow answer has had time to arrive, and the tiles must still show the current
  // period's figure.
  h.advance(6'000);
  EXPECT_EQ(tiles().substr(0, 8), "Entries2");
}

TEST_F(Reports, TheHeatmapShadesByTheLargestCountAndNamesEachCell) {
  json rows = json::array();
  for (int d = 0; d < 7; ++d) {
    json row = json::array();
    // All cells are 0 but two: 8 on Monday at 08:00, the largest, and 2 on Tuesday at 09:00.
    for (int hr = 0; hr < 24; ++hr) row.push_back(d == 0 && hr == 8 ? 8 : d == 1 && hr == 9 ? 2 : 0);
    rows.push_back(row);
  }
  h.server.on("GET", "/api/reports/summary", ScriptedAnswer::json(200, summary({{"entriesByDowHour", rows}})));
  open();
  const auto& cells = h.ui->findAll(byTestId("report-heatmap"));
  ASSERT_EQ(cells.size(), 1u);
  const std::string html = h.fakePage.pageHtml();
  // The count 2 is shaded against the week's largest, 8, and not against its own row, where it
  // would be the maximum itself.
  EXPECT_NE(html.find("title=\"Tue 09:00 — 2\" style=\"opacity:0.4375\""), std::string::npos);
  EXPECT_NE(html.find("title=\"Mon 08:00 — 8\" style=\"opacity:1\""), std::string::npos);
  EXPECT_NE(html.find("title=\"Sun 23:00 — 0\""), std::string::npos);
  // The header writes each third hour, 0 to 21, in twelve characters; the first row's day follows
  // at once.
  EXPECT_EQ(h.ui->textOf(byTestId("report-heatmap")).substr(0, 15), "036912151821Mon");
}

TEST_F(Reports, TheExportSavesThePeriodShownAndSaysHowItWent) {
  open();
  h.ui->click(byTestId("report-export"));
  h.ui->click(byTestId("report-export"));  // a double click: one export
  ASSERT_EQ(h.exporter.exports.size(), 1u);
  const auto& req = h.exporter.exports[0].request;
  EXPECT_EQ(req.url.substr(0, req.url.find("?")), "http://10.1.1.1:3000/api/reports/summary.csv");
  // The file's query equals that of the summary on screen, so both cover the same period and
  // bucket.
  EXPECT_EQ(req.url.substr(req.url.find("?")), asked()[0].substr(asked()[0].find("?")));
  EXPECT_EQ(req.suggestedName.substr(0, 7), "report-");
  EXPECT_EQ(req.suggestedName.substr(req.suggestedName.size() - 8), "-day.csv");
  EXPECT_EQ(req.dialogTitle, "Save report as CSV");
  EXPECT_EQ(req.saveLabel, "Save");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("report-export")));

  // Half of a known length reads 50%. The next report has no total, so 3 MB and 300 kB are given
  // as a size, 3.29 rounded to 3.3 MB.
  h.exporter.progress(512 * 1024, 1024 * 1024);
  // No time passes, but the render asked for by the callback gets its turn before the text is
  // read.
  h.advance(0);
  EXPECT_EQ(h.ui->textOf(byTestId("report-export-status")), "Exporting… 50%");
  h.exporter.progress(3 * 1024 * 1024 + 300 * 1024, std::nullopt);
  h.advance(0);
  EXPECT_EQ(h.ui->textOf(byTestId("report-export-status")), "Exporting… 3.3 MB");
  h.exporter.finish({FileExportResult::Outcome::Saved, "/home/ana/report.csv", ""});
  h.advance(0);
  EXPECT_EQ(h.ui->textOf(byTestId("report-export-status")), "Saved to /home/ana/report.csv");
  EXPECT_FALSE(h.ui->isDisabled(byTestId("report-export")));

  h.ui->click(byTestId("report-export"));
  // The new export has cleared the "Saved to" text, so the failure stands alone.
  h.exporter.finish({FileExportResult::Outcome::Failed, "", "HTTP 401 Unauthorized"});
  h.advance(0);
  EXPECT_EQ(h.ui->textOf(byTestId("report-export-status")), "Export failed: HTTP 401 Unauthorized");

  h.ui->click(byTestId("report-export"));
  // A closed dialog is no failure: the status goes away, and the earlier error doesn't come back.
  h.exporter.finish({FileExportResult::Outcome::Cancelled, "", ""});  // the dialog closed
  h.advance(0);
  EXPECT_FALSE(h.ui->exists(byTestId("report-export-status")));
  // One export each for the saved, the failed and the cancelled run.
  EXPECT_EQ(h.exporter.exports.size(), 3u);
  EXPECT_EQ(asked().size(), 1u);  // the terminal itself read nothing for the export

  // Leaving the view stops an export under way.
  h.ui->click(byTestId("report-export"));
  // Navigating away destroys the view, whose destructor cancels the export started just before.
  h.navigate("/profile");
  EXPECT_TRUE(h.exporter.exports.back().cancelled);
}

}  // namespace
}  // namespace reports
