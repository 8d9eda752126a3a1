/*
 * Turns the server's JSON about a ticket into plain structs, then answers two questions from them:
 * whether a user may void a validation, and whether a program already has one in force. The lookup
 * parser passes each object in the list to the validation parser; the questions read only the
 * parsed fields.
 */
#include "validation/desk_records.hpp"

#include "core/json_fields.hpp"

namespace validation {

namespace fields = core::fields;
using json = nlohmann::json;

AppliedValidation AppliedValidation::fromJson(const json& j) {
  AppliedValidation v;
  v.eventId = fields::textOrInteger(j, "eventId").value_or("");
  v.programId = fields::textOrInteger(j, "programId").value_or("");
  v.label = fields::text(j, "label").value_or("");
  v.amountMinor = fields::integer(j, "amountMinor");
  v.minutes = fields::integer(j, "minutes");
  v.percent = fields::number(j, "percent");
  v.voided = fields::isTrue(j, "voided");
  // With "voided" sent as a text, voided is false and this is true: active() still holds, but
  // voidableBy() refuses.
  v.voidedUnknown = fields::present(j, "voided") && !fields::flag(j, "voided");
  v.consumed = fields::present(j, "consumedBy") != nullptr;
  v.operatorName = fields::text(j, "operator").value_or("");
  return v;
}

bool AppliedValidation::voidableBy(const std::string& username) const {
  // Without the test for an empty operatorName, a missing operator would equal an empty username.
  return active() && !voidedUnknown && !eventId.empty() && !operatorName.empty() && operatorName == username;
}

ValidationLookup ValidationLookup::fromJson(const json& answer) {
  ValidationLookup l;
  l.found = fields::isTrue(answer, "found");
  l.subscription = fields::isTrue(answer, "subscription");
  l.open = fields::isTrue(answer, "open");
  l.identity = fields::textOrInteger(answer, "identity").value_or("");
  l.enteredAt = fields::text(answer, "enteredAt").value_or("");
  if (const json* list = fields::list(answer, "validations")) {
    for (const json& entry : *list) {
      if (entry.is_object()) l.validations.push_back(AppliedValidation::fromJson(entry));
    }
  }
  return l;
}

bool ValidationLookup::hasActive(const std::string& programId) const {
  for (const AppliedValidation& v : validations) {
    if (v.programId == programId && v.active()) return true;
  }
  return false;
}

}  // namespace validation
