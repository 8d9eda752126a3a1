// One parking session as the server quotes it at the booth, and what follows from the quote and
// the booth shift for the payment panel: whether the ticket must be paid, may be cancelled, and
// which state it is in. The terminal computes no amount: every figure here is the server's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace booth {

struct QuoteLine {
  std::string label;                       // as the server words it
  std::optional<std::int64_t> amountMinor;  // a validation's discount or a charge's amount
};

struct SessionQuote {
  bool found = false;
  bool open = false;
  bool withinGrace = false;   // closed, but the barrier has not confirmed that the car left
  bool subscription = false;
  std::optional<std::string> subscriptionHolder;
  bool overstay = false;      // paid, but the car stayed past the grace; a new period is due
  std::optional<std::int64_t> amountMinor;  // due now; absent when no tariff applies
  std::optional<std::string> currency;
  std::optional<std::int64_t> grossMinor;   // the fee before validations
  std::vector<QuoteLine> validationLines;
  std::vector<QuoteLine> chargeLines;
  std::optional<std::string> paidAt;
  std::optional<std::int64_t> paidMinor;
  std::optional<std::string> paidCurrency;
  std::optional<std::string> enteredAt;
  std::optional<std::string> exitedAt;

  // Anything that is not an object reads as "not found"; fields of the wrong type as missing.
  static SessionQuote fromJson(const nlohmann::json& j);
};

// What the panel decides from a quote, the booth shift and the user's rights.
struct QuoteFlags {
  bool paid = false;
  bool subscriber = false;
  bool overstay = false;
  bool exitedInGrace = false;  // found, closed, within grace, not a subscriber
  bool windowCharge = false;   // a subscriber owing for time outside the plan's hours
  bool workable = false;       // the booth shift is open and is the user's own
  bool mustPay = false;
  bool mayCancel = false;

  // `ownShiftOpen`: the booth shift is open and the user's; `mayVoid`: the user holds event:void.
  static QuoteFlags of(const SessionQuote& q, bool ownShiftOpen, bool mayVoid);
};

}  // namespace booth
