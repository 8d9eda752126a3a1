/*
 * Turns plan, subscription, quote and reader records into the short texts the register shows,
 * taking words from the translations and numbers and dates from the frame's formatting, with a
 * fallback wherever a record lacks a value.
 */
#include "subscriptions/register_texts.hpp"

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace subscriptions {

using frame::arg;
using frame::t;

std::string amountText(std::int64_t minor) { return frame::formatMinorNumber(minor); }

std::string priceText(const Subscription& s) {
  if (!s.priceMinor) return t("subs.noPrice");
  // Without a currency the text would end in a space, which the trim removes.
  return core::trimSpace(amountText(*s.priceMinor) + " " + s.currency.value_or(""));
}

std::string planOptionText(const PlanVersion& plan) {
  // Only a missing price becomes common.none; a price of zero is still written as an amount.
  const std::string price = plan.pricePerPeriodMinor ? amountText(*plan.pricePerPeriodMinor) : t("common.none");
  return plan.name + " — " + price + " " + plan.currency + " / " + periodWord(plan.period);
}

std::string quoteLineText(const SubscriptionQuote& q) {
  std::string line = t("subs.quoteLine", {arg("periods", static_cast<long long>(q.periods)), arg("unit", periodWord(q.period)),
                                          arg("amount", amountText(q.amountMinor)), arg("currency", q.currency)});
  if (q.quantity && *q.quantity > 1) line += " (×" + std::to_string(*q.quantity) + ")";
  return line;
}

std::string versionOptionText(const PlanVersion& version, bool current, std::int64_t nowMs) {
  std::string when = frame::parseInstant(version.effectiveFrom) ? frame::formatDateTime(version.effectiveFrom, false, nowMs)
                                                                 : version.effectiveFrom;
  std::string text = when + " · " + versionHoursText(version.timeframes);
  if (current) text += " — " + t("subs.versionCurrent");
  return text;
}

std::string readerLabel(const CaptureReader& reader) {
  static const char* const kRoles[] = {"entry", "exit", "both", "mixed", "lane", "booth", "wash"};
  std::string role = reader.direction.empty() ? t("common.none") : reader.direction;
  // Only these directions are looked up as translation keys. Another value is shown as the record
  // gives it, and an empty one as common.none.
  for (const char* known : kRoles) {
    if (reader.direction == known) role = t("devices.role." + reader.direction);
  }
  return role + " (" + reader.driverId + ")";
}

}  // namespace subscriptions
