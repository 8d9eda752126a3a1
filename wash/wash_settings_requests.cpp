/*
 * Turns each car wash settings call into one API client request, handing over the callback and
 * returning the request id; reading the answer stays with the caller.
 */
#include "wash/wash_settings_requests.hpp"

namespace wash {

core::RequestId fetchWashSettings(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/carwash/settings", std::move(done));
}

core::RequestId saveWashSettings(core::ApiClient& api, const nlohmann::json& body, core::ApiCallback done) {
  return api.send("PUT", "/api/carwash/settings", body, std::move(done));
}

core::RequestId fetchWashReviewStatus(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/carwash/review/status", std::move(done));
}

}  // namespace wash
