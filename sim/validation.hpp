// Merchant validations: the validation programs, the merchant desk's requests (look a ticket up,
// apply a validation, void one's own), and what the validations of a session take off its fee.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/ledger.hpp"
#include "sim/records.hpp"

namespace sim {

class Sim;

using json = nlohmann::json;

// The program with that id, or none.
ValidationProgram* findProgram(Sim& sim, const std::string& id);
const ValidationProgram* findProgram(const Sim& sim, const std::string& id);
json programJson(const ValidationProgram& p);
json appliedValidationJson(const AppliedValidation& v);

// One validation line of a quote.
struct ValidationLine {
  std::string label;
  std::int64_t discountMinor = 0;
};

// The lines of the session's active validations against the fee `grossMinor` at `now`, in the
// order applied; together they never take off more than the fee.
std::vector<ValidationLine> validationLines(const Sim& sim, const ParkingSession& s,
                                            std::int64_t grossMinor, Millis now);

// Marks the session's active validations as used by a payment.
void consumeValidations(ParkingSession& s, const std::string& paymentEventId);

// The car wash's sponsorship of a session, applied when a wash order is marked done: a
// validation under the program (normally `carwash`) recorded in the ledger as a `validation`
// event by `by`. doneTolerance frees [orderedAt, doneAt + minutes]; washPrice takes off the wash
// price; comp and timeCredit work as at the merchant desk. Nothing is applied (none is
// answered) when the program is inactive or the session is closed, a subscriber's or paid;
// otherwise the answer is the event id.
std::optional<std::string> addWashValidation(Sim& sim, ParkingSession& s,
                                             const ValidationProgram& program, Millis orderedAt,
                                             Millis doneAt, std::int64_t washPriceMinor,
                                             const std::string& by);

// The seeded `bar` program (the bar grants the first hour free), bound to the user `merchant`.
void seedValidationPrograms(Sim& sim);
// A validation under `program` by `by` at `at`, not yet recorded (its eventId is empty), and the
// ledger event that records it.
AppliedValidation newValidation(const ValidationProgram& program, const std::string& by, Millis at);
EventInput validationEvent(const ParkingSession& s, const AppliedValidation& v,
                           const std::string& currency);

void registerValidationRoutes(Sim& sim);

}  // namespace sim
