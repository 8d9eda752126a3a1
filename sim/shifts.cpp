// Tills and shifts: which tills the site has, the shift open on each, opening and closing one,
// the X (so far) and Z (closing) reports, and the history of closed shifts.
#include <algorithm>
#include <set>

#include "sim/catalog.hpp"
#include "sim/sim.hpp"

namespace sim {

// A missing or empty till name means the booth. An unknown name answers 400, while a known till
// whose module is switched off answers 404. The code relies on fail() not returning, since info is
// dereferenced right after the checks.
const TillInfo& requireTill(Sim& sim, const std::optional<std::string>& requested) {
  const std::string till = requested && !requested->empty() ? *requested : "booth";
  const TillInfo* info = findTill(till);
  if (!info) fail(400, "unknown till: " + till);
  if (!sim.config.hasModule(info->module)) fail(404, "the " + till + " till is not in use at this site");
  return *info;
}

namespace {

// Describes who holds the till and since when, without takings; those come from
// Sim::shiftReportJson().
json openJson(const Shift& s) {
  return {{"shiftId", s.id},
          {"operator", s.operatorName},
          {"startedAt", isoTime(s.startedAt)},
          {"till", s.till},
          {"openingFloatMinor", s.openingFloatMinor}};
}

}  // namespace

void registerShiftRoutes(Sim& sim) {
  Router& r = sim.router();

  r.add("GET", "/api/shift/tills", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    json list = json::array();
    for (const auto& t : tills()) {
      // Here a till whose module is off is left out, where requireTill() would answer 404.
      if (!sim.config.hasModule(t.module)) continue;
      const Shift* open = sim.openShift(t.till);
      list.push_back({{"till", t.till},
                      {"open", open ? openJson(*open) : json(nullptr)},
                      {"canWork", req.user->can(t.shiftGuard)},
                      {"isMine", open && open->operatorName == req.user->username}});
    }
    return Response::ok({{"tills", list}});
  });

  r.add("GET", "/api/shift/current", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    // The till comes first because it decides which guard applies, so an unknown till answers 400
    // whatever the user's permissions.
    const TillInfo& t = requireTill(sim, req.queryParam("till"));
    requirePermission(req, t.readGuard);
    const Shift* open = sim.openShift(t.till);
    // A drawerMinor of 0 next to a null "open" means that no shift is open, not that the drawer
    // was left empty.
    return Response::ok({{"till", t.till},
                         {"open", open ? openJson(*open) : json(nullptr)},
                         {"isMine", open && open->operatorName == req.user->username},
                         {"canWork", req.user->can(t.shiftGuard)},
                         {"drawerMinor", open ? sim.expectedDrawer(*open) : 0},
                         {"currency", sim.tariff.currency}});
  });

  r.add("GET", "/api/shift/report", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    const TillInfo& t = requireTill(sim, req.queryParam("till"));
    requirePermission(req, t.readGuard);
    const Shift* open = sim.openShift(t.till);
    if (!open) {
      // No shift open: an empty answer.
      Response none;
      none.status = 204;
      none.raw = "";
      return none;
    }
    return Response::ok(sim.shiftReportJson(*open, false));
  });

  r.add("POST", "/api/shift/open", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    Fields f(req.jsonBody());
    const auto till = f.optString("till");
    // No float and a float of 0 differ: 0 is kept as a counted empty drawer, while an absent one
    // falls back to drawerBalance().
    const auto openingFloat = f.optInteger("openingFloatMinor", 0, 10'000'000);
    f.done();
    const TillInfo& t = requireTill(sim, till);
    requirePermission(req, t.shiftGuard);
    // Checked before an id is drawn, so a refused opening uses up no shift number.
    if (const Shift* open = sim.openShift(t.till)) {
      if (open->operatorName == req.user->username)
        fail(409, "Your shift is already open on this till.");
      fail(409, open->operatorName + " has an open shift on this till; only one shift may be open at a time.");
    }
    Shift s;
    s.id = sim.nextShiftId();
    s.till = t.till;
    s.operatorName = req.user->username;
    s.startedAt = sim.now();
    // Without a counted float the shift takes over the drawer as the last shift left it.
    s.openingFloatMinor = openingFloat ? *openingFloat : sim.drawerBalance(t.till);
    // The float has to be settled before this line: once the entry exists, drawerBalance() would
    // read this new shift instead of the last closed one. The map holds a copy, so s can still be
    // used below.
    sim.openShifts[t.till] = s;
    sim.record({"shift_open", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "manual",
                {{"till", t.till},
                 {"operator", s.operatorName},
                 {"shiftId", s.id},
                 {"openingFloatMinor", s.openingFloatMinor},
                 {"amountMinor", s.openingFloatMinor},
                 {"currency", sim.tariff.currency}}});
    return Response::ok({{"ok", true}, {"shift", openJson(s)}});
  });

  r.add("POST", "/api/shift/close", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    Fields f(req.jsonBody());
    const auto till = f.optString("till");
    f.done();
    const TillInfo& t = requireTill(sim, till);
    requirePermission(req, t.shiftGuard);
    Shift* open = sim.openShift(t.till);
    if (!open) fail(409, "No shift is open on this till.");
    if (open->operatorName != req.user->username)
      fail(409, "The open shift belongs to " + open->operatorName + "; only they can close it.");
    // Set before the report is built, which takes both asOf and closedAt from it.
    // Sim::lastClosedShift() also skips shifts without it.
    open->closedAt = sim.now();
    // Every till's Z report goes to the booth's receipt printer.
    const Device* printer = sim.device("printer-booth");
    // Only records whether the printer was ready; the shift closes either way.
    const bool printed = printer && printer->ready();
    json report = sim.shiftReportJson(*open, true);
    report["printed"] = printed;
    // Copied before the erase, because open points into the openShifts entry and dangles once that
    // is gone.
    sim.closedShifts.push_back(*open);
    sim.openShifts.erase(t.till);
    // The event gets the extra amountMinor on a copy, so the response stays the plain report.
    json payload = report;
    payload["amountMinor"] = report["cashTotalMinor"];  // the shift's takings, shown on the event
    sim.record({"shift_z_report", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "manual",
                payload});
    return Response::ok(report);
  });

  // The closed shifts, newest first. Reviewers see every operator's; others their own.
  r.add("GET", "/api/shifts", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    const std::string operatorName = trim(req.queryParam("operator").value_or(""));
    const auto from = timeParam(req, "from");
    const auto to = timeParam(req, "to");
    std::optional<std::string> till;
    if (auto v = req.queryParam("till"); v && !v->empty()) {
      // Only the name is checked, not the module, so the history of a till no longer in use can
      // still be read.
      if (!findTill(*v)) fail(400, "unknown till: " + *v);
      till = *v;
    }
    const bool all = req.user->can("drawer:review");

    std::vector<const Shift*> list;
    std::set<std::string> operators;
    for (const auto& s : sim.closedShifts) {
      if (till && s.till != *till) continue;
      if (!all && s.operatorName != req.user->username) continue;
      // Collected after the till and ownership filters but before the operator and time filters,
      // so picking one operator does not empty the list of choices.
      operators.insert(s.operatorName);
      if (!operatorName.empty() && s.operatorName != operatorName) continue;
      // Both bounds are inclusive and look at the start: a shift begun before "from" is left out
      // even if it closed after it.
      if (from && s.startedAt < *from) continue;
      if (to && s.startedAt > *to) continue;
      list.push_back(&s);
    }
    // Shifts with the same start keep the order in which they were closed.
    std::stable_sort(list.begin(), list.end(),
                     [](const Shift* a, const Shift* b) { return a->startedAt > b->startedAt; });
    json shifts = json::array();
    for (const Shift* s : list) {
      json j = sim.shiftReportJson(*s, true);
      j["id"] = s->id;
      // Every entry in closedShifts must have closedAt set, as the close route does before it
      // stores one.
      j["endedAt"] = isoTime(*s->closedAt);
      j["open"] = false;
      shifts.push_back(std::move(j));
    }
    // Only reviewers choose among operators.
    return Response::ok({{"scope", all ? "all" : "own"},
                         {"shifts", shifts},
                         {"operators", all ? json(operators) : json::array()}});
  });
}

}  // namespace sim
