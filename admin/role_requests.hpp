// The roles' requests, their cached read and what a change makes stale.
#pragma once

#include <string>
#include <vector>

#include "admin/role_records.hpp"
#include "core/api_client.hpp"
#include "core/server_cache.hpp"

namespace admin {

// ['roles']: the roles and the permission catalogue.
core::CacheKey rolesKey();

// GET /api/roles
core::RequestId fetchRoles(core::ApiClient& api, core::ApiCallback done);
core::QuerySpec<RolesAnswer> rolesQuery(core::ApiClient& api);

// What a role editor sends: the name, the permissions and the jobs.
struct RoleBody {
  std::string name;  // trimmed by the caller
  std::vector<std::string> permissions;
  std::vector<std::string> jobs;
};
// POST /api/roles  {name, permissions, jobs}
core::RequestId createRole(core::ApiClient& api, const RoleBody& body, core::ApiCallback done);
// PUT /api/roles/{id}  {name, permissions, jobs}
core::RequestId updateRole(core::ApiClient& api, const std::string& id, const RoleBody& body, core::ApiCallback done);
// PUT /api/roles/{id}  {permissions}
core::RequestId updateRolePermissions(core::ApiClient& api, const std::string& id,
                                      const std::vector<std::string>& permissions, core::ApiCallback done);
// DELETE /api/roles/{id}
core::RequestId deleteRole(core::ApiClient& api, const std::string& id, core::ApiCallback done);

// After a role was created, changed or deleted: the roles and the users (who show role names).
void invalidateAfterRoleChange(core::ServerCache& cache);

}  // namespace admin
