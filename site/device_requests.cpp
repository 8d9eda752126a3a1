/*
 * Builds the HTTP calls of the device setup. Each request function puts together a path and, where
 * needed, a JSON body, passes the callback on to the API client and returns the client's request
 * id; the answers are not interpreted here. The two query functions join a cache key, a fetch and
 * the matching fromJson, so cached data is already parsed. Nothing here refreshes the cache by
 * itself: after a change, the caller runs invalidateAfterDeviceChange.
 */
#include "site/device_requests.hpp"

#include "core/cache_keys.hpp"

namespace site {

using json = nlohmann::json;

namespace {
// The id is encoded so that a character such as "/" stays part of the id and does not start
// another path segment.
std::string assignPath(const std::string& id) { return "/api/setup/assign/" + core::urlEncode(id); }
}  // namespace

// Queries and invalidation take their keys from these functions; a key spelled differently
// elsewhere would address another entry.
core::CacheKey setupCatalogKey() { return {"setup", "catalog"}; }
core::CacheKey setupStateKey() { return {"setup", "state"}; }

core::RequestId fetchSetupCatalog(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/setup/catalog", std::move(done));
}

core::QuerySpec<SetupCatalog> setupCatalogQuery(core::ApiClient& api) {
  // The lambda holds the client by reference, so the client must outlive the query spec and its
  // copies.
  return {setupCatalogKey(), [&api](core::ApiCallback done) { return fetchSetupCatalog(api, std::move(done)); },
          SetupCatalog::fromJson};
}

core::RequestId fetchSetupState(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/setup/state", std::move(done));
}

core::QuerySpec<SetupState> setupStateQuery(core::ApiClient& api) {
  // Captures the client by reference as well, with the same lifetime rule.
  return {setupStateKey(), [&api](core::ApiCallback done) { return fetchSetupState(api, std::move(done)); },
          SetupState::fromJson};
}

core::RequestId discoverDevices(core::ApiClient& api, const std::string& driverId, core::ApiCallback done) {
  return api.get("/api/setup/discover/" + core::urlEncode(driverId), std::move(done));
}

core::RequestId testDevice(core::ApiClient& api, const std::string& driverId, const json& config, const json& id,
                           core::ApiCallback done) {
  // A braced list of pairs that start with a text becomes a JSON object, not an array.
  json body{{"driverId", driverId}, {"config", config}};
  // A null id is left out instead of being sent as null. Any other id keeps its JSON type, so 7
  // goes out as a number.
  if (!id.is_null()) body["id"] = id;
  return api.send("POST", "/api/setup/test", body, std::move(done));
}

// Takes no id, unlike the other two tests: the request rests on the driver and the config alone.
core::RequestId testAnpr(core::ApiClient& api, const std::string& driverId, const json& config, core::ApiCallback done) {
  return api.send("POST", "/api/setup/test-anpr", json{{"driverId", driverId}, {"config", config}}, std::move(done));
}

core::RequestId testPrint(core::ApiClient& api, const std::string& driverId, const json& config, const json& id,
                          core::ApiCallback done) {
  json body{{"driverId", driverId}, {"config", config}};
  // Same rule as in testDevice: the member exists only when there is an id.
  if (!id.is_null()) body["id"] = id;
  return api.send("POST", "/api/setup/test-print", body, std::move(done));
}

core::RequestId fetchBackendIps(core::ApiClient& api, const std::string& host, core::ApiCallback done) {
  return api.get("/api/setup/backend-ips" + core::queryString({core::param("host", host)}), std::move(done));
}

core::RequestId fetchUsbPrinters(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/setup/usb-printers", std::move(done));
}

core::RequestId createAssignment(core::ApiClient& api, const std::string& category, const std::string& driverId,
                                 const json& config, const std::optional<std::string>& backendIp,
                                 core::ApiCallback done) {
  json body{{"category", category}, {"driverId", driverId}, {"config", config}};
  // Absent means the member is not sent; an empty text that is present would still be sent.
  if (backendIp) body["backendIp"] = *backendIp;
  return api.send("POST", "/api/setup/assign", body, std::move(done));
}

// The body carries no category or driver, only the config and perhaps the address. The config is
// sent whole, as the caller built it.
core::RequestId updateAssignment(core::ApiClient& api, const std::string& id, const json& config,
                                 const std::optional<std::string>& backendIp, core::ApiCallback done) {
  json body{{"config", config}};
  if (backendIp) body["backendIp"] = *backendIp;
  return api.send("PATCH", assignPath(id), body, std::move(done));
}

core::RequestId removeAssignment(core::ApiClient& api, const std::string& id, core::ApiCallback done) {
  // Goes through request() with options, where only the method is set and no body is given.
  core::RequestOptions o;
  o.method = "DELETE";
  return api.request(assignPath(id), std::move(o), std::move(done));
}

// Call it once a create, update or removal has succeeded; earlier, a refetch could store the old
// state again. The catalogue entry is left alone, since it describes drivers and not configured
// devices.
void invalidateAfterDeviceChange(core::ServerCache& cache) {
  cache.invalidate(setupStateKey());
  cache.invalidate(core::keys::siteConfig());
  cache.invalidate(core::keys::deviceStatus());
}

}  // namespace site
