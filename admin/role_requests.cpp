/*
 * Builds the HTTP requests for reading, creating, changing and deleting roles and names the cached
 * answers that a change makes stale. Each request function returns the client's request id and
 * hands the result to `done`; none touches the cache, so the caller runs invalidateAfterRoleChange
 * once a change has succeeded.
 */
#include "admin/role_requests.hpp"

#include "admin/user_requests.hpp"
#include "core/cache_keys.hpp"

namespace admin {

using json = nlohmann::json;

namespace {
// The id is encoded so that a character such as "/" stays within its path segment.
std::string rolePath(const std::string& id) { return "/api/roles/" + core::urlEncode(id); }

json bodyOf(const RoleBody& body) {
  return json{{"name", body.name}, {"permissions", body.permissions}, {"jobs", body.jobs}};
}
}  // namespace

core::CacheKey rolesKey() { return {"roles"}; }

core::RequestId fetchRoles(core::ApiClient& api, core::ApiCallback done) { return api.get("/api/roles", std::move(done)); }

core::QuerySpec<RolesAnswer> rolesQuery(core::ApiClient& api) {
  // The fetch function holds the client by reference, so the client must outlive the query.
  return {rolesKey(), [&api](core::ApiCallback done) { return fetchRoles(api, std::move(done)); }, RolesAnswer::fromJson};
}

core::RequestId createRole(core::ApiClient& api, const RoleBody& body, core::ApiCallback done) {
  return api.send("POST", "/api/roles", bodyOf(body), std::move(done));
}

core::RequestId updateRole(core::ApiClient& api, const std::string& id, const RoleBody& body, core::ApiCallback done) {
  return api.send("PUT", rolePath(id), bodyOf(body), std::move(done));
}

core::RequestId updateRolePermissions(core::ApiClient& api, const std::string& id,
                                      const std::vector<std::string>& permissions, core::ApiCallback done) {
  // Name and jobs are left out of the body, unlike in updateRole.
  return api.send("PUT", rolePath(id), json{{"permissions", permissions}}, std::move(done));
}

core::RequestId deleteRole(core::ApiClient& api, const std::string& id, core::ApiCallback done) {
  core::RequestOptions o;
  o.method = "DELETE";
  return api.request(rolePath(id), std::move(o), std::move(done));
}

// Users show their role's name; a deleted role goes to the recycle bin.
void invalidateAfterRoleChange(core::ServerCache& cache) {
  cache.invalidate(rolesKey());
  cache.invalidate(usersKey());
  cache.invalidate(core::keys::recycleBin());
}

}  // namespace admin
