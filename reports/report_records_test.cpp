/*
 * Checks the plain functions behind the reports: reading a summary from JSON, finding the peak,
 * naming buckets and stay bins, shading heat cells, and working out periods and file names. The
 * reading test runs a table of answers through ReportSummary::fromJson, where unusable parts must
 * come out empty. The label test depends on the language set in the built-in catalogue, and the
 * period test on the time zone held by its scope.
 */
#include "reports/report_records.hpp"

#include <gtest/gtest.h>

#include "frame/testing/zone_scope.hpp"
#include "frame/translation.hpp"

namespace reports {
namespace {

using nlohmann::json;

TEST(ReportSummary, ReadsWhatIsUsableOfAnyAnswer) {
  struct Case {
    const char* name;
    json answer;
    std::function<void(const ReportSummary&)> check;
  };
  const Case cases[] = {
      {"not an object", json::array({1, 2}),
       [](const ReportSummary& s) {
         EXPECT_EQ(s.currency, "ALL");
         EXPECT_TRUE(s.series.empty());
         EXPECT_FALSE(s.totals.entries);
       }},
      {"series not a list, a point without bucket, counts as strings",
       {{"series", {{"bucket", "x"}}}, {"totals", {{"entries", "12"}, {"exits", -3}}}},
       [](const ReportSummary& s) {
         // The nested braces make series an object and not a list, so no point is read from it.
         EXPECT_TRUE(s.series.empty());
         EXPECT_FALSE(s.totals.entries);
         EXPECT_EQ(s.totals.exits, -3);  // the server's figure, shown as sent
       }},
      {"points of every shape",
       {{"series", {{{"entries", 2}}, 7, nullptr, {{"bucket", "2025-12-14T08"}, {"entries", "2"}, {"occupancyEnd", 4}}}}},
       [](const ReportSummary& s) {
         // Four entries go in and two come out: the 7 and the null are dropped, while the object
         // without a bucket stays with an empty name.
         ASSERT_EQ(s.series.size(), 2u);
         EXPECT_EQ(s.series[0].bucket, "");
         EXPECT_EQ(s.series[0].entries, 2);
         EXPECT_FALSE(s.series[1].entries);
         EXPECT_EQ(s.series[1].occupancyEnd, 4);
       }},
      {"capacity as text, no currency, histogram null",
       {{"capacity", "200"}, {"currency", ""}, {"stayHistogram", nullptr}},
       [](const ReportSummary& s) {
         EXPECT_FALSE(s.capacity);
         EXPECT_EQ(s.currency, "ALL");
         EXPECT_TRUE(s.stayHistogram.empty());
       }},
      {"heatmap of 9 rows of 30, some cells not counts",
       {{"entriesByDowHour", [] {
          json rows = json::array();
          for (int r = 0; r < 9; ++r) {
            json row = json::array();
            for (int h = 0; h < 30; ++h) row.push_back(h == 1 ? json("5") : json(h));
            rows.push_back(row);
          }
          return rows;
        }()}},
       [](const ReportSummary& s) {
         // Nine rows of thirty are cut to seven days of 24 hours. The text "5" at hour 1 is no
         // count, so that cell is empty.
         ASSERT_EQ(s.entriesByDowHour.size(), 7u);
         for (const auto& row : s.entriesByDowHour) ASSERT_EQ(row.size(), 24u);
         EXPECT_FALSE(s.entriesByDowHour[0][1]);
         EXPECT_EQ(s.entriesByDowHour[6][23], 23);
       }},
      {"heatmap of 5 rows, one not a list", {{"entriesByDowHour", {{1, 2}, "x", {3}, {}, {4}}}},
       [](const ReportSummary& s) {
         // A short list is not padded to seven, and the text row stays as an empty row, so the
         // rows after it keep their weekday.
         ASSERT_EQ(s.entriesByDowHour.size(), 5u);
         EXPECT_TRUE(s.entriesByDowHour[1].empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(ReportSummary::fromJson(c.answer));
  }
}

TEST(ReportSummary, PeakIsTheLargestOfTheStartAndEveryBucketsEnd) {
  ReportSummary s;
  EXPECT_FALSE(peakOccupancy(s));
  s.occupancyStart = 40;
  EXPECT_EQ(peakOccupancy(s), 40);
  // Of the start 40 and the ends 35, 61 and none, the largest is 61; the missing end is passed
  // over.
  s.series = {{"a", {}, {}, {}, {}, {}, 35}, {"b", {}, {}, {}, {}, {}, 61}, {"c", {}, {}, {}, {}, {}, std::nullopt}};
  EXPECT_EQ(peakOccupancy(s), 61);
}

TEST(ReportLabels, BucketsStayBinsAndHeatShading) {
  frame::TranslationCatalog::builtIn().setLanguage("en");
  EXPECT_EQ(seriesLabel("2025-12-14T08", Bucket::Hour), "08h");
  EXPECT_EQ(seriesLabel("2025-12-14", Bucket::Day), "2025-12-14");
  EXPECT_EQ(seriesLabel("2025-12", Bucket::Month), "2025-12");
  EXPECT_EQ(seriesLabel("08", Bucket::Hour), "08");  // too short to hold a date: as sent
  EXPECT_EQ(stayBinLabel({30.0, 1}), "≤30m");
  EXPECT_EQ(stayBinLabel({90.0, 1}), "≤1.5h");
  EXPECT_EQ(stayBinLabel({std::nullopt, 1}), ">24h");
  EXPECT_EQ(stayBinLabel({1440.0, 1}), "≤24h");
  frame::TranslationCatalog::builtIn().setLanguage("sq");
  EXPECT_EQ(stayBinLabel({std::nullopt, 1}), ">24o");
  EXPECT_DOUBLE_EQ(heatOpacity(2, 8), 0.4375);
  EXPECT_DOUBLE_EQ(heatOpacity(8, 8), 1.0);
  EXPECT_DOUBLE_EQ(heatOpacity(5, 0), 1.0);  // a maximum is at least 1
}

TEST(ReportPeriod, PresetsFromTheMoment) {
  frame::testing::ZoneScope zone("Europe/Tirane");
  const std::int64_t now = 1'765'800'000'000;  // 2025-12-15 12:00 UTC, 13:00 in Tirana
  // Today starts at local midnight: 00:00 on the 15th in Tirana is 23:00 UTC on the 14th.
  EXPECT_EQ(periodOf(ReportPreset::Today, now), (ReportPeriod{"2025-12-14T23:00:00.000Z", "2025-12-15T12:00:00.000Z"}));
  EXPECT_EQ(periodOf(ReportPreset::Days7, now), (ReportPeriod{"2025-12-08T12:00:00.000Z", "2025-12-15T12:00:00.000Z"}));
  // Ninety times 24 hours back, still at 12:00 UTC although Tirana's clocks changed in between.
  EXPECT_EQ(periodOf(ReportPreset::Days90, now).from, "2025-09-16T12:00:00.000Z");
  EXPECT_EQ(exportFileName(periodOf(ReportPreset::Days7, now), Bucket::Day),
            "report-2025-12-08T12-00-00-000Z-2025-12-15T12-00-00-000Z-day.csv");
}

}  // namespace
}  // namespace reports
