/*
 * Turns the register's actions into HTTP requests on the caller's ApiClient. The functions hold no
 * state: each one builds a path, hands the callback on and returns the request's id at once, while
 * the answer goes to the callback. Ids reach a path through subscriptionPath, so an id such as
 * "SUB/2024 017" stays one path segment. Bodies are passed on as given, so the caller has to build
 * a complete one first.
 */
#include "subscriptions/subscription_requests.hpp"

namespace subscriptions {

using json = nlohmann::json;

namespace {
// The id is the server's own text; encoded, it can only ever name one subscription.
std::string subscriptionPath(const std::string& id) { return "/api/subscriptions/" + core::urlEncode(id); }

// Sets nothing but the method, so the request carries no JSON body. Print, revoke and cancel share
// it, because their path already says all there is to say.
core::RequestId postWithoutBody(core::ApiClient& api, const std::string& path, core::ApiCallback done) {
  core::RequestOptions o;
  o.method = "POST";
  return api.request(path, std::move(o), std::move(done));
}
}  // namespace

core::RequestId fetchSubscriptions(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/subscriptions", std::move(done));
}

core::RequestId quoteSubscription(core::ApiClient& api, const json& body, core::ApiCallback done) {
  return api.send("POST", "/api/subscriptions/quote", body, std::move(done));
}

core::RequestId createSubscription(core::ApiClient& api, const json& body, core::ApiCallback done) {
  return api.send("POST", "/api/subscriptions", body, std::move(done));
}

core::RequestId updateSubscription(core::ApiClient& api, const std::string& id, const json& body, core::ApiCallback done) {
  return api.send("PUT", subscriptionPath(id), body, std::move(done));
}

core::RequestId printSubscriptionCode(core::ApiClient& api, const std::string& id, core::ApiCallback done) {
  return postWithoutBody(api, subscriptionPath(id) + "/print", std::move(done));
}

core::RequestId revokeSubscription(core::ApiClient& api, const std::string& id, core::ApiCallback done) {
  return postWithoutBody(api, subscriptionPath(id) + "/revoke", std::move(done));
}

core::RequestId deleteSubscription(core::ApiClient& api, const std::string& id, core::ApiCallback done) {
  core::RequestOptions o;
  o.method = "DELETE";
  return api.request(subscriptionPath(id), std::move(o), std::move(done));
}

core::RequestId fetchCaptureReaders(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/subscriptions/readers", std::move(done));
}

// The device id is taken as JSON, not as a string, so a number stays a number and a text stays a
// text when it is wrapped: 7 is sent as {"deviceId": 7}.
core::RequestId armCapture(core::ApiClient& api, const json& deviceId, core::ApiCallback done) {
  return api.send("POST", "/api/subscriptions/capture/arm", json{{"deviceId", deviceId}}, std::move(done));
}

core::RequestId pollCapture(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/subscriptions/capture", std::move(done));
}

core::RequestId cancelCapture(core::ApiClient& api, core::ApiCallback done) {
  return postWithoutBody(api, "/api/subscriptions/capture/cancel", std::move(done));
}

}  // namespace subscriptions
