// The booth: vehicles inside, the quote of one ticket, payment, exit, receipts and vouchers,
// cancelling a ticket, re-opening the barrier and the operator's entry ticket.
#include <algorithm>

#include "sim/sim.hpp"
#include "sim/traffic.hpp"

namespace sim {

namespace {

// Turns a refusal into the HTTP error the request ends with, its extra fields included. It throws,
// so a handler never runs on after calling it.
[[noreturn]] void refused(const Refusal& r) { throw HttpError{r.status, r.error, {}, r.extra}; }

std::string identityField(Fields& f) {
  std::string identity = trim(f.string("identity"));
  return identity;
}

// Expects a trimmed identity, so a blank one counts as empty. size() counts bytes: 128 pass and
// 129 are refused.
void checkIdentity(const std::string& identity) {
  if (identity.empty()) fail(400, "the ticket identity is empty");
  if (identity.size() > 128) fail(400, "the ticket identity is too long");
}

ParkingSession& foundSession(Sim& sim, const std::string& identity) {
  ParkingSession* s = sim.findSession(identity);
  if (!s) fail(404, "No session found for ticket " + identity + ".");
  return *s;
}

}  // namespace

// The gate for booth work: a shift must be open on the till, and in the caller's own name. Both
// refusals are 409 and the second names the holder. The handlers here use it only as a check and
// drop the returned shift.
Shift& requireOwnShift(Sim& sim, Request& req, const std::string& till) {
  User& u = requireUser(req);
  Shift* shift = sim.openShift(till);
  if (!shift) fail(409, "No shift is open on the " + till + " till. Open your shift first.");
  if (shift->operatorName != u.username)
    fail(409, "The open shift belongs to " + shift->operatorName + ".");
  return *shift;
}

// The handlers that change a session read their fields first, call done(), then check the
// identity, the shift and the session, so a request refused by these checks has changed nothing.
// sim is captured by reference and must outlive its routes.
void registerBoothRoutes(Sim& sim) {
  Router& r = sim.router();

  r.add("GET", "/api/sessions/active", Access::SignedIn, std::string("session:read"),
        [&sim](Request&) {
          // Drops the grace that has run out before withinGrace is read, or rows could stay listed
          // past their time.
          sim.expireGrace();
          // The open sessions and those closed within their grace (the barrier has not yet
          // confirmed that the car left). Occupancy counts only the open ones, so the booth's
          // list can hold more rows than the occupancy count: one per car exited in grace.
          std::vector<const ParkingSession*> list;
          for (const auto& s : sim.sessions)
            if (s.open || s.withinGrace) list.push_back(&s);
          // Newest entry first; the stable sort keeps sessions with the same entry time in their
          // stored order.
          std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) {
            return a->enteredAt > b->enteredAt;
          });
          json out = json::array();
          for (const auto* s : list) out.push_back(sim.activeSessionJson(*s));
          return Response::ok({{"sessions", out}});
        });

  r.add("GET", "/api/session/:identity", Access::SignedIn, std::string("session:read"),
        [&sim](Request& req) {
          const std::string identity = trim(req.param("identity"));
          checkIdentity(identity);
          return Response::ok(sim.quoteJson(identity));
        });

  r.add("POST", "/api/pay", Access::SignedIn, std::string("payment:create"), [&sim](Request& req) {
    Fields f(req.jsonBody());
    const std::string identity = identityField(f);
    const std::string tender = f.string("tender");
    const auto overrideMinor = f.optInteger("overrideMinor", 0, 10'000'000);
    f.done();
    checkIdentity(identity);
    if (tender != "cash" && tender != "card") fail(400, "tender must be cash or card");
    // Asks whether an override was sent, not whether it is above zero: an overrideMinor of 0 needs
    // the permission too.
    if (overrideMinor && !req.user->can("shift:cash"))
      fail(403, "forbidden: changing the amount needs permission shift:cash");
    requireOwnShift(sim, req);
    ParkingSession& s = foundSession(sim, identity);
    std::int64_t paid = 0;
    if (auto refusal = sim.pay(s, tender, "manual", req.user->username, overrideMinor, &paid))
      refused(*refusal);
    return Response::ok({{"ok", true},
                         {"identity", identity},
                         {"amountMinor", paid},
                         {"currency", sim.tariff.currency},
                         {"paidAt", isoTime(sim.now())}});
  });

  r.add("POST", "/api/exit", Access::SignedIn, std::string("session:create"), [&sim](Request& req) {
    Fields f(req.jsonBody());
    const std::string identity = identityField(f);
    const bool override = f.optBool("override").value_or(false);
    f.done();
    checkIdentity(identity);
    requireOwnShift(sim, req);
    ParkingSession* s = sim.findSession(identity);
    // foundSession() is not used here because an unknown ticket at the exit goes through
    // refuseUnknownExit(), which leaves an event with the refusal.
    if (!s) refused(sim.refuseUnknownExit(identity, "manual"));
    ExitOutcome outcome;
    if (auto refusal = sim.exit(*s, "manual", req.user->username, override, &outcome))
      refused(*refusal);
    // Still 200 when the barrier did not move: the exit stands, opened is false, and the booth can
    // try again through the reopen route.
    return Response::ok({{"ok", true},
                         {"opened", outcome.opened},
                         {"reason", outcome.reason ? json(*outcome.reason) : json(nullptr)}});
  });

  r.add("POST", "/api/receipt", Access::SignedIn, std::string("payment:create"),
        [&sim](Request& req) {
          Fields f(req.jsonBody());
          const std::string identity = identityField(f);
          f.done();
          checkIdentity(identity);
          ParkingSession& s = foundSession(sim, identity);
          // An exit is enough even without a payment, so a car that left free in its entry grace
          // can have a receipt with the paid amount as it stands.
          if (!s.paidAt && !s.exitedAt) fail(409, "Nothing has been paid on this ticket yet.");
          const Device* printer = sim.device("printer-booth");
          if (!printer) fail(503, "No receipt printer is configured at the booth.");
          if (!printer->ready())
            fail(503, "The receipt printer is " + printer->state + ": " +
                          printer->detail.value_or("no detail") + ".");
          return Response::ok({{"ok", true},
                               {"printedBy", printer->name},
                               {"identity", identity},
                               {"amountMinor", s.paidMinor},
                               {"currency", sim.tariff.currency}});
        });

  r.add("POST", "/api/voucher", Access::SignedIn, std::string("payment:create"),
        [&sim](Request& req) {
          Fields f(req.jsonBody());
          const std::string identity = identityField(f);
          f.done();
          checkIdentity(identity);
          requireOwnShift(sim, req);
          ParkingSession& s = foundSession(sim, identity);
          if (!s.open) fail(409, "This session is already closed.");
          if (s.subscription) fail(409, "Subscribers leave with their card; no voucher is needed.");
          // An unpaid ticket passes when its quote is zero, such as within the entry grace, or has
          // no amount. For a paid ticket it is the overstay that counts: once the time to leave is
          // over, the new period has to be paid first.
          if (!s.paidAt) {
            if (sim.quote(s).amountMinor.value_or(0) > 0)
              fail(409, "Take payment before printing an exit voucher.");
          } else if (sim.quote(s).overstay) {
            fail(409, "The time to leave after paying is over; a new period is due.");
          }
          const Device* printer = sim.device("printer-booth");
          if (!printer || !printer->ready()) fail(503, "The booth printer is not ready.");
          // Set only after the printer check, so a 503 leaves the session unmarked.
          s.voucherPrinted = true;
          return Response::ok({{"ok", true}, {"printedBy", printer->name}, {"identity", identity}});
        });

  r.add("POST", "/api/tickets/void", Access::SignedIn, std::string("event:void"),
        [&sim](Request& req) {
          Fields f(req.jsonBody());
          const std::string identity = identityField(f);
          const std::string reason = trim(f.string("reason"));
          f.done();
          checkIdentity(identity);
          if (reason.size() > 500) fail(400, "the reason is too long");
          requireOwnShift(sim, req);
          ParkingSession& s = foundSession(sim, identity);
          if (!s.open) fail(409, "This session is already closed.");
          if (s.subscription) fail(409, "A subscriber's session cannot be cancelled.");
          if (s.paidAt) fail(409, "A paid ticket cannot be cancelled.");
          // Closing the session takes the car out of the occupancy count. The entry event is not
          // touched; the void is recorded as an event of its own.
          s.open = false;
          s.voided = true;
          s.exitedAt = sim.now();
          // The places are type, identity, subscription holder, plate, direction, source and
          // payload. Holder and direction are empty for a void, since subscribers were refused
          // above and no lane is involved.
          sim.record({"void", identity, std::nullopt, s.plate, std::nullopt, "manual",
                      {{"reasonCode", "void.ticketCancelled"},
                       {"reasonParams", {{"reason", reason}}},
                       {"reason", reason},
                       {"operator", req.user->username},
                       {"sessionRef", identity}}});
          return Response::ok({{"ok", true}});
        });

  r.add("POST", "/api/barrier/reopen", Access::SignedIn, std::string("session:create"),
        [&sim](Request& req) {
          Fields f(req.jsonBody());
          const std::string identity = identityField(f);
          f.done();
          checkIdentity(identity);
          requireOwnShift(sim, req);
          ParkingSession& s = foundSession(sim, identity);
          // Must run before withinGrace is read below, or a car whose grace is already over could
          // still have the barrier opened for it.
          sim.expireGrace();
          // The two cases that may have the barrier opened by hand: a car already recorded as
          // exited whose barrier stayed shut, and a subscriber still inside whom the cashier lets
          // out.
          const bool exitedInGrace = !s.open && s.withinGrace;
          const bool assistedSubscriber = s.open && s.subscription;
          if (!exitedInGrace && !assistedSubscriber)
            fail(409, s.open ? "This ticket has no recorded exit; take payment and release it instead."
                             : "This session is closed; there is nothing to re-open.");
          // The charge is checked before the barrier is touched, because the car could drive off
          // once it opens.
          if (assistedSubscriber && windowOwedMinor(sim, s) > 0)
            fail(409, "The out-of-window charge is unpaid; take payment first.");

          std::optional<std::string> reason;
          std::string reasonCode;
          const bool opened = sim.openExitBarrier(&reason, &reasonCode);
          const std::string operatorName = req.user->username;
          const auto holder = s.subscriptionHolder;
          const auto plate = s.plate;
          // Returns with the session unchanged, so the same request can be repeated once the
          // barrier works. openExitBarrier() has to fill reason when it returns false, as it is
          // dereferenced here.
          if (!opened) {
            sim.record({"anomaly", identity, holder, plate, "exit", "barrier",
                        {{"exitOpenFailed", true},
                         {"reasonCode", reasonCode},
                         {"reasonParams", json::object()},
                         {"reason", *reason},
                         {"operator", operatorName},
                         {"sessionRef", identity}}});
            return Response::ok({{"ok", true}, {"opened", false}, {"reason", *reason}});
          }
          // The subscriber's exit happens here and is recorded as one. In the other case the exit
          // was recorded earlier, so only the grace ends, which takes the row off the active list
          // and makes a second re-opening a 409.
          if (assistedSubscriber) {
            s.open = false;
            s.exitedAt = sim.now();
            sim.record({"vehicle_exit", identity, holder, plate, "exit", "manual",
                        {{"sessionRef", identity}, {"via", s.via}, {"operator", operatorName},
                         {"reasonCode", "exit.manualOpen"}, {"reasonParams", json::object()}}});
          } else {
            s.withinGrace = false;
          }
          sim.record({"barrier_open_command", identity, holder, plate, "exit", "manual",
                      {{"source", "manual"},
                       {"operator", operatorName},
                       {"reasonCode", "exit.manualOpen"},
                       {"reasonParams", json::object()},
                       {"sessionRef", identity}}});
          sim.traffic().exitRecorded(identity, true);
          return Response::ok({{"ok", true}, {"opened", true}, {"reason", nullptr}});
        });

  r.add("POST", "/api/entry/issue", Access::SignedIn, std::string("session:create"),
        [&sim](Request& req) {
          // The body is an empty object; nothing in it is read.
          if (!trim(req.body).empty()) req.jsonBody();
          requireOwnShift(sim, req);
          const std::string operatorName = req.user->username;
          // Radar and camera must both agree, and a bypass stands in for its own sensor only: with
          // the radar bypassed the camera still has to see a car.
          const bool present = sim.radar.entry || sim.config.bypassPresenceRadar;
          const bool seen = sim.lanes.entry || sim.config.bypassPresenceCamera;
          if (!present || !seen) {
            // Recorded before fail(), which throws and ends the request. There is no ticket yet,
            // so identity, holder and plate are empty.
            sim.record({"anomaly", std::nullopt, std::nullopt, std::nullopt, "entry", "manual",
                        {{"entryRefused", true},
                         {"reasonCode", "entry.issue.noPresence"},
                         {"reasonParams", json::object()},
                         {"operator", operatorName}}});
            fail(409, "No vehicle detected at the entry.");
          }
          // Checked after presence, so an empty lane at a full lot is answered as no vehicle.
          if (sim.lotFull()) {
            const json occ = sim.occupancyJson();
            sim.record({"anomaly", std::nullopt, std::nullopt, std::nullopt, "entry", "manual",
                        {{"entryRefused", true},
                         {"full", true},
                         {"reasonCode", "entry.refused.full"},
                         {"reasonParams", {{"count", occ["count"]}, {"capacity", occ["capacity"]}}},
                         {"operator", operatorName}}});
            fail(409, "Entry refused: the lot is full.");
          }
          Sim::EntryArgs args;
          args.source = "manual";
          args.operatorName = operatorName;
          const std::string identity = sim.admit(args).identity;
          sim.traffic().entryIssued(identity);
          return Response::ok({{"ok", true}, {"ticketId", identity}, {"identity", identity}});
        });
}

}  // namespace sim
