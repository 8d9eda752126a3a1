// The site's requests: its occupancy and configuration, the settings and module changes, and the
// entry presence gate's bypasses (the validation programs have their own, in validation/). The
// site views read these directly when they open and after their own changes; the booth caches its
// own reading of the configuration, which invalidateAfterSiteChange makes stale.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"

namespace site {

// GET /api/occupancy — count, capacity, free, full (core::Occupancy::fromJson).
core::RequestId fetchOccupancy(core::ApiClient& api, core::ApiCallback done);

// GET /api/site-config — SiteConfig::fromJson.
core::RequestId fetchSiteConfig(core::ApiClient& api, core::ApiCallback done);

// PUT /api/site-config {capacity, exitVoucherDefault, reserveSubscriberSpots, anprEntryEnabled,
// parkName, operatorName, nius, address, phone, email} (settingsBody).
core::RequestId saveSiteSettings(core::ApiClient& api, const nlohmann::json& body, core::ApiCallback done);

// PUT /api/site-config {modules} — the new activated list; answers the updated configuration.
core::RequestId saveActivatedModules(core::ApiClient& api, const std::vector<std::string>& modules,
                                     core::ApiCallback done);

// Which bypass of the entry presence gate a change is about.
enum class PresenceDevice { Radar, Camera };

// PUT /api/site-config/presence-bypass {radar} or {camera}: exactly one member, the new value;
// answers the updated configuration.
core::RequestId setPresenceBypass(core::ApiClient& api, PresenceDevice device, bool on, core::ApiCallback done);

// After the site's settings, modules or bypasses changed: the booth's reading of the configuration
// (entry tile, voucher default) and the device strip are stale.
void invalidateAfterSiteChange(core::ServerCache& cache);
// After the settings were saved: besides, the capacity and the reserved spots change the occupancy
// the booth shows.
void invalidateAfterSettingsSave(core::ServerCache& cache);

}  // namespace site
