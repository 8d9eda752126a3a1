/*
 * Checks date arithmetic, request bodies, form filling and JSON reading through the public
 * functions alone. Date and body rules are tables of cases run in one loop, where each failure
 * message names its case. Times are passed in as fixed milliseconds, so no result depends on the
 * clock. Records are built from inline JSON, which lets the tests follow data from an answer
 * through the form to the body that would be sent.
 */
#include "subscriptions/subscription_records.hpp"

#include <gtest/gtest.h>

namespace subscriptions {
namespace {

using json = nlohmann::json;

// An empty expected end means the input is refused. The cases sit on both sides of each limit:
// "0.5" rounds up to one day and "0.4" to none, while 9999-11-30 plus a month still fits and
// 9999-12-31 plus a day does not. Adding 96000 months is 8000 years, which leads to 10025.
TEST(AddPeriods, CalendarArithmeticOnTheUtcDate) {
  struct Case {
    const char* from;
    const char* period;
    const char* count;
    std::optional<std::string> end;
  } cases[] = {
      {"2025-01-31", "month", "1", "2025-02-28"},
      {"2025-01-31", "month", "13", "2026-02-28"},
      {"2024-01-31", "month", "1", "2024-02-29"},   // leap year
      {"2024-02-29", "month", "12", "2025-02-28"},
      {"2025-03-31", "month", "1", "2025-04-30"},
      {"2025-12-15", "month", "1", "2026-01-15"},
      {"2025-03-01", "week", "2", "2025-03-15"},
      {"2024-02-28", "day", "1", "2024-02-29"},
      {"2025-12-31", "day", "1", "2026-01-01"},
      {"2025-03-01", "day", "2.6", "2025-03-04"},   // rounded
      {"2025-03-01", "day", " 3 ", "2025-03-04"},
      {"2025-03-01", "day", "0.5", "2025-03-02"},
      // A count that does not round to at least 1 leaves the end alone.
      {"2025-03-01", "day", "0", std::nullopt},
      {"2025-03-01", "day", "0.4", std::nullopt},
      {"2025-03-01", "day", "-1", std::nullopt},
      {"2025-03-01", "day", "abc", std::nullopt},
      {"2025-03-01", "day", "", std::nullopt},
      {"2025-03-01", "month", "1,5", std::nullopt},
      // An end after the year 9999 is no date.
      {"2025-03-01", "month", "96000", std::nullopt},
      {"2025-03-01", "month", "1e30", std::nullopt},
      {"2025-03-01", "day", "1e30", std::nullopt},
      {"9999-12-31", "day", "1", std::nullopt},
      {"9999-11-30", "month", "1", "9999-12-30"},
      // Not a date, or an unknown period.
      {"2025-02-30", "day", "1", std::nullopt},
      {"", "day", "1", std::nullopt},
      {"2025-3-1", "day", "1", std::nullopt},
      {"2025-03-01", "year", "1", std::nullopt},
  };
  for (const auto& c : cases) {
    // Both sides are optionals, so a wrongly accepted input and a wrong date fail in the same
    // comparison.
    EXPECT_EQ(addPeriods(c.from, c.period, c.count), c.end) << c.from << " + " << c.count << " " << c.period;
  }
}

// Each case changes one thing in a new form and looks at one field of the resulting body. Expected
// values are JSON, so the type counts as well: null is different from an empty string or an empty
// array.
TEST(SubscriptionBody, CountsDatesCredentialsAndPlates) {
  struct Case {
    const char* name;
    std::function<void(SubscriptionForm&)> edit;
    const char* field;
    json sent;
  } cases[] = {
      {"quantity 0", [](auto& f) { f.quantity = "0"; }, "quantity", 1},
      {"quantity empty", [](auto& f) { f.quantity = ""; }, "quantity", 1},
      {"quantity abc", [](auto& f) { f.quantity = "abc"; }, "quantity", 1},
      {"quantity 2.6", [](auto& f) { f.quantity = "2.6"; }, "quantity", 3},
      {"quantity 2.5", [](auto& f) { f.quantity = "2.5"; }, "quantity", 3},
      {"quantity -4", [](auto& f) { f.quantity = "-4"; }, "quantity", 1},
      {"limit 2.6", [](auto& f) { f.maxConcurrent = "2.6"; }, "maxConcurrent", 3},
      {"limit abc", [](auto& f) { f.maxConcurrent = "abc"; }, "maxConcurrent", 1},
      {"unbound", [](auto& f) { f.carBound = false; f.maxConcurrent = "1e30"; }, "maxConcurrent", nullptr},
      {"holder trimmed", [](auto& f) { f.holderName = "  Ana  "; }, "holderName", "Ana"},
      {"holder blank", [](auto& f) { f.holderName = "   "; }, "holderName", nullptr},
      {"contact blank", [](auto& f) { f.contact = ""; }, "contact", nullptr},
      {"plan trimmed", [](auto& f) { f.planId = " p-1 "; }, "planId", "p-1"},
      {"no plan", [](auto& f) { f.planId = ""; }, "planId", nullptr},
      {"from", [](auto& f) { f.validFrom = "2025-03-01"; }, "validFrom", "2025-03-01T00:00:00.000Z"},
      {"from not a date", [](auto& f) { f.validFrom = "2025-02-30"; }, "validFrom", nullptr},
      {"to empty", [](auto& f) { f.validTo = ""; }, "validTo", nullptr},
      {"plates", [](auto& f) { f.platesText = "AB123CD, XY 999"; }, "plates", json::array({"AB123CD", "XY", "999"})},
      {"plates runs", [](auto& f) { f.platesText = " ,, AA1\t,BB2 ,"; }, "plates", json::array({"AA1", "BB2"})},
      {"no plates", [](auto& f) { f.platesText = ""; }, "plates", json::array()},
      {"credentials",
       [](auto& f) { f.credentials = {{"qr", ""}, {"rf", "  "}, {"rf", " 0099 "}, {"qr", "Q-1"}}; },
       "credentials",
       json::array({{{"kind", "qr"}}, {{"kind", "rf"}, {"value", "0099"}}, {{"kind", "qr"}, {"value", "Q-1"}}})},
      {"tender", [](auto& f) { f.tender = "card"; }, "tender", "cash"},
  };
  for (const auto& c : cases) {
    // The form is rebuilt for every case, so no edit carries over to the next one.
    SubscriptionForm form = newForm(0);
    c.edit(form);
    auto body = subscriptionBody(form, true);
    // Stops the test here, because the next lines dereference the optional.
    ASSERT_TRUE(body) << c.name;
    EXPECT_EQ((*body)[c.field], c.sent) << c.name;
    // A creation names the plan and not a version, whatever the case changed.
    EXPECT_FALSE(body->contains("planVersionId")) << c.name;
  }
}

TEST(SubscriptionBody, ANumberTooLargeToBeACountIsNeverSent) {
  // 9007199254740993 has no exact double and is read as 9007199254740992, one above the largest
  // count, so it is refused as well.
  for (const char* text : {"1e30", "9007199254740993", "1e16"}) {
    SubscriptionForm form = newForm(0);
    form.quantity = text;
    EXPECT_FALSE(subscriptionBody(form, true)) << text;
    EXPECT_FALSE(quoteBody(form)) << text;
    // Puts the quantity back to a valid value, so that only the limit can cause the refusal that
    // follows.
    form.quantity = "1";
    form.maxConcurrent = text;
    EXPECT_FALSE(subscriptionBody(form, true)) << text;
    // With the limit switched off its text is no longer parsed, and the same oversized number does
    // no harm.
    form.carBound = false;
    EXPECT_TRUE(subscriptionBody(form, true)) << text;
  }
  // The limit itself is still accepted; the comparison in countOrOne is strict.
  EXPECT_EQ(countOrOne("9007199254740991"), 9007199254740991LL);
}

// Follows a loaded record through formOf into an edit body. Whatever the user left alone must come
// out unchanged or as "no change".
TEST(SubscriptionBody, AnEditSendsNoPlanAndTheVersionOnlyWhenChanged) {
  Subscription s = Subscription::fromJson({{"id", "s-1"}, {"planId", "p-1"}, {"planVersionId", "v-1"}, {"quantity", 2},
                                           {"maxConcurrent", nullptr}, {"validFrom", "2025-03-01T00:00:00.000Z"},
                                           {"validTo", "2025-04-01T00:00:00.000Z"}, {"plates", {"AA 1"}}});
  SubscriptionForm form = formOf(s);
  auto body = subscriptionBody(form, false);
  ASSERT_TRUE(body);
  // The record has plan p-1, yet an edit sends null for it.
  EXPECT_EQ((*body)["planId"], nullptr);
  EXPECT_FALSE(body->contains("planVersionId"));
  EXPECT_EQ((*body)["quantity"], 2);
  // A null limit in the record makes the form unbound, which is written back as null.
  EXPECT_EQ((*body)["maxConcurrent"], nullptr);
  EXPECT_EQ((*body)["validFrom"], "2025-03-01T00:00:00.000Z");
  // The plate text is split at every blank, so a plate with a space inside it comes back as two
  // entries.
  EXPECT_EQ((*body)["plates"], json::array({"AA", "1"}));
  // The record has no credentials, so the form keeps its default qr entry; its value is blank and
  // only the kind is sent.
  EXPECT_EQ((*body)["credentials"], json::array({{{"kind", "qr"}}}));

  form.planVersionId = "v-2";
  EXPECT_EQ((*subscriptionBody(form, false))["planVersionId"], "v-2");
  // Going back to the loaded version counts as no change, since the comparison is with the version
  // the form was filled from.
  form.planVersionId = "v-1";
  EXPECT_FALSE(subscriptionBody(form, false)->contains("planVersionId"));
  // An empty version differs from the loaded one but is still not sent.
  form.planVersionId = "";
  EXPECT_FALSE(subscriptionBody(form, false)->contains("planVersionId"));
}

TEST(SubscriptionForm, FilledFromARecordOrTheDefaults) {
  SubscriptionForm fresh = newForm(1'740'787'200'000);  // 2025-03-01T00:00:00Z
  EXPECT_EQ(fresh.validFrom, "2025-03-01");
  EXPECT_EQ(fresh.validTo, "");
  EXPECT_EQ(fresh.quantity, "1");
  EXPECT_EQ(fresh.count, "1");
  EXPECT_TRUE(fresh.carBound);
  EXPECT_EQ(fresh.credentials, (std::vector<SubscriptionCredential>{{"qr", ""}}));
  // One millisecond before midnight UTC still belongs to the day before.
  EXPECT_EQ(newForm(1'740'787'199'999).validFrom, "2025-02-28");

  // Mixes usable and unusable parts: the numeric id and credential value must become text, while
  // the "junk" credential and the plate 5 must be dropped without losing their neighbours.
  Subscription s = Subscription::fromJson({{"id", 7}, {"holderName", nullptr}, {"contact", "069"}, {"maxConcurrent", 3},
                                           {"validTo", "2026-01-31T23:00:00Z"},
                                           {"credentials", {{{"kind", "rf"}, {"value", 123}}, "junk"}},
                                           {"plates", {"A", 5, "B"}}});
  SubscriptionForm form = formOf(s);
  EXPECT_EQ(*s.id, "7");
  EXPECT_EQ(form.holderName, "");
  EXPECT_EQ(form.contact, "069");
  // The record has no quantity, so the form falls back to 1.
  EXPECT_EQ(form.quantity, "1");
  EXPECT_TRUE(form.carBound);
  EXPECT_EQ(form.maxConcurrent, "3");
  EXPECT_EQ(form.validFrom, "");
  // The time of 23:00 is cut off, not rounded or shifted into the next day.
  EXPECT_EQ(form.validTo, "2026-01-31");
  EXPECT_EQ(form.credentials, (std::vector<SubscriptionCredential>{{"rf", "123"}}));
  EXPECT_EQ(form.platesText, "A, B");
}

TEST(SubscriptionRecords, WrongShapesReadAsAbsent) {
  // The list holds null, a number and one object with nearly every field in the wrong shape. Only
  // the object becomes a record, and its bad fields are empty instead of making the read fail.
  auto list = SubscriptionsAnswer::fromJson(
      {{"subscriptions",
        {nullptr, 3, {{"id", ""}, {"quantity", "abc"}, {"maxConcurrent", "x"}, {"status", "frozen"}, {"credentials", "none"},
                      {"priceMinor", 12.5}, {"holderName", 5}}}}});
  ASSERT_EQ(list.subscriptions.size(), 1u);
  const Subscription& s = list.subscriptions[0];
  EXPECT_FALSE(s.id);
  EXPECT_FALSE(s.quantity);
  EXPECT_FALSE(s.maxConcurrent);
  // The limit "x" was sent but cannot be read, which sets the flag while the limit itself stays
  // empty.
  EXPECT_TRUE(s.maxConcurrentUnreadable);
  EXPECT_EQ(statusOf(s), SubscriptionStatus::Unknown);
  EXPECT_TRUE(s.credentials.empty());
  EXPECT_FALSE(s.priceMinor);
  EXPECT_FALSE(s.holderName);
  // An array where an object is expected gives an empty list, not an exception.
  EXPECT_TRUE(SubscriptionsAnswer::fromJson(json::array()).subscriptions.empty());

  // Periods sent as the text "2" are not taken as a number, and without them there is no quote.
  EXPECT_FALSE(SubscriptionQuote::fromJson({{"periods", "2"}, {"amountMinor", 100}}));
  EXPECT_FALSE(SubscriptionQuote::fromJson(nullptr));
  // An unreadable quantity does not cost the quote, as it is optional.
  auto quote = SubscriptionQuote::fromJson({{"periods", 2}, {"amountMinor", 6000}, {"quantity", "x"}});
  ASSERT_TRUE(quote);
  EXPECT_FALSE(quote->quantity);

  // The sale survives although neither its amount nor its shift flag can be read. For printed, the
  // number 1 is not accepted as true, and an empty printError means no error.
  auto created = CreateAnswer::fromJson({{"sale", {{"amountMinor", "3000"}, {"inShift", "no"}}}, {"printed", 1}, {"printError", ""}});
  ASSERT_TRUE(created.sale);
  EXPECT_FALSE(created.sale->amountMinor);
  EXPECT_FALSE(created.sale->inShift);
  EXPECT_FALSE(created.printed);
  EXPECT_FALSE(created.printError);

  // A capture reported without a value stays in the waiting state, so a caller does not take an
  // empty text for a credential.
  EXPECT_EQ(CaptureStatus::fromJson({{"status", "captured"}}).kind, CaptureStatus::Kind::Waiting);
  EXPECT_EQ(CaptureStatus::fromJson({{"status", "captured"}, {"value", 42}}).value, "42");
  EXPECT_EQ(CaptureStatus::fromJson({{"status", 3}}).kind, CaptureStatus::Kind::Waiting);
  EXPECT_EQ(CaptureStatus::fromJson({{"status", "idle"}}).kind, CaptureStatus::Kind::Idle);
  auto readers = readersOf({{"readers", {{{"id", 4}, {"direction", "entry"}, {"driverId", nullptr}}, {{"direction", "exit"}}}}});
  ASSERT_EQ(readers.size(), 2u);
  // Compares with the number 4, not the text "4": the id must keep its JSON type. The second
  // reader has no id and is still listed.
  EXPECT_EQ(readers[0].idValue, 4);
  EXPECT_FALSE(readers[1].id);
}

}  // namespace
}  // namespace subscriptions
