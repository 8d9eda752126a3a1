// Subscription plans: every version of every plan, the plans sold now, publishing a plan or a new
// version of one, retiring and reactivating a plan, and deleting a plan no subscription uses.
//
// A new version takes effect at once. A plan is retired and reactivated as a whole (every version
// of it). The versions are listed plan by plan, in the order the plans were made, each plan's
// newest first.
#include <algorithm>
#include <cstdio>

#include "sim/sim.hpp"
#include "sim/subscriptions.hpp"
#include "sim/tariffs.hpp"

namespace sim {

namespace {

// Every version, plan by plan (in the order the plans first appear), newest first within a plan.
std::vector<const PlanVersion*> grouped(const SubscriptionBook& b) {
  // Plan ids in the order they first appear, which fixes the order of the plans in the result.
  std::vector<std::string> order;
  for (const auto& v : b.plans)
    if (std::find(order.begin(), order.end(), v.planId) == order.end()) order.push_back(v.planId);
  std::vector<const PlanVersion*> out;
  for (const auto& planId : order) {
    // Marks where this plan's versions begin, so the sort below leaves the plans before it alone.
    const std::size_t first = out.size();
    for (const auto& v : b.plans)
      if (v.planId == planId) out.push_back(&v);
    // Versions with the same start time keep their stored order. Publishing puts the new version
    // in front, so the later one still comes first.
    std::stable_sort(out.begin() + std::ptrdiff_t(first), out.end(),
                     [](const PlanVersion* a, const PlanVersion* c) { return a->effectiveFrom > c->effectiveFrom; });
  }
  // The pointers lead into b.plans and are good only until that vector changes.
  return out;
}

// A missing or null timeframes field means the plan has no timeframe and is not a problem. Faults
// are added to problems instead of being thrown, and the result may be half filled then, so use it
// only when problems is empty.
std::optional<PlanTimeframe> readTimeframe(const json& body, std::vector<std::string>& problems) {
  auto it = body.find("timeframes");
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_object()) {
    problems.push_back("timeframes must be an object or null");
    return std::nullopt;
  }
  PlanTimeframe tf;
  // Reads one whole number and leaves out unchanged when it is missing or wrong. The range is
  // checked at 64 bits before narrowing to int, so a huge number is refused rather than wrapped. A
  // value written as 90.0 is not a whole number here.
  auto minute = [&](const char* name, int max, int& out) {
    auto m = it->find(name);
    if (m == it->end() || !m->is_number_integer() || m->get<std::int64_t>() < 0 || m->get<std::int64_t>() > max) {
      problems.push_back(std::string("timeframes.") + name + " must be a whole number from 0 to " + std::to_string(max));
      return;
    }
    out = int(m->get<std::int64_t>());
  };
  // Minutes of the day, where 510 is 08:30 and 1439 is 23:59. The two ends are not compared, so a
  // start later than the end is accepted.
  minute("fromMin", 1439, tf.fromMin);
  minute("toMin", 1439, tf.toMin);
  tf.graceMin = 0;
  // The grace may be left out or null and is then 0; otherwise it can be up to 720 minutes, which
  // is 12 hours.
  if (it->contains("graceMin") && !(*it)["graceMin"].is_null()) minute("graceMin", 720, tf.graceMin);
  if (auto d = it->find("days"); d != it->end() && !d->is_null()) {
    if (!d->is_array()) {
      problems.push_back("timeframes.days must be a list of weekdays 0 to 6");
    } else {
      for (const auto& day : *d) {
        if (!day.is_number_integer() || day.get<std::int64_t>() < 0 || day.get<std::int64_t>() > 6) {
          problems.push_back("timeframes.days must be a list of weekdays 0 to 6");
          // One wrong day is enough, so a list with several does not repeat the same message.
          break;
        }
        const int w = int(day.get<std::int64_t>());
        // Repeated days are dropped and the rest sorted below: 5, 1, 5 is stored as 1, 5.
        if (std::find(tf.days.begin(), tf.days.end(), w) == tf.days.end()) tf.days.push_back(w);
      }
      std::sort(tf.days.begin(), tf.days.end());
    }
  }
  return tf;
}

std::string planParam(const Request& req) { return req.param("planId"); }

// Gives the newest version of the plan or ends the request with a 404. The reference leads into
// the stored plans, so it must not be used after a version is inserted or erased.
const PlanVersion& requirePlan(Sim& sim, const std::string& planId) {
  for (const auto& v : grouped(sim.subs))
    if (v->planId == planId) return *v;
  fail(404, "No plan " + planId + ".");
}

}  // namespace

void registerPlanRoutes(Sim& sim) {
  Router& r = sim.router();
  // The routes that change plans hand this permission to the router. The listing passes none and
  // checks for itself, because any one of several permissions will do there.
  const std::optional<std::string> plan = std::string("subscription:plan");

  r.add("GET", "/api/subscription-plans", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    User& u = requireUser(req);
    const bool all = req.queryParam("all").value_or("") == "1";
    // Seeing every version, retired ones included, takes the planning permission; the list of
    // plans on sale is open to those who read or create subscriptions.
    if (all && !u.can("subscription:plan")) fail(403, "forbidden: missing permission subscription:plan");
    if (!u.can("subscription:plan") && !u.can("subscription:read") && !u.can("subscription:create"))
      fail(403, "forbidden: missing permission subscription:read");
    json list = json::array();
    if (all) {
      for (const PlanVersion* v : grouped(sim.subs)) list.push_back(planVersionJson(*v));
    } else {
      // Keeps the answer to one entry per plan, in the grouped order.
      std::vector<std::string> done;
      for (const PlanVersion* v : grouped(sim.subs)) {
        if (std::find(done.begin(), done.end(), v->planId) != done.end()) continue;
        done.push_back(v->planId);
        // The version shown is the one sellable now, which need not be the newest. A plan with
        // none is left out.
        if (const PlanVersion* now = sim.subs.sellable(v->planId, sim.now())) list.push_back(planVersionJson(*now));
      }
    }
    return Response::ok({{"plans", list}});
  });

  r.add("POST", "/api/subscription-plans", Access::SignedIn, plan, [&sim](Request& req) {
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    Fields f(body);
    const auto planId = f.optString("planId");
    const std::string name = trim(f.string("name"));
    const std::string period = f.string("period");
    const std::int64_t price = f.integer("pricePerPeriodMinor", 1, 1'000'000'000);
    // ALL is a currency code, used when the body names none, and not a wildcard.
    const std::string currency = trim(f.optString("currency").value_or("ALL"));
    // The error is caught to keep its problems, so the caller gets them in one answer together
    // with those found below.
    try {
      f.done();
    } catch (const HttpError& e) {
      problems = e.problems;
    }
    if (name.size() > 80) problems.push_back("name is too long (at most 80 characters)");
    if (!period.empty() && period != "day" && period != "week" && period != "month")
      problems.push_back("period must be day, week or month");
    if (!tariff::validCurrency(currency)) problems.push_back("currency must be a three-letter code such as EUR");
    const std::optional<PlanTimeframe> tf = readTimeframe(body, problems);
    // A planId that is missing or only blanks makes a new plan. One that is given must exist, and
    // its 404 comes before the list of problems.
    const std::string existing = planId ? trim(*planId) : std::string();
    if (!existing.empty() && !sim.subs.planExists(existing)) fail(404, "No plan " + existing + ".");
    if (!problems.empty()) throw HttpError(400, "The plan was not saved.", problems);

    // Nothing is stored and no number is used up before this point, so a refused request leaves no
    // trace in the plans.
    PlanVersion v;
    char buf[48];
    if (existing.empty()) {
      // Skips ids already taken: if the counter is at 7 and plan-7 exists, the new plan becomes
      // plan-8.
      do {
        std::snprintf(buf, sizeof buf, "plan-%d", sim.subs.nextPlan++);
      } while (sim.subs.planExists(buf));
      v.planId = buf;
    } else {
      v.planId = existing;
    }
    do {
      std::snprintf(buf, sizeof buf, "pv-%d", sim.subs.nextVersion++);
    } while (sim.subs.version(buf));
    v.id = buf;
    v.name = name;
    v.period = period;
    v.pricePerPeriodMinor = price;
    v.currency = currency;
    v.timeframes = tf;
    v.effectiveFrom = sim.now();
    v.active = true;
    // Publishing a version puts a retired plan back on sale.
    for (auto& other : sim.subs.plans)
      if (other.planId == v.planId) other.active = true;
    // Finds the first stored version of this plan and inserts in front of it, so the plan keeps
    // its place in the order. For a new plan the search gives the end, and the version is
    // appended.
    auto at = std::find_if(sim.subs.plans.begin(), sim.subs.plans.end(),
                           [&](const PlanVersion& o) { return o.planId == v.planId; });
    sim.subs.plans.insert(at, v);
    sim.logAction(req, existing.empty() ? "plan.create" : "plan.version", v.planId + " " + v.id);
    return Response::ok({{"ok", true}, {"plan", planVersionJson(v)}});
  });

  // Shared by the two routes below, which copy it because this local is gone by the time a request
  // arrives. It sets every version of the plan and also succeeds when the plan is already in that
  // state.
  auto setActive = [&sim](Request& req, bool active) {
    const std::string planId = planParam(req);
    requirePlan(sim, planId);
    for (auto& v : sim.subs.plans)
      if (v.planId == planId) v.active = active;
    sim.logAction(req, active ? "plan.reactivate" : "plan.retire", planId);
    return Response::ok({{"ok", true}});
  };
  r.add("POST", "/api/subscription-plans/:planId/retire", Access::SignedIn, plan,
        [setActive](Request& req) { return setActive(req, false); });
  r.add("POST", "/api/subscription-plans/:planId/reactivate", Access::SignedIn, plan,
        [setActive](Request& req) { return setActive(req, true); });

  r.add("DELETE", "/api/subscription-plans/:planId", Access::SignedIn, plan, [&sim](Request& req) {
    const std::string planId = planParam(req);
    const PlanVersion& head = requirePlan(sim, planId);
    int using_ = 0;
    // Counts each subscription on the plan, whatever its state, so one that has run out still
    // blocks the deletion.
    for (const auto& s : sim.subs.subscriptions) using_ += s.planId == planId ? 1 : 0;
    if (using_ > 0)
      fail(409, std::to_string(using_) + " subscription(s) still use this plan; retire it instead.");
    // head leads into sim.subs.plans, so its name has to be taken before the erase below.
    BinItem item{"plan", planId, head.name, sim.now(), std::nullopt, std::nullopt, std::nullopt, nullptr};
    // The whole history goes into the bin, newest first, and must be copied while the versions are
    // still in the book.
    for (const PlanVersion* v : grouped(sim.subs))
      if (v->planId == planId) item.planVersions.push_back(*v);
    auto& plans = sim.subs.plans;
    plans.erase(std::remove_if(plans.begin(), plans.end(), [&](const PlanVersion& v) { return v.planId == planId; }),
                plans.end());
    sim.bin.push_back(std::move(item));
    sim.logAction(req, "plan.delete", planId);
    return Response::ok({{"ok", true}});
  });
}

}  // namespace sim
