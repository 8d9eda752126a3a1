// Subscribers at the gate: the windows of a plan in the site's local time, what a stay owes for
// the time outside them, and the entry of a subscriber by credential or plate.
#include <algorithm>

#include "sim/sim.hpp"
#include "sim/subscriptions.hpp"
#include "sim/zone.hpp"

namespace sim {

namespace {

// Half-open: `from` belongs to the span and `to` does not, so two spans that meet at one instant
// do not overlap.
struct Span {
  Millis from, to;
};

// Weekday of a local day, 0 Sunday … 6 Saturday (1970-01-01 was a Thursday).
int weekdayOf(std::int64_t days) { return int(((days % 7) + 7 + 4) % 7); }

// Only the full hour goes through the zone; the minutes past it are added as plain milliseconds.
// Minute 510 becomes hour 8 of that day plus 30 minutes.
Millis localMinute(const SiteZone& zone, std::int64_t days, int minute) {
  return zone.at(days, minute / 60) + Millis(minute % 60) * kMinute;
}

bool dayNamed(const PlanTimeframe& tf, int weekday) {
  return tf.days.empty() || std::find(tf.days.begin(), tf.days.end(), weekday) != tf.days.end();
}

// The windows that touch [from, to), merged, in time order and clipped to it.
std::vector<Span> windowsWithin(const SiteZone& zone, const PlanTimeframe& tf, Millis from, Millis to) {
  std::vector<Span> out;
  if (to <= from) return out;
  const std::int64_t first = zone.local(from).days - 1;  // an overnight window from the day before
  const std::int64_t last = zone.local(to).days;
  for (std::int64_t d = first; d <= last; ++d) {
    // A window belongs to the day it starts on: with only Friday named, one from 20:00 to 08:00
    // still covers Saturday morning.
    if (!dayNamed(tf, weekdayOf(d))) continue;
    const Millis start = localMinute(zone, d, tf.fromMin);
    // An end that is not after the start falls on the next day, so equal minutes make a window a
    // whole day long.
    const Millis end = tf.fromMin < tf.toMin ? localMinute(zone, d, tf.toMin)
                                             : localMinute(zone, d + 1, tf.toMin);
    const Span w{std::max(start, from), std::min(end, to)};
    if (w.from >= w.to) continue;
    // Starts rise with the day, so looking at the last span is enough. Windows that just touch are
    // joined too.
    if (!out.empty() && w.from <= out.back().to)
      out.back().to = std::max(out.back().to, w.to);
    else
      out.push_back(w);
  }
  return out;
}

// The stretches of [from, to) outside the windows, each longer than the grace.
std::vector<Span> chargedStretches(const SiteZone& zone, const PlanTimeframe& tf, Millis from, Millis to) {
  std::vector<Span> gaps;
  Millis at = from;
  for (const Span& w : windowsWithin(zone, tf, from, to)) {
    if (w.from > at) gaps.push_back({at, w.from});
    at = std::max(at, w.to);
  }
  if (at < to) gaps.push_back({at, to});
  const Millis grace = Millis(std::max(0, tf.graceMin)) * kMinute;
  // The grace is a threshold, not a deduction: with 10 minutes, a gap of 10 is dropped and a gap
  // of 11 is charged for all 11.
  gaps.erase(std::remove_if(gaps.begin(), gaps.end(),
                            [&](const Span& g) { return g.to - g.from <= grace; }),
             gaps.end());
  return gaps;
}

}  // namespace

// Null when the subscription has no plan, its version is not in the book or the version has no
// timeframes; windowOwedMinor then charges nothing. The pointer goes into the book's own version.
const PlanTimeframe* timeframeOf(const Sim& sim, const Subscription& s) {
  if (!s.planVersionId) return nullptr;
  const PlanVersion* v = sim.subs.version(*s.planVersionId);
  return v && v->timeframes ? &*v->timeframes : nullptr;
}

// The status comes first, so a suspended subscription that has also run out answers "suspended".
// `validFrom` is inside the validity, `validTo` is already outside it, and a missing bound is
// open.
std::optional<std::string> unusableBecause(const Subscription& s, Millis t) {
  if (s.status != "active") return s.status;
  if (s.validFrom && t < *s.validFrom) return std::string("notYetValid");
  if (s.validTo && t >= *s.validTo) return std::string("expired");
  return std::nullopt;
}

int carsInside(const Sim& sim, const std::string& subscriptionId) {
  int n = 0;
  for (const auto& s : sim.sessions)
    if (s.open && s.subscriptionId == subscriptionId) ++n;
  return n;
}

std::int64_t windowChargeMinor(const Sim& sim, const ParkingSession& s, const PlanTimeframe& tf,
                               Millis from, Millis to) {
  const TariffVersion* version = sim.tariffOf(s);
  std::int64_t total = 0;
  // Each stretch is priced by a fee call of its own, and one without a fee adds 0.
  for (const Span& g : chargedStretches(sim.zone(), tf, from, to))
    total += sim.fee(version, g.from, g.to, false).value_or(0);
  return total;
}

// The charge is worked out anew from the entry each time and the amount already paid is taken off,
// so a second payment covers only what was added since.
std::int64_t windowOwedMinor(const Sim& sim, const ParkingSession& s) {
  if (!s.subscription || !s.open || !s.subscriptionId) return 0;
  const Subscription* sub = sim.subs.find(*s.subscriptionId);
  if (!sub) return 0;
  const PlanTimeframe* tf = timeframeOf(sim, *sub);
  if (!tf) return 0;
  Millis until = sim.now();
  // After a payment the car has the exit grace to leave before the clock runs again.
  if (s.windowPaidAt && until <= *s.windowPaidAt + sim.exitGraceOf(s)) until = *s.windowPaidAt;
  // With a payment at 10:00 and 15 minutes of exit grace, the charge runs to 10:00 until 10:15; at
  // 10:16 it runs to 10:16, grace minutes included. The max keeps the end from falling before the
  // entry.
  const std::int64_t charge = windowChargeMinor(sim, s, *tf, s.enteredAt, std::max(until, s.enteredAt));
  return std::max<std::int64_t>(0, charge - s.windowPaidMinor);
}

std::int64_t earlyEntryMinor(const Sim& sim, const ParkingSession& s, const PlanTimeframe& tf, Millis t) {
  // The first stretch from the entry up to the next window (looking a week and a day ahead).
  const std::vector<Span> windows = windowsWithin(sim.zone(), tf, t, t + 8 * kDay);
  // Windows are clipped to start at `t` or later, so a first window starting at `t` means the car
  // is already inside one.
  if (windows.empty() || windows.front().from <= t) return 0;
  return windowChargeMinor(sim, s, tf, t, windows.front().from);
}

namespace {

GateResult refuse(Sim& sim, const Subscription* sub, const std::string& via,
                  const std::optional<std::string>& plate, const std::string& source,
                  const std::string& code, json params) {
  json payload = {{"entryRefused", true},
                  {"permitRefused", true},
                  {"reasonCode", code},
                  {"reasonParams", params},
                  {"via", via}};
  if (sub) payload["subscriptionId"] = sub->id;
  if (plate) payload["plate"] = *plate;
  sim.record({"anomaly", std::nullopt, sub ? sub->holderName : std::nullopt, plate, "entry", source,
              payload});
  GateResult r;
  r.reasonCode = code;
  // Moved only now, because the payload above needed its own copy.
  r.reasonParams = std::move(params);
  return r;
}

}  // namespace

GateResult refuseUnknownCredential(Sim& sim, const std::string& via,
                                   const std::optional<std::string>& plate, const std::string& source) {
  return refuse(sim, nullptr, via, plate, source, "sub.refused.notFound", json::object());
}

GateResult subscriberEntry(Sim& sim, const Subscription* sub, const std::string& via,
                           const std::optional<std::string>& plate, const std::string& source) {
  if (!sub) return refuseUnknownCredential(sim, via, plate, source);
  if (auto why = unusableBecause(*sub, sim.now()))
    return refuse(sim, sub, via, plate, source, "sub.refused.outOfWindow", {{"status", *why}});
  // The arriving car has no session yet, so with a maximum of 1 a single car inside is enough to
  // refuse. No maximum means no limit.
  const int inside = carsInside(sim, sub->id);
  if (sub->maxConcurrent && inside >= *sub->maxConcurrent)
    return refuse(sim, sub, via, plate, source, "sub.refused.atCapacity",
                  {{"inUse", inside}, {"max", *sub->maxConcurrent}});
  Sim::EntryArgs args;
  args.subscription = sub;
  args.identity = sim.nextId("occ");
  args.via = via;
  args.plate = plate;
  args.source = source;
  GateResult r;
  r.admitted = true;
  r.identity = sim.admit(args).identity;
  return r;
}

}  // namespace sim
