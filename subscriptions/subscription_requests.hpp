// The subscription register's requests: one function per endpoint. The register keeps its own
// lists (it reloads them itself after each action), so nothing here is cached.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"

namespace subscriptions {

// GET /api/subscriptions
core::RequestId fetchSubscriptions(core::ApiClient& api, core::ApiCallback done);
// POST /api/subscriptions/quote  {planId, validFrom, validTo, quantity}
core::RequestId quoteSubscription(core::ApiClient& api, const nlohmann::json& body, core::ApiCallback done);
// POST /api/subscriptions  (the subscription body; sells when it names a plan)
core::RequestId createSubscription(core::ApiClient& api, const nlohmann::json& body, core::ApiCallback done);
// PUT /api/subscriptions/{id}  (the subscription body)
core::RequestId updateSubscription(core::ApiClient& api, const std::string& id, const nlohmann::json& body,
                                   core::ApiCallback done);
// POST /api/subscriptions/{id}/print
core::RequestId printSubscriptionCode(core::ApiClient& api, const std::string& id, core::ApiCallback done);
// POST /api/subscriptions/{id}/revoke
core::RequestId revokeSubscription(core::ApiClient& api, const std::string& id, core::ApiCallback done);
// DELETE /api/subscriptions/{id}
core::RequestId deleteSubscription(core::ApiClient& api, const std::string& id, core::ApiCallback done);

// GET /api/subscriptions/readers
core::RequestId fetchCaptureReaders(core::ApiClient& api, core::ApiCallback done);
// POST /api/subscriptions/capture/arm  {deviceId}
core::RequestId armCapture(core::ApiClient& api, const nlohmann::json& deviceId, core::ApiCallback done);
// GET /api/subscriptions/capture
core::RequestId pollCapture(core::ApiClient& api, core::ApiCallback done);
// POST /api/subscriptions/capture/cancel  (no body)
core::RequestId cancelCapture(core::ApiClient& api, core::ApiCallback done);

}  // namespace subscriptions
