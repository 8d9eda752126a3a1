/*
 * Turns the server's drawer answers and ledger events into cash records, and typed amounts into
 * minor units. Decoding is lenient: unreadable fields become empty or a default. Totals are summed
 * from the events of one till, cash only.
 */
#include "cash/drawer_records.hpp"

#include <cmath>

#include "core/json_fields.hpp"
#include "core/numbers.hpp"

namespace cash {

using json = nlohmann::json;
using core::fields::integer;
using core::fields::text;

DrawerBalance DrawerBalance::fromJson(const json& j) {
  DrawerBalance b;
  b.balanceMinor = integer(j, "balanceMinor");
  b.currency = core::fields::nonEmptyText(j, "currency");
  return b;
}

// The type decides the sign, not the stored number: 500 and -500 both give 500 for money in and
// -500 for money out. No amount gives nothing, not zero.
std::optional<std::int64_t> DrawerMovement::signedMinor() const {
  if (!amountMinor) return std::nullopt;
  const std::int64_t magnitude = *amountMinor < 0 ? -*amountMinor : *amountMinor;
  return isIn() ? magnitude : -magnitude;
}

std::vector<DrawerMovement> DrawerMovement::listFromAnswer(const json& answer) {
  std::vector<DrawerMovement> out;
  const json* list = core::fields::list(answer, "movements");
  if (!list) return out;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    DrawerMovement m;
    m.id = core::fields::textOrInteger(item, "id").value_or("");
    m.at = text(item, "at");
    m.type = text(item, "type").value_or("");
    m.voucherNo = core::fields::nonEmptyText(item, "voucherNo");
    m.amountMinor = integer(item, "amountMinor");
    m.currency = core::fields::nonEmptyText(item, "currency");
    m.reason = text(item, "reason").value_or("");
    m.operatorName = text(item, "operator");
    // A movement without a status counts as not yet reviewed.
    m.status = text(item, "status").value_or("pending");
    m.reviewedBy = core::fields::nonEmptyText(item, "reviewedBy");
    m.reviewNote = core::fields::nonEmptyText(item, "reviewNote");
    out.push_back(std::move(m));
  }
  return out;
}

TodayCash todayCashOf(const std::vector<core::LedgerEvent>& events, const std::string& till) {
  TodayCash today;
  for (const auto& e : events) {
    // An event that names no till belongs to the booth's.
    const std::string eventTill = e.payloadText("till").value_or("booth");
    if (eventTill != till) continue;
    CashLine line;
    line.type = e.type;
    const bool movement = e.type == "cash_in" || e.type == "cash_out";
    if (!movement && !line.isPayment()) continue;
    // Card payments put no cash in the drawer, so they are left out of lines and totals. A payment
    // without a tender counts as cash.
    if (line.isPayment() && e.payloadText("tender").value_or("") == "card") continue;
    line.id = e.id;
    line.occurredAt = e.occurredAt;
    line.identity = e.identity;
    line.amountMinor = e.payloadInteger("amountMinor");
    line.currency = e.payloadText("currency");
    if (line.currency && line.currency->empty()) line.currency.reset();
    line.voucherNo = e.payloadText("voucherNo");
    line.reason = e.payloadText("reason");
    // A line without an amount is still listed, and a payment still counted, but adds 0.
    const std::int64_t amount = line.amountMinor.value_or(0);
    if (line.isPayment()) {
      ++today.paymentCount;
      today.paymentsMinor += amount;
    } else {
      const std::int64_t magnitude = amount < 0 ? -amount : amount;
      // A cash_in of 500 and a cash_out of 200 give 300, whichever sign the amounts were sent
      // with.
      today.netMovementsMinor += e.type == "cash_in" ? magnitude : -magnitude;
    }
    // The last line that has a currency decides.
    if (line.currency) today.currency = line.currency;
    today.lines.push_back(std::move(line));
  }
  return today;
}

// Accepts plain decimals such as "12.5", which gives 1250; "-3", "1,5" and "1e3" are refused.
std::optional<std::int64_t> amountMinorFromText(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // Digits, at most one dot, at least one digit: nothing else.
  bool dot = false;
  // Needed to refuse a lone dot or blank text.
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  const std::optional<double> value = core::parseNumber(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  constexpr double kLargest = 9007199254740991.0;  // 2^53 - 1
  // Rounded because 0.29 * 100 falls just below 29 in floating point and a bare cast would give
  // 28.
  const double minor = std::round(*value * 100.0);
  // "0.004" rounds to 0 and is refused. Up to the upper bound a double holds each whole number
  // exactly.
  if (minor < 1 || minor > kLargest) return std::nullopt;
  return static_cast<std::int64_t>(minor);
}

}  // namespace cash
