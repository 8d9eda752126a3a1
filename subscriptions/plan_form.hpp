// What the plan dialog holds while the administrator types, where it starts from (a new plan, or
// a new version of a plan's head version), and the checks a save runs before its one request.
// Everything here is pure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "subscriptions/plan_records.hpp"
#include "subscriptions/plan_requests.hpp"

namespace subscriptions {

struct PlanForm {
  std::string planId;  // empty: a new plan
  std::string name;
  std::string period = "month";
  std::string priceMajor;  // as typed, major units
  std::string currency = "ALL";
  bool restrictTimes = false;
  std::vector<int> days{1, 2, 3, 4, 5};  // ticked weekdays, 0 = Sunday
  std::string winFrom = "20:00";
  std::string winTo = "08:00";
  std::string graceMin = "0";
  bool operator==(const PlanForm&) const = default;

  // A new plan: the defaults above.
  static PlanForm defaults() { return {}; }
  // A new version of a plan, from its head: its id, name, period, price ("8", "8.5", "19.99"),
  // currency, and its timeframe if it has one (days Monday to Friday when it names none, times
  // 20:00 and 08:00 and grace 0 when missing).
  static PlanForm ofHead(const PlanVersion& head);

  bool dayTicked(int day) const;
  void tickDay(int day, bool on);
};

// The outcome of the checks: the body to send, or the text key of the first check that failed
// (plans.needName, plans.needPrice, plans.needWindow, plans.needDays).
struct PlanCheck {
  std::optional<PlanBody> body;
  std::string problem;
};
// In this order: a name (trimmed) is required; the price must be an amount above zero (at most
// two decimals are kept, rounded: "19.99" → 1999, "0.001" is zero); with restricted times both
// times must be H:MM or HH:MM within the day and at least one day ticked (sent ascending), the
// grace rounded to whole minutes, at least 0 (0 when not a number). The id and currency are sent
// trimmed (ALL when empty); without restricted times the timeframe is null.
PlanCheck checkPlanForm(const PlanForm& form);

// A price in minor units as the dialog shows it: plain decimals without trailing zeros.
std::string priceTextOfMinor(std::int64_t minor);

// The currencies the dialog offers: ALL, EUR and USD, and the form's own (upper-cased) when it
// is another non-empty code.
std::vector<std::string> offeredCurrencies(const std::string& current);

}  // namespace subscriptions
