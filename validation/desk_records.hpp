// What the merchant validation desk reads about a ticket: whether it can be validated, and the
// validations already on it. Read tolerantly: a field that is missing, null or of another type
// reads as absent, and nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace validation {

// One validation on a ticket, as the server words it.
struct AppliedValidation {
  std::string eventId;    // the ledger event that recorded it; empty when missing
  std::string programId;  // empty when missing
  std::string label;
  std::optional<std::int64_t> amountMinor;  // whole minor units only
  std::optional<std::int64_t> minutes;      // whole numbers only
  std::optional<double> percent;            // finite numbers only
  bool voided = false;                      // only a JSON true
  // `voided` was sent as something else than a boolean or null: whether it was voided is unknown.
  bool voidedUnknown = false;
  // Set when a payment has used it: any value but null counts (a text keeps its words).
  bool consumed = false;
  std::string operatorName;  // `operator`: the user name of the merchant who applied it
  bool operator==(const AppliedValidation&) const = default;

  static AppliedValidation fromJson(const nlohmann::json& j);

  // Still in force: neither voided nor used by a payment (an unknown `voided` counts as in force).
  bool active() const { return !voided && !consumed; }
  // The merchant `username` may void it: known not voided, unused, applied by that user, with an
  // event to name.
  bool voidableBy(const std::string& username) const;
};

// The answer of GET /api/validation/session/{identity}.
struct ValidationLookup {
  bool found = false;
  bool subscription = false;
  bool open = false;
  std::string identity;  // the ticket as the server knows it; empty when missing
  std::string enteredAt;
  std::vector<AppliedValidation> validations;  // the server's order; entries that are not objects skipped
  bool operator==(const ValidationLookup&) const = default;

  static ValidationLookup fromJson(const nlohmann::json& answer);

  // A validation of the program on this ticket is still in force.
  bool hasActive(const std::string& programId) const;
};

}  // namespace validation
