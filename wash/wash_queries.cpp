/*
 * Pairs each order list's cache key with the request that fetches it, the parser that turns the
 * answer into orders, and a poll interval. Both queries capture the API client by reference, so it
 * must outlive them.
 */
#include "wash/wash_queries.hpp"

#include "wash/wash_requests.hpp"

namespace wash {

core::CacheKey openOrdersKey() { return {"carwash", "orders"}; }
// Must keep starting with the parts of openOrdersKey, since invalidateAfterOrderAction passes the
// shorter key alone.
core::CacheKey recentOrdersKey() { return {"carwash", "orders", "recent"}; }

core::QuerySpec<std::vector<WashOrder>> openOrdersQuery(core::ApiClient& api) {
  core::CacheOptions options;
  options.pollMs = 5'000;
  return {openOrdersKey(), [&api](core::ApiCallback done) { return fetchWashOrders(api, "open", std::move(done)); },
          WashOrder::listFromAnswer, options};
}

core::QuerySpec<std::vector<WashOrder>> finishedOrdersQuery(core::ApiClient& api) {
  core::CacheOptions options;
  options.pollMs = 15'000;
  return {recentOrdersKey(),
          [&api](core::ApiCallback done) { return fetchWashOrders(api, "recent", std::move(done)); },
          [](const nlohmann::json& answer) { return WashOrder::closedFromAnswer(answer, kFinishedShown); }, options};
}

// The open orders' key is the prefix of the finished ones'.
void invalidateAfterOrderAction(core::ServerCache& cache) { cache.invalidate(openOrdersKey()); }

}  // namespace wash
