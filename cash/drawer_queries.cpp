/*
 * Describes each cash drawer read to the shared cache as a key, a request and a decoder. The till
 * is part of each key, so tills never share an answer. The lambdas copy the till and filters but
 * hold the API client and clock by reference, so both must outlive the specs.
 */
#include "cash/drawer_queries.hpp"

#include "booth/events.hpp"
#include "cash/drawer_requests.hpp"
#include "core/cache_keys.hpp"

namespace cash {

namespace {

core::CacheKey drawerKey(std::initializer_list<std::string> rest) {
  core::CacheKey key = core::keys::drawer();
  key.insert(key.end(), rest.begin(), rest.end());
  return key;
}

}  // namespace

core::QuerySpec<DrawerBalance> drawerBalanceQuery(core::ApiClient& api, const std::string& till) {
  core::CacheOptions options;
  options.pollMs = 10'000;
  return {drawerKey({"balance", till}),
          [&api, till](core::ApiCallback done) { return fetchDrawerBalance(api, till, std::move(done)); },
          DrawerBalance::fromJson, options};
}

core::QuerySpec<TodayCash> todayCashQuery(core::ApiClient& api, const core::Clock& clock, const std::string& till) {
  core::CacheOptions options;
  options.pollMs = 15'000;
  // The decoder needs the till too, because todayCashOf filters the events itself.
  return {drawerKey({"today", till}),
          [&api, &clock, till](core::ApiCallback done) { return fetchTodayEvents(api, clock, till, std::move(done)); },
          [till](const nlohmann::json& answer) { return todayCashOf(booth::eventsOf(answer), till); }, options};
}

core::QuerySpec<std::vector<DrawerMovement>> movementsQuery(core::ApiClient& api, const std::optional<std::string>& status,
                                                            const std::string& till) {
  // Without a filter the key holds an empty status, so the till keeps its position; the request
  // still receives the missing status as such.
  return {drawerKey({"movements", status.value_or(""), till}),
          [&api, status, till](core::ApiCallback done) { return fetchMovements(api, status, till, std::move(done)); },
          DrawerMovement::listFromAnswer};
}

core::QuerySpec<ShiftHistory> closedShiftsQuery(core::ApiClient& api, const std::string& till) {
  // Filed under shifts rather than drawer, so drawerKey does not fit here.
  core::CacheKey key = core::keys::shifts();
  key.push_back("drawer-history");
  key.push_back(till);
  const ShiftFilter filter{.till = till};
  return {key, [&api, filter](core::ApiCallback done) { return fetchShiftHistory(api, filter, std::move(done)); },
          ShiftHistory::fromAnswer};
}

void invalidateAfterMovement(core::ServerCache& cache) {
  // Covers balance, today and movements together, since drawerKey puts them all under this prefix.
  cache.invalidate(core::keys::drawer());
  cache.invalidate(core::keys::shift());
}

}  // namespace cash
