/*
 * Builds the requests for the site's occupancy, configuration, modules and presence bypasses, and
 * names the cache entries each kind of change makes stale. The saving calls do not touch the
 * cache, so the caller runs the matching invalidate function itself.
 */
#include "site/site_requests.hpp"

#include "core/cache_keys.hpp"

namespace site {

using json = nlohmann::json;

core::RequestId fetchOccupancy(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/occupancy", std::move(done));
}

core::RequestId fetchSiteConfig(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/site-config", std::move(done));
}

core::RequestId saveSiteSettings(core::ApiClient& api, const json& body, core::ApiCallback done) {
  return api.send("PUT", "/api/site-config", body, std::move(done));
}

core::RequestId saveActivatedModules(core::ApiClient& api, const std::vector<std::string>& modules,
                                     core::ApiCallback done) {
  // Uses the same path as saveSiteSettings, but the body carries the modules member alone.
  return api.send("PUT", "/api/site-config", json{{"modules", modules}}, std::move(done));
}

core::RequestId setPresenceBypass(core::ApiClient& api, PresenceDevice device, bool on, core::ApiCallback done) {
  const char* member = device == PresenceDevice::Radar ? "radar" : "camera";
  return api.send("PUT", "/api/site-config/presence-bypass", json{{member, on}}, std::move(done));
}

void invalidateAfterSiteChange(core::ServerCache& cache) {
  cache.invalidate(core::keys::siteConfig());
  cache.invalidate(core::keys::deviceStatus());
}

// Includes everything invalidateAfterSiteChange does, so callers need only one of the two.
void invalidateAfterSettingsSave(core::ServerCache& cache) {
  invalidateAfterSiteChange(cache);
  cache.invalidate(core::keys::occupancy());
}

}  // namespace site
