/*
 * Checks the plan records and the plan form by feeding them small JSON values or form texts and
 * comparing the results. Where many inputs share one rule, a local table lists them and a loop
 * runs them, often streaming the input into the failure message so the broken row can be found.
 * The current time is a fixed instant passed in, so it does not matter on which day the tests run.
 * Expected day names and words need English, which the PlanTexts fixture sets; the other tests
 * compare data and text keys and do without it.
 */
#include "subscriptions/plan_records.hpp"

#include <gtest/gtest.h>

#include "frame/format.hpp"
#include "frame/translation.hpp"
#include "subscriptions/plan_form.hpp"
#include "subscriptions/plan_requests.hpp"

namespace subscriptions {
namespace {

using json = nlohmann::json;

// value() throws for a text that is no instant, so a mistyped constant fails its test instead of
// giving a wrong time.
std::int64_t at(const char* iso) { return frame::parseInstant(iso).value(); }

// English texts for the duration of a test.
struct PlanTexts : ::testing::Test {
  // Member initialisers run before the constructor body, so this holds the language from before
  // the switch. The destructor puts it back, because the built-in catalog outlives the test and
  // later tests would otherwise see English.
  std::string saved = frame::TranslationCatalog::builtIn().language();
  PlanTexts() { frame::TranslationCatalog::builtIn().setLanguage("en"); }
  ~PlanTexts() override { frame::TranslationCatalog::builtIn().setLanguage(saved); }
};

// A complete version without a time window; only the ids, the name built from planId, the date and
// the active flag vary, so each call shows just what matters to its test.
json version(const char* id, const char* planId, const char* effectiveFrom, bool active = true) {
  return {{"id", id},       {"planId", planId}, {"name", std::string("Plan ") + planId}, {"period", "month"},
          {"pricePerPeriodMinor", 800}, {"currency", "ALL"}, {"timeframes", nullptr}, {"effectiveFrom", effectiveFrom},
          {"active", active}};
}

TEST(PlanRecords, FieldsOfTheWrongKindReadAsAbsentAndNothingThrows) {
  // Of the days, 5, 1 and 3.0 count, since 3.0 is a whole number, while the text, 7 and -1 are
  // dropped; sorted and without the second 1 that is {1, 3, 5}. The minute 5000 is above 1439,
  // 480.5 is not whole and a grace of -3 is negative, so all three become absent.
  const auto v = PlanVersion::fromJson({{"id", 12},
                                        {"planId", json::array()},
                                        {"name", nullptr},
                                        {"pricePerPeriodMinor", "800"},
                                        {"active", "true"},
                                        {"effectiveFrom", 20250101},
                                        {"timeframes", {{"days", {"x", 7, 5, 1, 1, -1, 3.0}}, {"fromMin", 5000}, {"toMin", 480.5},
                                                        {"graceMin", -3}}}});
  EXPECT_EQ(v.id, "12");
  EXPECT_EQ(v.planId, "");
  EXPECT_EQ(v.name, "");
  EXPECT_EQ(v.pricePerPeriodMinor, std::nullopt);
  EXPECT_FALSE(v.active);
  EXPECT_EQ(v.effectiveFrom, "");
  // ASSERT, because the lines below dereference the timeframe. Its bad members do not discard the
  // object itself.
  ASSERT_TRUE(v.timeframes);
  EXPECT_EQ(v.timeframes->days, (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(v.timeframes->fromMin, std::nullopt);
  EXPECT_EQ(v.timeframes->toMin, std::nullopt);
  EXPECT_EQ(v.timeframes->graceMin, std::nullopt);
  // A timeframe that is not an object reads as none, which means access at any hour.
  EXPECT_FALSE(PlanVersion::fromJson({{"timeframes", "24/7"}}).timeframes);

  // Answers that hold no list, and lists with entries that are not versions.
  for (const json& answer : {json(nullptr), json::array(), json{{"plans", "x"}}, json{{"plans", nullptr}}}) {
    EXPECT_TRUE(PlanList::fromJson(answer).versions.empty()) << answer;
  }
  // The number, the null and the text are skipped; only the one object becomes a version.
  EXPECT_EQ(PlanList::fromJson({{"plans", {1, nullptr, "p", version("v1", "p1", "2025-01-01T00:00:00Z")}}}).versions.size(), 1u);

  // The bare 7 is skipped. Numeric ids become text, and the quantity "2" is a text, not a whole
  // number, so it falls back to 1. The last entry has no id but is still kept.
  const auto subs = SubscriberList::fromJson(
      {{"subscriptions", {7, {{"id", 3}, {"planId", 9}, {"holderName", nullptr}, {"quantity", "2"}}, {{"planId", "p1"}, {"quantity", 3}, {"status", "revoked"}}}}});
  ASSERT_EQ(subs.subscribers.size(), 2u);
  EXPECT_EQ(subs.subscribers[0], (PlanSubscriber{"3", "9", "", 1, ""}));
  EXPECT_EQ(subs.subscribers[1], (PlanSubscriber{"", "p1", "", 3, "revoked"}));
}

TEST(PlanRecords, GroupingKeepsTheServersOrderAndCountsVersions) {
  // Lies between the start of a2 on 1 March and that of c1 on 1 April, so both outcomes of the
  // date test occur.
  const std::int64_t now = at("2026-03-05T09:00:00Z");
  const auto list = PlanList::fromJson({{"plans",
                                         {version("a2", "A", "2026-03-01T00:00:00Z"), version("b1", "B", "2026-01-01T00:00:00Z", false),
                                          version("a1", "A", "2026-01-01T00:00:00Z"), version("x", "", "2026-01-01T00:00:00Z"),
                                          version("c1", "C", "2026-04-01T00:00:00Z"), version("b2", "B", "2026-02-01T00:00:00Z", false)}}});
  const auto plans = groupPlans(list.versions, now);
  ASSERT_EQ(plans.size(), 3u);
  EXPECT_EQ(plans[0].planId, "A");
  // a2 is the head because it comes first in the list, not because it is newer; a1 only raises the
  // count. The entry x has an empty planId and founds no plan, which is why three plans remain.
  EXPECT_EQ(plans[0].head.id, "a2");
  EXPECT_EQ(plans[0].versionCount, 2u);
  EXPECT_TRUE(plans[0].inForce);
  // Every version retired.
  EXPECT_EQ(plans[1].planId, "B");
  EXPECT_EQ(plans[1].versionCount, 2u);
  // Both dates have passed, so the active flag alone keeps this plan out of force.
  EXPECT_FALSE(plans[1].inForce);
  // Its only version begins next month: not in force until then.
  EXPECT_EQ(plans[2].planId, "C");
  EXPECT_FALSE(plans[2].inForce);
  // Exactly at its effective instant a version already applies, because effectiveBy compares with
  // <=.
  EXPECT_TRUE(groupPlans(list.versions, at("2026-04-01T00:00:00Z"))[2].inForce);
}

TEST(PlanRecords, EffectiveDatesWithOffsetsCompareAsInstants) {
  const std::int64_t now = at("2026-03-05T09:00:00Z");
  // The rows at 09:00 with and without .001 sit on either side of the boundary: an instant equal
  // to now applies, one a millisecond later does not. An empty date never applies, whatever the
  // time.
  struct Case {
    const char* effectiveFrom;
    bool effective;
  } cases[] = {
      {"2026-03-05T10:30:00+02:00", true},   // 08:30 UTC, though its text sorts after now's
      {"2026-03-05T08:30:00-02:00", false},  // 10:30 UTC, though its text sorts before now's
      {"2026-03-05T09:00:00Z", true},
      {"2026-03-05T09:00:00.001Z", false},
      {"2026-03-04", true},                  // not an instant with time: compared as a local date
      {"2025-soon", true},                   // not an instant: compared as text with now's timestamp
      {"later", false},
      {"", false},
  };
  for (const auto& c : cases) {
    PlanVersion v = PlanVersion::fromJson(version("v", "P", c.effectiveFrom));
    EXPECT_EQ(v.effectiveBy(now), c.effective) << c.effectiveFrom;
  }

  // Newest first, as instants: 10:30+02:00 (08:30Z) is earlier than 09:00Z.
  const auto list = PlanList::fromJson({{"plans",
                                         {version("early", "P", "2026-03-05T10:30:00+02:00"), version("other", "Q", "2027-01-01T00:00:00Z"),
                                          version("late", "P", "2026-03-05T09:00:00Z"), version("first", "P", "2026-01-01T00:00:00Z")}}});
  // As text, 10:30 sorts after 09:00 and would put early before late, so the expected ids show
  // that the instants decide. The version of plan Q has the latest date of all but is filtered out
  // before sorting.
  std::vector<std::string> ids;
  for (const auto& v : versionsOf(list.versions, "P")) ids.push_back(v.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"late", "early", "first"}));
}

TEST_F(PlanTexts, HoursTextsOfTheCardAndOfTheVersionList) {
  // The defaults 1200 and 480 are 20:00 and 08:00, an overnight window. Parameters of type json
  // let a row pass null or a minute out of range.
  auto tf = [](json days, json from = 1200, json to = 480) {
    return PlanTimeframe::fromJson({{"days", std::move(days)}, {"fromMin", std::move(from)}, {"toMin", std::move(to)}});
  };
  // The two columns differ in the separator, where the card shortens Monday to Friday to a range,
  // and where the version list writes "every day". An empty list and all seven days give the same
  // texts, and {0, 6} shows Sunday placed behind Saturday. In the last row 5000 and null both read
  // as absent, so each end becomes a dash.
  struct Case {
    std::optional<PlanTimeframe> timeframe;
    std::string card;
    std::string version;
  } cases[] = {
      {std::nullopt, "24/7", "24/7 (no window)"},
      {tf({1, 2, 3, 4, 5}), "Mon–Fri 20:00–08:00", "Mon, Tue, Wed, Thu, Fri 20:00–08:00"},
      {tf({6, 5, 4, 3, 2, 1}), "Mon,Tue,Wed,Thu,Fri,Sat 20:00–08:00", "Mon, Tue, Wed, Thu, Fri, Sat 20:00–08:00"},
      {tf({0, 6}, 0, 1439), "Sat,Sun 00:00–23:59", "Sat, Sun 00:00–23:59"},
      {tf(json::array(), 540, 1020), "Mon,Tue,Wed,Thu,Fri,Sat,Sun 09:00–17:00", "every day 09:00–17:00"},
      {tf({0, 1, 2, 3, 4, 5, 6}, 540, 1020), "Mon,Tue,Wed,Thu,Fri,Sat,Sun 09:00–17:00", "every day 09:00–17:00"},
      {tf({1, 2, 3, 4, 5}, 5000, nullptr), "Mon–Fri —–—", "Mon, Tue, Wed, Thu, Fri —–—"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(planHoursText(c.timeframe), c.card);
    EXPECT_EQ(versionHoursText(c.timeframe), c.version);
  }
  EXPECT_EQ(periodWord("week"), "week");
  // Matches none of the known periods, so it comes back unchanged.
  EXPECT_EQ(periodWord("fortnight"), "fortnight");
  EXPECT_EQ(statusWord("suspended"), "suspended");
  EXPECT_EQ(statusWord(""), "—");
}

TEST(PlanForm, ChecksInOrderAndTheBodyTheySend) {
  // Starts from a form that passes the checks and applies the change to it, so a refusal can be
  // traced to that change. Name and price are filled in because the defaults leave them empty.
  auto form = [](auto change) {
    PlanForm f = PlanForm::defaults();
    f.name = "Night";
    f.priceMajor = "8";
    change(f);
    return f;
  };
  // Two rows break two rules at once to pin the order: the blank name also has the price "x", and
  // the empty start time also has no days; the earlier check must win. The price 0.001 is a number
  // but rounds to 0 minor units, and 1e308 is finite yet still refused.
  struct Case {
    const char* what;
    PlanForm form;
    std::string problem;
  } refused[] = {
      {"blank name", form([](PlanForm& f) { f.name = "  "; f.priceMajor = "x"; }), "plans.needName"},
      {"price 0", form([](PlanForm& f) { f.priceMajor = "0"; }), "plans.needPrice"},
      {"negative", form([](PlanForm& f) { f.priceMajor = "-5"; }), "plans.needPrice"},
      {"minus zero", form([](PlanForm& f) { f.priceMajor = "-0"; }), "plans.needPrice"},
      {"not a number", form([](PlanForm& f) { f.priceMajor = "abc"; }), "plans.needPrice"},
      {"NaN", form([](PlanForm& f) { f.priceMajor = "NaN"; }), "plans.needPrice"},
      {"1e308", form([](PlanForm& f) { f.priceMajor = "1e308"; }), "plans.needPrice"},
      {"Infinity", form([](PlanForm& f) { f.priceMajor = "Infinity"; }), "plans.needPrice"},
      {"empty", form([](PlanForm& f) { f.priceMajor = ""; }), "plans.needPrice"},
      {"below a cent", form([](PlanForm& f) { f.priceMajor = "0.001"; }), "plans.needPrice"},
      {"comma", form([](PlanForm& f) { f.priceMajor = "19,99"; }), "plans.needPrice"},
      {"24:00", form([](PlanForm& f) { f.restrictTimes = true; f.winTo = "24:00"; }), "plans.needWindow"},
      {"no minutes", form([](PlanForm& f) { f.restrictTimes = true; f.winFrom = "8"; }), "plans.needWindow"},
      {"one minute digit", form([](PlanForm& f) { f.restrictTimes = true; f.winFrom = "08:5"; }), "plans.needWindow"},
      {"window before days", form([](PlanForm& f) { f.restrictTimes = true; f.winFrom = ""; f.days.clear(); }), "plans.needWindow"},
      {"no day", form([](PlanForm& f) { f.restrictTimes = true; f.days.clear(); }), "plans.needDays"},
  };
  for (const auto& c : refused) {
    const auto check = checkPlanForm(c.form);
    EXPECT_FALSE(check.body) << c.what;
    EXPECT_EQ(check.problem, c.problem) << c.what;
  }

  // The rows compare the JSON that bodyOf builds, so they also fix which members are sent: a new
  // plan has no planId member at all. In the first row the days are cleared, yet nothing is
  // refused because restrictTimes is false. Trimming touches only the ends, so " p 1 " becomes "p
  // 1".
  struct Sent {
    const char* what;
    PlanForm form;
    json body;
  } sent[] = {
      {"19.99 in minor units, no times whatever the days",
       form([](PlanForm& f) { f.name = " Night "; f.priceMajor = " 19.99 "; f.days.clear(); f.currency = " "; }),
       {{"name", "Night"}, {"period", "month"}, {"pricePerPeriodMinor", 1999}, {"currency", "ALL"}, {"timeframes", nullptr}}},
      {"8.5, a new version",
       form([](PlanForm& f) { f.priceMajor = "8.5"; f.planId = " p 1 "; f.period = "week"; f.currency = "EUR"; }),
       {{"planId", "p 1"}, {"name", "Night"}, {"period", "week"}, {"pricePerPeriodMinor", 850}, {"currency", "EUR"}, {"timeframes", nullptr}}},
      {"overnight window, days ascending, grace 2.4",
       form([](PlanForm& f) {
         // 22:00 is 22 * 60 = 1320 and 6:00 is 360. A single hour digit is accepted, and the days
         // go in as {5, 0, 3} and come out sorted.
         f.restrictTimes = true;
         f.winFrom = "22:00";
         f.winTo = "6:00";
         f.days = {5, 0, 3};
         f.graceMin = "2.4";
       }),
       {{"name", "Night"}, {"period", "month"}, {"pricePerPeriodMinor", 800}, {"currency", "ALL"},
        {"timeframes", {{"days", {0, 3, 5}}, {"fromMin", 1320}, {"toMin", 360}, {"graceMin", 2}}}}},
  };
  for (const auto& c : sent) {
    const auto check = checkPlanForm(c.form);
    ASSERT_TRUE(check.body) << c.what << " " << check.problem;
    EXPECT_EQ(bodyOf(*check.body), c.body) << c.what;
  }

  // Halves round up, so 2.5 gives 3, while -5 and texts that are no number give 0. 1e308 is cut to
  // the largest 32-bit value, 2147483647, before it becomes an integer.
  struct Grace {
    const char* text;
    std::int64_t minutes;
  } graces[] = {{"2.4", 2}, {"2.5", 3}, {"-5", 0}, {"x", 0}, {"", 0}, {"1e308", 2147483647}, {" 7 ", 7}};
  for (const auto& g : graces) {
    const auto check = checkPlanForm(form([&](PlanForm& f) {
      f.restrictTimes = true;
      f.graceMin = g.text;
    }));
    // Both levels are tested before the next line dereferences them; && keeps the timeframe from
    // being read through an empty body.
    ASSERT_TRUE(check.body && check.body->timeframes) << g.text;
    EXPECT_EQ(check.body->timeframes->graceMin, g.minutes) << g.text;
  }
}

TEST(PlanForm, ANewVersionStartsFromTheHead) {
  // Gives no days, fromMin or graceMin, so the form falls back to its defaults for these, while
  // toMin 420 becomes 07:00.
  PlanVersion head = PlanVersion::fromJson({{"planId", "P"}, {"name", "Night"}, {"period", "week"}, {"pricePerPeriodMinor", 1999},
                                            {"currency", "eur"}, {"timeframes", {{"days", json::array()}, {"toMin", 420}}}});
  const PlanForm f = PlanForm::ofHead(head);
  EXPECT_EQ(f.planId, "P");
  EXPECT_EQ(f.priceMajor, "19.99");
  EXPECT_TRUE(f.restrictTimes);
  EXPECT_EQ(f.days, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(f.winFrom, "20:00");
  EXPECT_EQ(f.winTo, "07:00");
  EXPECT_EQ(f.graceMin, "0");
  // "eur" is upper-cased before the comparison, so it matches the offered EUR and is not listed
  // twice; "gbp" is new and is appended last.
  EXPECT_EQ(offeredCurrencies(f.currency), (std::vector<std::string>{"ALL", "EUR", "USD"}));
  EXPECT_EQ(offeredCurrencies("gbp"), (std::vector<std::string>{"ALL", "EUR", "USD", "GBP"}));

  // 800 loses both decimal zeros and the point, 850 only one zero, and 5 keeps the zeros in front.
  // The text "800" is not an integer, so like null it leaves no price and the field stays empty.
  struct Price {
    json minor;
    std::string text;
  } prices[] = {{800, "8"}, {850, "8.5"}, {5, "0.05"}, {nullptr, ""}, {"800", ""}};
  for (const auto& c : prices) {
    // Passing the value through PlanVersion::fromJson lets rows of the wrong kind take the same
    // route as a server answer.
    head.pricePerPeriodMinor = PlanVersion::fromJson({{"pricePerPeriodMinor", c.minor}}).pricePerPeriodMinor;
    EXPECT_EQ(PlanForm::ofHead(head).priceMajor, c.text) << c.minor;
  }
  head.timeframes.reset();
  EXPECT_FALSE(PlanForm::ofHead(head).restrictTimes);
}

}  // namespace
}  // namespace subscriptions
