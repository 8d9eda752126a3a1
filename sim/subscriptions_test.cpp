// Subscriptions as the terminal's register, plans view and capture see them answered, and the
// subscribers at the gate: pricing by periods, the sale in the shift, printing, the capture of a
// card at a reader, the windows of a plan, the refusals at the entry, permissions, bad bodies and
// the recycle bin.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/clock.hpp"
#include "sim/sim.hpp"
#include "sim/subscriptions.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"
#include "sim/zone.hpp"

namespace sim::testing {
namespace {

// Dereferences the parse result without a check, so pass it only well-formed literals. Both `Z`
// and an offset such as `+01:00` are used below.
Millis at(const char* iso) { return *parseIsoTime(iso); }

// Matches on part of a problem's text, so a test pins the key phrase and not the whole sentence.
// Called twice on one answer, it shows that two faults were reported together.
bool hasProblem(const HttpResult& r, const std::string& part) {
  if (!r.body.is_object() || !r.body["problems"].is_array()) return false;
  for (const auto& p : r.body["problems"])
    if (p.is_string() && p.get<std::string>().find(part) != std::string::npos) return true;
  return false;
}

// A miss gives a JSON null, which callers either test with `is_null()` or compare, so that the
// comparison fails. An item without the field counts as a miss, because its null default never
// equals a string.
json findBy(const json& list, const std::string& field, const std::string& value) {
  for (const auto& i : list)
    if (i.is_object() && i.value(field, json()) == value) return i;
  return nullptr;
}

// A monthly subscription body for the 24/7 plan with one RF card.
json body(const std::string& card, json extra = json::object()) {
  // The open dates still price as one period: a sale of this body unchanged comes to 6000, one
  // month for one car.
  json b = {{"holderName", "Test Holder"}, {"contact", nullptr},    {"planId", "plan-monthly"},
            {"quantity", 1},               {"tender", "cash"},      {"maxConcurrent", 1},
            {"validFrom", nullptr},        {"validTo", nullptr},    {"credentials", {{{"kind", "rf"}, {"value", card}}}},
            {"plates", json::array()}};
  // Each key of `extra` replaces the whole value under that key and nothing is merged.
  // `{"credentials": []}` therefore drops the default RF card, and a QR credential passed here
  // replaces the card instead of joining it.
  for (auto& [k, v] : extra.items()) b[k] = v;
  return b;
}

// Each test gets its own simulator host with three users already signed in: an administrator, a
// supervisor and an operator. Time moves through the clock endpoint, so waits of half a minute or
// half a day cost nothing. The constructor takes the options so that a derived fixture can start
// the site at another time or with other demo behaviour.
class SubscriptionTest : public ::testing::Test {
 protected:
  explicit SubscriptionTest(Options o = quietOptions()) : host(o) {}

  Millis now() { return host.run([](Sim& s) { return s.now(); }); }
  // The assertion inside needs a void function, and a failure ends only this helper, not the test
  // that called it.
  void advance(std::int64_t seconds) {
    ASSERT_EQ(admin->post("/api/sim/clock", {{"advanceSeconds", seconds}}).status, 200);
  }
  HttpResult del(SimClient& c, const std::string& path) { return c.request("DELETE", path); }
  // Reads the subscription back from the register's list and not from the answer of a change, so
  // it shows what was really kept. A deleted subscription gives null.
  json subscription(const std::string& id) { return findBy(admin->getField("/api/subscriptions", "subscriptions"), "id", id); }
  // The newest event of a type, with the given reason code when one is named.
  json newest(const std::string& type, const std::string& reasonCode = "") {
    // Takes the list as newest first and returns the first match. Only the latest 200 events are
    // asked for, so an older one gives null. With no reason code named, the payload is not looked
    // at.
    for (const auto& e : admin->getField("/api/events?limit=200", "events"))
      if (e["type"] == type && (reasonCode.empty() || e["payload"].value("reasonCode", "") == reasonCode)) return e;
    return nullptr;
  }
  // Returns the whole session answer: `open`, `subscription` and the `amountMinor` due at the
  // present simulated time. It still answers after the car has left, with `open` false.
  json quote(const std::string& identity) { return admin->get("/api/session/" + identity).body; }

  // Must stay above the clients: members are built in the order they are declared and each client
  // needs `host.port()`. They are destroyed in reverse, so the clients go before the host.
  SimHost host;
  std::unique_ptr<SimClient> admin = signedIn(host.port(), "admin");
  std::unique_ptr<SimClient> sup = signedIn(host.port(), "supervisor");
  std::unique_ptr<SimClient> op = signedIn(host.port(), "operator1");
};

// Each case is checked both ways: adding `n` periods must land on `to`, and counting from `from`
// to `to` must give `n` back. This ties the end date a customer is given to the number of periods
// charged for it.
TEST(SubscriptionPeriods, AMonthKeepsTheDayOrTakesTheLastDayOfAShorterMonth) {
  struct Case {
    const char* from;
    const char* period;
    int n;
    const char* to;
  };
  // The cases cover the clamp at a month's end. 31 January plus 13 months is 28 February 2026: the
  // year turns and the day drops to the last one there is. In the leap year 2024 one month gives
  // 29 February. Weeks and days are never clamped, and the time of day is kept (09:30 stays
  // 09:30).
  const Case cases[] = {
      {"2025-01-31T00:00:00Z", "month", 1, "2025-02-28T00:00:00Z"},
      {"2025-01-31T00:00:00Z", "month", 13, "2026-02-28T00:00:00Z"},
      {"2024-01-31T00:00:00Z", "month", 1, "2024-02-29T00:00:00Z"},
      {"2025-12-31T00:00:00Z", "month", 2, "2026-02-28T00:00:00Z"},
      {"2025-05-15T09:30:00Z", "month", 1, "2025-06-15T09:30:00Z"},
      {"2025-03-01T00:00:00Z", "week", 2, "2025-03-15T00:00:00Z"},
      {"2025-02-28T00:00:00Z", "day", 1, "2025-03-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " + " + std::to_string(c.n) + " " + c.period);
    EXPECT_EQ(isoTime(addPeriods(at(c.from), c.period, c.n)), isoTime(at(c.to)));
    EXPECT_EQ(periodsBetween(at(c.from), at(c.to), c.period), c.n);
  }
  // A day past the end needs one period more.
  EXPECT_EQ(periodsBetween(at("2025-01-31T00:00:00Z"), at("2025-03-01T00:00:00Z"), "month"), 2);
}

TEST_F(SubscriptionTest, QuotesArePeriodsTimesPriceTimesQuantity) {
  // A weekly plan of 15.00 made for the occasion.
  const HttpResult made = admin->post("/api/subscription-plans",
                                      {{"name", "Weekly"}, {"period", "week"}, {"pricePerPeriodMinor", 1500},
                                       {"currency", "EUR"}, {"timeframes", nullptr}});
  ASSERT_EQ(made.status, 200) << made.raw;
  // The id of a new plan is assigned by the server, so it is read from the answer and put into the
  // case table.
  const std::string weekly = made.body["plan"]["planId"];
  struct Case {
    std::string planId;
    const char* from;
    const char* to;
    int quantity;
    int periods;
    std::int64_t amount;
  };
  // The amount is periods × price × quantity. The monthly plan costs 6000, so 13 months for one
  // car give 78000, and one month for three cars gives 18000. 31 January to 1 March is one day
  // past the clamped end, so two months are charged: 12000. The weekly plan over 14 days for two
  // cars gives 2 × 1500 × 2 = 6000.
  const Case cases[] = {
      {"plan-monthly", "2025-01-31T00:00:00.000Z", "2025-02-28T00:00:00.000Z", 1, 1, 6000},
      {"plan-monthly", "2025-01-31T00:00:00.000Z", "2026-02-28T00:00:00.000Z", 1, 13, 78000},
      {"plan-monthly", "2025-01-31T00:00:00.000Z", "2025-03-01T00:00:00.000Z", 1, 2, 12000},
      {"plan-monthly", "2025-03-01T00:00:00.000Z", "2025-04-01T00:00:00.000Z", 3, 1, 18000},
      {weekly, "2025-03-01T00:00:00.000Z", "2025-03-15T00:00:00.000Z", 2, 2, 6000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planId + " " + c.from + " → " + c.to);
    const HttpResult q = sup->post("/api/subscriptions/quote",
                                   {{"planId", c.planId}, {"validFrom", c.from}, {"validTo", c.to}, {"quantity", c.quantity}});
    ASSERT_EQ(q.status, 200) << q.raw;
    EXPECT_EQ(q.body["periods"], c.periods);
    EXPECT_EQ(q.body["amountMinor"], c.amount);
    EXPECT_EQ(q.body["quantity"], c.quantity);
    EXPECT_EQ(q.body["currency"], "EUR");
  }
  // A retired plan is not sold; an unknown one does not exist.
  EXPECT_EQ(sup->post("/api/subscriptions/quote", {{"planId", "plan-hotel"}, {"validFrom", "2025-03-01T00:00:00.000Z"},
                                                  {"validTo", "2025-03-02T00:00:00.000Z"}, {"quantity", 1}}).status, 409);
  // Same question with a plan id that was never used: 404, against 409 for the retired plan, so a
  // client can tell the two apart.
  EXPECT_EQ(sup->post("/api/subscriptions/quote", {{"planId", "plan-nope"}, {"validFrom", "2025-03-01T00:00:00.000Z"},
                                                  {"validTo", "2025-03-02T00:00:00.000Z"}, {"quantity", 1}}).status, 404);

  // The sale is priced the same: 31 January for a month and two cars.
  const HttpResult sold = sup->post("/api/subscriptions",
                                    body("7700001", {{"validFrom", "2025-01-31T00:00:00.000Z"},
                                                     {"validTo", "2025-02-28T00:00:00.000Z"}, {"quantity", 2}}));
  ASSERT_EQ(sold.status, 200) << sold.raw;
  EXPECT_EQ(sold.body["sale"]["amountMinor"], 12000);
  EXPECT_EQ(sold.body["subscription"]["priceMinor"], 12000);
  // The body named only the plan. The sale picks the version in effect and stores its id, so the
  // subscription stays tied to the terms it was sold under.
  EXPECT_EQ(sold.body["subscription"]["planVersionId"], "pv-monthly-2");
  EXPECT_EQ(sold.body["subscription"]["validTo"], "2025-02-28T00:00:00.000Z");
}

TEST_F(SubscriptionTest, ASaleLandsInTheSellersOpenBoothShiftOrSaysItDidNot) {
  // No shift open: sold all the same, but no shift counts it.
  const HttpResult outside = sup->post("/api/subscriptions", body("7700010"));
  ASSERT_EQ(outside.status, 200) << outside.raw;
  // Compares the whole object, so an extra or missing field in `sale` fails too.
  EXPECT_EQ(outside.body["sale"], json({{"amountMinor", 6000}, {"currency", "EUR"}, {"tender", "cash"}, {"inShift", false}}));
  const json sale = newest("payment");
  EXPECT_EQ(sale["payload"]["subscriptionSale"], true);
  // A payment event normally read against a parking session carries the subscription's id here,
  // and `subscriptionSale` marks the difference.
  EXPECT_EQ(sale["identity"], outside.body["subscription"]["id"]);
  EXPECT_EQ(sale["subscriberLabel"], "Test Holder");

  // Another user's shift is not the seller's.
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  // The booth has an open shift at this point, but it belongs to the operator. The sale is matched
  // to the seller's own shift and not to whatever is open at the till.
  EXPECT_EQ(sup->post("/api/subscriptions", body("7700011")).body["sale"]["inShift"], false);
  EXPECT_EQ(op->get("/api/shift/report?till=booth").body["subscriptionSalesMinor"], 0);
  // Closed so that from here on the supervisor's shift is the one open at the booth.
  ASSERT_EQ(op->post("/api/shift/close", {{"till", "booth"}}).status, 200);

  ASSERT_EQ(sup->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  // The cash total and payment count are compared as differences from this report, so the test
  // does not depend on what a fresh shift already holds.
  const json before = sup->get("/api/shift/report?till=booth").body;
  const HttpResult inside = sup->post("/api/subscriptions", body("7700012", {{"quantity", 2}}));
  ASSERT_EQ(inside.status, 200) << inside.raw;
  EXPECT_EQ(inside.body["sale"]["inShift"], true);
  const json x = sup->get("/api/shift/report?till=booth").body;
  EXPECT_EQ(x["subscriptionSalesMinor"], 12000);
  EXPECT_EQ(x["subscriptionTotalMinor"], 12000);
  EXPECT_EQ(x["cashTotalMinor"].get<std::int64_t>() - before["cashTotalMinor"].get<std::int64_t>(), 12000);
  EXPECT_EQ(x["paymentCount"].get<int>() - before["paymentCount"].get<int>(), 1);
  // A subscription sale adds to cash and to the payment count but must leave the ticket total
  // alone, or the same money would appear under two headings.
  EXPECT_EQ(x["ticketTotalMinor"], before["ticketTotalMinor"]);

  // Without a plan nothing is sold.
  const HttpResult free = sup->post("/api/subscriptions", body("7700013", {{"planId", nullptr}}));
  ASSERT_EQ(free.status, 200) << free.raw;
  // The `sale` key is left out altogether and not sent as zero, and the price stays null. The
  // report below still shows the 12000 of the earlier sale.
  EXPECT_FALSE(free.body.contains("sale"));
  EXPECT_TRUE(free.body["subscription"]["priceMinor"].is_null());
  EXPECT_EQ(sup->get("/api/shift/report?till=booth").body["subscriptionSalesMinor"], 12000);
}

TEST_F(SubscriptionTest, TheQrCodePrintsAtTheBoothPrinterUnlessItIsOffline) {
  // The QR credential is sent without a value, since the server makes the code. An RF card sent
  // without its number is refused instead.
  const json qr = {{"credentials", {{{"kind", "qr"}}}}};
  const HttpResult printed = sup->post("/api/subscriptions", body("", qr));
  ASSERT_EQ(printed.status, 200) << printed.raw;
  EXPECT_EQ(printed.body["printed"], true);
  const std::string code = printed.body["subscription"]["credentials"][0]["value"];
  EXPECT_EQ(code.rfind("VQR-", 0), 0u);
  // The prefix `VQR-` takes 4 characters and the generated part 16.
  EXPECT_EQ(code.size(), 20u);
  const std::string id = printed.body["subscription"]["id"];

  ASSERT_EQ(admin->post("/api/sim/device", {{"deviceId", "printer-booth"}, {"state", "offline"}, {"detail", "not answering"}}).status, 200);
  const HttpResult failed = sup->post("/api/subscriptions", body("", qr));
  ASSERT_EQ(failed.status, 200) << failed.raw;  // saved all the same
  // A print failure does not undo the sale. The subscription is saved and the answer stays 200,
  // with `printed` false and the reason beside it, so the seller can print again later and need
  // not sell twice.
  EXPECT_EQ(failed.body["printed"], false);
  EXPECT_EQ(failed.body["printError"], "The receipt printer is offline: not answering.");
  EXPECT_FALSE(subscription(failed.body["subscription"]["id"]).is_null());
  const HttpResult reprint = sup->post("/api/subscriptions/" + id + "/print", json::object());
  // Here printing is the whole request, so the same printer fault is an error status and not a
  // note in a successful answer.
  EXPECT_EQ(reprint.status, 503);
  EXPECT_EQ(reprint.error(), "The receipt printer is offline: not answering.");
  // An RF card alone has nothing to print, and no failure to report.
  const HttpResult card = sup->post("/api/subscriptions", body("7700020"));
  EXPECT_EQ(card.body["printed"], false);
  EXPECT_FALSE(card.body.contains("printError"));
  // The printer is still offline, yet the answer is 409 and not 503: having no QR code to print is
  // decided before the printer's state matters.
  EXPECT_EQ(sup->post("/api/subscriptions/" + card.body["subscription"]["id"].get<std::string>() + "/print", json::object()).status, 409);

  ASSERT_EQ(admin->post("/api/sim/device", {{"deviceId", "printer-booth"}, {"state", "ready"}}).status, 200);
  const HttpResult again = sup->post("/api/subscriptions/" + id + "/print", json::object());
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.body["printedBy"], "Booth receipt printer");
}

// A capture belongs to the sign-in that armed it and occupies its reader. Two sign-ins can wait
// side by side at different readers, and each sees only its own state. The states walked through
// here are idle, waiting, captured and expired, then back to waiting and to idle.
TEST_F(SubscriptionTest, ACaptureWaitsForOneCardAtOneReader) {
  const json readers = sup->getField("/api/subscriptions/readers", "readers");
  ASSERT_EQ(readers.size(), 4u);
  for (const auto& r : readers) {
    EXPECT_EQ(r["driverId"], "qr-reader");
    EXPECT_TRUE(r["direction"].is_string());
  }
  EXPECT_EQ(findBy(readers, "id", "reader-booth")["direction"], "booth");

  EXPECT_EQ(sup->get("/api/subscriptions/capture").body["status"], "idle");
  ASSERT_EQ(admin->post("/api/subscriptions/capture/arm", {{"deviceId", "reader-booth"}}).status, 200);
  // Another sign-in's reader is busy; another reader is free.
  const HttpResult busy = sup->post("/api/subscriptions/capture/arm", {{"deviceId", "reader-booth"}});
  EXPECT_EQ(busy.status, 409);
  EXPECT_FALSE(busy.error().empty());
  ASSERT_EQ(sup->post("/api/subscriptions/capture/arm", {{"deviceId", "reader-entry"}}).status, 200);
  EXPECT_EQ(sup->get("/api/subscriptions/capture").body["status"], "waiting");

  // The administrator presents the card, but the value goes to the supervisor, whose capture is
  // armed at that reader. What counts is the reader, not who made the call.
  ASSERT_EQ(admin->post("/api/sim/reader/present", {{"deviceId", "reader-entry"}, {"value", "0004519999"}}).status, 200);
  const json captured = sup->get("/api/subscriptions/capture").body;
  EXPECT_EQ(captured["status"], "captured");
  // The card number is kept as text, so its leading zeros survive.
  EXPECT_EQ(captured["value"], "0004519999");
  EXPECT_EQ(admin->get("/api/subscriptions/capture").body["status"], "waiting");  // the other one still waits

  // Thirty seconds on, the unread capture has expired and the reader is free again.
  advance(29);
  // The window is 30 seconds and its end is outside it: after 29 seconds the capture still waits,
  // at exactly 30 it has expired.
  EXPECT_EQ(admin->get("/api/subscriptions/capture").body["status"], "waiting");
  advance(1);
  EXPECT_EQ(admin->get("/api/subscriptions/capture").body["status"], "expired");
  // A card presented at a reader whose capture has expired is refused and not stored for a later
  // one.
  EXPECT_EQ(admin->post("/api/sim/reader/present", {{"deviceId", "reader-booth"}, {"value", "1"}}).status, 409);
  ASSERT_EQ(sup->post("/api/subscriptions/capture/arm", {{"deviceId", "reader-booth"}}).status, 200);
  // The supervisor held a captured value from the entry reader. A sign-in has one capture at a
  // time, so arming at the booth drops that value and starts a new wait.
  EXPECT_EQ(sup->get("/api/subscriptions/capture").body["status"], "waiting");  // arming again replaced the read

  ASSERT_EQ(sup->post("/api/subscriptions/capture/cancel", json::object()).status, 200);
  EXPECT_EQ(sup->get("/api/subscriptions/capture").body["status"], "idle");
  EXPECT_EQ(sup->post("/api/subscriptions/capture/cancel", json::object()).status, 200);  // nothing to cancel

  // Unknown readers, a reader offline, and a device that is not a reader.
  EXPECT_EQ(sup->post("/api/subscriptions/capture/arm", {{"deviceId", "reader-x"}}).status, 404);
  // The printer exists, but it is no reader, so it is answered like an unknown id. A real reader
  // that is offline gives 409 below.
  EXPECT_EQ(sup->post("/api/subscriptions/capture/arm", {{"deviceId", "printer-booth"}}).status, 404);
  ASSERT_EQ(admin->post("/api/sim/device", {{"deviceId", "reader-exit"}, {"state", "offline"}}).status, 200);
  EXPECT_EQ(sup->post("/api/subscriptions/capture/arm", {{"deviceId", "reader-exit"}}).status, 409);
}

// The same fixture with the demo's own card presentation switched on, 4 seconds after arming.
class DemoCaptureTest : public SubscriptionTest {
 protected:
  // Static because it is called to build the base class's argument, before this object exists.
  static Options demo() {
    Options o = quietOptions();
    o.readerAutoPresentSeconds = 4;
    return o;
  }
  DemoCaptureTest() : SubscriptionTest(demo()) {}
};

TEST_F(DemoCaptureTest, TheDemoPresentsACardFourSecondsAfterArming) {
  ASSERT_EQ(sup->post("/api/subscriptions/capture/arm", {{"deviceId", "reader-booth"}}).status, 200);
  advance(3);
  EXPECT_EQ(sup->get("/api/subscriptions/capture").body["status"], "waiting");
  advance(1);
  // The demo picks the card itself, so the test asks only for a non-empty string.
  const json c = sup->get("/api/subscriptions/capture").body;
  EXPECT_EQ(c["status"], "captured");
  EXPECT_TRUE(c["value"].is_string() && !c["value"].get<std::string>().empty());
}

// The window of a plan, stay by stay, at the seeded tariff (2.00 per started hour, at most 15.00
// a day): Monday 2 March 2026 in Tirana.
TEST_F(SubscriptionTest, OnlyTheTimeOutsideThePlansWindowIsCharged) {
  // Monday to Friday, 08:00 to 18:00, with 10 minutes of grace.
  const PlanTimeframe business{{1, 2, 3, 4, 5}, 8 * 60, 18 * 60, 10};
  // No days named, so every day. 20:00 is after 08:00, so the window closes the next morning. With
  // no grace, the first minute outside is charged.
  const PlanTimeframe nights{{}, 20 * 60, 8 * 60, 0};
  struct Case {
    const char* name;
    const PlanTimeframe& tf;
    const char* from;
    const char* to;
    std::int64_t minor;
  };
  // Stretches are priced one by one. 07:00 to 19:30 leaves one hour early (200) and 90 minutes
  // late (two started hours, 400): 600. Grace is per stretch too: 8 minutes early and 9 late are
  // both forgiven, though together they exceed 10. Monday 17:00 to Tuesday 09:00 leaves 14 hours
  // outside, 2800, capped at 1500. A stay from 02:00 is covered only because the window opened the
  // evening before is considered as well.
  const Case cases[] = {
      {"inside the window", business, "2026-03-02T08:30:00+01:00", "2026-03-02T17:30:00+01:00", 0},
      {"within the grace at both edges", business, "2026-03-02T07:52:00+01:00", "2026-03-02T18:09:00+01:00", 0},
      {"early entry", business, "2026-03-02T07:00:00+01:00", "2026-03-02T12:00:00+01:00", 200},
      {"late exit", business, "2026-03-02T09:00:00+01:00", "2026-03-02T19:30:00+01:00", 400},
      {"early and late", business, "2026-03-02T07:00:00+01:00", "2026-03-02T19:30:00+01:00", 600},
      {"past the grace is charged whole", business, "2026-03-02T09:00:00+01:00", "2026-03-02T18:11:00+01:00", 200},
      {"a day without a window", business, "2026-03-07T10:00:00+01:00", "2026-03-07T12:00:00+01:00", 400},
      {"overnight, at most a day's cap", business, "2026-03-02T17:00:00+01:00", "2026-03-03T09:00:00+01:00", 1500},
      {"a night inside", nights, "2026-03-02T21:00:00+01:00", "2026-03-03T07:30:00+01:00", 0},
      {"evening early, morning late", nights, "2026-03-02T19:00:00+01:00", "2026-03-03T09:00:00+01:00", 400},
      {"in a window opened the day before", nights, "2026-03-03T02:00:00+01:00", "2026-03-03T07:00:00+01:00", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls the pricing directly, with no gate and no clock. The session needs only a tariff
    // version, because the stay's bounds are passed as arguments.
    const std::int64_t charged = host.run([&](Sim& s) {
      ParkingSession session;
      session.tariffVersionId = s.tariffs.activeId;
      return windowChargeMinor(s, session, c.tf, at(c.from), at(c.to));
    });
    EXPECT_EQ(charged, c.minor);
  }
}

// A site that starts at 06:30 on Monday 2 March 2026, Tirana time.
class GateTest : public SubscriptionTest {
 protected:
  // The start is fixed because these tests depend on both the weekday and the local hour. From
  // 06:30 a test can step to just before, inside or just after an 08:00 window.
  static Options monday() {
    Options o = quietOptions();
    o.startAt = *parseIsoTime("2026-03-02T06:30:00+01:00");
    return o;
  }
  GateTest() : SubscriptionTest(monday()) {}

  // A refused arrival also answers 200. Look at `admitted` for the outcome, not at the status.
  HttpResult arrive(const std::string& credential) { return admin->post("/api/sim/arrive", {{"credential", credential}}); }
};

TEST_F(GateTest, AWindowedSubscriberFromSaleToALateExit) {
  // The administrator makes the plan, the supervisor sells it with the card read at the booth.
  const HttpResult plan = admin->post("/api/subscription-plans",
                                      {{"name", "Office"}, {"period", "month"}, {"pricePerPeriodMinor", 4000}, {"currency", "EUR"},
                                       {"timeframes", {{"days", {1, 2, 3, 4, 5}}, {"fromMin", 480}, {"toMin", 1080}, {"graceMin", 10}}}});
  ASSERT_EQ(plan.status, 200) << plan.raw;
  ASSERT_EQ(sup->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  // The order matters: a card presented at a reader where no capture waits is refused, so arming
  // comes first. The value is then read by the same sign-in that armed it.
  ASSERT_EQ(sup->post("/api/subscriptions/capture/arm", {{"deviceId", "reader-booth"}}).status, 200);
  ASSERT_EQ(admin->post("/api/sim/reader/present", {{"deviceId", "reader-booth"}, {"value", "0004512345"}}).status, 200);
  const std::string card = sup->get("/api/subscriptions/capture").body["value"];
  const HttpResult sold = sup->post("/api/subscriptions", body(card, {{"planId", plan.body["plan"]["planId"]}}));
  ASSERT_EQ(sold.status, 200) << sold.raw;
  EXPECT_EQ(sold.body["sale"]["inShift"], true);

  // In at 07:00, an hour before the window: admitted, the hour owed at the exit.
  advance(30 * 60);
  const HttpResult in = arrive(card);
  ASSERT_EQ(in.status, 200) << in.raw;
  ASSERT_EQ(in.body["admitted"], true) << in.raw;
  const std::string identity = in.body["identity"];
  const json entry = newest("vehicle_entry");
  EXPECT_EQ(entry["identity"], identity);
  EXPECT_EQ(entry["payload"]["outOfWindow"], true);
  // The event already carries the charge known at entry: 07:00 to 08:00 is one started hour, 200.
  EXPECT_EQ(entry["payload"]["windowOwedMinor"], 200);
  EXPECT_EQ(quote(identity)["subscription"], true);

  // Out at 19:30: held at the barrier for the early hour and the ninety minutes after the window.
  advance(12 * 3600 + 30 * 60);
  // Identifies the car by its card and returns the id given at entry. The clock is moved two
  // seconds on before the test looks for what the barrier decided.
  ASSERT_EQ(admin->post("/api/sim/depart", {{"credential", card}}).body["identity"], identity);
  advance(2);
  const json refused = newest("anomaly", "sub.refused.unpaidWindow");
  ASSERT_FALSE(refused.is_null());
  EXPECT_EQ(refused["identity"], identity);
  // The refusal carries the amount as text for display, "6.00", while the session gives 600 in
  // minor units. It is 200 for the early hour plus 400 for 18:00 to 19:30.
  EXPECT_EQ(refused["payload"]["reasonParams"], json({{"amount", "6.00"}, {"currency", "EUR"}}));
  const json owed = quote(identity);
  EXPECT_EQ(owed["open"], true);
  EXPECT_EQ(owed["amountMinor"], 600);
  // Staff cannot get round the charge by opening the barrier by hand: the reopening is refused
  // while money is owed and accepted once it is paid.
  EXPECT_EQ(sup->post("/api/barrier/reopen", {{"identity", identity}}).status, 409);

  // Paid at the booth, the barrier opens and the charge counts in the shift.
  const HttpResult paid = sup->post("/api/pay", {{"identity", identity}, {"tender", "cash"}});
  ASSERT_EQ(paid.status, 200) << paid.raw;
  EXPECT_EQ(paid.body["amountMinor"], 600);
  EXPECT_EQ(quote(identity)["amountMinor"], 0);
  // The window charge has its own figure in the report, apart from the sale of the subscription
  // made in the same shift.
  EXPECT_EQ(sup->get("/api/shift/report?till=booth").body["subscriptionWindowMinor"], 600);
  const HttpResult open = sup->post("/api/barrier/reopen", {{"identity", identity}});
  ASSERT_EQ(open.status, 200) << open.raw;
  EXPECT_EQ(open.body["opened"], true);
  // Opening the barrier after payment is what ends the session. Payment alone brings the amount to
  // 0.
  EXPECT_EQ(quote(identity)["open"], false);

  // Revoked, the card is refused at the entry.
  ASSERT_EQ(sup->post("/api/subscriptions/" + sold.body["subscription"]["id"].get<std::string>() + "/revoke", json::object()).status, 200);
  const HttpResult again = arrive(card);
  EXPECT_EQ(again.body["admitted"], false);
  // Suspended, revoked and expired subscriptions share this reason code, and `status` in the
  // parameters tells them apart. The car has left by now, so capacity cannot be the cause.
  EXPECT_EQ(again.body["refused"]["reasonCode"], "sub.refused.outOfWindow");
  EXPECT_EQ(again.body["refused"]["reasonParams"], json({{"status", "revoked"}}));
}

TEST_F(GateTest, AnExitWithinTheWindowAndItsGraceOwesNothing) {
  const HttpResult sold = sup->post("/api/subscriptions", body("0004512346", {{"planId", "plan-business"}}));
  ASSERT_EQ(sold.status, 200) << sold.raw;
  advance(100 * 60);  // 08:10
  const std::string identity = arrive("0004512346").body["identity"];
  ASSERT_FALSE(identity.empty());
  // Inside the window the key is left out and not sent as false.
  EXPECT_FALSE(newest("vehicle_entry")["payload"].contains("outOfWindow"));
  // 08:10 plus 9 hours 58 minutes is 18:08, which is 8 minutes past the window and within the
  // plan's 10. The two seconds at the barrier do not use up the rest.
  advance(10 * 3600 - 2 * 60);  // 18:08
  EXPECT_EQ(quote(identity)["amountMinor"], 0);
  ASSERT_EQ(admin->post("/api/sim/depart", {{"credential", "0004512346"}}).status, 200);
  advance(2);
  EXPECT_EQ(quote(identity)["open"], false);
  EXPECT_EQ(newest("vehicle_exit")["identity"], identity);
}

TEST_F(GateTest, EachRefusalAtTheEntryIsAnEventTheBoothShows) {
  // sub-001's one car is inside already; sub-007 is suspended, sub-008 revoked, sub-010 expired.
  struct Case {
    const char* name;
    json body;
    const char* reasonCode;
    json params;
  };
  // Three cases give the same reason code, so the parameters are what proves the right cause was
  // found. The revoked subscription is tried by its plate, which shows that a plate goes through
  // the same checks as a card.
  const Case cases[] = {
      {"unknown card", {{"credential", "0000000000"}}, "sub.refused.notFound", json::object()},
      {"all cars inside", {{"credential", "0004510001"}}, "sub.refused.atCapacity", {{"inUse", 1}, {"max", 1}}},
      {"suspended", {{"credential", "0004510007"}}, "sub.refused.outOfWindow", {{"status", "suspended"}}},
      {"revoked, by its plate", {{"plate", "AH 808 DL"}}, "sub.refused.outOfWindow", {{"status", "revoked"}}},
      {"expired", {{"credential", "0004510010"}}, "sub.refused.outOfWindow", {{"status", "expired"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken afresh for each case and compared at the end: a refused car must not be counted as
    // inside.
    const int inside = admin->get("/api/occupancy").body["count"];
    const HttpResult r = admin->post("/api/sim/arrive", c.body);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["admitted"], false);
    const json e = newest("anomaly", c.reasonCode);
    ASSERT_FALSE(e.is_null());
    EXPECT_EQ(e["payload"]["permitRefused"], true);
    EXPECT_EQ(e["payload"]["entryRefused"], true);
    EXPECT_EQ(e["payload"]["reasonParams"], c.params);
    EXPECT_EQ(admin->get("/api/occupancy").body["count"], inside);
  }
  // A bound plate comes in by itself; a card with no car inside is refused at the exit.
  const HttpResult byPlate = admin->post("/api/sim/arrive", {{"plate", "AD 404 SP"}});
  EXPECT_EQ(byPlate.body["admitted"], true);
  EXPECT_EQ(newest("vehicle_entry")["payload"]["subscriptionId"], "sub-004");
  // An exit with no open session is refused with 409, unlike a refused entry, which answers 200.
  // It still leaves an event for the booth.
  EXPECT_EQ(admin->post("/api/sim/depart", {{"credential", "0004510006"}}).status, 409);
  EXPECT_FALSE(newest("anomaly", "sub.refused.noSession").is_null());
}

TEST_F(SubscriptionTest, EachEndpointAnswersOnlyTheUsersAllowedIt) {
  const json plan = {{"name", "X"}, {"period", "day"}, {"pricePerPeriodMinor", 100}, {"currency", "EUR"}, {"timeframes", nullptr}};
  struct Case {
    SimClient* who;
    const char* method;
    std::string path;
    json body;
    int status;
  };
  // The operator's empty quote gets 403 and not 400, so permission is checked before the body. The
  // supervisor's 404s show the opposite side: the user passed the permission check and only the id
  // was unknown. Supervisors may list the plans on sale, but the full list with `all=1` and every
  // change to a plan need the administrator.
  const Case cases[] = {
      {op.get(), "GET", "/api/subscriptions", nullptr, 403},
      {op.get(), "GET", "/api/subscription-plans", nullptr, 403},
      {op.get(), "POST", "/api/subscriptions", body("7700030"), 403},
      {op.get(), "POST", "/api/subscriptions/quote", json::object(), 403},
      {op.get(), "GET", "/api/subscriptions/readers", nullptr, 403},
      {op.get(), "POST", "/api/subscriptions/capture/arm", {{"deviceId", "reader-booth"}}, 403},
      {op.get(), "POST", "/api/subscriptions/sub-001/revoke", json::object(), 403},
      {sup.get(), "GET", "/api/subscription-plans", nullptr, 200},
      {sup.get(), "GET", "/api/subscription-plans?all=1", nullptr, 403},
      {sup.get(), "POST", "/api/subscription-plans", plan, 403},
      {sup.get(), "POST", "/api/subscription-plans/plan-nights/retire", json::object(), 403},
      {sup.get(), "DELETE", "/api/subscription-plans/plan-hotel", nullptr, 403},
      {sup.get(), "POST", "/api/sim/reader/present", {{"deviceId", "reader-booth"}, {"value", "1"}}, 403},
      {sup.get(), "PUT", "/api/subscriptions/sub-nope", body("7700031"), 404},
      {sup.get(), "POST", "/api/subscriptions/sub-nope/print", json::object(), 404},
      {admin.get(), "GET", "/api/subscription-plans?all=1", nullptr, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // A null body in the table means that no body is sent at all, as distinct from an empty
    // object.
    const HttpResult r = c.who->request(c.method, c.path, c.body.is_null() ? std::nullopt : std::optional(c.body.dump()));
    EXPECT_EQ(r.status, c.status) << r.raw;
  }
}

TEST_F(SubscriptionTest, BadBodiesAreRefusedWithEveryProblem) {
  struct Case {
    const char* name;
    std::string path;
    json body;
    const char* problem;
  };
  // The plate `aa101kd` is refused as already bound although it is typed in lower case without
  // blanks, because plates are compared in a normalised form. A closing time of 1440 is refused:
  // minutes of the day end at 1439, and a 24-hour window is written with equal start and end.
  const Case cases[] = {
      {"no credential and no plate", "/api/subscriptions", body("", {{"credentials", json::array()}}), "at least one credential"},
      {"an RF card without its number", "/api/subscriptions", body(""), "card number"},
      {"a credential of another", "/api/subscriptions", body("0004510001"), "already belongs"},
      {"a plate of another", "/api/subscriptions", body("7700040", {{"plates", {"aa101kd"}}}), "already bound"},
      {"no cars", "/api/subscriptions", body("7700041", {{"quantity", 0}}), "quantity"},
      {"the end before the start", "/api/subscriptions",
       body("7700042", {{"validFrom", "2025-03-01T00:00:00.000Z"}, {"validTo", "2025-02-01T00:00:00.000Z"}}), "validTo"},
      {"not a date", "/api/subscriptions", body("7700043", {{"validFrom", "yesterday"}}), "validFrom"},
      {"an unknown plan", "/api/subscriptions", body("7700044", {{"planId", "plan-nope"}}), "no plan"},
      {"a retired plan", "/api/subscriptions", body("7700045", {{"planId", "plan-hotel"}}), "not sold"},
      {"a strange tender", "/api/subscriptions", body("7700046", {{"tender", "gold"}}), "tender"},
      {"another plan's version", "/api/subscriptions/sub-001", body("0004510001", {{"planVersionId", "pv-nights-1"}}),
       "not a version"},
      {"a plan without a name", "/api/subscription-plans",
       {{"name", " "}, {"period", "month"}, {"pricePerPeriodMinor", 100}, {"currency", "EUR"}}, "name"},
      {"a plan for free", "/api/subscription-plans",
       {{"name", "Free"}, {"period", "month"}, {"pricePerPeriodMinor", 0}, {"currency", "EUR"}}, "pricePerPeriodMinor"},
      {"a plan by the year", "/api/subscription-plans",
       {{"name", "Year"}, {"period", "year"}, {"pricePerPeriodMinor", 100}, {"currency", "EUR"}}, "period"},
      {"a window to 24:00", "/api/subscription-plans",
       {{"name", "Late"}, {"period", "month"}, {"pricePerPeriodMinor", 100}, {"currency", "EUR"},
        {"timeframes", {{"days", {1}}, {"fromMin", 0}, {"toMin", 1440}, {"graceMin", 0}}}}, "toMin"},
  };
  // Counted before and after, so a body that is refused but saved all the same would be noticed.
  const std::size_t count = admin->getField("/api/subscriptions", "subscriptions").size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the two collection paths create something. A path that names a subscription is an
    // update and goes by PUT.
    const bool update = c.path != "/api/subscriptions" && c.path != "/api/subscription-plans";
    const HttpResult r = update ? admin->put(c.path, c.body) : admin->post(c.path, c.body);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_TRUE(hasProblem(r, c.problem)) << r.raw;
  }
  EXPECT_EQ(admin->getField("/api/subscriptions", "subscriptions").size(), count);
  // Two faults at once come back together.
  const HttpResult both = admin->post("/api/subscriptions", body("", {{"quantity", -1}}));
  // Checking does not stop at the first fault, so the user can correct the whole form in one go.
  EXPECT_TRUE(hasProblem(both, "card number") && hasProblem(both, "quantity")) << both.raw;
}

TEST_F(SubscriptionTest, AnUpdateKeepsThePlanAndMayMoveToAnotherVersionOfIt) {
  const HttpResult r = sup->put("/api/subscriptions/sub-005",
                                body("0004515005", {{"planId", "plan-nights"}, {"planVersionId", "pv-monthly-2"},
                                                    {"holderName", "  Teuta Marku-Hoxha "}, {"plates", {"AE 505 TM"}}}));
  ASSERT_EQ(r.status, 200) << r.raw;
  const json s = subscription("sub-005");
  // The body asked for `plan-nights`. A different plan id is ignored without an error, while a
  // version of another plan is refused with 400.
  EXPECT_EQ(s["planId"], "plan-monthly");
  EXPECT_EQ(s["planVersionId"], "pv-monthly-2");
  // Blanks around the name are trimmed.
  EXPECT_EQ(s["holderName"], "Teuta Marku-Hoxha");
  EXPECT_EQ(s["priceMinor"], 60000);  // as billed
  // The list in the body replaces the stored one, so the old QR code is released and can be sold
  // to someone else.
  EXPECT_EQ(s["credentials"], json::parse(R"([{"kind":"rf","value":"0004515005"}])"));
  // The card it gave up is free for another.
  EXPECT_EQ(sup->post("/api/subscriptions", body("VQR-31F9A0C6E2B87D05")).status, 200);
}

TEST_F(SubscriptionTest, PlansAreListedByVersionAndSoldByTheOneInEffect) {
  const json all = admin->getField("/api/subscription-plans?all=1", "plans");
  std::vector<std::string> ids;
  for (const auto& v : all) ids.push_back(v["id"]);
  // The order is part of what is checked: versions of one plan stand together, newest first.
  EXPECT_EQ(ids, (std::vector<std::string>{"pv-monthly-2", "pv-monthly-1", "pv-business-2", "pv-business-1",
                                           "pv-nights-1", "pv-hotel-1"}));
  EXPECT_EQ(findBy(all, "id", "pv-business-1")["timeframes"],
            json({{"days", {1, 2, 3, 4, 5}}, {"fromMin", 480}, {"toMin", 1080}, {"graceMin", 10}}));
  // Sold now: the newest version in effect of each plan on sale.
  std::vector<std::string> sold;
  for (const auto& v : sup->getField("/api/subscription-plans", "plans")) sold.push_back(v["id"]);
  // `pv-business-2` is newer but not in effect yet, so version 1 is still sold. `pv-monthly-1` has
  // been replaced by version 2, and the hotel plan is retired.
  EXPECT_EQ(sold, (std::vector<std::string>{"pv-monthly-2", "pv-business-1", "pv-nights-1"}));

  // A new version is sold at once; retiring takes the plan off sale, reactivating puts it back.
  ASSERT_EQ(admin->post("/api/subscription-plans", {{"planId", "plan-nights"}, {"name", "Nights"}, {"period", "month"},
                                                    {"pricePerPeriodMinor", 3300}, {"currency", "EUR"},
                                                    {"timeframes", {{"days", json::array()}, {"fromMin", 1260}, {"toMin", 420}}}}).status, 200);
  const json nights = findBy(sup->getField("/api/subscription-plans", "plans"), "planId", "plan-nights");
  EXPECT_EQ(nights["pricePerPeriodMinor"], 3300);
  // Index 4 was `pv-nights-1`. The new version goes in front of the older one of its own plan, not
  // at the head or the end of the whole list.
  EXPECT_EQ(admin->getField("/api/subscription-plans?all=1", "plans")[4]["pricePerPeriodMinor"], 3300);
  ASSERT_EQ(admin->post("/api/subscription-plans/plan-nights/retire", json::object()).status, 200);
  EXPECT_TRUE(findBy(sup->getField("/api/subscription-plans", "plans"), "planId", "plan-nights").is_null());
  ASSERT_EQ(admin->post("/api/subscription-plans/plan-nights/reactivate", json::object()).status, 200);
  EXPECT_FALSE(findBy(sup->getField("/api/subscription-plans", "plans"), "planId", "plan-nights").is_null());
  EXPECT_EQ(admin->post("/api/subscription-plans/plan-nope/retire", json::object()).status, 404);
}

TEST_F(SubscriptionTest, DeletedSubscriptionsAndPlansGoToTheRecycleBin) {
  // A plan still in use stays.
  EXPECT_EQ(del(*admin, "/api/subscription-plans/plan-hotel").status, 409);

  // This has to come before the plan is deleted: the refusal above is lifted once the subscription
  // is in the bin, since a binned subscription no longer counts as using its plan.
  ASSERT_EQ(del(*sup, "/api/subscriptions/sub-006").status, 200);
  EXPECT_TRUE(subscription("sub-006").is_null());
  EXPECT_EQ(del(*sup, "/api/subscriptions/sub-006").status, 404);
  ASSERT_EQ(del(*admin, "/api/subscription-plans/plan-hotel").status, 200);
  EXPECT_TRUE(findBy(admin->getField("/api/subscription-plans?all=1", "plans"), "planId", "plan-hotel").is_null());

  const json items = admin->getField("/api/recycle-bin", "items");
  const json sub = findBy(items, "id", "sub-006");
  EXPECT_EQ(sub["kind"], "subscription");
  EXPECT_EQ(sub["label"], "Hotel Dajti (guests)");
  EXPECT_EQ(findBy(items, "id", "plan-hotel")["kind"], "plan");
  EXPECT_EQ(items[0]["id"], "plan-hotel");  // newest first

  // Both come back as they were; the card of the subscription works again.
  ASSERT_EQ(admin->post("/api/recycle-bin/plan/plan-hotel/restore", json::object()).status, 200);
  // The plan is brought back first, so the subscription returns to a version that exists again.
  // The checks below confirm that it kept its version id and that its card opens the gate.
  ASSERT_EQ(admin->post("/api/recycle-bin/subscription/sub-006/restore", json::object()).status, 200);
  EXPECT_EQ(subscription("sub-006")["planVersionId"], "pv-hotel-1");
  EXPECT_FALSE(findBy(admin->getField("/api/subscription-plans?all=1", "plans"), "id", "pv-hotel-1").is_null());
  EXPECT_EQ(admin->post("/api/sim/arrive", {{"credential", "0004510006"}}).body["admitted"], true);
}

}  // namespace
}  // namespace sim::testing
