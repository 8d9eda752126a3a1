/*
 * Turns the server's quote into a SessionQuote and derives from it what the payment panel may do.
 * fromJson() reads the fields leniently and leaves absent figures absent; QuoteFlags::of() then
 * combines the result with the shift and the user's right to void, and does no parsing itself.
 */
#include "booth/session_quote.hpp"

#include "core/json_fields.hpp"

namespace booth {

using json = nlohmann::json;

namespace {

// The entries of a list field that are objects; `amountField` names the figure of each line.
std::vector<QuoteLine> linesOf(const json& j, const char* field, const char* amountField) {
  std::vector<QuoteLine> out;
  auto it = j.find(field);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& line : *it) {
    if (!line.is_object()) continue;
    // A line without a label or a figure is still kept, with an empty label or no amount, so the
    // list shows what the server sent.
    out.push_back({core::fields::text(line, "label").value_or(""), core::fields::integer(line, amountField)});
  }
  return out;
}

}  // namespace

SessionQuote SessionQuote::fromJson(const json& j) {
  SessionQuote q;
  if (!j.is_object()) return q;
  q.found = core::fields::isTrue(j, "found");
  q.open = core::fields::isTrue(j, "open");
  q.withinGrace = core::fields::isTrue(j, "withinGrace");
  q.subscription = core::fields::isTrue(j, "subscription");
  q.subscriptionHolder = core::fields::nonEmptyText(j, "subscriptionHolder");
  q.overstay = core::fields::isTrue(j, "overstay");
  q.amountMinor = core::fields::integer(j, "amountMinor");
  q.currency = core::fields::nonEmptyText(j, "currency");
  q.grossMinor = core::fields::integer(j, "grossMinor");
  q.validationLines = linesOf(j, "validationLines", "discountMinor");
  q.chargeLines = linesOf(j, "chargeLines", "amountMinor");
  q.paidAt = core::fields::nonEmptyText(j, "paidAt");
  q.paidMinor = core::fields::integer(j, "paidMinor");
  q.paidCurrency = core::fields::nonEmptyText(j, "paidCurrency");
  q.enteredAt = core::fields::nonEmptyText(j, "enteredAt");
  q.exitedAt = core::fields::nonEmptyText(j, "exitedAt");
  return q;
}

QuoteFlags QuoteFlags::of(const SessionQuote& q, bool ownShiftOpen, bool mayVoid) {
  QuoteFlags f;
  f.paid = q.paidAt.has_value();
  f.subscriber = q.subscription;
  f.overstay = q.overstay;
  f.exitedInGrace = q.found && !q.open && q.withinGrace && !f.subscriber;
  // An absent amount counts as 0, so a subscriber owes only when the server names a positive sum.
  f.windowCharge = f.subscriber && q.amountMinor.value_or(0) > 0;
  f.workable = ownShiftOpen;
  // Being paid or subscribed normally ends the duty to pay; overstay and windowCharge bring it
  // back. A subscriber with 500 due must pay, one with 0 need not.
  f.mustPay = f.workable && q.found && q.open && ((!f.paid && !f.subscriber) || f.overstay || f.windowCharge);
  // Stricter than mustPay: a paid ticket that overstayed must be paid again but can't be
  // cancelled.
  f.mayCancel = mayVoid && f.workable && q.found && q.open && !f.subscriber && !f.paid;
  return f;
}

}  // namespace booth
