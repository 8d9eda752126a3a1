/*
 * Pins down the tariff conversions from the bottom up: first the readers and writers of single
 * texts, then the default forms, then form to document and document to form, and last the records
 * around the documents. Tables of cases carry the typed text or a label into the failure message,
 * so a broken row can be told apart. Several tests send a form through toTariffStructure and back
 * through toTariffForm, which catches a change made to one direction only. The comma-locale suite
 * repeats the key number checks under locales whose decimal separator is a comma.
 */
#include "tariff/tariff_records.hpp"

#include <gtest/gtest.h>

#include "frame/format.hpp"
#include "frame/testing/comma_locale.hpp"
#include "tariff/tariff_requests.hpp"

namespace tariff {
namespace {

using json = nlohmann::json;

// ---- amount, minute and hour texts ---------------------------------------------------------------

TEST(TariffNumbers, AmountTextsAreWhollyDecimalsWithADotOrNothing) {
  // An empty optional means that the text must be refused, which differs from the 0 expected for a
  // blank one.
  struct Case {
    const char* typed;
    std::optional<std::int64_t> minor;
  };
  // Rounding must follow the decimal digits typed: as a double, 1.005 times 100 falls just under
  // 100.5 and would round to 100, but 101 is expected. Negative halves go away from zero too, so
  // -2.675 gives -268. The second half of the table is refused input, including exponents, a
  // leading plus and a whole part of sixteen digits.
  const Case cases[] = {
      {"12.50", 1250},   {"12.5", 1250},   {" 7 ", 700},     {".5", 50},         {"3.", 300},
      {"", 0},           {"   ", 0},       {"0", 0},         {"-3.00", -300},    {"2.675", 268},
      {"2.6749", 267},   {"1.005", 101},   {"0.125", 13},    {"-2.675", -268},   {"007.10", 710},
      {"1250.00", 125000},
      {"12,50", std::nullopt},  {"2,000", std::nullopt}, {"2.00abc", std::nullopt}, {"1 000", std::nullopt},
      {"1e3", std::nullopt},    {"abc", std::nullopt},   {"1.2.3", std::nullopt},   {".", std::nullopt},
      {"-", std::nullopt},      {"+5", std::nullopt},    {"1234567890123456", std::nullopt},
  };
  // The quotes around the typed text make blank and padded cases visible in the failure message.
  for (const auto& c : cases) EXPECT_EQ(amountMinor(c.typed), c.minor) << '"' << c.typed << '"';
  // The shared reader itself has no default for a blank text.
  EXPECT_EQ(frame::parseAmountMinor("  "), std::nullopt);
  // This odd result lies above 2^53, where a double can no longer hold odd integers, so it comes
  // out right only if the amount is not computed as a double.
  EXPECT_EQ(frame::parseAmountMinor("123456789012345.99"), 12345678901234599);
}

TEST(TariffNumbers, AmountsAreWrittenWithTwoDecimals) {
  struct Case {
    std::int64_t minor;
    const char* text;
  };
  // The case -5 guards the sign: its whole part is 0, so a sign taken from the whole part would be
  // lost.
  const Case cases[] = {{125000, "1250.00"}, {5, "0.05"}, {0, "0.00"}, {150, "1.50"}, {-5, "-0.05"}, {-12345, "-123.45"}};
  for (const auto& c : cases) EXPECT_EQ(amountText(c.minor), c.text) << c.minor;
}

TEST(TariffNumbers, MinutesAndHoursTexts) {
  EXPECT_EQ(wholeNumber(" 15 "), 15);
  // A blank counts as 0, whereas a text that is not a number, such as "ten" below, gives nothing.
  EXPECT_EQ(wholeNumber(""), 0);
  EXPECT_EQ(wholeNumber("14.6"), 15);
  EXPECT_EQ(wholeNumber("-3"), -3);
  EXPECT_EQ(wholeNumber("ten"), std::nullopt);
  EXPECT_EQ(wholeNumber("1,5"), std::nullopt);
  EXPECT_EQ(hoursToMinutes("1.5"), 90);
  EXPECT_EQ(hoursToMinutes(""), 0);
  EXPECT_EQ(hoursToMinutes("0.25"), 15);
  // A unit after the number makes the whole text unreadable; the leading 2 is not taken on its
  // own.
  EXPECT_EQ(hoursToMinutes("2h"), std::nullopt);
  EXPECT_EQ(minutesToHours(90), "1.5");
  EXPECT_EQ(minutesToHours(60), "1");
  // One third has no finite decimal form, so the text stops after fifteen digits, still close
  // enough to round back to 20 minutes.
  EXPECT_EQ(minutesToHours(20), "0.333333333333333");
}

// The locale comes in as the test parameter; the values are listed where the suite is
// instantiated.
class TariffNumbersUnderCommaLocale : public frame::testing::CommaLocaleTest {};

// A parser or formatter that followed the process locale would read "12,50" as an amount or write
// "12,50" for 1250. The second half sends a form through the document and back, so the conversions
// built on these helpers are covered as well.
TEST_P(TariffNumbersUnderCommaLocale, NothingGoesThroughTheProcessLocale) {
  EXPECT_EQ(amountMinor("12.50"), 1250);
  EXPECT_EQ(amountMinor("12,50"), std::nullopt);
  EXPECT_EQ(amountText(1250), "12.50");
  EXPECT_EQ(hoursToMinutes("1.5"), 90);
  EXPECT_EQ(minutesToHours(90), "1.5");
  TariffForm f = defaultTariffForm();
  f.base.blocks = {{"1.5", "2.675"}, {"", "1.00"}};
  const json s = toTariffStructure(f);
  EXPECT_EQ(s["blocks"][0], json({{"uptoMin", 90}, {"priceMinorPerIncrement", 268}}));
  EXPECT_EQ(toTariffForm("ALL", s).base.blocks.front().hours, "1.5");
}

// Both locales write decimals with a comma.
INSTANTIATE_TEST_SUITE_P(Comma, TariffNumbersUnderCommaLocale, ::testing::Values("sq_AL.UTF-8", "de_DE.UTF-8"));

TEST(TariffNumbers, EffectiveIncrement) {
  struct Case {
    const char* typed;
    int effective;
  };
  // The rows around zero show the order of the rules: "0.4" rounds to 0 and takes the default 60,
  // "0.6" rounds to 1, and -3 is raised to 1.
  const Case cases[] = {{"15", 15}, {"60", 60}, {"0", 60}, {"", 60}, {"  ", 60}, {"abc", 60},
                        {"-3", 1}, {"0.4", 60}, {"0.6", 1}, {"14.5", 15}, {" 30 ", 30}};
  for (const auto& c : cases) {
    TariffForm f = defaultTariffForm();
    f.incrementMin = c.typed;
    EXPECT_EQ(effectiveIncrement(f), c.effective) << '"' << c.typed << '"';
  }
}

// ---- defaults -----------------------------------------------------------------------------------------

TEST(TariffDefaults, AllIsAHundredTimesEveryOtherCurrency) {
  const PricingForm all = defaultPricingForm("ALL");
  // The first band is 200 × 100 = 20000 minor units, so "200.00"; the EUR form further down has
  // the same figures without the factor, "2.00".
  EXPECT_EQ(all.blocks, (std::vector<BandForm>{{"1", "200.00"}, {"", "100.00"}}));
  EXPECT_EQ(all.steps, (std::vector<StepForm>{{"1", "200.00"}, {"3", "500.00"}}));
  EXPECT_EQ(all.flat, "0.00");
  EXPECT_EQ(all.packageTotal, "0.00");
  // A blank cap means no cap, which is not the same as a cap of "0.00".
  EXPECT_EQ(all.dailyCap, "");
  EXPECT_EQ(all.mode, PricingMode::Ladder);
  const PricingForm eur = defaultPricingForm("EUR");
  EXPECT_EQ(eur.blocks, (std::vector<BandForm>{{"1", "2.00"}, {"", "1.00"}}));
  EXPECT_EQ(eur.steps, (std::vector<StepForm>{{"1", "2.00"}, {"3", "5.00"}}));
  // The code is trimmed and upper-cased before it is compared, so this spelling still gets the ALL
  // amounts.
  EXPECT_EQ(currencyDefaults(" all ").lostTicketMinor, 200000);
  EXPECT_EQ(currencyDefaults("USD").lostTicketMinor, 2000);

  const TariffForm d = defaultTariffForm();
  EXPECT_EQ(d.currency, "ALL");
  EXPECT_EQ(d.gracePeriodEntryMin, "15");
  EXPECT_EQ(d.incrementMin, "60");
  EXPECT_EQ(d.lostTicket, "2000.00");
  EXPECT_EQ(d.gracePeriodExitMin, "15");
  EXPECT_EQ(d.base, all);
  EXPECT_TRUE(d.tiers.empty());

  const TierForm tier = newTierForm("EUR");
  EXPECT_EQ(tier.priority, "10");
  EXPECT_EQ(tier.name, "");
  EXPECT_TRUE(tier.dow.empty());
  EXPECT_EQ(tier.pricing.blocks, (std::vector<BandForm>{{"", "1.00"}}));
  // Only the bands of a new tier differ from the currency's default pricing; the steps stay.
  EXPECT_EQ(tier.pricing.steps, eur.steps);
}

// ---- form to document ---------------------------------------------------------------------------------

TariffForm eurForm() {
  // Changing the currency member recalculates nothing, so the lost ticket amount and the base
  // pricing are replaced by hand along with it.
  TariffForm f = defaultTariffForm();
  f.currency = "EUR";
  f.lostTicket = "20.00";
  f.base = defaultPricingForm("EUR");
  return f;
}

TEST(TariffStructureOf, ALadderOfBandsIsWrittenWithRunningLimitsAndReadsBack) {
  TariffForm f = eurForm();
  // Lengths of 1 and 2 hours must be written as limits 60 and 60 + 120 = 180.
  f.base.blocks = {{"1", "2.00"}, {"2", "1.50"}, {"", "1.00"}};
  const json s = toTariffStructure(f);
  EXPECT_EQ(s, json::parse(R"({"gracePeriodEntryMin":15,"incrementMin":60,"lostTicketMinor":2000,
      "gracePeriodExitMin":15,"overstay":"reprice","dailyCapMinor":null,
      "blocks":[{"uptoMin":60,"priceMinorPerIncrement":200},{"uptoMin":180,"priceMinorPerIncrement":150},
                {"uptoMin":null,"priceMinorPerIncrement":100}]})"));
  const TariffForm back = toTariffForm("EUR", s);
  EXPECT_EQ(back.base.blocks, (std::vector<BandForm>{{"1", "2.00"}, {"2", "1.50"}, {"", "1.00"}}));
  // Whole forms compare equal only because the flat, package and step texts, which a ladder does
  // not write, are still the EUR defaults that reading fills in again.
  EXPECT_EQ(back, f);
}

TEST(TariffStructureOf, SimpleFormByMode) {
  struct Case {
    const char* what;
    PricingMode mode;
    const char* structurePart;  // the pricing members of the written document
  };
  const Case cases[] = {
      {"flat is one open band with no cap", PricingMode::Flat,
       R"({"blocks":[{"uptoMin":null,"priceMinorPerIncrement":150}],"dailyCapMinor":null})"},
      {"stepped has no bands and no cap", PricingMode::Stepped,
       R"({"blocks":[],"steps":[{"uptoMin":60,"totalMinor":200},{"uptoMin":180,"totalMinor":500}],"dailyCapMinor":null})"},
      {"ladder keeps its cap", PricingMode::Ladder,
       R"({"blocks":[{"uptoMin":60,"priceMinorPerIncrement":200},{"uptoMin":null,"priceMinorPerIncrement":100}],"dailyCapMinor":1200})"},
  };
  // The cap is set in each case, so the null expected for flat and stepped shows that those modes
  // ignore it, while the ladder trims it and writes 1200.
  for (const auto& c : cases) {
    TariffForm f = eurForm();
    f.base.mode = c.mode;
    f.base.flat = "1.50";
    f.base.dailyCap = " 12.00 ";
    json s = toTariffStructure(f);
    // With the shared members removed, the exact comparison also fails on a pricing member that
    // should not be there.
    for (const char* common : {"gracePeriodEntryMin", "incrementMin", "lostTicketMinor", "gracePeriodExitMin", "overstay"})
      s.erase(common);
    EXPECT_EQ(s, json::parse(c.structurePart)) << c.what;
  }
  // A flat price reads back as a ladder of that single band.
  TariffForm flat = eurForm();
  flat.base.mode = PricingMode::Flat;
  flat.base.flat = "1.50";
  const PricingForm back = toTariffForm("EUR", toTariffStructure(flat)).base;
  EXPECT_EQ(back.mode, PricingMode::Ladder);
  EXPECT_EQ(back.blocks, (std::vector<BandForm>{{"", "1.50"}}));
}

TEST(TariffStructureOf, UnreadableNumbersTravelAsNullOrAsTyped) {
  TariffForm f = eurForm();
  f.incrementMin = "quarter";
  f.gracePeriodEntryMin = "";
  f.lostTicket = "20,00";
  // The second length cannot be read, so the third limit is null as well although its own "1" is
  // fine. The prices are independent: only "2.00abc" and "1 000" become null.
  f.base.blocks = {{"1", "2.00abc"}, {"two", "1.00"}, {"1", "0.50"}, {"", "1 000"}};
  f.base.dailyCap = "12,00";
  const json s = toTariffStructure(f);
  EXPECT_EQ(s["incrementMin"], nullptr);
  EXPECT_EQ(s["gracePeriodEntryMin"], 0);
  EXPECT_EQ(s["lostTicketMinor"], nullptr);
  // An unreadable band length nulls its own limit and every limit after it.
  EXPECT_EQ(s["blocks"], json::parse(R"([{"uptoMin":60,"priceMinorPerIncrement":null},
      {"uptoMin":null,"priceMinorPerIncrement":100},{"uptoMin":null,"priceMinorPerIncrement":50},
      {"uptoMin":null,"priceMinorPerIncrement":null}])"));
  // Null would publish no cap at all: the typed text goes to the server, which refuses it.
  EXPECT_EQ(s["dailyCapMinor"], "12,00");
  // Spaces alone are a blank cap and give null, unlike the unreadable text above.
  f.base.dailyCap = "   ";
  EXPECT_EQ(toTariffStructure(f)["dailyCapMinor"], nullptr);
}

TEST(TariffStructureOf, TiersGiveTheCardForm) {
  TariffForm f = eurForm();
  TierForm night = newTierForm("EUR");
  night.name = "  Night  ";
  night.priority = "20";
  night.category = " bus ";
  // Given out of order on purpose; the document must list the days ascending, as [1,6].
  night.dow = {6, 1};
  night.fromHour = "22:00";
  night.toHour = "06:00";
  // The end date stays blank, so the window must carry a start date without an end date.
  night.dateFrom = "2026-01-01";
  night.pricing.mode = PricingMode::Package;
  night.pricing.packageTotal = "8.00";
  TierForm bare = newTierForm("EUR");
  // A name of spaces only must be sent as "tier".
  bare.name = "   ";
  bare.fromHour = "09:00";  // one hour alone writes no hours
  f.tiers = {night, bare};
  const json s = toTariffStructure(f);
  EXPECT_EQ(s["version"], 2);
  EXPECT_EQ(s["tz"], "");
  // In card form the pricing moves into the cards, so no bands may remain at the top level.
  EXPECT_FALSE(s.contains("blocks"));
  EXPECT_EQ(s["defaultCard"], json::parse(R"({"name":"default","priority":0,"dailyCapMinor":null,
      "blocks":[{"uptoMin":60,"priceMinorPerIncrement":200},{"uptoMin":null,"priceMinorPerIncrement":100}]})"));
  // Each card carries the members of its own pricing kind only: the package tier has no bands or
  // cap. The second tier has no window, because its single hour is dropped.
  EXPECT_EQ(s["windowedCards"], json::parse(R"([
      {"name":"Night","priority":20,"category":"bus","packageMinor":800,
       "window":{"dow":[1,6],"fromHour":"22:00","toHour":"06:00","dateFrom":"2026-01-01"}},
      {"name":"tier","priority":10,"dailyCapMinor":null,"blocks":[{"uptoMin":null,"priceMinorPerIncrement":100}]}])"));

  const TariffForm back = toTariffForm("EUR", s);
  ASSERT_EQ(back.tiers.size(), 2u);
  EXPECT_EQ(back.tiers[0].name, "Night");
  EXPECT_EQ(back.tiers[0].dow, (std::set<int>{1, 6}));
  EXPECT_EQ(back.tiers[0].pricing.mode, PricingMode::Package);
  EXPECT_EQ(back.tiers[0].pricing.packageTotal, "8.00");
  EXPECT_EQ(back.tiers[0].category, "bus");
  // The lone 09:00 was not written, so it cannot come back.
  EXPECT_EQ(back.tiers[1].fromHour, "");
  EXPECT_EQ(back.base, f.base);

  // Removing the last tier returns to the simple form.
  f.tiers.clear();
  const json simple = toTariffStructure(f);
  EXPECT_FALSE(simple.contains("defaultCard"));
  EXPECT_FALSE(simple.contains("version"));
  EXPECT_TRUE(simple.contains("blocks"));
}

TEST(TariffStructureOf, PublicationAndDraftBodies) {
  const json s = {{"incrementMin", 60}};
  // The code is normalised and the name trimmed; the next case shows that a blank name leaves the
  // member out instead of sending an empty text.
  EXPECT_EQ(versionBody(" eur ", s, "  Summer 2026 "),
            json({{"currency", "EUR"}, {"structure", s}, {"name", "Summer 2026"}}));
  EXPECT_EQ(versionBody("ALL", s, "   "), json({{"currency", "ALL"}, {"structure", s}}));
  // The draft body takes the name first, whereas versionBody takes it last; the arguments are easy
  // to swap.
  EXPECT_EQ(draftBody(" Winter ", "usd", s), json({{"name", "Winter"}, {"currency", "USD"}, {"structure", s}}));
}

// ---- document to form ---------------------------------------------------------------------------------

TEST(TariffFormOf, PricingKindsAreReadInOrder) {
  struct Case {
    const char* structure;
    PricingMode mode;
  };
  // Each row drops what decided the row before: a filled steps list wins, an empty one lets the
  // package through, a null package lets the flat price through, and a null flat price leaves the
  // ladder. A steps member that is not a list is ignored.
  const Case cases[] = {
      {R"({"steps":[{"uptoMin":60,"totalMinor":100}],"packageMinor":5,"flatMinor":5})", PricingMode::Stepped},
      {R"({"steps":[],"packageMinor":5,"flatMinor":5})", PricingMode::Package},
      {R"({"packageMinor":null,"flatMinor":5})", PricingMode::Flat},
      {R"({"flatMinor":null,"blocks":[]})", PricingMode::Ladder},
      {R"({"steps":"many"})", PricingMode::Ladder},
  };
  for (const auto& c : cases) EXPECT_EQ(toTariffForm("EUR", json::parse(c.structure)).base.mode, c.mode) << c.structure;
  // Every other mode keeps the currency's defaults.
  const PricingForm flat = toTariffForm("EUR", json::parse(R"({"flatMinor":250})")).base;
  EXPECT_EQ(flat.flat, "2.50");
  EXPECT_EQ(flat.steps, defaultPricingForm("EUR").steps);
  const PricingForm stepped = toTariffForm("ALL", json::parse(R"({"steps":[{"uptoMin":90,"totalMinor":30000}]})")).base;
  // The steps read from the document replace the two default rows instead of being added to them,
  // and 90 minutes show as "1.5".
  EXPECT_EQ(stepped.steps, (std::vector<StepForm>{{"1.5", "300.00"}}));
  EXPECT_EQ(stepped.blocks, defaultPricingForm("ALL").blocks);
}

TEST(TariffFormOf, WrongTypesNeverCrashAndReadAsBlanks) {
  struct Case {
    const char* what;
    const char* structure;
    std::vector<BandForm> blocks;
  };
  // In the last row the entry 7 is skipped, but the band with limit 120.5 stays as a blank row. It
  // does not move the previous limit, so the band up to 180 has the length 180 − 60 = 120 minutes,
  // "2".
  const Case cases[] = {
      {"no bands", R"({})", {{"", "0.00"}}},
      {"bands not a list", R"({"blocks":"x"})", {{"", "0.00"}}},
      {"only bad entries", R"({"blocks":[1,"a",null]})", {{"", "0.00"}}},
      {"a text limit and price", R"({"blocks":[{"uptoMin":"60","priceMinorPerIncrement":"2"},{"uptoMin":null,"priceMinorPerIncrement":100}]})",
       {{"", ""}, {"", "1.00"}}},
      {"a bad band between good ones",
       R"({"blocks":[{"uptoMin":60,"priceMinorPerIncrement":1},7,{"uptoMin":120.5,"priceMinorPerIncrement":2.5},{"uptoMin":180,"priceMinorPerIncrement":3}]})",
       {{"1", "0.01"}, {"", ""}, {"2", "0.03"}}},
  };
  for (const auto& c : cases) {
    const TariffForm f = toTariffForm("EUR", json::parse(c.structure));
    EXPECT_EQ(f.base.mode, PricingMode::Ladder) << c.what;
    EXPECT_EQ(f.base.blocks, c.blocks) << c.what;
  }
  // Numbers given as text are not converted. The default card has a flatMinor that is present but
  // unreadable, so the mode is still flat and its price blank.
  const TariffForm junk = toTariffForm("EUR", json::parse(R"({"incrementMin":"60","lostTicketMinor":true,
      "gracePeriodEntryMin":null,"dailyCapMinor":"lots","defaultCard":{"flatMinor":"5"},
      "windowedCards":[3,{"name":7,"priority":"high","window":{"dow":[1,"2",9,-1,0],"fromHour":5}},null]})"));
  EXPECT_EQ(junk.incrementMin, "");
  EXPECT_EQ(junk.lostTicket, "");
  EXPECT_EQ(junk.gracePeriodEntryMin, "");
  EXPECT_EQ(junk.base.mode, PricingMode::Flat);
  EXPECT_EQ(junk.base.flat, "");
  // The entries 3 and null are skipped; the object between them becomes a tier even though its
  // members have wrong types.
  ASSERT_EQ(junk.tiers.size(), 1u);
  EXPECT_EQ(junk.tiers[0].name, "");
  EXPECT_EQ(junk.tiers[0].priority, "");
  // Only 1 and 0 remain: "2" is a text, and 9 and -1 lie outside 0 to 6.
  EXPECT_EQ(junk.tiers[0].dow, (std::set<int>{0, 1}));
  EXPECT_EQ(junk.tiers[0].fromHour, "");
  // A card form whose default card is not an object still reads as one open band.
  EXPECT_EQ(toTariffForm("EUR", json::parse(R"({"defaultCard":"x","windowedCards":{}})")).base.blocks,
            (std::vector<BandForm>{{"", "0.00"}}));
  // Not even an object.
  EXPECT_EQ(toTariffForm("EUR", json::array()).base.blocks, (std::vector<BandForm>{{"", "0.00"}}));
}

TEST(TariffRecords, VersionsAndDraftsSkipEntriesWithoutAnId) {
  // The list mixes two usable entries with an object without an id and a bare text, both of which
  // must be skipped without ending the loop.
  const TariffOverview o = TariffOverview::fromJson(json::parse(R"({
      "active":{"id":"v2","name":null,"effectiveFrom":"2026-01-01T00:00:00Z","currency":"EUR","structure":{"flatMinor":1}},
      "versions":[{"id":"v2","currency":"EUR"},{"name":"no id"},"v9",{"id":7,"name":"Old","structure":[]}]})"));
  ASSERT_TRUE(o.active);
  EXPECT_EQ(o.active->id, "v2");
  // A null name reads as no name, not as an empty text.
  EXPECT_FALSE(o.active->name);
  EXPECT_EQ(o.active->structure, json({{"flatMinor", 1}}));
  ASSERT_EQ(o.versions.size(), 2u);
  EXPECT_EQ(o.versions[1].id, "7");
  EXPECT_EQ(o.versions[1].name, "Old");
  // The array given as structure is not taken over; the default empty object stays.
  EXPECT_EQ(o.versions[1].structure, json::object());

  // An object in place of the versions list counts as no versions.
  EXPECT_TRUE(TariffOverview::fromJson(json::parse(R"({"active":null,"versions":{"a":1}})")).versions.empty());
  // An active entry without an id leaves nothing active, although it has a name.
  EXPECT_FALSE(TariffOverview::fromJson(json::parse(R"({"active":{"name":"x"}})")).active);

  // An empty id counts as missing, so only the first of the three entries becomes a draft.
  const auto drafts = draftsFromJson(json::parse(R"({"drafts":[{"id":"d1","name":"Night","currency":"EUR",
      "structure":{"blocks":[]},"updatedAt":"2026-01-02T10:00:00Z"},{"id":""},5]})"));
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(drafts[0].name, "Night");
  EXPECT_EQ(drafts[0].structure, json({{"blocks", json::array()}}));
  EXPECT_TRUE(draftsFromJson(json::parse(R"({"drafts":null})")).empty());
  // A numeric id comes back as text, like the ids of versions and drafts.
  EXPECT_EQ(savedDraftId(json::parse(R"({"id":12})")), "12");
  EXPECT_EQ(savedDraftId(json::parse(R"({"ok":true})")), std::nullopt);
}

}  // namespace
}  // namespace tariff
