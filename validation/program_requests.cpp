/*
 * Sends the requests for validation programs and users through the given ApiClient, which gets the
 * callback for the answer; the returned id is the client's own.
 */
#include "validation/program_requests.hpp"

namespace validation {

core::RequestId fetchPrograms(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/validation/programs", std::move(done));
}

core::RequestId saveProgram(core::ApiClient& api, const ValidationProgram& program, core::ApiCallback done) {
  return api.send("PUT", "/api/validation/programs/" + core::urlEncode(program.id), toJson(program), std::move(done));
}

core::RequestId saveProgramEdits(core::ApiClient& api, const ValidationProgram& program, core::ApiCallback done) {
  nlohmann::json body = toJson(program);
  // The path still names the program, as it is built from program.id and not from this body.
  body.erase("id");
  return api.send("PUT", "/api/validation/programs/" + core::urlEncode(program.id), std::move(body), std::move(done));
}

core::RequestId fetchValidatingUsers(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/users", std::move(done));
}

}  // namespace validation
