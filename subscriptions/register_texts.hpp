// The texts the subscription register builds from records: amounts, a subscription's price, a
// plan in the plan select, the quote line, a version in the version select, a reader's button.
#pragma once

#include <cstdint>
#include <string>

#include "subscriptions/plan_records.hpp"
#include "subscriptions/subscription_records.hpp"

namespace subscriptions {

// Minor units divided by 100 in the locale's number format.
std::string amountText(std::int64_t minor);
// "12.50 EUR" (trimmed), or subs.noPrice without a price.
std::string priceText(const Subscription& s);
// "Monthly — 30 EUR / month": name, price, currency and period word.
std::string planOptionText(const PlanVersion& plan);
// subs.quoteLine, with " (×N)" when the answer covers more than one car.
std::string quoteLineText(const SubscriptionQuote& quote);
// A version in the version select: its effective date and time (the text itself when it is not
// an instant), " · " and its hours; " — current" for the version the subscription is on.
std::string versionOptionText(const PlanVersion& version, bool current, std::int64_t nowMs);
// A reader's button: its role word, " (", its driver and ")".
std::string readerLabel(const CaptureReader& reader);

}  // namespace subscriptions
