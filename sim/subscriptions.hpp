// Subscriptions of the demo site: the plans they are sold from (each plan a list of versions),
// the subscriptions with their credentials and bound plates, the capture of a card at a reader,
// and the access windows that decide what a subscriber owes for time outside the plan's hours.
//
// How the site reads a plan's window, where the plan leaves the detail to the site:
//  - Windows are in the site's local time. A window opens on each named weekday (every day when
//    none is named) at `fromMin` and closes at `toMin` the same day, or the next day when
//    `fromMin` is after `toMin` (overnight); the same start and end make a 24-hour window.
//  - A stay is charged for every stretch of it outside the windows, each stretch priced on its own
//    by the transient tariff of the stay (without the free entry grace). A stretch no longer than
//    the plan's grace minutes is forgiven; a longer one is charged whole.
//  - The charge is owed at the exit: an early entry adds to it as soon as the car is in, a late
//    exit keeps adding to it until paid. Once paid, the car has the tariff's exit grace to leave
//    before the clock runs again.
//  - Entry is refused for a credential or plate that matches no subscription, for a subscription
//    that is suspended, revoked, not yet valid or expired, and for one whose cars are all inside.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.hpp"

namespace sim {

using json = nlohmann::json;

class Sim;
struct ParkingSession;

struct PlanTimeframe {
  std::vector<int> days;  // 0 Sunday … 6 Saturday; empty: every day
  int fromMin = 20 * 60;
  int toMin = 8 * 60;
  int graceMin = 0;
};

struct PlanVersion {
  std::string id;
  std::string planId;
  std::string name;
  std::string period = "month";  // day, week, month
  std::int64_t pricePerPeriodMinor = 0;
  std::string currency = "EUR";
  std::optional<PlanTimeframe> timeframes;  // none: any hour
  Millis effectiveFrom = 0;
  bool active = true;  // false once the plan is retired
};

struct SubscriptionCredential {
  std::string kind;  // qr, rf
  std::string value;
};

struct Subscription {
  std::string id;
  std::optional<std::string> holderName;
  std::optional<std::string> contact;
  std::optional<std::string> planId;
  std::optional<std::string> planVersionId;
  int quantity = 1;
  std::optional<int> maxConcurrent;  // none: any number of the holder's cars at once
  std::optional<Millis> validFrom, validTo;
  std::vector<SubscriptionCredential> credentials;
  std::vector<std::string> plates;
  std::string status = "active";  // active, suspended, revoked
  std::optional<std::int64_t> priceMinor;
  std::optional<std::string> currency;
  Millis createdAt = 0;
};

// A card capture armed by one sign-in on one reader.
struct ReaderCapture {
  std::string deviceId;
  Millis armedAt = 0;
  std::optional<std::string> value;  // the card read
};

constexpr Millis kCaptureWindow = 30 * kSecond;

struct SubscriptionBook {
  std::vector<PlanVersion> plans;  // every version; a plan's versions newest first
  std::vector<Subscription> subscriptions;
  std::map<std::string, ReaderCapture> captures;  // by sign-in session id
  int nextSubscription = 1;
  int nextPlan = 1;
  int nextVersion = 1;
  int nextCard = 1;  // cards the demo presents by itself

  Subscription* find(const std::string& id);
  const Subscription* find(const std::string& id) const;
  const PlanVersion* version(const std::string& versionId) const;
  // The version of a plan that is sold now: the newest in effect, when the plan is not retired.
  const PlanVersion* sellable(const std::string& planId, Millis now) const;
  bool planExists(const std::string& planId) const;
  // The live subscription holding a credential value, or bound to a plate (blanks and case
  // ignored).
  const Subscription* byCredential(const std::string& value) const;
  const Subscription* byPlate(const std::string& plate) const;
};

// "AA 123 BB" and "aa123bb" are the same plate.
std::string plateKey(const std::string& plate);

// `from` plus `n` periods, on the UTC date; a month keeps the day of the month or takes the last
// day of a shorter month (31 January plus one month is the last day of February).
Millis addPeriods(Millis from, const std::string& period, std::int64_t n);
// How many periods from `from` it takes to reach `to` (at least 1).
std::int64_t periodsBetween(Millis from, Millis to, const std::string& period);

json planVersionJson(const PlanVersion& v);
json subscriptionJson(const Subscription& s);
// "AA 123 BB · Holder": how the recycle bin names a subscription.
std::string subscriptionLabel(const Subscription& s);

// The plan's timeframe for a subscription (none: any hour, or no plan).
const PlanTimeframe* timeframeOf(const Sim& sim, const Subscription& s);

// Why a subscription cannot be used at `t` ("suspended", "revoked", "expired", "notYetValid"),
// or nothing when it can.
std::optional<std::string> unusableBecause(const Subscription& s, Millis t);
// Open sessions of the subscription.
int carsInside(const Sim& sim, const std::string& subscriptionId);

// The out-of-window charge of a stay from `from` to `to` under a timeframe, priced by the
// session's tariff.
std::int64_t windowChargeMinor(const Sim& sim, const ParkingSession& s, const PlanTimeframe& tf,
                               Millis from, Millis to);
// What a subscriber's open session owes now for time outside the plan's windows, less what was
// paid; 0 for a session that is not a subscriber's.
std::int64_t windowOwedMinor(const Sim& sim, const ParkingSession& s);
// The charge an entry at `t` already faces until the window opens (0 inside a window).
std::int64_t earlyEntryMinor(const Sim& sim, const ParkingSession& s, const PlanTimeframe& tf, Millis t);

// A subscriber at the entry lane, by credential or by plate. Admits (a `vehicle_entry`) or
// refuses (an `anomaly` with `permitRefused`); either way a ledger event.
struct GateResult {
  bool admitted = false;
  std::string identity;                 // the occurrence id when admitted
  std::string reasonCode;               // when refused
  json reasonParams = json::object();
};
GateResult subscriberEntry(Sim& sim, const Subscription* sub, const std::string& via,
                           const std::optional<std::string>& plate, const std::string& source);
// Records the refusal of a credential or plate that matches nothing.
GateResult refuseUnknownCredential(Sim& sim, const std::string& via,
                                   const std::optional<std::string>& plate, const std::string& source);

// Seeds the plans and subscriptions; before the cars inside are seeded.
void seedSubscriptions(Sim& sim);
void registerSubscriptionRoutes(Sim& sim);  // register, readers and capture (sim/subscriptions.cpp)
void registerPlanRoutes(Sim& sim);          // sim/plans.cpp

}  // namespace sim
