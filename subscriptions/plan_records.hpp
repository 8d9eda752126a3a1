// Subscription plans as the server sends them: every version of every plan, each read tolerantly,
// and what the terminal derives from them — the plans (grouped by `planId` in the server's order,
// with their head version, whether any version is in force and how many there are), the order of
// a plan's versions by effective date, and the texts of a plan's price, period and hours.
// Everything here is pure; the plans page and the subscription register read the same records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace subscriptions {

// The hours a plan allows. `fromMin` is the minute of the day after which entry is allowed,
// `toMin` the minute before which the subscriber must leave; `fromMin` > `toMin` is an overnight
// window. A minute outside 0–1439, or not a whole number, reads as absent.
struct PlanTimeframe {
  // Weekdays 0 = Sunday … 6 = Saturday, ascending, each once; entries that are not such a number
  // are dropped. Empty: every day.
  std::vector<int> days;
  std::optional<int> fromMin;
  std::optional<int> toMin;
  // Whole minutes of tolerance, 0 or more; absent when missing or not such a number.
  std::optional<std::int64_t> graceMin;
  bool operator==(const PlanTimeframe&) const = default;

  // Nothing for null and for anything that is not an object (access at any hour).
  static std::optional<PlanTimeframe> fromJson(const nlohmann::json& j);
  // Every day: the list is empty or names all seven days.
  bool everyDay() const;
  bool has(int day) const;
};

// One version of a plan.
struct PlanVersion {
  std::string id;      // a text or an integral number as text; empty when missing
  std::string planId;  // shared by all versions of the plan; empty when missing
  std::string name;
  std::string period;  // "day", "week", "month" — kept as sent when it is another text
  std::optional<std::int64_t> pricePerPeriodMinor;
  std::string currency;
  std::optional<PlanTimeframe> timeframes;  // nothing: access at any hour
  std::string effectiveFrom;                // as sent; empty when missing
  std::optional<std::int64_t> effectiveFromMs;  // the instant, when the text is one
  bool active = false;  // only a JSON true
  bool operator==(const PlanVersion&) const = default;

  static PlanVersion fromJson(const nlohmann::json& j);
  // Applies at `nowMs`: the effective instant is not later than now. A text that is not an
  // instant is compared as text with now's UTC timestamp ("2026-03-05T10:15:00.000Z"); a version
  // without effective date never applies.
  bool effectiveBy(std::int64_t nowMs) const;
  // Sellable at `nowMs`: active and effective.
  bool inForceAt(std::int64_t nowMs) const { return active && effectiveBy(nowMs); }
};

// Whether a's effective date is later than b's: as instants when both parse, else as texts.
bool effectiveLater(const PlanVersion& a, const PlanVersion& b);

// The answer of GET /api/subscription-plans (with or without all=1): the versions in the
// server's order. Anything but an object with a list `plans` gives none; entries that are not
// objects are skipped.
struct PlanList {
  std::vector<PlanVersion> versions;
  bool operator==(const PlanList&) const = default;
  static PlanList fromJson(const nlohmann::json& answer);
};

// A plan as shown: its first version in the server's order (the head: name, price, period, hours
// and date shown, and what a new version starts from), whether any of its versions is in force,
// and how many versions it has.
struct Plan {
  std::string planId;
  PlanVersion head;
  bool inForce = false;
  std::size_t versionCount = 0;
  bool operator==(const Plan&) const = default;
};

// The plans of a list of versions, in the order their first versions come; versions without a
// `planId` belong to no plan and are left out.
std::vector<Plan> groupPlans(const std::vector<PlanVersion>& versions, std::int64_t nowMs);

// The versions of one plan, latest effective date first (effectiveLater; equal dates keep the
// server's order).
std::vector<PlanVersion> versionsOf(const std::vector<PlanVersion>& versions, const std::string& planId);

// The first version with this id.
const PlanVersion* findVersion(const std::vector<PlanVersion>& versions, const std::string& id);

// ---- texts ------------------------------------------------------------------------------------

// A minute of the day as "HH:MM" ("—" when absent).
std::string clockText(std::optional<int> minuteOfDay);
// "H:MM" or "HH:MM" (one or two digits, a colon, exactly two digits) as a minute of the day
// 0–1439; nothing for anything else ("24:00", "8", "08:5").
std::optional<int> parseClockText(std::string_view text);

// The short name of a weekday, 0 = Sunday (tariff.dow0 … tariff.dow6).
std::string dayName(int day);

// The period word: subs.perDay, subs.perWeek, subs.perMonth; another period as sent.
std::string periodWord(const std::string& period);

// The hours of a plan on its card: "24/7" without a timeframe; otherwise the days ("Mon–Fri" for
// exactly Monday to Friday, else the day names Monday first joined by "," without blank; every
// day when none are named), a blank and "HH:MM–HH:MM".
std::string planHoursText(const std::optional<PlanTimeframe>& timeframe);

// The hours of a version in a list of versions: subs.allDay without a timeframe; otherwise
// subs.everyDay or the day names Monday first joined by ", ", a blank and "HH:MM–HH:MM".
std::string versionHoursText(const std::optional<PlanTimeframe>& timeframe);

// ---- subscribers ------------------------------------------------------------------------------

// What the plans page reads of a subscription (GET /api/subscriptions).
struct PlanSubscriber {
  std::string id;
  std::string planId;      // empty: no plan
  std::string holderName;  // empty when missing or null
  std::int64_t quantity = 1;  // absent or not a whole number counts as 1
  std::string status;      // as sent; empty when missing
  bool operator==(const PlanSubscriber&) const = default;
};

struct SubscriberList {
  std::vector<PlanSubscriber> subscribers;
  bool operator==(const SubscriberList&) const = default;
  // The member `subscriptions`; anything else gives none.
  static SubscriberList fromJson(const nlohmann::json& answer);
};

// The status word of a subscription: subs.statusActive, subs.statusSuspended, subs.statusRevoked;
// another status as sent, "—" when empty.
std::string statusWord(const std::string& status);

}  // namespace subscriptions
