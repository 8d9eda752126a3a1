/*
 * Builds the HTTP requests for subscription plans and pairs the reads with cache keys. A query
 * holds a key, a function that starts the fetch and a parser for the reply, so the cache can run
 * it later; that function keeps a reference to the ApiClient, which must therefore outlive the
 * query. The writes touch no cache themselves: their caller runs invalidateAfterPlanChange() once
 * the server has answered.
 */
#include "subscriptions/plan_requests.hpp"

#include "core/cache_keys.hpp"

namespace subscriptions {

using json = nlohmann::json;

namespace {
// Encoding keeps an id with reserved characters, such as a slash, from altering the path that
// "/retire" or "/reactivate" is appended to.
std::string planPath(const std::string& planId) { return "/api/subscription-plans/" + core::urlEncode(planId); }
}  // namespace

core::CacheKey allPlansKey() {
  auto key = core::keys::subscriptionPlans();
  key.push_back("all");
  return key;
}

// Shares its root with allPlansKey() but needs its own last part: the two reads return different
// lists, and under one key they would overwrite each other.
core::CacheKey sellablePlansKey() {
  auto key = core::keys::subscriptionPlans();
  key.push_back("sellable");
  return key;
}

core::CacheKey subscribersKey() {
  auto key = core::keys::subscriptions();
  key.push_back("by-plan");
  return key;
}

core::RequestId fetchPlans(core::ApiClient& api, bool all, core::ApiCallback done) {
  return api.get(all ? "/api/subscription-plans?all=1" : "/api/subscription-plans", std::move(done));
}

core::QuerySpec<PlanList> allPlansQuery(core::ApiClient& api) {
  return {allPlansKey(), [&api](core::ApiCallback done) { return fetchPlans(api, true, std::move(done)); },
          PlanList::fromJson};
}

core::QuerySpec<PlanList> sellablePlansQuery(core::ApiClient& api) {
  return {sellablePlansKey(), [&api](core::ApiCallback done) { return fetchPlans(api, false, std::move(done)); },
          PlanList::fromJson};
}

core::RequestId fetchSubscribersOfPlans(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/subscriptions", std::move(done));
}

core::QuerySpec<SubscriberList> subscribersQuery(core::ApiClient& api) {
  return {subscribersKey(), [&api](core::ApiCallback done) { return fetchSubscribersOfPlans(api, std::move(done)); },
          SubscriberList::fromJson};
}

json toJson(const PlanTimeframe& tf) {
  json out{{"days", tf.days}};
  // A missing bound is sent as null rather than left out, so it stays distinct from a bound of 0.
  // A missing grace has no such distinction and goes out as 0.
  out["fromMin"] = tf.fromMin ? json(*tf.fromMin) : json(nullptr);
  out["toMin"] = tf.toMin ? json(*tf.toMin) : json(nullptr);
  out["graceMin"] = tf.graceMin.value_or(0);
  return out;
}

json bodyOf(const PlanBody& body) {
  json out = json::object();
  if (!body.planId.empty()) out["planId"] = body.planId;
  out["name"] = body.name;
  out["period"] = body.period;
  out["pricePerPeriodMinor"] = body.pricePerPeriodMinor;
  out["currency"] = body.currency;
  out["timeframes"] = body.timeframes ? toJson(*body.timeframes) : json(nullptr);
  return out;
}

core::RequestId createPlan(core::ApiClient& api, const PlanBody& body, core::ApiCallback done) {
  return api.send("POST", "/api/subscription-plans", bodyOf(body), std::move(done));
}

core::RequestId retirePlan(core::ApiClient& api, const std::string& planId, core::ApiCallback done) {
  // The action is wholly in the path; the body is an empty JSON object, not null.
  return api.send("POST", planPath(planId) + "/retire", json::object(), std::move(done));
}

core::RequestId reactivatePlan(core::ApiClient& api, const std::string& planId, core::ApiCallback done) {
  return api.send("POST", planPath(planId) + "/reactivate", json::object(), std::move(done));
}

core::RequestId deletePlan(core::ApiClient& api, const std::string& planId, core::ApiCallback done) {
  core::RequestOptions o;
  o.method = "DELETE";
  return api.request(planPath(planId), std::move(o), std::move(done));
}

void invalidateAfterPlanChange(core::ServerCache& cache) {
  cache.invalidate(core::keys::subscriptionPlans());
  cache.invalidate(core::keys::subscriptions());
  cache.invalidate(core::keys::recycleBin());
}

}  // namespace subscriptions
