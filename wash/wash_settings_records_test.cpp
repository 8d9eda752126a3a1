/*
 * Checks the records and the form through plain calls, with no server or view: price and threshold
 * texts read and written both ways, mistyped answers read into records, and the form's cells
 * followed as rows are removed and given ids. The expected values pin the rounding, the limits and
 * the cell keys that the settings view relies on when it shows and saves the form.
 */
#include "wash/wash_settings_records.hpp"

#include <gtest/gtest.h>

namespace wash {
namespace {

using nlohmann::json;

TEST(WashPriceText, MinorUnitsAndTypedTextsBothWays) {
  struct Written {
    std::int64_t minor;
    const char* text;
  };
  // 100000000 minor units, shown as 1000000, is the largest price that still reads back; the table
  // below refuses 1000000.01.
  for (const Written& w : {Written{1250, "12.50"}, Written{1200, "12"}, Written{0, "0"}, Written{5, "0.05"},
                           Written{550, "5.50"}, Written{100000000, "1000000"}}) {
    SCOPED_TRACE(w.text);
    EXPECT_EQ(priceText(w.minor), w.text);
    EXPECT_EQ(priceOfText(w.text), (CellPrice{CellPrice::Kind::Price, w.minor}));  // and back
  }
  struct Read {
    const char* text;
    CellPrice::Kind kind;
    std::int64_t minor;
  };
  // A third decimal is rounded, so 2.675 becomes 268 minor units. Blanks around a number are
  // ignored, and a text of blanks alone is an empty cell, not an invalid one.
  const Read reads[] = {
      {"12.5", CellPrice::Kind::Price, 1250},    {" 7 ", CellPrice::Kind::Price, 700},
      {"2.675", CellPrice::Kind::Price, 268},    {"0.00", CellPrice::Kind::Price, 0},
      {"", CellPrice::Kind::Empty, 0},           {"   ", CellPrice::Kind::Empty, 0},
      {"12,50", CellPrice::Kind::Invalid, 0},    {"-3", CellPrice::Kind::Invalid, 0},
      {"1e3", CellPrice::Kind::Invalid, 0},      {"abc", CellPrice::Kind::Invalid, 0},
      {"99999999999", CellPrice::Kind::Invalid, 0}, {"1000000.01", CellPrice::Kind::Invalid, 0},
      {"12 €", CellPrice::Kind::Invalid, 0},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(std::string("'") + r.text + "'");
    EXPECT_EQ(priceOfText(r.text), (CellPrice{r.kind, r.minor}));
  }
}

TEST(WashThreshold, AWholePercentageFromZeroToAHundredIsAShareAndNothingElseIs) {
  EXPECT_EQ(thresholdOfText("80"), 0.8);
  EXPECT_EQ(thresholdOfText(" 0 "), 0.0);
  EXPECT_EQ(thresholdOfText("100"), 1.0);
  for (const char* refused : {"120", "-1", "abc", "", "80.5", "1e2", "80%"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(thresholdOfText(refused).has_value());
  }
  EXPECT_EQ(thresholdText(0.8), "80");
  // 55.5 percent rounds up to a whole 56, since the field takes no decimals.
  EXPECT_EQ(thresholdText(0.555), "56");
  EXPECT_EQ(thresholdText(std::nullopt), "");
}

TEST(WashSettingsRecord, MistypedAnswersReadAsWhatCanBeReadAndNeverThrow) {
  EXPECT_FALSE(WashSettings::fromJson(json::array()).has_value());
  EXPECT_FALSE(WashSettings::fromJson(json("settings")).has_value());
  const json answer = {
      {"currency", 12},
      {"categories",
       json::array({{{"id", "c1"}, {"name", "Small"}, {"active", true}, {"visionClasses", {"suv", "car", "tractor", 3, "car"}}},
                    {{"name", "no id"}},
                    "not an object",
                    {{"id", 7}, {"name", nullptr}, {"active", "yes"}, {"visionClasses", "car"}}})},
      {"services", {{"id", "s1"}, {"name", "Outside"}}},  // not a list of services
      {"prices", json::array({{{"categoryId", "c1"}, {"serviceId", "s1"}, {"priceMinor", 500}},
                              {{"categoryId", "c1"}, {"serviceId", "s2"}, {"priceMinor", -5}},
                              {{"categoryId", "c1"}, {"serviceId", "s3"}, {"priceMinor", 2.5}},
                              {{"categoryId", "c1"}, {"priceMinor", 300}}})},
      {"payAt", "roof"},
      {"visionThreshold", "0.8"}};
  const auto s = WashSettings::fromJson(answer);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->currency, "");
  ASSERT_EQ(s->categories.size(), 2u);
  // The classes suv, car, tractor, 3, car come out as car, suv: the unknown and the non-text entry
  // are gone, the duplicate is kept once and the order is the vocabulary's.
  EXPECT_EQ(s->categories[0], (WashCategory{"c1", "Small", true, {"car", "suv"}}));
  // A numeric id is taken as its text, so 7 still addresses the entry.
  EXPECT_EQ(s->categories[1], (WashCategory{"7", "", false, {}}));
  EXPECT_TRUE(s->services.empty());
  EXPECT_EQ(s->prices, (std::vector<WashPrice>{{"c1", "s1", 500}}));
  EXPECT_FALSE(s->payAt.has_value());
  EXPECT_FALSE(s->visionThreshold.has_value());

  const auto review = WashReviewStatus::fromJson({{"enabled", 1}, {"queued", "3"}, {"entrySample", -4}, {"lastError", 5}});
  ASSERT_TRUE(review.has_value());
  // Each mistyped field falls back to its default: 1 is not true, the text 3 is not a count, and a
  // sample of -4 becomes 0.
  EXPECT_EQ(*review, WashReviewStatus{});
}

TEST(WashForm, RemovingARowMovesTheCellsOfTheNewRowsAfterItAndAdoptedIdsTakeThemOver) {
  WashSettings loaded;
  loaded.categories = {{"c1", "Small", true, {}}, {"c2", "Large", true, {}}};
  loaded.services = {{"s1", "Outside", true}};
  loaded.prices = {{"c1", "s1", 500}, {"c2", "s1", 900}};
  WashForm form = WashForm::from(loaded);
  form.addCategory();  // #2
  form.addCategory();  // #3
  form.prices[cellKey("#2", "s1")] = "11";
  form.prices[cellKey("#3", "s1")] = "13";
  // The cell at #3 moves to #2, the very key the other new row is leaving, so one move must not
  // overwrite the other; the different texts 11 and 13 would show it.
  form.removeCategory(0);  // c1 goes; the new rows become #1 and #2
  EXPECT_EQ(form.cellText(0, 0), "9");
  EXPECT_EQ(form.cellText(1, 0), "11");
  EXPECT_EQ(form.cellText(2, 0), "13");
  EXPECT_EQ(form.prices.count(cellKey("c1", "s1")), 0u);

  WashSettings created;
  created.categories = {{"c2", "Large", true, {}}, {"c8", "", true, {}}, {"c9", "", true, {}}};
  created.services = {{"s1", "Outside", true}};
  form.adoptIds(created);
  EXPECT_EQ(form.categories[1].id, "c8");
  EXPECT_EQ(form.categories[2].id, "c9");
  EXPECT_EQ(form.cellText(1, 0), "11");
  EXPECT_EQ(form.cellText(2, 0), "13");
  EXPECT_FALSE(form.hasNewRows());
}

}  // namespace
}  // namespace wash
