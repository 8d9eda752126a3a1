// The cash drawer of each till: the cash in it now, receipts and disbursements recorded with a
// voucher outside of payments, and their review by a user who holds drawer:review.
#include <glib.h>

#include <cstdio>

#include "sim/catalog.hpp"
#include "sim/sim.hpp"

namespace sim {

namespace {

// The largest single voucher, 100,000.00 in major units.
constexpr std::int64_t kMaxMovementMinor = 10'000'000;
constexpr long kMaxTextChars = 500;

// Expects an amount of zero or more; 5001 becomes "50.01" and 5 becomes "0.05".
std::string money(std::int64_t minor) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", (long long)(minor / 100), (long long)(minor % 100));
  return buf;
}

// Length in characters, not bytes: reasons are written in Albanian.
long chars(const std::string& text) { return g_utf8_strlen(text.c_str(), long(text.size())); }

}  // namespace

// Any one of three permissions opens the drawer for reading: the till's read guard, its cash guard
// or drawer:review. Recording a movement is stricter and asks for the cash guard alone.
void requireDrawerAccess(Request& req, const TillInfo& till) {
  const User& u = requireUser(req);
  if (!u.can(till.readGuard) && !u.can(till.cashGuard) && !u.can("drawer:review"))
    fail(403, "forbidden: the " + till.till + " drawer needs permission " + till.readGuard + ", " +
                  till.cashGuard + " or drawer:review");
}

// The handlers keep a reference to sim, so it must outlive its routes.
void registerDrawerRoutes(Sim& sim) {
  Router& r = sim.router();

  // No permission is named at the route because the one needed depends on the till, which is known
  // only inside the handler.
  r.add("GET", "/api/drawer/balance", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    const TillInfo& t = requireTill(sim, req.queryParam("till"));
    requireDrawerAccess(req, t);
    return Response::ok({{"till", t.till},
                         {"balanceMinor", sim.drawerBalance(t.till)},
                         {"currency", sim.tariff.currency}});
  });

  // A receipt (cash_in) or disbursement (cash_out) voucher on the shift open on the till. It
  // counts in the drawer at once and waits for review.
  r.add("POST", "/api/drawer/movement", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    Fields f(req.jsonBody());
    const std::string type = f.string("type");
    const std::int64_t amount = f.integer("amountMinor", 1, kMaxMovementMinor);
    // Trimmed before it is measured, so blanks around the text do not count towards the limit. A
    // missing reason becomes an empty one.
    const std::string reason = trim(f.optString("reason").value_or(""));
    const auto till = f.optString("till");
    f.done();
    // Both rules are checked before answering, so the client gets the full list while the message
    // names the first.
    std::vector<std::string> problems;
    if (type != "cash_in" && type != "cash_out") problems.push_back("type must be cash_in or cash_out");
    if (chars(reason) > kMaxTextChars)
      problems.push_back("reason must be at most " + std::to_string(kMaxTextChars) + " characters");
    if (!problems.empty()) throw HttpError{400, "invalid request: " + problems.front(), problems};

    const TillInfo& t = requireTill(sim, till);
    // The body is checked first, then the till, the permission, the open shift and the balance. A
    // request with several faults is answered for the earliest of these.
    requirePermission(req, t.cashGuard);
    Shift* shift = sim.openShift(t.till);
    if (!shift) fail(409, "No shift is open on the " + t.till + " till. Open a shift first.");
    const std::int64_t balance = sim.drawerBalance(t.till);
    // Taking exactly what the drawer holds is allowed and leaves 0.
    if (type == "cash_out" && amount > balance)
      fail(409,
           "The drawer holds " + money(balance) + " " + sim.tariff.currency +
               "; a disbursement of " + money(amount) + " is more than that.",
           {{"balanceMinor", balance}, {"currency", sim.tariff.currency}});

    CashMovement m;
    m.at = sim.now();
    m.type = type;
    m.amountMinor = amount;
    m.reason = reason;
    m.operatorName = req.user->username;
    // addMovement supplies the id and the voucher number, so the event and the answer use the
    // stored movement; m has been moved from.
    const CashMovement& added = sim.addMovement(*shift, std::move(m));
    sim.record(sim.movementEvent(added));
    // The balance is read again after the movement was added, so it already includes it.
    return Response::ok({{"ok", true},
                         {"id", added.id},
                         {"voucherNo", added.voucherNo},
                         {"balanceMinor", sim.drawerBalance(t.till)},
                         {"currency", sim.tariff.currency}});
  });

  // Newest first (they are kept in the order recorded). Reviewers receive every movement of the till, others their own.
  r.add("GET", "/api/drawer/movements", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    const TillInfo& t = requireTill(sim, req.queryParam("till"));
    requireDrawerAccess(req, t);
    const std::string status = req.queryParam("status").value_or("");
    // An empty status means no filter; an unknown word is refused rather than answered with an
    // empty list.
    if (!status.empty() && status != "pending" && status != "authorized" && status != "denied")
      fail(400, "status must be pending, authorized or denied");
    const bool reviewer = req.user->can("drawer:review");
    json list = json::array();
    for (auto it = sim.cashMovements.rbegin(); it != sim.cashMovements.rend(); ++it) {
      if (it->till != t.till) continue;
      // Others' movements are left out silently: someone without drawer:review gets a shorter
      // list, not a 403.
      if (!reviewer && it->operatorName != req.user->username) continue;
      if (!status.empty() && it->status != status) continue;
      list.push_back(sim.movementJson(*it));
    }
    return Response::ok({{"movements", list}});
  });

  r.add("POST", "/api/drawer/review", Access::SignedIn, std::string("drawer:review"),
        [&sim](Request& req) {
          Fields f(req.jsonBody());
          const std::string refId = trim(f.string("refId"));
          const std::string decision = f.string("decision");
          const std::string note = trim(f.optString("note").value_or(""));
          f.done();
          std::vector<std::string> problems;
          if (decision != "authorize" && decision != "deny")
            problems.push_back("decision must be authorize or deny");
          if (chars(note) > kMaxTextChars)
            problems.push_back("note must be at most " + std::to_string(kMaxTextChars) + " characters");
          if (!problems.empty()) throw HttpError{400, "invalid request: " + problems.front(), problems};

          CashMovement* m = sim.findMovement(refId);
          if (!m) fail(404, "No cash movement " + refId + ".");
          // Only a pending movement can be decided, so the first review stands and a second one
          // gets 409 with the name of the first reviewer.
          if (m->status != "pending")
            fail(409, m->voucherNo + " was already " + m->status + " by " +
                          m->reviewedBy.value_or("another reviewer") + ".");
          // Holding drawer:review is not enough for one's own voucher; a second person has to
          // decide.
          if (m->operatorName == req.user->username)
            fail(403, "You recorded " + m->voucherNo + " yourself; another reviewer must review it.");
          // The movement stores the state ("authorized"), while the event below carries the
          // decision as sent ("authorize").
          m->status = decision == "authorize" ? "authorized" : "denied";
          m->reviewedBy = req.user->username;
          // An empty note is not stored, so a review without one leaves no note behind.
          if (!note.empty()) m->reviewNote = note;
          m->reviewedAt = sim.now();
          // Recorded last, when the reviewer, note and time that belong to the review are all set.
          sim.record(sim.reviewEvent(*m, decision));
          return Response::ok({{"ok", true}});
        });
}

}  // namespace sim
