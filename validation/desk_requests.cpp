/*
 * Sends the validation desk's requests through the API client and returns the client's request id;
 * the caller's callback takes the answer. Only the lookup prepares its input, trimming the ticket
 * before encoding it.
 */
#include "validation/desk_requests.hpp"

namespace validation {

std::string trimmedTicket(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  // For blank or empty text, substr would get npos as its start and throw.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  // " T12 " has first 1 and last 3, so 3 characters are kept.
  return text.substr(first, last - first + 1);
}

core::RequestId fetchMyPrograms(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/validation/mine", std::move(done));
}

core::RequestId lookupValidationSession(core::ApiClient& api, const std::string& identity, core::ApiCallback done) {
  return api.get("/api/validation/session/" + core::urlEncode(trimmedTicket(identity)), std::move(done));
}

core::RequestId applyValidation(core::ApiClient& api, const nlohmann::json& body, core::ApiCallback done) {
  return api.send("POST", "/api/validation/apply", body, std::move(done));
}

core::RequestId voidValidation(core::ApiClient& api, const nlohmann::json& body, core::ApiCallback done) {
  return api.send("POST", "/api/validation/void", body, std::move(done));
}

}  // namespace validation
