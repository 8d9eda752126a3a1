// The car wash orders' requests, one per endpoint. Ids and tickets travel as one encoded path
// segment each ("/", "?", "#", "%" and blanks included).
#pragma once

#include <string>

#include "core/api_client.hpp"

namespace wash {

// GET /api/carwash/settings — the categories, services, prices and pay place the intake offers
// (WashOffer::fromJson).
core::RequestId fetchWashOffer(core::ApiClient& api, core::ApiCallback done);
// GET /api/carwash/session/<ticket> (the ticket trimmed) — WashSessionLookup::fromJson.
core::RequestId lookupWashSession(core::ApiClient& api, const std::string& ticket, core::ApiCallback done);
// GET /api/carwash/orders?scope=<scope>, scope `open` or `recent` — `orders`.
core::RequestId fetchWashOrders(core::ApiClient& api, const std::string& scope, core::ApiCallback done);
// POST /api/carwash/orders {identity, categoryId, serviceId}
core::RequestId createWashOrder(core::ApiClient& api, const std::string& identity, const std::string& categoryId,
                                const std::string& serviceId, core::ApiCallback done);
// POST /api/carwash/orders/<id>/done (no body)
core::RequestId markWashDone(core::ApiClient& api, const std::string& id, core::ApiCallback done);
// POST /api/carwash/orders/<id>/pay {tender}, tender `cash` or `card`
core::RequestId payWashOrder(core::ApiClient& api, const std::string& id, const std::string& tender,
                             core::ApiCallback done);
// POST /api/carwash/orders/<id>/void {reason}
core::RequestId voidWashOrder(core::ApiClient& api, const std::string& id, const std::string& reason,
                              core::ApiCallback done);

}  // namespace wash
