// The device setup's requests, its cached reads and what a change makes stale.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"
#include "site/device_records.hpp"

namespace site {

// ['setup','catalog'] and ['setup','state'].
core::CacheKey setupCatalogKey();
core::CacheKey setupStateKey();

// GET /api/setup/catalog
core::RequestId fetchSetupCatalog(core::ApiClient& api, core::ApiCallback done);
core::QuerySpec<SetupCatalog> setupCatalogQuery(core::ApiClient& api);
// GET /api/setup/state
core::RequestId fetchSetupState(core::ApiClient& api, core::ApiCallback done);
core::QuerySpec<SetupState> setupStateQuery(core::ApiClient& api);

// GET /api/setup/discover/{driverId}
core::RequestId discoverDevices(core::ApiClient& api, const std::string& driverId, core::ApiCallback done);
// POST /api/setup/test  {driverId, config, id?}
core::RequestId testDevice(core::ApiClient& api, const std::string& driverId, const nlohmann::json& config,
                           const nlohmann::json& id, core::ApiCallback done);
// POST /api/setup/test-anpr  {driverId, config}
core::RequestId testAnpr(core::ApiClient& api, const std::string& driverId, const nlohmann::json& config,
                         core::ApiCallback done);
// POST /api/setup/test-print  {driverId, config, id?}
core::RequestId testPrint(core::ApiClient& api, const std::string& driverId, const nlohmann::json& config,
                          const nlohmann::json& id, core::ApiCallback done);
// GET /api/setup/backend-ips?host={host}
core::RequestId fetchBackendIps(core::ApiClient& api, const std::string& host, core::ApiCallback done);
// GET /api/setup/usb-printers
core::RequestId fetchUsbPrinters(core::ApiClient& api, core::ApiCallback done);
// POST /api/setup/assign  {category, driverId, config, backendIp?}
core::RequestId createAssignment(core::ApiClient& api, const std::string& category, const std::string& driverId,
                                 const nlohmann::json& config, const std::optional<std::string>& backendIp,
                                 core::ApiCallback done);
// PATCH /api/setup/assign/{id}  {config, backendIp?}
core::RequestId updateAssignment(core::ApiClient& api, const std::string& id, const nlohmann::json& config,
                                 const std::optional<std::string>& backendIp, core::ApiCallback done);
// DELETE /api/setup/assign/{id}
core::RequestId removeAssignment(core::ApiClient& api, const std::string& id, core::ApiCallback done);

// After a device was added, changed or removed: the setup state, and what the booth shows of the
// site's devices (their configuration and readiness).
void invalidateAfterDeviceChange(core::ServerCache& cache);

}  // namespace site
