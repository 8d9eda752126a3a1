// The plans' requests, their cached reads and what a change to a plan makes stale.
#pragma once

#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"
#include "subscriptions/plan_records.hpp"

namespace subscriptions {

// ['subscription-plans', 'all'] and ['subscription-plans', 'sellable']: every version of every
// plan, and the plans that can be sold now.
core::CacheKey allPlansKey();
core::CacheKey sellablePlansKey();
// ['subscriptions', 'by-plan']: the subscriptions as the plans page reads them.
core::CacheKey subscribersKey();

// GET /api/subscription-plans?all=1   (all: every version of every plan)
// GET /api/subscription-plans         (otherwise: the plans that can be sold now)
core::RequestId fetchPlans(core::ApiClient& api, bool all, core::ApiCallback done);
core::QuerySpec<PlanList> allPlansQuery(core::ApiClient& api);
core::QuerySpec<PlanList> sellablePlansQuery(core::ApiClient& api);

// GET /api/subscriptions, read for the plan each subscription is on.
core::RequestId fetchSubscribersOfPlans(core::ApiClient& api, core::ApiCallback done);
core::QuerySpec<SubscriberList> subscribersQuery(core::ApiClient& api);

// What the plan dialog sends. `planId` set: a new version of that plan; empty: a new plan.
struct PlanBody {
  std::string planId;  // trimmed by the caller; left out of the body when empty
  std::string name;
  std::string period;
  std::int64_t pricePerPeriodMinor = 0;
  std::string currency;
  std::optional<PlanTimeframe> timeframes;  // nothing: null (any hour)
  bool operator==(const PlanBody&) const = default;
};
nlohmann::json toJson(const PlanTimeframe& timeframe);
nlohmann::json bodyOf(const PlanBody& body);

// POST /api/subscription-plans  {planId?, name, period, pricePerPeriodMinor, currency, timeframes}
core::RequestId createPlan(core::ApiClient& api, const PlanBody& body, core::ApiCallback done);
// POST /api/subscription-plans/{planId}/retire
core::RequestId retirePlan(core::ApiClient& api, const std::string& planId, core::ApiCallback done);
// POST /api/subscription-plans/{planId}/reactivate
core::RequestId reactivatePlan(core::ApiClient& api, const std::string& planId, core::ApiCallback done);
// DELETE /api/subscription-plans/{planId}   (409 while subscriptions use the plan)
core::RequestId deletePlan(core::ApiClient& api, const std::string& planId, core::ApiCallback done);

// After a plan was created, versioned, retired, reactivated or deleted: every plan list, the
// subscriptions (which show their plan) and the recycle bin (a deleted plan lands there).
void invalidateAfterPlanChange(core::ServerCache& cache);

}  // namespace subscriptions
