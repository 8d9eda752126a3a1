/*
 * Builds the path and JSON body for each car wash endpoint and passes them to the API client
 * together with the caller's callback. The functions return the client's RequestId and leave
 * reading the answer to that callback.
 */
#include "wash/wash_requests.hpp"

#include "core/text.hpp"

namespace wash {

using json = nlohmann::json;

namespace {

// The id is encoded before it is joined, so an id such as A/7 stays one segment and cannot shift
// the action behind it. An empty id would leave an empty segment, so callers need a real one.
std::string orderPath(const std::string& id, const char* action) {
  return "/api/carwash/orders/" + core::urlEncode(id) + "/" + action;
}

}  // namespace

core::RequestId fetchWashOffer(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/carwash/settings", std::move(done));
}

core::RequestId lookupWashSession(core::ApiClient& api, const std::string& ticket, core::ApiCallback done) {
  // Trimming has to come before encoding, or blanks around the ticket would be encoded as part of
  // it.
  return api.get("/api/carwash/session/" + core::urlEncode(core::trimSpace(ticket)), std::move(done));
}

core::RequestId fetchWashOrders(core::ApiClient& api, const std::string& scope, core::ApiCallback done) {
  // An empty scope is sent as open.
  return api.get("/api/carwash/orders" + core::queryString({core::param("scope", scope.empty() ? "open" : scope)}),
                 std::move(done));
}

core::RequestId createWashOrder(core::ApiClient& api, const std::string& identity, const std::string& categoryId,
                                const std::string& serviceId, core::ApiCallback done) {
  return api.send("POST", "/api/carwash/orders",
                  json{{"identity", identity}, {"categoryId", categoryId}, {"serviceId", serviceId}}, std::move(done));
}

core::RequestId markWashDone(core::ApiClient& api, const std::string& id, core::ApiCallback done) {
  return api.send("POST", orderPath(id, "done"), json(), std::move(done));
}

core::RequestId payWashOrder(core::ApiClient& api, const std::string& id, const std::string& tender,
                             core::ApiCallback done) {
  return api.send("POST", orderPath(id, "pay"), json{{"tender", tender}}, std::move(done));
}

core::RequestId voidWashOrder(core::ApiClient& api, const std::string& id, const std::string& reason,
                              core::ApiCallback done) {
  return api.send("POST", orderPath(id, "void"), json{{"reason", reason}}, std::move(done));
}

}  // namespace wash
