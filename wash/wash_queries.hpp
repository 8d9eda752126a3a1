// What the wash orders cache: the open orders (read every 5 s) and the finished ones (every 15 s),
// and what an order action makes stale. Keys: carwash/orders, carwash/orders/recent.
#pragma once

#include <vector>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"
#include "wash/wash_records.hpp"

namespace wash {

inline constexpr std::size_t kFinishedShown = 50;

core::CacheKey openOrdersKey();    // carwash/orders
core::CacheKey recentOrdersKey();  // carwash/orders/recent

// The open orders, in the server's order.
core::QuerySpec<std::vector<WashOrder>> openOrdersQuery(core::ApiClient& api);
// The finished orders: of the recent ones only the closed, at most kFinishedShown.
core::QuerySpec<std::vector<WashOrder>> finishedOrdersQuery(core::ApiClient& api);

// After an order was created, marked done, paid or voided: both lists are read again.
void invalidateAfterOrderAction(core::ServerCache& cache);

}  // namespace wash
