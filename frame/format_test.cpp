/*
 * Checks the formatting and parsing functions mostly with tables of inputs and expected texts, and
 * prints the input when a row fails. The zone, the locale variables and the language of the
 * built-in catalogue are shared by the whole process, so a test that changes one has to put it
 * back or later tests would see it. Tests that read local time run on the LocalTime fixture, which
 * does this in SetUp and TearDown; the plain tests save and restore by hand. The last tests turn
 * from formats to the catalogue's own texts, checking that keys exist and that reasons are filled
 * in.
 */
#include "frame/format.hpp"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>

#include "core/module_catalog.hpp"

namespace frame {
namespace {

// Runs a test in a given time zone and language, and puts both back afterwards.
class LocalTime : public ::testing::Test {
 protected:
  // The old zone is copied into a string before useZone calls setenv, because the pointer from
  // getenv may no longer be valid after the environment changes. The language is likewise read
  // before it is set to "en", so TearDown has the earlier value.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) savedTz_ = tz;
    useZone("Europe/Tirane");
    savedLanguage_ = TranslationCatalog::builtIn().language();
    TranslationCatalog::builtIn().setLanguage("en");
  }
  void TearDown() override {
    // An unset TZ and an empty TZ are different settings to the C library, so a variable that was
    // absent is removed again rather than set to "".
    if (savedTz_) setenv("TZ", savedTz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
    TranslationCatalog::builtIn().setLanguage(savedLanguage_);
  }
  // The C library keeps the zone it last read, so tzset has to follow setenv for the new TZ to be
  // certain to take effect. Tests may call this midway; TearDown still restores the zone saved in
  // SetUp.
  static void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  // A text that does not parse fails the test by name and the helper goes on with 0, the epoch.
  // ASSERT_TRUE cannot be used here because it returns without a value, which a function returning
  // a number does not allow.
  static std::int64_t at(const char* iso) {
    auto ms = parseInstant(iso);
    EXPECT_TRUE(ms) << iso;
    return ms.value_or(0);
  }

 private:
  // Empty means TZ was not set when the test began.
  std::optional<std::string> savedTz_;
  std::string savedLanguage_;
};

// ---- Money ----------------------------------------------------------------------------------

TEST(FormatMoney, InTheLocaleForm) {
  struct Case {
    long long minor;
    const char* currency;
    const char* locale;
    const char* text;
  };
  // The minor value is divided by 100 whatever the currency, and only then rounded to the
  // currency's decimals: 123456 JPY becomes 1234.56 and shows as ¥1,235, not ¥123,456. German
  // texts have a no-break space (U+00A0) before the symbol, so an ordinary blank in the expected
  // text would not match.
  const Case cases[] = {
      {123456, "EUR", "en_US", "€1,234.56"},
      {123456, "EUR", "de_DE", "1.234,56\u00a0€"},
      {5, "EUR", "en_US", "€0.05"},
      {5, "EUR", "de_DE", "0,05\u00a0€"},
      {0, "EUR", "en_US", "€0.00"},
      {-123456, "EUR", "en_US", "-€1,234.56"},
      {-123456, "EUR", "de_DE", "-1.234,56\u00a0€"},
      {-5, "USD", "en_US", "-$0.05"},
      {123456789012, "USD", "en_US", "$1,234,567,890.12"},
      {123456, "eur", "en_US", "€1,234.56"},  // the letters of a code in either case
      // The currency's own decimals: the yen has none.
      {123456, "JPY", "en_US", "¥1,235"},
      // The environment's locale is used when none is named; these name one explicitly.
      {123456, "EUR", "de_DE.UTF-8", "1.234,56\u00a0€"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatMoney(c.minor, c.currency, c.locale), c.text) << c.minor << " " << c.currency << " " << c.locale;
  }
}

TEST(FormatMoney, CodesThatAreNotCurrenciesShowThePlainAmount) {
  struct Case {
    long long minor;
    const char* currency;
    const char* text;
  };
  // The smallest long long has no positive counterpart in its type, so code that simply negates it
  // before splitting off the cents would overflow. Its 19 digits are also more than a double can
  // hold. Small negatives need care too: -5 / 100 is 0 in whole numbers, and the minus sign must
  // still appear in "-0.05". With an empty code the amount stands alone, without a trailing blank.
  const Case cases[] = {
      {123456, "XYZ", "1234.56 XYZ"},
      {123456, "EURO", "1234.56 EURO"},
      {123456, "E1R", "1234.56 E1R"},
      {123456, "€", "1234.56 €"},
      {5, "Lek", "0.05 Lek"},
      {-5, "XYZ", "-0.05 XYZ"},
      {-123401, "QQ", "-1234.01 QQ"},
      {123456, "", "1234.56"},
      {std::numeric_limits<long long>::min(), "XYZ", "-92233720368547758.08 XYZ"},
  };
  for (const auto& c : cases) {
    // Both locales must give the same text: the fallback for unknown codes keeps a dot and no
    // grouping even where German money would be written "1.234,56".
    for (const char* locale : {"en_US", "de_DE"}) {
      EXPECT_EQ(formatMoney(c.minor, c.currency, locale), c.text) << c.currency << " " << locale;
    }
  }
}

TEST(FormatMoney, TheLocaleComesFromTheEnvironment) {
  // Keeps its own copy of the value, since the setenv calls below may invalidate what getenv
  // returned; an empty optional records that the variable was absent.
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* var : {"LC_ALL", "LC_MONETARY", "LANG"}) {
    const char* v = std::getenv(var);
    saved.push_back({var, v ? std::optional<std::string>(v) : std::nullopt});
  }
  // An empty LC_ALL has to count as not set. The lookup then moves on to LC_MONETARY, which wins
  // over the en_US in LANG, and formatMoney without a locale follows the same choice.
  setenv("LC_ALL", "", 1);
  setenv("LC_MONETARY", "de_DE.UTF-8", 1);
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(moneyLocale(), "de_DE");
  EXPECT_EQ(formatMoney(123456, "EUR"), "1.234,56\u00a0€");
  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(moneyLocale(), "en_US");
  EXPECT_EQ(formatMoney(123456, "EUR"), "€1,234.56");
  // With the two stronger variables removed, LANG decides; both ".UTF-8" and "@euro" are cut off,
  // leaving "sq_AL".
  unsetenv("LC_ALL");
  unsetenv("LC_MONETARY");
  setenv("LANG", "sq_AL.UTF-8@euro", 1);
  EXPECT_EQ(moneyLocale(), "sq_AL");
  for (const auto& s : saved) {
    if (s.value) setenv(s.name, s.value->c_str(), 1);
    else unsetenv(s.name);
  }
}

// ---- Typed amounts and whole numbers ---------------------------------------------------------

TEST(TypedNumbers, AmountsAndWholeNumbersAsTheFormsReadThem) {
  using std::nullopt;
  // One text goes through both readers, so each row also shows where they differ: "60." is an
  // amount of 6000 but no whole number, and "5.01" is 501 as an amount but a fraction to the other
  // reader. The limit itself is accepted, as "1000000" gives 100000000, while one cent more gives
  // nothing. "2.675" must give 268; the nearest double lies slightly below 2.675 and would round
  // to 267.
  struct Case {
    const char* text;
    std::optional<std::int64_t> amountMinor;
    std::optional<std::int64_t> whole;
  } cases[] = {
      {"4.35", 435, nullopt},          {" 2.5 ", 250, nullopt},         {"60", 6000, 60},
      {"60.0", 6000, 60},              {"  15\t", 1500, 15},            {"0", 0, 0},
      {"-1", -100, -1},                {"5.01", 501, nullopt},          {".5", 50, nullopt},
      {"2.675", 268, nullopt},         {"1000000", 100000000, 1000000}, {"1000000.01", nullopt, nullopt},
      {"1000001", nullopt, nullopt},   {"-1000000.01", nullopt, nullopt},
      {"99999999999999999999", nullopt, nullopt},
      {"3,5", nullopt, nullopt},       {"1e3", nullopt, nullopt},       {"0x10", nullopt, nullopt},
      {"inf", nullopt, nullopt},       {"nan", nullopt, nullopt},       {"", nullopt, nullopt},
      {"   ", nullopt, nullopt},       {"-", nullopt, nullopt},         {"60.", 6000, nullopt},
      {"1 000", nullopt, nullopt},     {"12abc", nullopt, nullopt},     {"+5", nullopt, nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseTypedAmountMinor(c.text), c.amountMinor) << '"' << c.text << '"';
    EXPECT_EQ(parseWholeNumber(c.text), c.whole) << '"' << c.text << '"';
  }
}

// ---- Durations --------------------------------------------------------------------------------

TEST(FormatNumber, InTheLanguageFormWithAtMostThreeDecimals) {
  // The group separator expected in Albanian numbers is a no-break space, not an ordinary blank.
  const std::string nb = "\u00a0";
  struct Case {
    double value;
    const char* language;
    std::string text;
  } cases[] = {
      {1234.5, "en", "1,234.5"}, {1234.5, "sq", "1234,5"}, {12345.5, "sq", "12" + nb + "345,5"}, {2.4567, "en", "2.457"},
      {-0.25, "sq", "-0,25"},    {8, "en", "8"},                     {std::nan(""), "en", "—"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, c.language), c.text) << c.value << " " << c.language;
  // The LL suffix picks the long long overload, and the plain -42 below picks the int one, so the
  // whole-number overloads are tried as well as the double.
  EXPECT_EQ(formatNumber(1234567LL, "en"), "1,234,567");
  EXPECT_EQ(formatNumber(-42, "sq"), "-42");

  // Minor units divided by 100 exactly, trailing zeros dropped.
  struct Minor {
    long long minor;
    const char* language;
    std::string text;
  } minors[] = {{1999, "en", "19.99"}, {850, "en", "8.5"},   {800, "sq", "8"},
                {5, "sq", "0,05"},     {-123456, "en", "-1,234.56"}, {1234567, "sq", "12" + nb + "345,67"},
                {std::numeric_limits<long long>::max(), "en", "92,233,720,368,547,758.07"}};
  for (const auto& c : minors) EXPECT_EQ(formatMinorNumber(c.minor, c.language), c.text) << c.minor << " " << c.language;

  // Without a language: the interface's.
  const std::string saved = TranslationCatalog::builtIn().language();
  TranslationCatalog::builtIn().setLanguage("sq");
  EXPECT_EQ(formatMinorNumber(1999), "19,99");
  TranslationCatalog::builtIn().setLanguage("en");
  EXPECT_EQ(formatMinorNumber(1999), "19.99");
  TranslationCatalog::builtIn().setLanguage(saved);
}

TEST(FormatMinutes, LargerUnitsOnceAnyIsNonZero) {
  struct Case {
    double minutes;
    const char* text;
  };
  // A year is counted as 365 days: 525600 minutes is 365 × 1440 and turns "364d 23h 59m" into "1y
  // 0d 0h 0m". 1505 is 1440 + 60 + 5, so "1d 1h 5m". Once a larger unit shows, the smaller ones
  // stay even at zero. Negative values and NaN end as "0m" here.
  const Case cases[] = {
      {0, "0m"},           {59, "59m"},          {59.99, "59m"},        {60, "1h 0m"},
      {61, "1h 1m"},       {1439, "23h 59m"},    {1440, "1d 0h 0m"},    {1505, "1d 1h 5m"},
      {525599, "364d 23h 59m"}, {525600, "1y 0d 0h 0m"}, {525661, "1y 0d 1h 1m"}, {-5, "0m"},
      {-0.5, "0m"},        {NAN, "0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatMinutes(c.minutes), c.text) << c.minutes;
}

TEST(FormatMinutes, OrDashRoundsToTheNearestMinute) {
  struct Case {
    double minutes;
    const char* text;
  };
  // The sign is judged before rounding: -0.01 would round to 0 but still has to give the dash.
  // Rounding comes before the split into units, so 59.6 becomes 60 and shows "1h 0m", not "60m".
  const Case cases[] = {
      {0, "0m"},         {0.4, "0m"},   {0.5, "1m"},  {59.6, "1h 0m"}, {1504.5, "1d 1h 5m"},
      {-1, "—"},         {-0.01, "—"},  {NAN, "—"},   {INFINITY, "—"}, {-INFINITY, "—"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatMinutesOrDash(c.minutes), c.text) << c.minutes;
}

TEST(FormatDurationBetween, WholeMinutesOrDash) {
  struct Case {
    const char* start;
    const char* end;
    const char* text;
  };
  // Start and end are compared as instants, not as rounded minutes, so an end one second early
  // gives a dash and not "0m". Offsets are applied first: 11:05 at +01:00 is 10:05 UTC, five
  // minutes past a full day. As the valid texts carry an offset, the machine's zone does not
  // matter and no fixture is needed.
  const Case cases[] = {
      {"2026-03-05T10:00:00Z", "2026-03-05T10:00:00Z", "0m"},
      {"2026-03-05T10:00:01Z", "2026-03-05T10:00:00Z", "—"},  // end one second before the start
      {"2026-03-05T10:00:00Z", "2026-03-05T10:00:59.999Z", "0m"},
      {"2026-03-05T10:00:00Z", "2026-03-05T11:01:30Z", "1h 1m"},
      {"2026-03-05T10:00:00Z", "2026-03-06T11:05:00+01:00", "1d 0h 5m"},
      {"2026-03-05T10:00:00Z", "", "—"},
      {"yesterday", "2026-03-05T10:00:00Z", "—"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDurationBetween(c.start, c.end), c.text) << c.start << " → " << c.end;
}

TEST(FormatCountdown, RemainingTimeRoundedUpToTheSecond) {
  const std::int64_t now = 1'770'000'000'000;
  struct Case {
    std::int64_t remainingMs;
    std::optional<std::string> text;
  };
  // Rounding up happens before the split into fields: 59'200 ms becomes 60 seconds and shows
  // "1:00", and 3'599'001 ms becomes a full hour. Hours are not folded into days, so 90'061'000 ms
  // is 90061 seconds, or "25:01:01". Exactly 0 left already counts as over, while 1 ms still shows
  // "0:01".
  const Case cases[] = {
      {59'200, "1:00"},  {3'600'000, "1:00:00"}, {61'000, "1:01"},   {400, "0:01"},
      {1, "0:01"},       {600'000, "10:00"},     {3'599'001, "1:00:00"}, {90'061'000, "25:01:01"},
      {0, std::nullopt}, {-1, std::nullopt},     {-60'000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(formatCountdownMs(now + c.remainingMs, now), c.text) << c.remainingMs;

  const std::int64_t at = *parseInstant("2026-03-05T10:00:00Z");
  EXPECT_EQ(formatCountdown("2026-03-05T10:01:01Z", at), "1:01");
  EXPECT_EQ(formatCountdown("2026-03-05T11:00:00+01:00", at), std::nullopt);  // the same instant
  EXPECT_EQ(formatCountdown("2026-03-05T09:59:00Z", at), std::nullopt);
  EXPECT_EQ(formatCountdown("", at), std::nullopt);
  EXPECT_EQ(formatCountdown("soon", at), std::nullopt);
}

// ---- Parsing ----------------------------------------------------------------------------------

TEST_F(LocalTime, ParseInstantReadsTheIsoForms) {
  const std::int64_t base = 1'772'705'700'000;  // 2026-03-05T10:15:00Z
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  // The fraction is read by position, so ".2" is 200 ms, and digits past the third do not add to
  // the result: ".123456789" is 123 ms. An offset is subtracted to reach UTC, so 05:45 at -04:30
  // is 10:15Z. The bare date is local midnight: going back 10 h 15 min from the base reaches 00:00
  // UTC, and one more hour reaches midnight in Tirane. Blanks at either end make the text invalid,
  // and so does a day the month lacks, such as 29 February 2026.
  const Case cases[] = {
      {"2026-03-05T10:15:00Z", base},
      {"2026-03-05t10:15:00z", base},
      {"2026-03-05 10:15:00Z", base},
      {"2026-03-05T10:15Z", base},
      {"2026-03-05T11:15:00+01:00", base},
      {"2026-03-05T11:15:00+0100", base},
      {"2026-03-05T11:15:00+01", base},
      {"2026-03-05T05:45:00-04:30", base},
      {"2026-03-05T10:15:00.250Z", base + 250},
      {"2026-03-05T10:15:00.2Z", base + 200},
      {"2026-03-05T10:15:00.123456789Z", base + 123},
      {"2026-03-05T10:15:00,5Z", base + 500},
      {"2026-03-05T11:15:00", base},  // no offset: local time (Tirane, UTC+1 in March)
      {"2026-03-05T11:15", base},
      {"2026-03-05", base - (10 * 60 + 15) * 60'000 - 3'600'000},  // local midnight
      {"1969-12-31T23:59:59Z", -1000},
      {"2024-02-29T00:00:00Z", 1'709'164'800'000},
      {"", std::nullopt},
      {"2026-03-05T10:15:00", base - 3'600'000},
      {"2026-3-5", std::nullopt},
      {"2026-02-29T10:00:00Z", std::nullopt},
      {"2026-13-01T10:00:00Z", std::nullopt},
      {"2026-03-05T24:00:00Z", std::nullopt},
      {"2026-03-05T10:60:00Z", std::nullopt},
      {"2026-03-05T10:15:00.Z", std::nullopt},
      {"2026-03-05T10:15:00+1:00", std::nullopt},
      {"2026-03-05T10:15:00+01:00x", std::nullopt},
      {"2026-03-05T10:15:00 ", std::nullopt},
      {" 2026-03-05T10:15:00Z", std::nullopt},
      {"2026-03-05T", std::nullopt},
      {"1772705700000", std::nullopt},
      {"not a date", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInstant(c.text), c.ms) << c.text;
}

// ---- Calendar ---------------------------------------------------------------------------------

TEST_F(LocalTime, LocalDayTimeIsAWallClockTimeOfACalendarDay) {
  struct Case {
    const char* from;
    int dayOffset;
    int h, m, s;
    const char* expected;  // UTC
  };
  // The day must be moved on the calendar and the time then set on it, not reached by adding
  // seconds. On 29 March, midnight plus 86399 seconds would be 22:59:59 UTC, already 00:59:59 on
  // the 30th, whereas 23:59:59 local is 21:59:59 UTC. Thirty days before 2 March is 31 January,
  // whose midnight is 23:00 UTC on the 30th.
  const Case cases[] = {
      // The day the clocks go forward: its midnight is 23:00 UTC the day before, its last second 21:59:59 UTC.
      {"2026-03-29T12:00:00Z", 0, 0, 0, 0, "2026-03-28T23:00:00Z"},
      {"2026-03-29T12:00:00Z", 0, 23, 59, 59, "2026-03-29T21:59:59Z"},
      {"2026-03-29T12:00:00Z", -7, 0, 0, 0, "2026-03-21T23:00:00Z"},
      // Just after local midnight, yesterday is the previous local day.
      {"2025-12-14T23:01:00Z", -1, 0, 0, 0, "2025-12-13T23:00:00Z"},
      // Across a month's end.
      {"2026-03-02T10:00:00Z", -30, 0, 0, 0, "2026-01-30T23:00:00Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(localDayTime(at(c.from), c.dayOffset, c.h, c.m, c.s), at(c.expected)) << c.from << " " << c.dayOffset;
}

TEST_F(LocalTime, DayDifferenceCountsCalendarDays) {
  struct Case {
    const char* a;
    const char* b;
    int days;
  };
  // Dividing the elapsed time by 24 hours would fail these rows. From midnight on 28 March to
  // midnight on the 30th only 47 hours pass, yet the answer is 2; two minutes around midnight
  // already count as 1. The order of the arguments gives the sign.
  const Case cases[] = {
      {"2026-03-05T00:00:00", "2026-03-05T23:59:59", 0},
      {"2026-03-04T23:59:00", "2026-03-05T00:01:00", 1},
      {"2026-03-05T00:01:00", "2026-03-04T23:59:00", -1},
      // 23:30 UTC on the 4th is already the 5th in Tirane.
      {"2026-03-04T23:30:00Z", "2026-03-05T08:00:00Z", 0},
      // The spring change (29 March 2026, a day of 23 hours) and the autumn one (25 October, 25 hours).
      {"2026-03-28T12:00:00", "2026-03-29T12:00:00", 1},
      {"2026-03-28T00:00:00", "2026-03-30T00:00:00", 2},
      {"2026-03-29T00:00:00", "2026-03-29T23:59:00", 0},
      {"2026-10-24T23:00:00", "2026-10-25T23:30:00", 1},
      {"2026-10-25T00:00:00", "2026-10-26T00:00:00", 1},
      {"2026-01-01T12:00:00", "2026-12-31T12:00:00", 364},
      {"2025-12-31T23:59:00", "2026-01-01T00:00:00", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(dayDifference(at(c.a), at(c.b)), c.days) << c.a << " → " << c.b;
}

TEST_F(LocalTime, ClockAndMonthNamesInLocalTime) {
  const std::int64_t t = at("2026-03-05T08:05:07Z");  // 09:05:07 in Tirane
  EXPECT_EQ(formatClock(t), "09:05");
  EXPECT_EQ(formatClock(t, true), "09:05:07");
  EXPECT_EQ(formatClock(at("2026-07-01T21:59:59.999Z"), true), "23:59:59");  // summer time, UTC+2
  // An instant before 1970 is negative, here -3'600'500 ms. Seconds must be rounded down to -3601;
  // cutting towards zero would give -3600 and show "00:00:00".
  EXPECT_EQ(formatClock(at("1969-12-31T22:59:59.500Z"), true), "23:59:59");
  useZone("UTC");
  EXPECT_EQ(formatClock(t, true), "08:05:07");
  useZone("America/New_York");
  EXPECT_EQ(formatClock(t), "03:05");
  EXPECT_EQ(formatTimeOfDay("2026-03-05T08:05:07Z"), "03:05");
  EXPECT_EQ(formatTimeOfDay(""), "—");
  EXPECT_EQ(formatTimeOfDay("08:05"), "—");
  // The month checks below depend on Tirane's offset, so the zone is put back within the test.
  useZone("Europe/Tirane");

  // The month of the local date: 23:30 UTC on 31 March is 1 April in Tirane.
  const std::int64_t april = at("2026-03-31T23:30:00Z");
  EXPECT_EQ(monthName(april), "April");
  EXPECT_EQ(monthShortName(april), "Apr");
  TranslationCatalog::builtIn().setLanguage("sq");
  EXPECT_EQ(monthName(april), "Prill");
  EXPECT_EQ(monthShortName(at("2026-02-10T12:00:00Z")), "Shk");

  // A catalogue without the lists: the month number, and short names fall back to the long ones.
  TranslationCatalog noLists({{"common", {{"months", "x"}}}}, nlohmann::json::object());
  EXPECT_EQ(monthName(april, noLists), "4");
  EXPECT_EQ(monthShortName(april, noLists), "4");
  // The short list here holds two numbers and cannot supply a name for April, so the fourth long
  // name is taken.
  TranslationCatalog longOnly(
      {{"common", {{"months", {"J1", "J2", "J3", "J4", "J5", "J6", "J7", "J8", "J9", "J10", "J11", "J12"}},
                   {"monthsShort", {1, 2}}}}},
      nlohmann::json::object());
  EXPECT_EQ(monthShortName(april, longOnly), "J4");
}

TEST_F(LocalTime, DatesShowTheYearOnlyWhenItIsNotTheCurrentOne) {
  const std::int64_t now = at("2026-08-20T14:00:00");
  struct Case {
    const char* lang;
    const char* text;
    const char* date;
    const char* dateTime;
  };
  // The year is compared in local time and in both directions, so 2027 is shown just like 2025.
  // For an invalid text the date and time form gives one dash, not a dash for each half.
  const Case cases[] = {
      {"en", "2026-03-05T10:15:00Z", "5 Mar", "5 Mar 11:15"},
      {"sq", "2026-03-05T10:15:00Z", "5 Mar", "5 Mar 11:15"},
      {"en", "2025-03-05T10:15:00Z", "5 Mar 2025", "5 Mar 2025 11:15"},
      {"sq", "2025-02-05T10:15:00Z", "5 Shk 2025", "5 Shk 2025 11:15"},
      {"sq", "2026-11-30T08:00:00Z", "30 Nën", "30 Nën 09:00"},
      {"en", "2027-01-01T00:30:00+01:00", "1 Jan 2027", "1 Jan 2027 00:30"},
      // The local date decides: 23:30 UTC on 31 December 2025 is 2026 in Tirane.
      {"en", "2025-12-31T23:30:00Z", "1 Jan", "1 Jan 00:30"},
      {"en", "", "—", "—"},
      {"sq", "05.03.2026", "—", "—"},
  };
  for (const auto& c : cases) {
    TranslationCatalog::builtIn().setLanguage(c.lang);
    EXPECT_EQ(formatDate(c.text, now), c.date) << c.lang << " " << c.text;
    EXPECT_EQ(formatDateTime(c.text, false, now), c.dateTime) << c.lang << " " << c.text;
  }
  // The last row leaves the language at "sq", and the expected text below is English.
  TranslationCatalog::builtIn().setLanguage("en");
  EXPECT_EQ(formatDateTime("2025-03-05T10:15:07Z", true, now), "5 Mar 2025 11:15:07");
}

TEST_F(LocalTime, RelativeDateTimeNamesTodayAndYesterday) {
  const std::int64_t now = at("2026-03-05T00:10:00");  // ten past midnight, local time
  struct Case {
    const char* lang;
    const char* text;
    bool seconds;
    const char* shown;
  };
  // The calendar day decides, not the time elapsed: at 00:10, a moment eleven minutes ago is
  // "Yesterday 23:59". The row for 3 March lies only 24 h 11 min back but two dates away, so it
  // gets the date form. A bare date is read as local midnight and shows "Yesterday 00:00".
  const Case cases[] = {
      {"en", "2026-03-05T00:00:00", false, "Today 00:00"},
      {"en", "2026-03-04T23:59:00", false, "Yesterday 23:59"},
      {"sq", "2026-03-04T23:59:30", true, "Dje 23:59:30"},
      {"sq", "2026-03-05T00:05:00", false, "Sot 00:05"},
      {"en", "2026-03-05T23:59:00", false, "Today 23:59"},  // later today is still today
      {"en", "2026-03-06T08:00:00", false, "6 Mar 08:00"},  // tomorrow: the date form
      {"en", "2026-03-03T23:59:00", false, "3 Mar 23:59"},
      {"en", "2025-03-04T23:59:00", false, "4 Mar 2025 23:59"},
      {"en", "", false, "—"},
      {"en", "2026-03-04", false, "Yesterday 00:00"},
      {"en", "garbage", true, "—"},
  };
  for (const auto& c : cases) {
    TranslationCatalog::builtIn().setLanguage(c.lang);
    EXPECT_EQ(formatRelativeDateTime(c.text, c.seconds, now), c.shown) << c.lang << " " << c.text;
  }
}

TEST_F(LocalTime, YesterdayAcrossTheSpringChange) {
  // 29 March 2026 has 23 hours in Tirane; 23:59 on the 28th is still yesterday at 23:00 on the 29th.
  const std::int64_t now = at("2026-03-29T23:00:00");
  EXPECT_EQ(formatRelativeDateTime("2026-03-28T23:59:00", false, now), "Yesterday 23:59");
  EXPECT_EQ(formatRelativeDateTime("2026-03-29T00:30:00", false, now), "Today 00:30");
  EXPECT_EQ(formatRelativeDateTime("2026-03-29T03:30:00", false, now), "Today 03:30");
}

// ---- Texts of the catalogue -------------------------------------------------------------------

TEST(CatalogueTexts, EveryCatalogueNameHasATextInBothLanguages) {
  // The keys are gathered from the module catalogue itself, so a module, job, till, vehicle class
  // or reason code added there is checked for its texts without changing this test.
  std::vector<std::string> keys{core::ModuleCatalog::allTillsTextKey};
  for (const auto& m : core::ModuleCatalog::modules()) {
    keys.push_back(m.nameKey());
    for (const auto& j : m.jobs) keys.push_back(j.textKey());
  }
  for (const auto& till : core::ModuleCatalog::tills()) {
    keys.push_back(core::ModuleCatalog::tillTextKey(till));
    keys.push_back(core::ModuleCatalog::tillLongTextKey(till));
  }
  for (const auto& cls : core::ModuleCatalog::vehicleClasses()) keys.push_back(core::ModuleCatalog::vehicleClassTextKey(cls));
  for (const auto& code : core::ModuleCatalog::reasonCodes()) keys.push_back("reason." + code);
  const auto& cat = TranslationCatalog::builtIn();
  for (const auto& key : keys) {
    for (const char* lang : {"sq", "en"}) {
      auto it = cat.entries(lang).find(key);
      // An ASSERT, unlike the EXPECT below, leaves the test at once; going on would dereference
      // the end iterator.
      ASSERT_NE(it, cat.entries(lang).end()) << key << " in " << lang;
      EXPECT_TRUE(it->second.is_string() && !it->second.get<std::string>().empty()) << key << " in " << lang;
    }
  }
}

TEST(CatalogueTexts, ReasonTextsInTheCurrentLanguage) {
  auto& cat = TranslationCatalog::builtIn();
  const std::string saved = cat.language();
  using nlohmann::json;
  struct Case {
    const char* lang;
    json payload;
    std::optional<std::string> text;
  };
  // Whole numbers lose their decimal part, so 170 and 170.0 both read "170", and 2.5 keeps its dot
  // even in Albanian. A null parameter counts as missing, which leaves the placeholder in the
  // text. For exit.refused.weather the payload's own "reason" string is shown, but a "reason" that
  // is not a string gives nothing.
  const Case cases[] = {
      {"en", {{"reasonCode", "exit.refused.unpaid"}}, "Exit refused — not paid (take payment first)"},
      {"sq", {{"reasonCode", "exit.refused.unpaid"}}, "Dalja u refuzua — e papaguar (bëj pagesën në fillim)"},
      {"en",
       {{"reasonCode", "entry.refused.full"}, {"reasonParams", {{"count", 170}, {"capacity", 170.0}}}},
       "Entry refused — lot full (170/170)"},
      {"sq",
       {{"reasonCode", "sub.refused.unpaidWindow"}, {"reasonParams", {{"amount", 2.5}, {"currency", "EUR"}}}},
       "Dalja u refuzua — detyrim jashtë orarit i papaguar (2.5 EUR); paguaje në kabinë"},
      // A placeholder without a value stays as written.
      {"en", {{"reasonCode", "entry.refused.full"}, {"reasonParams", {{"count", 3}, {"capacity", nullptr}}}},
       "Entry refused — lot full (3/{{capacity}})"},
      // Values go in as they are; the page shows them as text.
      {"en", {{"reasonCode", "void.ticketCancelled"}, {"reasonParams", {{"reason", "a < b"}}}},
       "Ticket cancelled — a < b"},
      {"en", {{"reasonCode", "exit.refused.weather"}, {"reason", "Too windy"}}, "Too windy"},
      {"en", {{"reason", 3}}, std::nullopt},
  };
  for (const auto& c : cases) {
    cat.setLanguage(c.lang);
    EXPECT_EQ(reasonText(c.payload), c.text) << c.lang << " " << c.payload.dump();
  }
  cat.setLanguage(saved);
}

}  // namespace
}  // namespace frame
