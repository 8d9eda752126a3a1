// The cash drawer as the terminal's drawer view and shift history call it: the balance of a
// till, receipts and disbursements with their vouchers, the refusals, the review of a movement,
// who sees which movements and shifts, and the seeded history of closed shifts.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "sim/clock.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

// The site's calendar day ("2025-12-15") `daysLater` days after the one that holds `t`. The
// demo site keeps its days in its own zone (Europe/Tirane unless told otherwise).
std::string localDay(Millis t, int daysLater = 0) {
  // Days are counted in the site's zone, as the UTC date differs from the local one around
  // midnight.
  GTimeZone* zone = g_time_zone_new_identifier("Europe/Tirane");
  GDateTime* utc = g_date_time_new_from_unix_utc(t / kSecond);
  GDateTime* at = g_date_time_to_timezone(utc, zone);
  // Adds calendar days, not steps of 24 hours, which go wrong when the clocks change. From 23:30
  // on the day after the autumn change, 48 hours back is 00:30 on the day of the change, one day
  // too few.
  GDateTime* day = g_date_time_add_days(at, daysLater);
  gchar* text = g_date_time_format(day, "%Y-%m-%d");
  std::string out = text;
  // The text was copied into the string above. GLib hands over ownership of the text, the times
  // and the zone, so each is released here.
  g_free(text);
  g_date_time_unref(day);
  g_date_time_unref(at);
  g_date_time_unref(utc);
  g_time_zone_unref(zone);
  return out;
}

// Each test runs against a fresh site with its seeded history and five signed-in users whose
// permissions differ. The host is declared first, because the clients need its port when they are
// initialised and must be gone before it is.
class DrawerTest : public ::testing::Test {
 protected:
  // Sends reason and till each time, even when empty; tests that need a field left out build the
  // body themselves.
  static HttpResult move(SimClient& c, const std::string& type, std::int64_t amountMinor,
                         const std::string& reason = "", const std::string& till = "booth") {
    return c.post("/api/drawer/movement",
                  {{"type", type}, {"amountMinor", amountMinor}, {"reason", reason}, {"till", till}});
  }
  static json balance(SimClient& c, const std::string& till = "booth") {
    return c.getField("/api/drawer/balance?till=" + till, "balanceMinor");
  }
  static json movements(SimClient& c, const std::string& query = "till=booth") {
    return c.getField("/api/drawer/movements?" + query, "movements");
  }
  // The note is put in the body only when given, so a review without a note can be told from one
  // with an empty note.
  static HttpResult review(SimClient& c, const std::string& refId, const std::string& decision,
                           const std::optional<std::string>& note = std::nullopt) {
    json body = {{"refId", refId}, {"decision", decision}};
    if (note) body["note"] = *note;
    return c.post("/api/drawer/review", body);
  }
  // Asks without a till, which suits events of the booth; events of the wash till are read with
  // till=carwash instead.
  json newestEvent() { return admin->get("/api/events?limit=1").body["events"][0]; }
  json xReport(SimClient& c) { return c.get("/api/shift/report").body; }
  // The number in a voucher like "MA-000012".
  static int voucherNumber(const json& voucherNo) {
    // Skips the three characters of the prefix; stoi reads the leading zeros as decimal, so
    // "000012" is 12.
    return std::stoi(voucherNo.get<std::string>().substr(3));
  }

  SimHost host;
  std::unique_ptr<SimClient> op = signedIn(host.port(), "operator1");
  std::unique_ptr<SimClient> other = signedIn(host.port(), "operator2");
  std::unique_ptr<SimClient> supervisor = signedIn(host.port(), "supervisor");
  std::unique_ptr<SimClient> admin = signedIn(host.port(), "admin");
  std::unique_ptr<SimClient> washer = signedIn(host.port(), "washer");
};

TEST_F(DrawerTest, MovementsCountInTheDrawerAtOnceAndItsBalanceCarriesToTheNextShift) {
  // No shift open: the drawer holds what the last shift closed with.
  EXPECT_EQ(balance(*op), 5000);
  EXPECT_EQ(balance(*washer, "carwash"), 2000);
  EXPECT_EQ(op->get("/api/drawer/balance").body,
            json({{"till", "booth"}, {"balanceMinor", 5000}, {"currency", "EUR"}}));

  // The shift opened without a float takes over that drawer.
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  // The seeded booth drawer closed with 5000, and the new shift starts from it since no float was
  // given.
  EXPECT_EQ(xReport(*op)["openingFloatMinor"], 5000);

  const HttpResult in = move(*op, "cash_in", 1234, "  Change from the safe ");
  ASSERT_EQ(in.status, 200) << in.raw;
  EXPECT_EQ(in.body["ok"], true);
  // 5000 + 1234 = 6234, counted at once although the movement has not been reviewed.
  EXPECT_EQ(in.body["balanceMinor"], 6234);
  EXPECT_EQ(in.body["currency"], "EUR");
  // rfind with position 0 looks only at the start, so this tests for the prefix: MA- for receipts,
  // MP- for disbursements.
  EXPECT_EQ(in.body["voucherNo"].get<std::string>().rfind("MA-", 0), 0u) << in.body;
  EXPECT_EQ(balance(*op), 6234);

  const HttpResult out = move(*op, "cash_out", 234, "Printer paper");
  ASSERT_EQ(out.status, 200) << out.raw;
  // 6234 - 234 = 6000.
  EXPECT_EQ(out.body["balanceMinor"], 6000);
  EXPECT_EQ(out.body["voucherNo"].get<std::string>().rfind("MP-", 0), 0u) << out.body;
  EXPECT_NE(out.body["id"], in.body["id"]);

  // Each kind of voucher counts up on its own.
  const HttpResult in2 = move(*op, "cash_in", 100);
  const HttpResult out2 = move(*op, "cash_out", 100);
  // A disbursement lies between the two receipts, and a receipt between the two disbursements.
  // With one counter for both kinds each difference would be 2.
  EXPECT_EQ(voucherNumber(in2.body["voucherNo"]), voucherNumber(in.body["voucherNo"]) + 1);
  EXPECT_EQ(voucherNumber(out2.body["voucherNo"]), voucherNumber(out.body["voucherNo"]) + 1);

  // The shift's figures follow, and its close leaves the drawer to the next shift.
  const json x = xReport(*op);
  // Receipts are 1234 + 100 = 1334 and disbursements 234 + 100 = 334, so the drawer should hold
  // 5000 + 1334 - 334 = 6000.
  EXPECT_EQ(x["cashAddedMinor"], 1334);
  EXPECT_EQ(x["cashRemovedMinor"], 334);
  EXPECT_EQ(x["expectedDrawerMinor"], 6000);
  EXPECT_EQ(op->get("/api/shift/current").body["drawerMinor"], 6000);
  const HttpResult z = op->post("/api/shift/close", {{"till", "booth"}});
  ASSERT_EQ(z.status, 200);
  EXPECT_EQ(z.body["expectedDrawerMinor"], 6000);
  // With the shift closed, the balance is what it left in the drawer.
  EXPECT_EQ(balance(*op), 6000);
  EXPECT_EQ(balance(*washer, "carwash"), 2000);  // the wash drawer is apart

  ASSERT_EQ(other->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  // The next shift inherits the cash but not the movements: it opens with 6000 and has added
  // nothing yet.
  EXPECT_EQ(xReport(*other)["openingFloatMinor"], 6000);
  EXPECT_EQ(xReport(*other)["cashAddedMinor"], 0);
  ASSERT_EQ(other->post("/api/shift/close", {{"till", "booth"}}).status, 200);
  // A counted float replaces what the drawer held.
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}, {"openingFloatMinor", 3000}}).status, 200);
  // 3000 replaces the 6000 carried over; the two are not added.
  EXPECT_EQ(balance(*op), 3000);
}

TEST_F(DrawerTest, AMovementIsListedPendingAndSignedIntoTheLedger) {
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  // The blanks around the reason must be gone both in the list and in the ledger.
  const HttpResult r = move(*op, "cash_out", 1500, " Supplier: cleaning ");
  ASSERT_EQ(r.status, 200) << r.raw;

  // The list is newest first, so the movement just made is at the front even with seeded ones
  // behind it.
  const json listed = movements(*op)[0];
  const json shift = op->get("/api/shift/current").body["open"];
  EXPECT_EQ(listed["id"], r.body["id"]);
  EXPECT_TRUE(listed["at"].is_string());
  EXPECT_EQ(listed["type"], "cash_out");
  EXPECT_EQ(listed["voucherNo"], r.body["voucherNo"]);
  EXPECT_EQ(listed["amountMinor"], 1500);
  EXPECT_EQ(listed["currency"], "EUR");
  EXPECT_EQ(listed["reason"], "Supplier: cleaning");
  EXPECT_EQ(listed["operator"], "operator1");
  EXPECT_EQ(listed["status"], "pending");
  EXPECT_EQ(listed["till"], "booth");
  EXPECT_EQ(listed["shiftId"], shift["shiftId"]);
  // Before a review these keys are absent, not null.
  EXPECT_FALSE(listed.contains("reviewedBy"));
  EXPECT_FALSE(listed.contains("reviewNote"));

  const json e = newestEvent();
  EXPECT_EQ(e["type"], "cash_out");
  // The event takes the movement's own time, so ledger and list agree to the millisecond.
  EXPECT_EQ(e["occurredAt"], listed["at"]);
  EXPECT_EQ(e["payload"]["till"], "booth");
  EXPECT_EQ(e["payload"]["amountMinor"], 1500);
  EXPECT_EQ(e["payload"]["currency"], "EUR");
  EXPECT_EQ(e["payload"]["voucherNo"], r.body["voucherNo"]);
  EXPECT_EQ(e["payload"]["reason"], "Supplier: cleaning");
  EXPECT_EQ(e["payload"]["operator"], "operator1");

  // On the wash till the event belongs to the wash's log.
  ASSERT_EQ(washer->post("/api/shift/open", {{"till", "carwash"}}).status, 200);
  const HttpResult wash = move(*washer, "cash_in", 700, "Change from the booth", "carwash");
  ASSERT_EQ(wash.status, 200) << wash.raw;
  // 2000 + 700 = 2700 in the wash drawer.
  EXPECT_EQ(wash.body["balanceMinor"], 2700);
  const json washEvent = admin->get("/api/events?limit=1&till=carwash").body["events"][0];
  EXPECT_EQ(washEvent["type"], "cash_in");
  EXPECT_EQ(washEvent["payload"]["voucherNo"], wash.body["voucherNo"]);
  // 5000 - 1500 = 3500: the receipt on the wash till did not touch the booth.
  EXPECT_EQ(balance(*op), 3500);
}

TEST_F(DrawerTest, RefusedMovementsChangeNothing) {
  auto merchant = signedIn(host.port(), "merchant");
  // Without an open shift.
  const HttpResult noShift = move(*op, "cash_in", 100);
  EXPECT_EQ(noShift.status, 409);
  EXPECT_NE(noShift.error().find("No shift is open"), std::string::npos) << noShift.error();
  // The washer may handle cash on this till, so the missing shift is what is refused (409), not
  // the user (403).
  EXPECT_EQ(move(*washer, "cash_in", 100, "", "carwash").status, 409);

  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  // Taken after the shift was opened, so the event of the opening is already part of the state to
  // compare with.
  const std::size_t listed = movements(*supervisor).size();
  const json lastEvent = newestEvent();

  struct Case {
    const char* what;
    SimClient* client;
    json body;
    int status;
    std::string problem;  // a text among the answer's problems (400 only)
  };
  const json ok = {{"type", "cash_in"}, {"amountMinor", 100}, {"reason", ""}, {"till", "booth"}};
  // Changes one field of a valid body, so each case is refused for a single reason. Passing
  // nullptr makes the field JSON null, which must count as missing.
  auto with = [&](const char* key, json value) {
    json b = ok;
    b[key] = std::move(value);
    return b;
  };
  // Here the key is truly absent, unlike the null of the "type missing" case.
  json noAmount = ok;
  noAmount.erase("amountMinor");
  json tooMuch = with("type", "cash_out");
  // One more than the 5000 in the drawer, the smallest disbursement that must be refused.
  tooMuch["amountMinor"] = 5001;
  const Case cases[] = {
      {"unknown type", op.get(), with("type", "refund"), 400, "type must be cash_in or cash_out"},
      {"type missing", op.get(), with("type", nullptr), 400, "type is required"},
      {"zero amount", op.get(), with("amountMinor", 0), 400, "amountMinor must be between 1 and 10000000"},
      {"negative amount", op.get(), with("amountMinor", -500), 400, "amountMinor must be between 1 and 10000000"},
      {"amount too large", op.get(), with("amountMinor", 10'000'001), 400, "amountMinor must be between 1 and 10000000"},
      {"fractional amount", op.get(), with("amountMinor", 12.5), 400, "amountMinor must be an integer"},
      {"amount as text", op.get(), with("amountMinor", "100"), 400, "amountMinor must be an integer"},
      {"amount missing", op.get(), noAmount, 400, "amountMinor is required"},
      {"reason too long", op.get(), with("reason", std::string(501, 'x')), 400, "reason must be at most 500 characters"},
      {"reason not text", op.get(), with("reason", 42), 400, "reason must be a string"},
      {"unknown till", op.get(), with("till", "kitchen"), 400, ""},
      {"more than the drawer", op.get(), tooMuch, 409, ""},
      {"no cash permission", merchant.get(), ok, 403, ""},
      {"booth operator on the wash till", op.get(), with("till", "carwash"), 403, ""},
      {"wash operator on the booth till", washer.get(), ok, 403, ""},
      {"reviewer without cash permission on the wash till", supervisor.get(), with("till", "carwash"), 403, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const HttpResult r = tc.client->post("/api/drawer/movement", tc.body);
    EXPECT_EQ(r.status, tc.status) << r.raw;
    EXPECT_FALSE(r.error().empty()) << r.raw;
    // Cases without a problem text are judged by status and a non-empty error alone.
    if (!tc.problem.empty()) {
      ASSERT_TRUE(r.body["problems"].is_array()) << r.raw;
      const auto& p = r.body["problems"];
      // Looks through the whole list, so the order in which problems are reported does not matter.
      EXPECT_NE(std::find(p.begin(), p.end(), json(tc.problem)), p.end()) << r.raw;
    }
  }
  // The balance, the number of movements and the newest event together show that none of the
  // refusals left a trace.
  EXPECT_EQ(balance(*op), 5000);
  EXPECT_EQ(movements(*supervisor).size(), listed);
  EXPECT_EQ(newestEvent(), lastEvent);

  // Too much names what the drawer holds; taking exactly that empties it.
  const HttpResult over = move(*op, "cash_out", 5001);
  // The message gives the balance in major units, 50.00 for 5000, and the body gives it as a
  // number.
  EXPECT_NE(over.error().find("50.00"), std::string::npos) << over.error();
  EXPECT_EQ(over.body["balanceMinor"], 5000);
  // Reasons are counted in characters: 500 two-byte letters pass.
  std::string albanian;
  for (int i = 0; i < 500; ++i) albanian += "ë";
  // 500 letters of two bytes are 1000 bytes, so a limit counted in bytes would refuse this one. It
  // also takes exactly the whole balance, which is allowed.
  EXPECT_EQ(move(*op, "cash_out", 5000, albanian).body["balanceMinor"], 0);
  // From an empty drawer even the smallest amount is refused.
  EXPECT_EQ(move(*op, "cash_out", 1).status, 409);
}

TEST_F(DrawerTest, AMovementIsReviewedOnceByAnotherReviewer) {
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  const std::string mine = move(*op, "cash_out", 800, "Coffee").body["id"];
  // A supervisor may record on the shift someone else holds, but not review it after.
  const std::string supervisors = move(*supervisor, "cash_in", 300, "Change").body["id"];

  EXPECT_EQ(review(*op, mine, "authorize").status, 403);  // no drawer:review
  // The supervisor does hold drawer:review, so this 403 comes from the rule on one's own vouchers.
  // The text is checked because the operator's 403 above has the same status and another cause.
  const HttpResult own = review(*supervisor, supervisors, "authorize");
  EXPECT_EQ(own.status, 403);
  EXPECT_NE(own.error().find("yourself"), std::string::npos) << own.error();

  const HttpResult ok = review(*supervisor, mine, "authorize", "  Receipt seen ");
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body, json({{"ok", true}}));
  const json e = newestEvent();
  EXPECT_EQ(e["type"], "cash_movement");
  EXPECT_EQ(e["payload"]["refId"], mine);
  EXPECT_EQ(e["payload"]["decision"], "authorize");
  EXPECT_EQ(e["payload"]["note"], "Receipt seen");
  EXPECT_EQ(e["payload"]["till"], "booth");

  // The admin may review and did not record this movement, so the earlier decision is what stands
  // in the way. The movement must stay authorized.
  const HttpResult again = review(*admin, mine, "deny");
  EXPECT_EQ(again.status, 409);
  EXPECT_NE(again.error().find("already authorized by supervisor"), std::string::npos) << again.error();

  ASSERT_EQ(review(*admin, supervisors, "deny").status, 200);
  // A review without a note leaves the key out of the event.
  EXPECT_FALSE(newestEvent()["payload"].contains("note"));

  // Indexed by id so the checks do not depend on the order of the list.
  std::map<std::string, json> byId;
  for (const auto& m : movements(*admin)) byId[m["id"].get<std::string>()] = m;
  EXPECT_EQ(byId[mine]["status"], "authorized");
  EXPECT_EQ(byId[mine]["reviewedBy"], "supervisor");
  EXPECT_EQ(byId[mine]["reviewNote"], "Receipt seen");
  EXPECT_EQ(byId[supervisors]["status"], "denied");
  EXPECT_EQ(byId[supervisors]["reviewedBy"], "admin");
  EXPECT_FALSE(byId[supervisors].contains("reviewNote"));
  // A review decides nothing about the cash: both still count in the drawer.
  EXPECT_EQ(balance(*op), 5000 - 800 + 300);

  struct Bad {
    json body;
    int status;
  };
  // The movement named here was already authorized, yet the malformed bodies get 400 and not 409:
  // the body is checked before the movement is looked up. Only the unknown id gets past that
  // check, to 404.
  const Bad bad[] = {
      {{{"refId", "mov-99999"}, {"decision", "deny"}}, 404},
      {{{"refId", mine}, {"decision", "approve"}}, 400},
      {{{"refId", mine}}, 400},
      {{{"decision", "deny"}}, 400},
      {{{"refId", mine}, {"decision", "deny"}, {"note", std::string(501, 'n')}}, 400},
      {{{"refId", mine}, {"decision", "deny"}, {"note", 7}}, 400},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.body.dump());
    const HttpResult r = admin->post("/api/drawer/review", b.body);
    EXPECT_EQ(r.status, b.status) << r.raw;
    EXPECT_FALSE(r.error().empty());
  }
}

TEST_F(DrawerTest, ReviewersSeeEveryMovementOfTheTillOthersTheirOwn) {
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  const std::string first = move(*op, "cash_in", 100).body["id"];
  const std::string second = move(*op, "cash_out", 50).body["id"];

  // The set of names tells at a glance whose movements a list holds, however many there are.
  auto operators = [](const json& list) {
    std::set<std::string> out;
    for (const auto& m : list) out.insert(m["operator"].get<std::string>());
    return out;
  };
  // Holds the two movements made here and the operator's seeded ones.
  const json mine = movements(*op);
  EXPECT_EQ(operators(mine), std::set<std::string>{"operator1"});
  // Newest first, the order of recording deciding between equal times.
  ASSERT_GE(mine.size(), 2u);
  // The site clock stands still in the tests, so both movements carry the same time and only the
  // order of recording can separate them.
  EXPECT_EQ(mine[0]["id"], second);
  EXPECT_EQ(mine[1]["id"], first);
  // This operator recorded nothing in this test; the list comes from the seeded history.
  EXPECT_EQ(operators(movements(*other)), std::set<std::string>{"operator2"});

  const json all = movements(*supervisor);
  EXPECT_EQ(operators(all), (std::set<std::string>{"operator1", "operator2"}));
  EXPECT_EQ(all[0]["id"], second);
  // ISO times of one format sort as text in the order of time. Equal neighbours are allowed.
  for (std::size_t i = 1; i < all.size(); ++i)
    EXPECT_GE(all[i - 1]["at"].get<std::string>(), all[i]["at"].get<std::string>());
  for (const auto& m : all) EXPECT_EQ(m["till"], "booth");
  EXPECT_EQ(admin->getField("/api/drawer/movements", "movements"), all);  // booth by default

  // The status filter, for reviewers and for others.
  std::size_t filtered = 0;
  for (const char* status : {"pending", "authorized", "denied"}) {
    SCOPED_TRACE(status);
    const json list = movements(*supervisor, std::string("till=booth&status=") + status);
    EXPECT_FALSE(list.empty());
    for (const auto& m : list) EXPECT_EQ(m["status"], status);
    // A movement has exactly one status, so the three filtered lists must add up to the whole
    // list. One that was lost or listed twice would show in the sum.
    filtered += list.size();
    for (const auto& m : movements(*op, std::string("till=booth&status=") + status)) {
      EXPECT_EQ(m["status"], status);
      EXPECT_EQ(m["operator"], "operator1");
    }
  }
  EXPECT_EQ(filtered, all.size());
  // "approved" is not a status; it is refused rather than answered with an empty list that looks
  // like a result.
  EXPECT_EQ(op->get("/api/drawer/movements?till=booth&status=approved").status, 400);

  // The wash till's movements are its own.
  const json wash = movements(*washer, "till=carwash");
  EXPECT_FALSE(wash.empty());
  EXPECT_EQ(operators(wash), std::set<std::string>{"washer"});
  // Only the washer recorded on this till, so reviewer and washer get the same list.
  EXPECT_EQ(movements(*supervisor, "till=carwash"), wash);

  // Who may look at a drawer at all.
  auto merchant = signedIn(host.port(), "merchant");
  struct Access {
    SimClient* client;
    std::string till;
    int status;
  };
  // The supervisor cannot record on the wash till but may look at its drawer, since drawer:review
  // is enough for reading. An unknown till is a bad request (400), not a refusal.
  const Access access[] = {
      {merchant.get(), "booth", 403},   {washer.get(), "booth", 403},
      {op.get(), "carwash", 403},       {supervisor.get(), "carwash", 200},
      {washer.get(), "carwash", 200},   {op.get(), "kitchen", 400},
  };
  for (const auto& a : access) {
    SCOPED_TRACE(a.till);
    // Balance and movements share one access check and must answer alike.
    EXPECT_EQ(a.client->get("/api/drawer/balance?till=" + a.till).status, a.status);
    EXPECT_EQ(a.client->get("/api/drawer/movements?till=" + a.till).status, a.status);
  }
}

TEST_F(DrawerTest, ShiftHistoryFiltersAndScope) {
  const json everyone = supervisor->get("/api/shifts").body;
  EXPECT_EQ(everyone["scope"], "all");
  // Compared as an array, so the names must come in this order and without repeats.
  EXPECT_EQ(everyone["operators"], json({"operator1", "operator2", "washer"}));
  // A reference into everyone, which has to live as long as the comparisons below.
  const json& shifts = everyone["shifts"];
  ASSERT_GE(shifts.size(), 6u);
  for (std::size_t i = 1; i < shifts.size(); ++i)
    EXPECT_GE(shifts[i - 1]["startedAt"].get<std::string>(), shifts[i]["startedAt"].get<std::string>());

  const json own = op->get("/api/shifts").body;
  EXPECT_EQ(own["scope"], "own");
  // A user limited to their own shifts is given no names to filter by.
  EXPECT_EQ(own["operators"], json::array());
  EXPECT_FALSE(own["shifts"].empty());
  for (const auto& s : own["shifts"]) EXPECT_EQ(s["operator"], "operator1");
  // Another operator's name does not widen the scope.
  EXPECT_EQ(op->get("/api/shifts?operator=operator2").body["shifts"], json::array());

  // Works out the expected number by applying the condition to the unfiltered list, so the test
  // needs no fixed numbers from the seed.
  auto count = [&](const std::function<bool(const json&)>& want) {
    return std::size_t(std::count_if(shifts.begin(), shifts.end(), want));
  };
  // The start of a shift in the middle of the list, so that both "from" and "to" leave shifts on
  // either side.
  const std::string middle = shifts[shifts.size() / 2]["startedAt"];
  struct Case {
    std::string query;
    std::function<bool(const json&)> want;
  };
  // Both ends of the range are inclusive: with from and to set to the same start, the shifts that
  // began at that moment remain.
  const Case cases[] = {
      {"till=carwash", [](const json& s) { return s["till"] == "carwash"; }},
      {"till=booth", [](const json& s) { return s["till"] == "booth"; }},
      {"operator=operator2", [](const json& s) { return s["operator"] == "operator2"; }},
      {"operator=washer&till=booth", [](const json&) { return false; }},
      {"from=" + middle, [&](const json& s) { return s["startedAt"] >= middle; }},
      {"to=" + middle, [&](const json& s) { return s["startedAt"] <= middle; }},
      {"from=" + middle + "&to=" + middle, [&](const json& s) { return s["startedAt"] == middle; }},
      {"operator=operator1&till=booth&to=" + middle,
       [&](const json& s) { return s["operator"] == "operator1" && s["startedAt"] <= middle; }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.query);
    const json list = supervisor->getField("/api/shifts?" + tc.query, "shifts");
    // The number equals that of the matching shifts and each one listed matches, so the filter
    // neither drops nor adds any.
    EXPECT_EQ(list.size(), count(tc.want));
    for (const auto& s : list) EXPECT_TRUE(tc.want(s)) << s["shiftId"];
  }
  // An unreadable time, month 13 and an unknown till are refused instead of being ignored, which
  // would widen the answer unnoticed.
  for (const char* bad : {"from=yesterday", "to=2025-13-01T00:00:00Z", "till=kitchen"})
    EXPECT_EQ(supervisor->get(std::string("/api/shifts?") + bad).status, 400) << bad;

  // A shift closed now leads the list with the figures of its Z report.
  ASSERT_EQ(other->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  ASSERT_EQ(move(*other, "cash_in", 400).status, 200);
  ASSERT_EQ(move(*other, "cash_out", 150).status, 200);
  const json z = other->post("/api/shift/close", {{"till", "booth"}}).body;
  const json first = other->getField("/api/shifts", "shifts")[0];
  // These fields have the same name in the history and in the Z report, so they are compared one
  // to one; the end of the shift is named differently and follows on its own.
  for (const char* f : {"shiftId", "till", "operator", "startedAt", "currency", "openingFloatMinor",
                        "cashTotalMinor", "cardTotalMinor", "paymentCount", "cashAddedMinor",
                        "cashRemovedMinor", "expectedDrawerMinor"})
    EXPECT_EQ(first[f], z[f]) << f;
  EXPECT_EQ(first["endedAt"], z["closedAt"]);
  EXPECT_EQ(first["cashAddedMinor"], 400);
  EXPECT_EQ(first["cashRemovedMinor"], 150);
  EXPECT_EQ(first["open"], false);
}

TEST_F(DrawerTest, TheSeededHistoryChainsEachTillsDrawer) {
  const json all = admin->getField("/api/shifts", "shifts");
  std::map<std::string, std::vector<json>> byTill;  // oldest first
  // Walks the newest-first list backwards, so the shifts of each till end up oldest first and
  // list[i - 1] is the shift before list[i].
  for (auto it = all.rbegin(); it != all.rend(); ++it) byTill[(*it)["till"].get<std::string>()].push_back(*it);
  ASSERT_EQ(byTill.size(), 2u);
  // The same amounts that the balance shows before any shift is opened.
  const std::map<std::string, std::int64_t> closing = {{"booth", 5000}, {"carwash", 2000}};
  for (const auto& [till, list] : byTill) {
    SCOPED_TRACE(till);
    ASSERT_GE(list.size(), 3u);
    // Each shift opens with what the one before it on the same till left, without gaps.
    for (std::size_t i = 1; i < list.size(); ++i)
      EXPECT_EQ(list[i]["openingFloatMinor"], list[i - 1]["expectedDrawerMinor"]);
    // Card payments are left out of the sum because they put no cash in the drawer.
    for (const auto& s : list)
      EXPECT_EQ(s["expectedDrawerMinor"], s["openingFloatMinor"].get<std::int64_t>() +
                                              s["cashTotalMinor"].get<std::int64_t>() +
                                              s["cashAddedMinor"].get<std::int64_t>() -
                                              s["cashRemovedMinor"].get<std::int64_t>());
    EXPECT_EQ(list.back()["expectedDrawerMinor"], closing.at(till));

    // Each shift's receipts and disbursements are its movements.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> sums;
    for (const auto& m : movements(*admin, "till=" + till)) {
      auto& sum = sums[m["shiftId"].get<std::string>()];
      (m["type"] == "cash_in" ? sum.first : sum.second) += m["amountMinor"].get<std::int64_t>();
    }
    for (const auto& s : list) {
      // A shift without movements gets a new entry of two zeros here, so its own figures must be
      // zero as well.
      const auto& sum = sums[s["shiftId"].get<std::string>()];
      EXPECT_EQ(s["cashAddedMinor"], sum.first) << s["shiftId"];
      EXPECT_EQ(s["cashRemovedMinor"], sum.second) << s["shiftId"];
    }
  }

  // Two movements wait for review, both from the booth's latest shift.
  const json pending = movements(*admin, "till=booth&status=pending");
  ASSERT_EQ(pending.size(), 2u);
  const json& latest = byTill["booth"].back();
  for (const auto& m : pending) {
    // Together with the times below, this ties both open reviews to the booth shift that ended
    // last.
    EXPECT_EQ(m["shiftId"], latest["shiftId"]);
    EXPECT_GE(m["at"], latest["startedAt"]);
    EXPECT_LE(m["at"], latest["endedAt"]);
  }
  EXPECT_TRUE(movements(*admin, "till=carwash&status=pending").empty());
  // The history offers examples of each status, so the views and filters have something to show.
  for (const char* status : {"authorized", "denied"})
    EXPECT_FALSE(movements(*admin, std::string("till=booth&status=") + status).empty()) << status;
}

TEST_F(DrawerTest, TheSeededHistorySpansFortyDaysOnBothTills) {
  // Read from the site, not from the computer, so "today" is the day on which the site built its
  // history.
  const Millis now = host.run([](Sim& s) { return s.now(); });
  std::set<std::string> forty;  // the forty days before today
  for (int d = 1; d <= 40; ++d) forty.insert(localDay(now, -d));
  struct Case {
    std::string till, operatorName;
  };
  const Case cases[] = {{"booth", "operator1"}, {"booth", "operator2"}, {"carwash", "washer"}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.till + " " + tc.operatorName);
    const std::string query = "/api/shifts?till=" + tc.till + "&operator=" + tc.operatorName;
    // A set, so several shifts on one day count once.
    std::set<std::string> days;
    for (const auto& s : admin->getField(query, "shifts"))
      days.insert(localDay(*parseIsoTime(s["startedAt"].get<std::string>())));
    // Today is not part of the forty days. Erasing does nothing if no shift began today.
    days.erase(localDay(now));  // today's shift
    // Equality demands both that no day is missing for this operator and that nothing reaches back
    // further than forty days.
    EXPECT_EQ(days, forty);
  }
}

TEST_F(DrawerTest, TheSeededShiftsFiguresAreTheSumsOfTheirPaymentEvents) {
  struct Till {
    std::string till, paymentType;
  };
  // The two tills record their payments under different event types.
  const Till tills[] = {{"booth", "payment"}, {"carwash", "carwash_payment"}};
  for (const auto& t : tills) {
    const json shifts = admin->getField("/api/shifts?till=" + t.till, "shifts");  // newest first
    // At least one shift for each of the forty days and one more. It also keeps the three
    // positions picked below apart.
    ASSERT_GT(shifts.size(), 40u) << t.till;
    // Today's, one from the middle of the history and the oldest.
    for (const std::size_t at : {std::size_t(0), shifts.size() / 2, shifts.size() - 1}) {
      const json& s = shifts[at];
      SCOPED_TRACE(t.till + " " + s["shiftId"].get<std::string>());
      // The shift's own start and end bound the query, so only events within the shift can count.
      const std::string window = "since=" + s["startedAt"].get<std::string>() +
                                 "&until=" + s["endedAt"].get<std::string>();
      const json events = admin->getField("/api/events?limit=1000&" + window + "&till=" + t.till, "events");
      int count = 0;
      std::map<std::string, std::int64_t> byTender;
      for (const auto& e : events) {
        // Payments at the pay station count on no shift; those taken at the till do.
        if (e["type"] != t.paymentType || e["source"] != "manual") continue;
        ++count;
        const std::string tender = e["payload"]["tender"];
        // Other tenders would be missing from both totals below, so they must not occur.
        EXPECT_TRUE(tender == "cash" || tender == "card") << e;
        byTender[tender] += e["payload"]["amountMinor"].get<std::int64_t>();
        EXPECT_TRUE(e["identity"].is_string()) << e;
        EXPECT_EQ(e["payload"]["currency"], s["currency"]) << e;
        EXPECT_EQ(e["payload"]["operator"], s["operator"]) << e;
      }
      // Without this, a shift with no events and zero figures would pass unnoticed.
      EXPECT_GT(count, 0);
      EXPECT_EQ(count, s["paymentCount"]);
      // If a tender did not occur, the lookup gives 0, which the shift must then show too.
      EXPECT_EQ(byTender["cash"], s["cashTotalMinor"]);
      EXPECT_EQ(byTender["card"], s["cardTotalMinor"]);
      // Adds up tickets, subscriptions and the charges of each module, a second way to split the
      // same takings.
      std::int64_t bySource =
          s["ticketTotalMinor"].get<std::int64_t>() + s["subscriptionTotalMinor"].get<std::int64_t>();
      for (const auto& minor : s["chargesByModuleMinor"]) bySource += minor.get<std::int64_t>();
      // The booth's takings also add up by what was paid for.
      if (t.till == "booth") {
        // Cash plus card must equal the sum by source, so no payment is missing from either split
        // or counted twice.
        EXPECT_EQ(byTender["cash"] + byTender["card"], bySource);
      }
    }
  }
}

// Uses no fixture, because it needs three sites: two with the same seed and one with another.
TEST(DrawerSeedTest, TheSameSeedGivesTheSameHistory) {
  // Times follow the moment the site starts; everything else follows the seed.
  auto history = [](SimHost& host) {
    auto admin = signedIn(host.port(), "admin");
    json out = json::array();
    for (const char* till : {"booth", "carwash"}) {
      // The loop takes a copy of each shift, so its times can be removed. Erasing a key that is
      // absent, such as reviewedAt on a pending movement, does nothing.
      for (auto s : admin->getField(std::string("/api/shifts?till=") + till, "shifts")) {
        for (const char* t : {"startedAt", "endedAt", "asOf", "closedAt"}) s.erase(t);
        out.push_back(s);
      }
      for (auto m : admin->getField(std::string("/api/drawer/movements?till=") + till, "movements")) {
        for (const char* t : {"at", "reviewedAt"}) m.erase(t);
        out.push_back(m);
      }
    }
    return out;
  };
  // Both start with the default options and so with the same seed, each at its own moment, which
  // is why the times were removed.
  SimHost a, b;
  EXPECT_EQ(history(a), history(b));
  // Changes nothing but the seed, so a difference in the history can only come from it.
  Options other = quietOptions();
  other.seed = 7;
  SimHost c(other);
  EXPECT_NE(history(a), history(c));
}

}  // namespace
}  // namespace sim::testing
