// The merchant validation desk's requests.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"

namespace validation {

// GET /api/validation/mine   → {programs: [ValidationProgram]}, the programs bound to the signed-in user
core::RequestId fetchMyPrograms(core::ApiClient& api, core::ApiCallback done);

// GET /api/validation/session/{identity}   → ValidationLookup. The identity is trimmed and
// percent-encoded as one path segment.
core::RequestId lookupValidationSession(core::ApiClient& api, const std::string& identity, core::ApiCallback done);

// POST /api/validation/apply   {identity, programId} plus amountMinor (integer) for a fixed program
core::RequestId applyValidation(core::ApiClient& api, const nlohmann::json& body, core::ApiCallback done);

// POST /api/validation/void   {eventId, identity}
core::RequestId voidValidation(core::ApiClient& api, const nlohmann::json& body, core::ApiCallback done);

// The ticket as it is looked up: blanks (spaces, tabs, line ends) around it removed.
std::string trimmedTicket(const std::string& text);

}  // namespace validation
