// The booth's work on tickets, as the cashier's terminal sees it answered: the quote, payment,
// release, receipts and vouchers, the refusals, cancelling, re-opening the barrier, the
// operator's entry ticket, and the pictures of a car.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cstring>
#include <map>

#include "sim/clock.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

// Each test gets a fresh host with the seeded site, operator1 as the cashier and an admin for the
// clock, lanes, devices and settings. The helpers read the state back over HTTP, so a test sees
// what the terminal would see. op and admin are declared after host because they are built from
// its port.
class BoothTest : public ::testing::Test {
 protected:
  // Most of the booth's actions need an open shift in the caller's name. A failed ASSERT in SetUp
  // keeps the test body from running without one.
  void SetUp() override { ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200); }

  json quote(const std::string& identity) { return op->get("/api/session/" + identity).body; }
  int inside() { return op->get("/api/occupancy").body["count"]; }
  // Holds the cars exited in grace as well as those inside, so it can be longer than inside()
  // says.
  std::vector<json> active() { return op->get("/api/sessions/active").body["sessions"]; }
  // Newest event for an identity (optionally of a type).
  json lastEvent(const std::string& identity, const std::string& type = "") {
    // Takes the first match and so depends on the events coming newest first. Without a match the
    // result is a null, which is_object() tells apart from an event.
    for (const auto& e : op->getField("/api/events?limit=1000", "events"))
      if (e["identity"] == identity && (type.empty() || e["type"] == type)) return e;
    return nullptr;
  }
  json newestEvent() { return op->get("/api/events?limit=1").body["events"][0]; }
  // The first open ticket whose quote satisfies `want`.
  std::string ticketWhere(const std::function<bool(const json& quote)>& want) {
    // Asks for one quote per row, in the list's order of newest entry first, and stops at the
    // first that fits. An empty string means that none did.
    for (const auto& s : active()) {
      const json q = quote(s["identity"]);
      if (want(q)) return s["identity"];
    }
    return {};
  }
  // Finds a plain ticket that can be paid and released with nothing else in the way: no
  // subscription, discount or extra charge, and no plate that is inside twice, since such a car
  // would be held at the exit as a suspected swap. skip passes over that many matches.
  std::string unpaidTicket(int skip = 0) {
    return ticketWhere([&](const json& q) {
      const bool ok = q["open"] == true && q["subscription"] == false && q["paidAt"].is_null() &&
                      q["amountMinor"].is_number() && q["amountMinor"] > 0 &&
                      q["validationLines"].empty() && q["chargeLines"].empty() &&
                      !duplicatePlates().count(q["plate"].is_string() ? q["plate"].get<std::string>() : "");
      // skip is counted down only on a match, because && stops earlier on the others. With skip 1
      // the first match compares 1 with 0 and is passed over, and the second compares 0 with 0 and
      // is returned.
      return ok && skip-- == 0;
    });
  }
  // Counts open sessions only, so a car that has exited in grace does not make a plate a
  // duplicate. Unread plates are left out, which is why the empty text used for them above is not
  // in the set.
  std::set<std::string> duplicatePlates() {
    std::map<std::string, int> seen;
    for (const auto& s : active())
      if (s["plate"].is_string() && s["open"] == true) ++seen[s["plate"]];
    std::set<std::string> out;
    for (const auto& [p, n] : seen)
      if (n > 1) out.insert(p);
    return out;
  }
  // An ASSERT in a helper ends the helper, not the test: a device that could not be set marks the
  // test failed, but its remaining steps still run.
  void device(const std::string& id, const std::string& state) {
    ASSERT_EQ(admin->post("/api/sim/device", {{"deviceId", id}, {"state", state}}).status, 200);
  }

  SimHost host;
  std::unique_ptr<SimClient> op = signedIn(host.port(), "operator1");
  std::unique_ptr<SimClient> admin = signedIn(host.port(), "admin");
};

TEST_F(BoothTest, PayExitReceiptClosesTheSessionAndFreesAPlace) {
  const std::string ticket = unpaidTicket();
  ASSERT_FALSE(ticket.empty());
  // Read before paying, since the quote changes afterwards; the amount taken, the event and the
  // closed session are all held against it.
  const json before = quote(ticket);
  const int count = inside();

  const HttpResult pay = op->post("/api/pay", {{"identity", ticket}, {"tender", "cash"}});
  ASSERT_EQ(pay.status, 200) << pay.raw;
  EXPECT_EQ(pay.body["amountMinor"], before["amountMinor"]);
  const HttpResult exit = op->post("/api/exit", {{"identity", ticket}});
  ASSERT_EQ(exit.status, 200) << exit.raw;
  EXPECT_EQ(exit.body["ok"], true);
  EXPECT_EQ(exit.body["opened"], true);
  const HttpResult receipt = op->post("/api/receipt", {{"identity", ticket}});
  ASSERT_EQ(receipt.status, 200) << receipt.raw;
  EXPECT_EQ(receipt.body["printedBy"], "Booth receipt printer");

  const json after = quote(ticket);
  EXPECT_EQ(after["found"], true);
  EXPECT_EQ(after["open"], false);
  // The barrier opened, so the session has no grace to wait out and drops off the active list at
  // once.
  EXPECT_EQ(after["withinGrace"], false);
  EXPECT_EQ(after["paidMinor"], before["amountMinor"]);
  EXPECT_EQ(after["paidCurrency"], "EUR");
  EXPECT_TRUE(after["exitedAt"].is_string());
  EXPECT_EQ(inside(), count - 1);
  for (const auto& s : active()) EXPECT_NE(s["identity"], ticket);

  const json payment = lastEvent(ticket, "payment");
  ASSERT_TRUE(payment.is_object());
  EXPECT_EQ(payment["payload"]["amountMinor"], before["amountMinor"]);
  EXPECT_EQ(payment["payload"]["tender"], "cash");
  EXPECT_EQ(payment["payload"]["operator"], "operator1");
  EXPECT_EQ(payment["source"], "manual");
  EXPECT_TRUE(lastEvent(ticket, "vehicle_exit").is_object());
}

TEST_F(BoothTest, ExitOfAnUnpaidTicketIsRefusedAndRecorded) {
  const std::string ticket = unpaidTicket();
  const int count = inside();
  const HttpResult r = op->post("/api/exit", {{"identity", ticket}});
  EXPECT_EQ(r.status, 409);
  EXPECT_NE(r.error().find("not paid"), std::string::npos) << r.error();
  // The refusal must leave the car inside and the count as it was, and only add the anomaly read
  // next.
  EXPECT_EQ(quote(ticket)["open"], true);
  EXPECT_EQ(inside(), count);
  const json refused = newestEvent();
  EXPECT_EQ(refused["type"], "anomaly");
  EXPECT_EQ(refused["identity"], ticket);
  EXPECT_EQ(refused["payload"]["exitRefused"], true);
  EXPECT_EQ(refused["payload"]["reasonCode"], "exit.refused.unpaid");

  // An unknown ticket is a 404, yet it is recorded like the other refusals.
  const HttpResult unknown = op->post("/api/exit", {{"identity", "999999"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(newestEvent()["payload"]["reasonCode"], "exit.refused.noSession");
}

TEST_F(BoothTest, ActionsNeedTheUsersOwnOpenBoothShift) {
  auto other = signedIn(host.port(), "operator2");  // operator1 holds the booth shift
  const std::string ticket = unpaidTicket();
  struct Action {
    const char* path;
    json body;
  };
  // The receipt is not listed, since its handler asks for no shift.
  const Action actions[] = {
      {"/api/pay", {{"identity", ticket}, {"tender", "cash"}}},
      {"/api/exit", {{"identity", ticket}}},
      {"/api/voucher", {{"identity", ticket}}},
      {"/api/barrier/reopen", {{"identity", ticket}}},
      {"/api/entry/issue", json::object()},
  };
  for (const auto& a : actions) {
    SCOPED_TRACE(a.path);
    const HttpResult r = other->post(a.path, a.body);
    EXPECT_EQ(r.status, 409);
    // An unpaid ticket would also give 409 at the exit, so the name of the shift's holder is what
    // proves that the shift check refused.
    EXPECT_NE(r.error().find("operator1"), std::string::npos) << r.error();
  }
  EXPECT_EQ(quote(ticket)["paidAt"], nullptr);
}

TEST_F(BoothTest, QuotesFollowTheStateOfEachSession) {
  // The seeded site holds one session of each kind.
  const auto find = [&](auto want) { return ticketWhere(want); };
  const std::string freeGrace = find([](const json& q) {
    return q["open"] == true && q["subscription"] == false && q["amountMinor"] == 0 && q["paidAt"].is_null();
  });
  const std::string overstay = find([](const json& q) { return q["overstay"] == true; });
  const std::string validated = find([](const json& q) { return !q["validationLines"].empty(); });
  const std::string charged = find([](const json& q) { return !q["chargeLines"].empty(); });
  // A subscriber who owes for time outside the subscription's window; the prepaid one below owes
  // 0.
  const std::string windowCharge = find([](const json& q) {
    return q["subscription"] == true && q["amountMinor"].is_number() && q["amountMinor"] > 0;
  });
  const std::string prepaid = find([](const json& q) { return q["subscription"] == true && q["amountMinor"] == 0; });
  const std::string paid = find([](const json& q) {
    return q["open"] == true && q["paidAt"].is_string() && q["overstay"] == false;
  });
  // A search that finds nothing returns an empty identity, and the checks below would then ask
  // about no ticket at all.
  for (const auto& t : {freeGrace, overstay, validated, charged, windowCharge, prepaid, paid})
    ASSERT_FALSE(t.empty());

  EXPECT_EQ(quote(overstay)["amountMinor"], 400);  // 70 minutes since payment: two started hours
  EXPECT_TRUE(quote(overstay)["paidAt"].is_string());
  const json v = quote(validated);
  EXPECT_EQ(v["validationLines"][0]["discountMinor"], 200);
  // The discount comes off the gross and a charge goes on top: a gross of 600 would leave 400
  // here, and with the 600 charge below it would give 1200.
  EXPECT_EQ(v["amountMinor"], v["grossMinor"].get<int>() - 200);
  const json c = quote(charged);
  EXPECT_EQ(c["chargeLines"][0]["amountMinor"], 600);
  EXPECT_EQ(c["amountMinor"], c["grossMinor"].get<int>() + 600);
  // The out-of-window time at the transient tariff: started hours of 2.00.
  EXPECT_EQ(quote(windowCharge)["amountMinor"].get<int>() % 200, 0);
  EXPECT_TRUE(quote(windowCharge)["subscriptionHolder"].is_string());
  EXPECT_TRUE(quote(paid)["amountMinor"].is_null());  // nothing due on a paid ticket
  EXPECT_EQ(quote("no-such-ticket"), json({{"found", false}}));

  // The entry grace runs out as the clock moves on.
  ASSERT_EQ(admin->post("/api/sim/clock", {{"advanceSeconds", 10 * 60}}).status, 200);
  // Ten minutes later the grace is over and the first started hour is due at 200.
  EXPECT_EQ(quote(freeGrace)["amountMinor"], 200);
}

TEST_F(BoothTest, ActiveSessionsListTheCarsInsideAndThoseWaitingOutTheirGrace) {
  const std::vector<json> list = active();
  EXPECT_EQ(list.size(), 43u);  // 42 inside, one exited in grace
  // Starts at the largest value so that the first row passes; after that no entry may be later
  // than the one before. Equal times are allowed.
  Millis previous = INT64_MAX;
  int inGrace = 0, overstays = 0;
  for (const auto& s : list) {
    for (const char* f : {"identity", "subscription", "subscriptionHolder", "plate", "enteredAt",
                          "exitedAt", "open", "withinGrace", "graceExpiresAt", "overstay"})
      EXPECT_TRUE(s.contains(f)) << f;
    const Millis entered = *parseIsoTime(s["enteredAt"].get<std::string>());
    EXPECT_LE(entered, previous);  // newest first
    previous = entered;
    if (s["withinGrace"] == true) {
      ++inGrace;
      EXPECT_EQ(s["open"], false);
      // The grace is counted from the exit, not the entry: a car out at 10:00 may stay listed
      // until 10:15.
      const Millis exited = *parseIsoTime(s["exitedAt"].get<std::string>());
      EXPECT_EQ(*parseIsoTime(s["graceExpiresAt"].get<std::string>()), exited + 15 * kMinute);
    }
    if (s["overstay"] == true) ++overstays;
  }
  EXPECT_EQ(inGrace, 1);
  EXPECT_EQ(overstays, 1);
  // Occupancy counts the open sessions of the same list: the booth shows 42 beside 43 rows, the
  // difference being the cars exited in grace.
  EXPECT_EQ(op->get("/api/occupancy").body["count"], static_cast<int>(list.size()) - inGrace);

  // When the grace period is over the row goes.
  ASSERT_EQ(admin->post("/api/sim/clock", {{"advanceSeconds", 15 * 60}}).status, 200);
  // The clock moved by the full 15 minutes, so the one car in grace, which left before that, has
  // run out of it.
  for (const auto& s : active()) EXPECT_EQ(s["withinGrace"], false);
}

TEST_F(BoothTest, FreeExitWithinTheEntryGrace) {
  const std::string ticket = ticketWhere([](const json& q) {
    return q["open"] == true && q["subscription"] == false && q["amountMinor"] == 0 && q["paidAt"].is_null();
  });
  ASSERT_EQ(op->post("/api/exit", {{"identity", ticket}}).status, 200);
  EXPECT_EQ(lastEvent(ticket, "vehicle_exit")["payload"]["reasonCode"], "exit.freeGrace");
}

TEST_F(BoothTest, APlateInsideUnderAnotherTicketStopsTheExitUntilOverridden) {
  std::vector<json> pair;
  // Depends on the seeded site having a plate inside under two tickets. The set is a temporary, so
  // the plate is copied out of it here.
  const std::string plate = *duplicatePlates().begin();
  for (const auto& s : active())
    if (s["plate"] == plate) pair.push_back(s);
  ASSERT_EQ(pair.size(), 2u);
  // active() is newest first, so the pair keeps that order and the later entry is at 0.
  const json& newer = pair[0];  // newest first
  const json& older = pair[1];
  const std::string ticket = newer["identity"];
  // Paid first, so that the missing payment cannot be what stops the exit.
  ASSERT_EQ(op->post("/api/pay", {{"identity", ticket}, {"tender", "cash"}}).status, 200);

  const HttpResult r = op->post("/api/exit", {{"identity", ticket}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body["status"], "swap_suspected");
  EXPECT_EQ(r.body["plate"], plate);
  EXPECT_EQ(r.body["otherIdentity"], older["identity"]);
  EXPECT_EQ(r.body["otherEnteredAt"], older["enteredAt"]);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(newestEvent()["payload"]["reasonCode"], "exit.plateSwapSuspected");
  EXPECT_EQ(quote(ticket)["open"], true);

  // The same request with override goes through, and the exit event names both the operator and
  // the other ticket, so the decision can be traced.
  const HttpResult released = op->post("/api/exit", {{"identity", ticket}, {"override", true}});
  ASSERT_EQ(released.status, 200) << released.raw;
  const json exit = lastEvent(ticket, "vehicle_exit");
  EXPECT_EQ(exit["payload"]["reasonCode"], "exit.plateSwapOverride");
  EXPECT_EQ(exit["payload"]["reasonParams"]["operator"], "operator1");
  EXPECT_EQ(exit["payload"]["reasonParams"]["otherIdentity"], older["identity"]);
}

TEST_F(BoothTest, ReceiptsAndVouchersNeedAPaymentAndAWorkingPrinter) {
  const std::string ticket = unpaidTicket();
  // Nothing is paid and the quote is above zero, so both are refused for the payment and not for
  // the printer, which still works.
  EXPECT_EQ(op->post("/api/voucher", {{"identity", ticket}}).status, 409);
  EXPECT_EQ(op->post("/api/receipt", {{"identity", ticket}}).status, 409);
  ASSERT_EQ(op->post("/api/pay", {{"identity", ticket}, {"tender", "cash"}}).status, 200);
  EXPECT_EQ(op->post("/api/pay", {{"identity", ticket}, {"tender", "cash"}}).status, 409);  // once
  const HttpResult voucher = op->post("/api/voucher", {{"identity", ticket}});
  ASSERT_EQ(voucher.status, 200);
  EXPECT_EQ(voucher.body["printedBy"], "Booth receipt printer");
  // Taken offline only now: the ticket is paid, so the 503 can come from the printer alone.
  device("printer-booth", "offline");
  const HttpResult receipt = op->post("/api/receipt", {{"identity", ticket}});
  EXPECT_EQ(receipt.status, 503);
  EXPECT_NE(receipt.error().find("offline"), std::string::npos);
}

TEST_F(BoothTest, ABarrierThatDoesNotOpenLeavesTheCarInGraceUntilReopened) {
  const std::string ticket = unpaidTicket();
  ASSERT_EQ(op->post("/api/pay", {{"identity", ticket}, {"tender", "cash"}}).status, 200);
  // With the relay degraded the barrier does not open, while the exit itself is still accepted.
  device("relay-exit", "degraded");
  const HttpResult exit = op->post("/api/exit", {{"identity", ticket}});
  ASSERT_EQ(exit.status, 200);
  EXPECT_EQ(exit.body["opened"], false);
  EXPECT_TRUE(exit.body["reason"].is_string());
  EXPECT_EQ(newestEvent()["payload"]["reasonCode"], "exit.open.failed");
  EXPECT_EQ(newestEvent()["payload"]["exitOpenFailed"], true);
  EXPECT_EQ(quote(ticket)["withinGrace"], true);

  // A failed attempt leaves the grace in place, which is what lets the request after the repair
  // succeed.
  const HttpResult stillStuck = op->post("/api/barrier/reopen", {{"identity", ticket}});
  EXPECT_EQ(stillStuck.status, 200);
  EXPECT_EQ(stillStuck.body["opened"], false);
  device("relay-exit", "ready");
  const HttpResult reopened = op->post("/api/barrier/reopen", {{"identity", ticket}});
  ASSERT_EQ(reopened.status, 200);
  EXPECT_EQ(reopened.body["opened"], true);
  EXPECT_EQ(quote(ticket)["withinGrace"], false);
  EXPECT_EQ(lastEvent(ticket, "barrier_open_command")["payload"]["reasonCode"], "exit.manualOpen");
  for (const auto& s : active()) EXPECT_NE(s["identity"], ticket);

  // Nothing to re-open on a ticket that has not been released.
  EXPECT_EQ(op->post("/api/barrier/reopen", {{"identity", unpaidTicket()}}).status, 409);
}

TEST_F(BoothTest, SubscribersPayTheirWindowChargeThenLeaveByAnAssistedOpening) {
  const std::string owing = ticketWhere([](const json& q) {
    return q["subscription"] == true && q["amountMinor"].is_number() && q["amountMinor"] > 0;
  });
  EXPECT_EQ(op->post("/api/barrier/reopen", {{"identity", owing}}).status, 409);
  const json owed = quote(owing)["amountMinor"];
  const HttpResult pay = op->post("/api/pay", {{"identity", owing}, {"tender", "cash"}});
  ASSERT_EQ(pay.status, 200);
  EXPECT_EQ(pay.body["amountMinor"], owed);
  EXPECT_EQ(lastEvent(owing, "payment")["payload"]["outOfWindow"], true);
  // A subscriber who has paid is quoted 0, where a paid ordinary ticket is quoted null.
  EXPECT_EQ(quote(owing)["amountMinor"], 0);
  const int count = inside();
  const HttpResult open = op->post("/api/barrier/reopen", {{"identity", owing}});
  ASSERT_EQ(open.status, 200);
  EXPECT_EQ(open.body["opened"], true);
  // The assisted opening is the subscriber's exit, so the count falls without a call to the exit
  // route.
  EXPECT_EQ(inside(), count - 1);
}

// What the cashier's panel does with each kind of session the seeded site holds, worked to the end.
TEST_F(BoothTest, EachKindOfOpenSessionCanBeWorkedToItsEndAtTheBooth) {
  // Overstay: the new period is paid, then the car leaves and the receipt prints.
  const std::string overstay = ticketWhere([](const json& q) { return q["overstay"] == true; });
  ASSERT_FALSE(overstay.empty());
  const HttpResult topUp = op->post("/api/pay", {{"identity", overstay}, {"tender", "cash"}});
  ASSERT_EQ(topUp.status, 200) << topUp.raw;
  // Only the new period since the payment is taken, not the whole stay again.
  EXPECT_EQ(topUp.body["amountMinor"], 400);
  const HttpResult overstayExit = op->post("/api/exit", {{"identity", overstay}});
  ASSERT_EQ(overstayExit.status, 200) << overstayExit.raw;
  EXPECT_EQ(overstayExit.body["opened"], true);
  EXPECT_EQ(op->post("/api/receipt", {{"identity", overstay}}).status, 200);

  // Paid and still inside: released with no payment; a second payment is refused.
  const std::string paid = ticketWhere([](const json& q) {
    return q["open"] == true && q["paidAt"].is_string() && q["overstay"] == false;
  });
  ASSERT_FALSE(paid.empty());
  // Refused because nothing is due, and the exit below must still go through on the first payment.
  EXPECT_EQ(op->post("/api/pay", {{"identity", paid}, {"tender", "cash"}}).status, 409);
  const HttpResult paidExit = op->post("/api/exit", {{"identity", paid}});
  ASSERT_EQ(paidExit.status, 200) << paidExit.raw;
  const json closed = quote(paid);
  EXPECT_EQ(closed["open"], false);
  EXPECT_TRUE(closed["exitedAt"].is_string());
  EXPECT_TRUE(closed["paidMinor"].is_number());
  EXPECT_EQ(closed["paidCurrency"], "EUR");
  // A closed session takes no further exit.
  EXPECT_EQ(op->post("/api/exit", {{"identity", paid}}).status, 409);

  // A prepaid subscriber leaves by an assisted opening, with no payment.
  const std::string prepaid = ticketWhere([](const json& q) { return q["subscription"] == true && q["amountMinor"] == 0; });
  ASSERT_FALSE(prepaid.empty());
  // A prepaid subscriber owes 0, so there is nothing to take, and the opening must work without
  // it.
  EXPECT_EQ(op->post("/api/pay", {{"identity", prepaid}, {"tender", "cash"}}).status, 409);
  const HttpResult assisted = op->post("/api/barrier/reopen", {{"identity", prepaid}});
  ASSERT_EQ(assisted.status, 200) << assisted.raw;
  EXPECT_EQ(assisted.body["opened"], true);
  EXPECT_EQ(quote(prepaid)["open"], false);

  // The voucher default the panel starts from is a site setting every cashier reads.
  const HttpResult config = op->get("/api/site-config");
  ASSERT_EQ(config.status, 200);
  EXPECT_TRUE(config.body["exitVoucherDefault"].is_boolean());
  ASSERT_EQ(admin->put("/api/site-config", {{"exitVoucherDefault", true}}).status, 200);
  EXPECT_EQ(op->get("/api/site-config").body["exitVoucherDefault"], true);
}

// The supervisor holds the booth shift here. SetUp replaces the base one and does not call it,
// since the void route wants the shift in the caller's own name. op stays signed in without a
// shift.
class SupervisorBoothTest : public BoothTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(sup->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  }
  std::unique_ptr<SimClient> sup = signedIn(host.port(), "supervisor");
};

TEST_F(SupervisorBoothTest, CancellingATicketNeedsTheVoidPermissionAndAReason) {
  const std::string ticket = unpaidTicket();
  const int count = inside();
  // operator1 is stopped by the permission; the blank reason after it is refused for a caller who
  // has it.
  EXPECT_EQ(op->post("/api/tickets/void", {{"identity", ticket}, {"reason", "Misprint"}}).status, 403);
  EXPECT_EQ(sup->post("/api/tickets/void", {{"identity", ticket}, {"reason", "   "}}).status, 400);
  const HttpResult r = sup->post("/api/tickets/void", {{"identity", ticket}, {"reason", "Automjet i gabuar"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(quote(ticket)["open"], false);
  EXPECT_EQ(quote(ticket)["voided"], true);
  EXPECT_EQ(inside(), count - 1);
  const json voided = lastEvent(ticket, "void");
  EXPECT_EQ(voided["payload"]["reasonCode"], "void.ticketCancelled");
  EXPECT_EQ(voided["payload"]["reasonParams"]["reason"], "Automjet i gabuar");
  EXPECT_EQ(voided["payload"]["operator"], "supervisor");
  // The entry it cancels stays in the ledger.
  EXPECT_TRUE(lastEvent(ticket, "vehicle_entry").is_object());

  const std::string paid = unpaidTicket();
  ASSERT_EQ(sup->post("/api/pay", {{"identity", paid}, {"tender", "cash"}}).status, 200);
  EXPECT_EQ(sup->post("/api/tickets/void", {{"identity", paid}, {"reason", "Test"}}).status, 409);
}

TEST_F(BoothTest, OperatorEntryTicketNeedsAVehicleAtTheEntry) {
  const int count = inside();
  // The seeded site has no car at the entry, so the refusal comes from presence.
  const HttpResult refused = op->post("/api/entry/issue", json::object());
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(newestEvent()["payload"]["reasonCode"], "entry.issue.noPresence");
  EXPECT_EQ(inside(), count);

  // Radar and camera are set together, because the handler wants both unless one is bypassed.
  ASSERT_EQ(admin->post("/api/sim/lanes", {{"lanes", {{"entry", true}}}, {"radar", {{"entry", true}}}}).status, 200);
  const HttpResult issued = op->post("/api/entry/issue", json::object());
  ASSERT_EQ(issued.status, 200) << issued.raw;
  const std::string ticket = issued.body["ticketId"];
  EXPECT_EQ(ticket.size(), 6u);
  EXPECT_EQ(inside(), count + 1);
  EXPECT_EQ(quote(ticket)["open"], true);
  const json entry = lastEvent(ticket, "vehicle_entry");
  EXPECT_EQ(entry["source"], "manual");
  EXPECT_EQ(entry["payload"]["reasonCode"], "entry.operatorIssued");
  EXPECT_EQ(entry["payload"]["reasonParams"]["operator"], "operator1");

  // With both presence checks bypassed in the site settings, no detection is needed.
  ASSERT_EQ(admin->post("/api/sim/lanes", {{"lanes", {{"entry", false}}}, {"radar", {{"entry", false}}}}).status, 200);
  // Each request sets one bypass, and the ticket needs both, as both detections have just been
  // switched off.
  ASSERT_EQ(admin->put("/api/site-config/presence-bypass", {{"radar", true}}).status, 200);
  ASSERT_EQ(admin->put("/api/site-config/presence-bypass", {{"camera", true}}).status, 200);
  EXPECT_EQ(op->post("/api/entry/issue", json::object()).status, 200);
}

// Feeds cairo the picture from memory. closure is a pair of the bytes and the offset read so far.
// Cairo expects exactly length bytes or an error, so a read past the end copies nothing: with 100
// bytes and offset 90, a request for 20 fails and one for 10 moves the offset to 100.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
  auto* in = static_cast<std::pair<const std::string*, std::size_t>*>(closure);
  if (in->second + length > in->first->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, in->first->data() + in->second, length);
  in->second += length;
  return CAIRO_STATUS_SUCCESS;
}

TEST_F(BoothTest, SnapshotsListPicturesReadingsAndFailuresAndServeThePictures) {
  const std::string ticket = unpaidTicket();
  const HttpResult set = op->get("/api/snapshots/by-identity/" + ticket);
  ASSERT_EQ(set.status, 200);
  ASSERT_FALSE(set.body["snapshots"].empty());
  const json snap = set.body["snapshots"][0];
  EXPECT_EQ(snap["direction"], "entry");
  ASSERT_FALSE(set.body["plates"].empty());
  EXPECT_EQ(set.body["plates"][0]["plate"], quote(ticket)["plate"]);
  const double confidence = set.body["plates"][0]["confidence"];
  EXPECT_GT(confidence, 0.5);
  EXPECT_LE(confidence, 1.0);

  const HttpResult image = op->get("/api/snapshots/" + snap["id"].get<std::string>());
  ASSERT_EQ(image.status, 200);
  EXPECT_EQ(image.contentType, "image/png");
  std::pair<const std::string*, std::size_t> in{&image.raw, 0};
  // in points at image.raw, which has to live until decoding is done. Cairo returns a surface even
  // on failure, so the status is checked before the size is asked.
  cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(&readPng, &in);
  ASSERT_EQ(cairo_surface_status(decoded), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(decoded), 320);
  EXPECT_EQ(cairo_image_surface_get_height(decoded), 200);
  cairo_surface_destroy(decoded);

  // The car whose plate was not read has a failure and no reading.
  const std::string unread = ticketWhere([](const json& q) { return q["open"] == true && q["plate"].is_null(); });
  ASSERT_FALSE(unread.empty());
  const HttpResult failed = op->get("/api/snapshots/by-identity/" + unread);
  // No reading and at least one failure: an unread plate is reported as a failure and not left out
  // in silence.
  EXPECT_TRUE(failed.body["plates"].empty());
  ASSERT_FALSE(failed.body["failures"].empty());
  EXPECT_EQ(failed.body["failures"][0]["direction"], "entry");

  EXPECT_EQ(op->get("/api/snapshots/snap-999999").status, 404);
  // A client that never signed in gets 401, though the picture's id is valid.
  SimClient anonymous(host.port());
  EXPECT_EQ(anonymous.get("/api/snapshots/" + snap["id"].get<std::string>()).status, 401);
}

}  // namespace
}  // namespace sim::testing
