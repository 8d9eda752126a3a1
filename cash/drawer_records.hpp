// The cash drawer as the terminal reads it: the balance, the movements (receipt and disbursement
// vouchers) with their review state, and today's cash activity worked out from the ledger (the
// closed shifts are the shift history's records, cash/shift_history.hpp). Records are read tolerantly: a missing or mistyped field is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/live_records.hpp"

namespace cash {

// GET /api/drawer/balance
struct DrawerBalance {
  std::optional<std::int64_t> balanceMinor;
  std::optional<std::string> currency;

  static DrawerBalance fromJson(const nlohmann::json& j);
  bool operator==(const DrawerBalance&) const = default;
};

// One receipt (cash_in) or disbursement (cash_out) voucher.
struct DrawerMovement {
  std::string id;  // empty: the movement cannot be reviewed from here
  std::optional<std::string> at;
  std::string type;
  std::optional<std::string> voucherNo;
  std::optional<std::int64_t> amountMinor;
  std::optional<std::string> currency;
  std::string reason;
  std::optional<std::string> operatorName;
  std::string status;  // pending, authorized, denied (anything else reads as pending)
  std::optional<std::string> reviewedBy;
  std::optional<std::string> reviewNote;

  bool isIn() const { return type == "cash_in"; }
  bool pending() const { return status != "authorized" && status != "denied"; }
  // The signed amount: positive for a receipt, negative otherwise.
  std::optional<std::int64_t> signedMinor() const;

  // The `movements` of an answer, in the server's order; items that are not objects are skipped.
  static std::vector<DrawerMovement> listFromAnswer(const nlohmann::json& answer);
  bool operator==(const DrawerMovement&) const = default;
};

// One line of today's cash activity: a cash payment or a movement of the till.
struct CashLine {
  std::string id;
  std::string type;
  std::string occurredAt;
  std::optional<std::string> identity;
  std::optional<std::int64_t> amountMinor;  // as sent (a movement's sign comes from its type)
  std::optional<std::string> currency;
  std::optional<std::string> voucherNo;
  std::optional<std::string> reason;

  bool isPayment() const { return type == "payment" || type == "carwash_payment"; }
  bool operator==(const CashLine&) const = default;
};

// Today's cash of one till: the lines in the order received and their sums.
struct TodayCash {
  std::vector<CashLine> lines;
  std::int64_t paymentCount = 0;
  std::int64_t paymentsMinor = 0;
  std::int64_t netMovementsMinor = 0;  // receipts minus disbursements
  std::optional<std::string> currency;  // of the last line that names one

  bool operator==(const TodayCash&) const = default;
};

// Keeps the events of `till` (a payload without a till is the booth's) that move cash: receipts,
// disbursements, and payments not made by card.
TodayCash todayCashOf(const std::vector<core::LedgerEvent>& events, const std::string& till);

// An amount as the cashier types it, in minor units: a plain decimal with a dot ("12.5", ".5",
// " 7 "), blanks around it ignored. Nothing for an empty text, anything else (signs, commas,
// exponents), and amounts that round to 0 or exceed 2^53 − 1 minor units.
std::optional<std::int64_t> amountMinorFromText(std::string_view text);

}  // namespace cash
