/*
 * Checks the path of a simulation from request to display: the JSON body, the parsed answer, and
 * the labels made from it. Expected texts depend on the zone and the language, so tests that need
 * them set both through objects that live as long as the scope. Tables of named cases run through
 * one loop, with SCOPED_TRACE telling which case failed. Malformed input stands beside good input,
 * to show that a bad part is dropped without harming the rest.
 */
#include "tariff/simulation.hpp"

#include <gtest/gtest.h>

#include "frame/testing/comma_locale.hpp"
#include "frame/testing/zone_scope.hpp"
#include "frame/translation.hpp"

namespace tariff {
namespace {

using frame::testing::ZoneScope;
using nlohmann::json;

// 2025-12-15 12:00 UTC.
constexpr std::int64_t kNow = 1'765'800'000'000;

// Switches the shared catalog to English and, at the end of the scope, to "sq", whatever language
// was set before. Nesting two of these would therefore end English early for the outer one.
struct InEnglish {
  InEnglish() { frame::TranslationCatalog::builtIn().setLanguage("en"); }
  ~InEnglish() { frame::TranslationCatalog::builtIn().setLanguage("sq"); }
};

// Good and bad entries are mixed in one answer, so the test also shows that skipping keeps the
// order of what remains.
TEST(SimulationAnswer, ReadsEveryFieldAndSkipsWhatItCannotShow) {
  // Eight items go in and five come out: the unknown kind, the numeric kind and the bare text are
  // dropped. Of the six curve points, the first and the last stay. Numbers written 500.0 and
  // 2880.0 count as whole; 1.5 and 2.5 do not.
  const json answer = {
      {"currency", "EUR"},
      {"pricing",
       {{"amountMinor", 700}, {"periodStart", "2025-12-15T09:00:00.000Z"}, {"overstay", true}, {"withinGrace", false},
        {"graceExpiresAt", "2025-12-15T12:15:00.000Z"}}},
      {"breakdown",
       {{"rawMinutes", 180},
        {"billedMinutes", 180},
        {"incrementMin", 60},
        {"totalMinor", 700},
        {"items",
         {{{"kind", "grace"}, {"minutes", 15}},
          {{"kind", "band"}, {"fromMin", 0}, {"toMin", 60}, {"increments", 1}, {"unitMinor", 200}, {"amountMinor", 200},
           {"card", "default"}},
          {{"kind", "surcharge"}, {"amountMinor", 999}},  // a kind this terminal does not know
          {{"kind", 7}},
          "band",
          {{"kind", "package"}, {"fromMin", 60}, {"card", "Night"}, {"amountMinor", 300}},
          {{"kind", "step"}, {"day", 1}, {"uptoMin", "180"}, {"repeated", "yes"}, {"amountMinor", 500.0}},
          {{"kind", "cap"}, {"day", 2}, {"capMinor", 1200}, {"amountMinor", 1.5}}}}}},
      {"curve",
       {{{"minutes", 30}, {"amountMinor", 200}},
        {{"minutes", "60"}, {"amountMinor", 200}},   // minutes as text
        {{"minutes", 90}, {"amountMinor", 2.5}},     // not a whole amount
        {{"minutes", 120}},                          // no amount
        json::array({1, 2}),
        {{"minutes", 2880.0}, {"amountMinor", 2400}}}}};
  const SimulationResult r = SimulationResult::fromJson(answer);
  EXPECT_EQ(r.currency, "EUR");
  EXPECT_EQ(r.pricing.amountMinor, 700);
  EXPECT_EQ(r.pricing.periodStart, "2025-12-15T09:00:00.000Z");
  EXPECT_TRUE(r.pricing.overstay);
  EXPECT_FALSE(r.pricing.withinGrace);
  EXPECT_EQ(r.pricing.graceExpiresAt, "2025-12-15T12:15:00.000Z");
  ASSERT_TRUE(r.breakdown);
  EXPECT_EQ(r.breakdown->billedMinutes, 180);
  // An ASSERT, because the lines below index into the items and must not run on a shorter list.
  ASSERT_EQ(r.breakdown->items.size(), 5u);
  EXPECT_EQ(r.breakdown->items[0].kind, ItemKind::Grace);
  EXPECT_EQ(r.breakdown->items[0].minutes, 15);
  EXPECT_EQ(r.breakdown->items[1].kind, ItemKind::Band);
  EXPECT_EQ(r.breakdown->items[1].card, "default");
  EXPECT_EQ(r.breakdown->items[2].kind, ItemKind::Package);
  EXPECT_EQ(r.breakdown->items[3].kind, ItemKind::Step);
  EXPECT_EQ(r.breakdown->items[3].uptoMin, std::nullopt);  // a text is no number
  EXPECT_FALSE(r.breakdown->items[3].repeated);           // only true is true
  EXPECT_EQ(r.breakdown->items[3].amountMinor, 500);
  EXPECT_EQ(r.breakdown->items[4].kind, ItemKind::Cap);
  // The fractional amount empties this one field; the cap item itself stays.
  EXPECT_EQ(r.breakdown->items[4].amountMinor, std::nullopt);
  EXPECT_EQ(r.curve, (std::vector<CurvePoint>{{30, 200}, {2880, 2400}}));
}

// Covers values that are no object at all, then an object whose members have the wrong types, then
// a breakdown whose own members do.
TEST(SimulationAnswer, AnswersOfTheWrongShapeReadAsNothing) {
  for (const json& answer : {json(nullptr), json("text"), json::array({1}),
                             json{{"currency", ""}, {"pricing", "x"}, {"breakdown", json::array()}, {"curve", 3}},
                             json{{"breakdown", {{"items", "none"}, {"billedMinutes", "60"}}}}}) {
    SCOPED_TRACE(answer.dump());
    const SimulationResult r = SimulationResult::fromJson(answer);
    EXPECT_EQ(r.currency, std::nullopt);
    EXPECT_EQ(r.pricing, SimulatedPricing{});
    EXPECT_TRUE(r.curve.empty());
    // Just the last answer holds a breakdown object, so this branch checks that its bad members
    // were left empty; the others have no breakdown to look into.
    if (r.breakdown) {
      EXPECT_TRUE(r.breakdown->items.empty());
      EXPECT_EQ(r.breakdown->billedMinutes, std::nullopt);
    }
  }
}

// The zone is fixed because the bodies hold UTC times worked out from local ones.
TEST(SimulationRequest, TheBodyNamesTheTimesInUtcAndWhatIsPriced) {
  ZoneScope zone{"Europe/Tirane"};
  const json structure = {{"incrementMin", 60}, {"blocks", json::array()}};
  struct Case {
    const char* name;
    std::string entered, exit;
    PricedTariff tariff;
    json body;
  };
  // December and July differ on purpose: in winter 10:00 becomes 09:00 UTC, in summer 10:30
  // becomes 08:30 UTC, so a fixed offset would fail one of them. The draft's exit also shows that
  // seconds are carried through.
  const Case cases[] = {
      {"the active tariff: the times alone", "2025-12-15T10:00", "2025-12-15T13:00", PricedTariff::active(),
       {{"enteredAt", "2025-12-15T09:00:00.000Z"}, {"asOf", "2025-12-15T12:00:00.000Z"}}},
      {"a version by its id", "2025-07-01T10:30", "2025-07-02T10:30", PricedTariff::version("v/2"),
       {{"enteredAt", "2025-07-01T08:30:00.000Z"}, {"asOf", "2025-07-02T08:30:00.000Z"}, {"tariffVersionId", "v/2"}}},
      {"a draft as stored", "2025-12-15T10:00", "2025-12-15T10:00:30", PricedTariff::draft(structure, "all"),
       {{"enteredAt", "2025-12-15T09:00:00.000Z"}, {"asOf", "2025-12-15T09:00:30.000Z"}, {"structure", structure},
        {"currency", "all"}}},
      {"unreadable fields travel empty", "", "2025-13-01T10:00", PricedTariff::active(), {{"enteredAt", ""}, {"asOf", ""}}},
      {"a date alone, a zone or a comma is no local date and time", "2025-12-15", "2025-12-15T10:00Z",
       PricedTariff::active(), {{"enteredAt", ""}, {"asOf", ""}}},
      {"nor is text", "yesterday", "2025-12-15T10:00+01:00", PricedTariff::active(), {{"enteredAt", ""}, {"asOf", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole objects, so a surplus key, such as a version id sent with the active tariff,
    // fails too.
    EXPECT_EQ(simulationBody(c.entered, c.exit, c.tariff), c.body);
  }
}

TEST(SimulationRequest, TheFieldsOfAnInstantAreItsLocalDateAndTimeToTheMinute) {
  {
    ZoneScope zone{"Europe/Tirane"};
    EXPECT_EQ(localFieldOf(kNow), "2025-12-15T13:00");
    // Three hours before 12:00 UTC is 10:00 in Tirane; the added 59,999 ms stay within that minute
    // and must not round it up to 10:01.
    EXPECT_EQ(localFieldOf(kNow - 3 * 3'600'000 + 59'999), "2025-12-15T10:00");
    // The round trip returns the same instant because kNow falls on a whole minute.
    EXPECT_EQ(utcOfLocalField(localFieldOf(kNow)), "2025-12-15T12:00:00.000Z");
  }
  // The braces above end the first ZoneScope before this one begins, so the same instant is read
  // afresh in a second zone.
  ZoneScope zone{"America/New_York"};
  EXPECT_EQ(localFieldOf(kNow), "2025-12-15T07:00");
}

TEST(SimulationView, CurveLabelsUseTheLargestUnitInTheShortestForm) {
  // Both sides of each unit change are here: 59 and 60, 1380 and 1440. 2160 is a day and a half.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0m"}, {30, "30m"}, {59, "59m"}, {60, "1h"}, {90, "1.5h"}, {120, "2h"}, {1380, "23h"},
      {1440, "1d"}, {2160, "1.5d"}, {2880, "2d"}, {43200, "30d"}};
  for (const auto& [minutes, label] : cases) EXPECT_EQ(curveLabel(minutes), label) << minutes;
}

using UnderACommaLocale = frame::testing::CommaLocaleTest;
// Runs once for each locale listed below; a formatter that followed the locale would print "1,5h".
TEST_P(UnderACommaLocale, CurveLabelsAndStepHoursKeepTheirDot) {
  InEnglish en;
  EXPECT_EQ(curveLabel(90), "1.5h");
  EXPECT_EQ(curveLabel(2160), "1.5d");
  PriceBreakdown b;
  b.items.push_back({.kind = ItemKind::Step, .day = 1, .uptoMin = 90, .amountMinor = 300});
  // The empty period start does no harm, since a step's label holds no clock time.
  EXPECT_EQ(breakdownRows(b, "", "EUR", kNow)[0].label, "Day 1: stay up to 1.5h — total");
}
INSTANTIATE_TEST_SUITE_P(Locales, UnderACommaLocale, ::testing::Values("sq_AL.UTF-8", "de_DE.UTF-8"));

TEST(SimulationView, TheRoundingHintNeedsBilledMinutes) {
  InEnglish en;
  // Zero billed minutes and missing ones are told apart in the data but both give no hint.
  EXPECT_EQ(roundingHint(PriceBreakdown{.rawMinutes = 0, .billedMinutes = 0, .incrementMin = 60}), std::nullopt);
  EXPECT_EQ(roundingHint(PriceBreakdown{}), std::nullopt);
  EXPECT_EQ(roundingHint(PriceBreakdown{.rawMinutes = 125, .billedMinutes = 135, .incrementMin = 15}),
            "125 min parked → 135 min billed (15-min increments)");
}

// The zone is UTC, so a label's clock time is simply 09:00 plus the item's offset.
TEST(SimulationView, BreakdownRowsNameTheirStretchesByClockOrByDate) {
  ZoneScope zone{"UTC"};
  InEnglish en;
  using Tone = BreakdownRow::Tone;
  const std::string start = "2025-12-15T09:00:00Z";
  struct Case {
    const char* name;
    std::int64_t billed;
    BreakdownItem item;
    BreakdownRow row;
  };
  // Each case pairs one item with its full row. Offsets 60 and 180 give 10:00–12:00. A band of
  // exactly 1440 billed minutes keeps clock times and so reads 09:00–09:00, while 1500 brings the
  // date in. A limit of 100 minutes becomes 1.7 hours.
  const Case cases[] = {
      {"grace: free, in green", 0, {.kind = ItemKind::Grace, .minutes = 15},
       {"Free — within the entry grace (15 min)", 0, Tone::Green}},
      {"a band within a day: clock times", 180,
       {.kind = ItemKind::Band, .fromMin = 60, .toMin = 180, .increments = 2, .unitMinor = 150, .amountMinor = 300},
       {"10:00–12:00 · 2 × €1.50", 300, Tone::Plain}},
      {"a band of a named card", 1440,
       {.kind = ItemKind::Band, .fromMin = 0, .toMin = 1440, .increments = 24, .unitMinor = 100, .card = "Night",
        .amountMinor = 2400},
       {"09:00–09:00 · 24 × €1.00 · Night", 2400, Tone::Plain}},
      {"a band beyond a day: dates", 1500,
       {.kind = ItemKind::Band, .fromMin = 1440, .toMin = 1500, .increments = 1, .unitMinor = 100, .amountMinor = 100},
       {"16 Dec 09:00–16 Dec 10:00 · 1 × €1.00", 100, Tone::Plain}},
      {"a package", 600, {.kind = ItemKind::Package, .fromMin = 240, .card = "Night", .amountMinor = 800},
       {"13:00 · Night — window package", 800, Tone::Plain}},
      {"a step of whole hours", 180, {.kind = ItemKind::Step, .day = 1, .uptoMin = 180, .amountMinor = 500},
       {"Day 1: stay up to 3h — total", 500, Tone::Plain}},
      {"a step of part of an hour", 100, {.kind = ItemKind::Step, .day = 1, .uptoMin = 100, .amountMinor = 500},
       {"Day 1: stay up to 1.7h — total", 500, Tone::Plain}},
      {"a repeated step", 3000, {.kind = ItemKind::Step, .day = 3, .uptoMin = 180, .repeated = true, .amountMinor = 500},
       {"Day 3: beyond the top tier — full-day total", 500, Tone::Plain}},
      {"a cap, in red", 3000, {.kind = ItemKind::Cap, .day = 2, .capMinor = 1200, .amountMinor = 1200},
       {"Daily cap €12.00 applied (day 2)", 1200, Tone::Red}},
      {"what the server left out reads as a dash", 60, {.kind = ItemKind::Band, .fromMin = 0},
       {"09:00–— · — × —", std::nullopt, Tone::Plain}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PriceBreakdown b;
    b.billedMinutes = c.billed;
    b.items = {c.item};
    const auto rows = breakdownRows(b, start, "EUR", kNow);
    // Guards the access to rows[0] that follows.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], c.row);
  }
  // Without a readable start no time is guessed.
  PriceBreakdown b;
  b.billedMinutes = 60;
  b.items = {{.kind = ItemKind::Band, .fromMin = 0, .toMin = 60, .increments = 1, .unitMinor = 100, .amountMinor = 100}};
  // Both times turn into dashes, while the count and the unit price, which need no start, are
  // still shown.
  EXPECT_EQ(breakdownRows(b, "soon", "EUR", kNow)[0].label, "—–— · 1 × €1.00");
}

}  // namespace
}  // namespace tariff
