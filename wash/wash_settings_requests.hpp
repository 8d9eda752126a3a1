// The car wash settings' requests. The settings view reads these directly when it opens and after
// its save; nothing here is cached.
#pragma once

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"

namespace wash {

// GET /api/carwash/settings — WashSettings::fromJson.
core::RequestId fetchWashSettings(core::ApiClient& api, core::ApiCallback done);

// PUT /api/carwash/settings {categories, services, prices, payAt, visionThreshold} (settingsBody,
// createRowsBody) — answers the saved settings.
core::RequestId saveWashSettings(core::ApiClient& api, const nlohmann::json& body, core::ApiCallback done);

// GET /api/carwash/review/status — WashReviewStatus::fromJson.
core::RequestId fetchWashReviewStatus(core::ApiClient& api, core::ApiCallback done);

}  // namespace wash
