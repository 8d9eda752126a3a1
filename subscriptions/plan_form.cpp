/*
 * Turns plan versions into the text a form edits, and turns that text back into a checked request
 * body. ofHead goes one way, writing minutes and minor units as strings; checkPlanForm goes the
 * other, parsing the strings again and stopping at the first failure, so its result holds either a
 * body or a problem key. The functions share no state; only tickDay changes the form it is called
 * on.
 */
#include "subscriptions/plan_form.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "frame/format.hpp"

namespace subscriptions {

namespace {

std::string upper(std::string s) {
  for (char& c : s) {
    // Only ASCII letters change, whatever the locale; bytes of multi-byte characters stay as they
    // are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The grace text as whole minutes: rounded half up, at least 0, 0 when not a number.
std::int64_t graceMinutes(const std::string& text) {
  auto v = core::parseNumber(core::trimSpace(text));
  if (!v) return 0;
  const double rounded = std::floor(*v + 0.5);
  // The negated test also sends NaN to 0, because NaN > 0 is false. 2.4 becomes floor(2.9) = 2,
  // and 2.5 becomes 3.
  if (!(rounded > 0)) return 0;
  // Far beyond any day; keeps the conversion defined.
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int64_t>(std::min(rounded, kMax));
}

}  // namespace

PlanForm PlanForm::ofHead(const PlanVersion& head) {
  PlanForm f;
  f.planId = head.planId;
  f.name = head.name;
  f.period = head.period;
  f.priceMajor = head.pricePerPeriodMinor ? priceTextOfMinor(*head.pricePerPeriodMinor) : std::string();
  f.currency = head.currency;
  f.restrictTimes = head.timeframes.has_value();
  if (head.timeframes) {
    const PlanTimeframe& tf = *head.timeframes;
    if (!tf.days.empty()) f.days = tf.days;
    // Guarded because clockText turns an absent minute into a dash, which parseClockText would
    // refuse on save; skipping it keeps the form's default time.
    if (tf.fromMin) f.winFrom = clockText(tf.fromMin);
    if (tf.toMin) f.winTo = clockText(tf.toMin);
    f.graceMin = std::to_string(tf.graceMin.value_or(0));
  }
  return f;
}

bool PlanForm::dayTicked(int day) const { return std::find(days.begin(), days.end(), day) != days.end(); }

void PlanForm::tickDay(int day, bool on) {
  if (day < 0 || day > 6) return;
  // Removing first keeps a day from appearing twice when it is ticked again. The list stays in
  // ticking order; checkPlanForm sorts its own copy.
  days.erase(std::remove(days.begin(), days.end(), day), days.end());
  if (on) days.push_back(day);
}

PlanCheck checkPlanForm(const PlanForm& form) {
  PlanCheck out;
  const std::string name = core::trimSpace(form.name);
  if (name.empty()) {
    out.problem = "plans.needName";
    return out;
  }
  const auto price = frame::parseAmountMinor(form.priceMajor);
  if (!price || *price <= 0) {
    out.problem = "plans.needPrice";
    return out;
  }
  std::optional<PlanTimeframe> timeframe;
  if (form.restrictTimes) {
    const auto from = parseClockText(core::trimSpace(form.winFrom));
    const auto to = parseClockText(core::trimSpace(form.winTo));
    if (!from || !to) {
      out.problem = "plans.needWindow";
      return out;
    }
    PlanTimeframe tf;
    for (int d : form.days) {
      if (d >= 0 && d <= 6) tf.days.push_back(d);
    }
    // std::unique only drops equal neighbours, so the sort must come first: {5, 0, 5} becomes {0,
    // 5}.
    std::sort(tf.days.begin(), tf.days.end());
    tf.days.erase(std::unique(tf.days.begin(), tf.days.end()), tf.days.end());
    if (tf.days.empty()) {
      out.problem = "plans.needDays";
      return out;
    }
    // No order is demanded of the two times: 22:00 to 6:00 gives 1320 and 360, an overnight
    // window.
    tf.fromMin = from;
    tf.toMin = to;
    tf.graceMin = graceMinutes(form.graceMin);
    timeframe = std::move(tf);
  }
  PlanBody body;
  body.planId = core::trimSpace(form.planId);
  body.name = name;
  body.period = form.period;
  body.pricePerPeriodMinor = *price;
  body.currency = core::trimSpace(form.currency);
  if (body.currency.empty()) body.currency = "ALL";
  body.timeframes = std::move(timeframe);
  out.body = std::move(body);
  return out;
}

std::string priceTextOfMinor(std::int64_t minor) {
  std::string text = frame::amountTextOfMinor(minor);
  while (!text.empty() && text.back() == '0') text.pop_back();
  // The point stops the zero stripping, so zeros of the whole part survive: "10.00" becomes "10."
  // and then "10".
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::vector<std::string> offeredCurrencies(const std::string& current) {
  std::vector<std::string> out{"ALL", "EUR", "USD"};
  const std::string own = upper(core::trimSpace(current));
  if (!own.empty() && std::find(out.begin(), out.end(), own) == out.end()) out.push_back(own);
  return out;
}

}  // namespace subscriptions
