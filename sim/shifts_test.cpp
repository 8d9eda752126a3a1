// Tills and shifts: who may open and close which till, and the X and Z report figures after
// the payments of a shift.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

// Each test runs on its own fixture, so shifts opened or devices taken offline in one test do not
// reach the next.
class ShiftTest : public ::testing::Test {
 protected:
  // Two open tickets with a plain parking fee, and the one with a car wash on it.
  std::vector<std::string> tickets() {
    std::vector<std::string> plain;
    std::string washed;
    for (const auto& s : op->getField("/api/sessions/active", "sessions")) {
      // The active list also holds subscribers and cars that have already left within their grace;
      // neither will do as a ticket to pay.
      if (s["subscription"] == true || s["open"] == false) continue;
      const json q = op->get("/api/session/" + s["identity"].get<std::string>()).body;
      // The quote must still be unpaid and come to more than zero, or paying it would add nothing
      // to the report.
      if (!q["paidAt"].is_null() || !q["amountMinor"].is_number() || q["amountMinor"] == 0) continue;
      // A ticket with charge lines goes to washed, and the last one found wins. Tickets with
      // validation lines are passed over, so the plain ones carry a parking fee and nothing else.
      if (!q["chargeLines"].empty()) washed = s["identity"];
      else if (q["validationLines"].empty() && plain.size() < 2) plain.push_back(s["identity"]);
    }
    // The car wash ticket goes last, behind the plain ones.
    plain.push_back(washed);
    return plain;
  }

  // The host is declared before the clients because their initialisers need its port; it is also
  // destroyed after them.
  SimHost host;
  std::unique_ptr<SimClient> op = signedIn(host.port(), "operator1");
  std::unique_ptr<SimClient> other = signedIn(host.port(), "operator2");
};

TEST_F(ShiftTest, ReportsAddUpThePaymentsOfTheShift) {
  // No shift: an empty answer, not a report.
  const HttpResult none = op->get("/api/shift/report");
  EXPECT_EQ(none.status, 204);
  EXPECT_EQ(none.raw, "");
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);

  // The shift was opened without a float, so the 5000 in the drawer is the balance carried over
  // from the till's last closed shift. No till is named in the query, which means the booth.
  const json current = op->get("/api/shift/current").body;
  EXPECT_EQ(current["open"]["operator"], "operator1");
  EXPECT_TRUE(current["open"]["startedAt"].is_string());
  EXPECT_EQ(current["isMine"], true);
  EXPECT_EQ(current["canWork"], true);
  EXPECT_EQ(current["drawerMinor"], 5000);
  EXPECT_EQ(current["currency"], "EUR");
  // The second operator sees the same open shift, but not as their own.
  EXPECT_EQ(other->get("/api/shift/current").body["isMine"], false);

  const auto t = tickets();
  ASSERT_EQ(t.size(), 3u);
  std::int64_t cash = 0, parking = 0;
  for (const auto& id : t) {
    // The quote is read before paying and split into parking and charges. A quote of 1000 with a
    // 600 wash line, for example, would add 400 to parking.
    const json q = op->get("/api/session/" + id).body;
    const HttpResult pay = op->post("/api/pay", {{"identity", id}, {"tender", "cash"}});
    ASSERT_EQ(pay.status, 200) << pay.raw;
    cash += pay.body["amountMinor"].get<std::int64_t>();
    std::int64_t charges = 0;
    for (const auto& c : q["chargeLines"]) charges += c["amountMinor"].get<std::int64_t>();
    parking += q["amountMinor"].get<std::int64_t>() - charges;
  }

  const json x = op->get("/api/shift/report").body;
  EXPECT_EQ(x["till"], "booth");
  EXPECT_EQ(x["operator"], "operator1");
  // One payment for each of the three tickets, all in cash, so the cash total must match the sum
  // of the amounts paid.
  EXPECT_EQ(x["paymentCount"], 3);
  EXPECT_EQ(x["cashTotalMinor"], cash);
  EXPECT_EQ(x["ticketTotalMinor"], parking);
  EXPECT_EQ(x["chargesByModuleMinor"]["carwash"], 600);
  EXPECT_EQ(x["openingFloatMinor"], 5000);
  // No cash was added to or taken from the drawer by hand, so only the float and the cash payments
  // count.
  EXPECT_EQ(x["expectedDrawerMinor"], 5000 + cash);
  EXPECT_EQ(x["currency"], "EUR");
  EXPECT_TRUE(x["asOf"].is_string());
  EXPECT_EQ(op->get("/api/shift/current").body["drawerMinor"], 5000 + cash);

  // Nothing is paid between the X and the Z report, so the figures compared below must be equal.
  const HttpResult z = op->post("/api/shift/close", {{"till", "booth"}});
  ASSERT_EQ(z.status, 200) << z.raw;
  for (const char* f : {"paymentCount", "cashTotalMinor", "ticketTotalMinor", "chargesByModuleMinor",
                        "openingFloatMinor", "expectedDrawerMinor"})
    EXPECT_EQ(z.body[f], x[f]) << f;
  EXPECT_EQ(z.body["printed"], true);
  EXPECT_TRUE(op->get("/api/shift/current").body["open"].is_null());
  EXPECT_EQ(op->get("/api/shift/report").status, 204);
  // Closing records its event last, so the newest event must be the Z report, with the report's
  // figures in its payload.
  const json event = op->get("/api/events?limit=1").body["events"][0];
  EXPECT_EQ(event["type"], "shift_z_report");
  EXPECT_EQ(event["payload"]["expectedDrawerMinor"], 5000 + cash);
}

TEST_F(ShiftTest, OneShiftPerTillHeldAndClosedByItsOperator) {
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  const HttpResult second = other->post("/api/shift/open", {{"till", "booth"}});
  EXPECT_EQ(second.status, 409);
  EXPECT_NE(second.error().find("operator1"), std::string::npos);
  // The second operator may work this till, as canWork shows below, so the refusal is a conflict
  // (409) and not a missing permission (403).
  EXPECT_EQ(other->post("/api/shift/close", {{"till", "booth"}}).status, 409);
  // Opening is not repeatable either: the holder of the shift gets a 409 too.
  EXPECT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 409);

  const json tills = other->get("/api/shift/tills").body["tills"];
  // The tills are read by position below, so this also fixes their order: booth first, then car
  // wash.
  ASSERT_EQ(tills.size(), 2u);
  EXPECT_EQ(tills[0]["till"], "booth");
  EXPECT_EQ(tills[0]["open"]["operator"], "operator1");
  EXPECT_EQ(tills[0]["isMine"], false);
  EXPECT_EQ(tills[0]["canWork"], true);
  EXPECT_EQ(tills[1]["till"], "carwash");
  EXPECT_TRUE(tills[1]["open"].is_null());
  EXPECT_EQ(tills[1]["canWork"], false);  // booth operators do not work the wash till

  // Closing frees the till at once, and the next operator can open it.
  ASSERT_EQ(op->post("/api/shift/close", {{"till", "booth"}}).status, 200);
  EXPECT_EQ(other->post("/api/shift/open", {{"till", "booth"}}).status, 200);
}

TEST_F(ShiftTest, TheWashTillHasItsOwnGuardsAndEvents) {
  // The booth operator fails both the read guard and the shift guard of the wash till.
  EXPECT_EQ(op->get("/api/shift/current?till=carwash").status, 403);
  EXPECT_EQ(op->post("/api/shift/open", {{"till", "carwash"}}).status, 403);
  auto washer = signedIn(host.port(), "washer");
  ASSERT_EQ(washer->post("/api/shift/open", {{"till", "carwash"}}).status, 200);
  const json current = washer->get("/api/shift/current?till=carwash").body;
  EXPECT_EQ(current["open"]["operator"], "washer");
  // The wash till carries over its own balance, separate from the booth's 5000.
  EXPECT_EQ(current["drawerMinor"], 2000);
  EXPECT_TRUE(op->get("/api/shift/current").body["open"].is_null());  // the booth till is apart

  auto admin = signedIn(host.port(), "admin");
  bool found = false;
  for (const auto& e : admin->getField("/api/events?limit=5&till=carwash", "events"))
    found = found || (e["type"] == "shift_open" && e["payload"]["till"] == "carwash");
  EXPECT_TRUE(found);
  // This test opens no shift on the booth till, so a shift_open here would mean that the wash
  // till's event leaked through the filter.
  for (const auto& e : admin->getField("/api/events?limit=5&till=booth", "events"))
    EXPECT_NE(e["type"], "shift_open");

  // Z reports print on the booth's receipt printer, whatever the till: the wash desk printer
  // being down changes nothing, the booth printer being down leaves the report unprinted.
  ASSERT_EQ(admin->post("/api/sim/device", {{"deviceId", "printer-wash"}, {"state", "offline"}}).status, 200);
  HttpResult z = washer->post("/api/shift/close", {{"till", "carwash"}});
  ASSERT_EQ(z.status, 200);
  EXPECT_EQ(z.body["printed"], true);
  EXPECT_EQ(z.body["till"], "carwash");
  // A second shift is needed because the first is closed and can give no further Z report.
  ASSERT_EQ(washer->post("/api/shift/open", {{"till", "carwash"}}).status, 200);
  ASSERT_EQ(admin->post("/api/sim/device", {{"deviceId", "printer-booth"}, {"state", "offline"}}).status, 200);
  // The close must succeed without a printer; only the printed flag changes.
  z = washer->post("/api/shift/close", {{"till", "carwash"}});
  ASSERT_EQ(z.status, 200);
  EXPECT_EQ(z.body["printed"], false);
  EXPECT_EQ(washer->get("/api/shift/report?till=carwash").status, 204);

  // The till name is resolved before any permission is checked, hence 400 and not 403.
  EXPECT_EQ(op->get("/api/shift/current?till=kitchen").status, 400);
}

TEST_F(ShiftTest, ATillsEventsAreReadWithThatTillsReadPermission) {
  auto washer = signedIn(host.port(), "washer");        // carwash:read, no event:read
  auto merchant = signedIn(host.port(), "merchant");    // neither
  // Holds event:read and serves as the reference reader whose lists the others are compared with.
  // The permission taken from operator2 below is that user's own copy, so the role and its other
  // holders keep it.
  auto supervisor = signedIn(host.port(), "supervisor");
  // operator2 keeps shift:read but loses event:read.
  host.run([](Sim& s) { s.users.at("operator2").permissions.erase("event:read"); });

  // One request to the events list: who asks, with which till filter, and the status expected.
  struct Case {
    const char* who;
    SimClient* client;
    std::string query;
    int status;
  };
  // An unknown till tells the two kinds of reader apart: without event:read it is refused like any
  // till they may not read (403), and only a holder of event:read learns that the name is wrong
  // (400).
  const Case cases[] = {
      {"wash operator, wash till", washer.get(), "till=carwash", 200},
      {"wash operator, booth till", washer.get(), "till=booth", 403},
      {"wash operator, no till", washer.get(), "", 403},
      {"wash operator, unknown till", washer.get(), "till=kitchen", 403},
      {"booth reader, booth till", other.get(), "till=booth", 200},
      {"booth reader, wash till", other.get(), "till=carwash", 403},
      {"booth reader, no till", other.get(), "", 403},
      {"no till permission", merchant.get(), "till=carwash", 403},
      {"no till permission", merchant.get(), "till=booth", 403},
      {"event:read, no till", op.get(), "", 200},
      {"event:read, wash till without carwash:read", op.get(), "till=carwash", 200},
      {"event:read, booth till", supervisor.get(), "till=booth", 200},
      {"event:read, unknown till", op.get(), "till=kitchen", 400},
  };
  for (const auto& tc : cases) {
    // Names the case in a failure message, since the checks in the loop are shared by all rows.
    SCOPED_TRACE(std::string(tc.who) + " " + tc.query);
    const std::string path = "/api/events?limit=1000&" + tc.query;
    const HttpResult r = tc.client->get(path);
    EXPECT_EQ(r.status, tc.status) << r.raw;
    // A refusal must carry an error text; there is no event list to compare.
    if (tc.status != 200) {
      EXPECT_FALSE(r.error().empty()) << r.raw;
      continue;
    }
    // The same list as a holder of event:read receives.
    EXPECT_FALSE(r.body["events"].empty());
    EXPECT_EQ(r.body["events"], supervisor->getField(path, "events"));
  }
  // The wash operator's list holds the wash till's payments.
  const json wash = washer->getField("/api/events?limit=1000&till=carwash", "events");
  // The test makes no payment itself, so this event has to come from the site's own data.
  EXPECT_TRUE(std::any_of(wash.begin(), wash.end(),
                          [](const json& e) { return e["type"] == "carwash_payment"; }));
}

}  // namespace
}  // namespace sim::testing
