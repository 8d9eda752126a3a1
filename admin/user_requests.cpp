/*
 * Sends the account requests and ties the cached list to them: reads go through usersQuery, and
 * after a change invalidateAfterUserChange marks that list stale.
 */
#include "admin/user_requests.hpp"

#include "core/cache_keys.hpp"

namespace admin {

using json = nlohmann::json;

namespace {
// Encoding keeps an id within one path segment: "a/b" becomes "a%2Fb".
std::string userPath(const std::string& id) { return "/api/users/" + core::urlEncode(id); }

// Shared by create and update. It has no password, so an update cannot send one; createUser adds
// it to its own copy.
json detailsOf(const UserBody& body) {
  return json{{"username", body.username}, {"roleId", body.roleId}, {"fullName", body.fullName},
              {"phone", body.phone},       {"email", body.email},   {"address", body.address}};
}
}  // namespace

core::CacheKey usersKey() { return {"users"}; }

core::RequestId fetchUsers(core::ApiClient& api, core::ApiCallback done) { return api.get("/api/users", std::move(done)); }

// The fetch function holds api by reference, so the client must outlive the spec.
core::QuerySpec<UsersAnswer> usersQuery(core::ApiClient& api) {
  return {usersKey(), [&api](core::ApiCallback done) { return fetchUsers(api, std::move(done)); }, UsersAnswer::fromJson};
}

core::RequestId createUser(core::ApiClient& api, const UserBody& body, const std::string& password, core::ApiCallback done) {
  json b = detailsOf(body);
  b["password"] = password;
  return api.send("POST", "/api/users", b, std::move(done));
}

core::RequestId updateUser(core::ApiClient& api, const std::string& id, const UserBody& body, core::ApiCallback done) {
  return api.send("PUT", userPath(id), detailsOf(body), std::move(done));
}

// Same path as updateUser, but the body names the role alone and no other detail is sent.
core::RequestId changeUserRole(core::ApiClient& api, const std::string& id, const json& roleId, core::ApiCallback done) {
  return api.send("PUT", userPath(id), json{{"roleId", roleId}}, std::move(done));
}

core::RequestId setUserPassword(core::ApiClient& api, const std::string& id, const std::string& password,
                                core::ApiCallback done) {
  return api.send("PUT", userPath(id) + "/password", json{{"password", password}}, std::move(done));
}

core::RequestId deleteUser(core::ApiClient& api, const std::string& id, core::ApiCallback done) {
  core::RequestOptions o;
  o.method = "DELETE";
  return api.request(userPath(id), std::move(o), std::move(done));
}

// A deleted account goes to the recycle bin.
void invalidateAfterUserChange(core::ServerCache& cache) {
  // Uses the same key as usersQuery, so it is the list read there that goes stale.
  cache.invalidate(usersKey());
  cache.invalidate(core::keys::recycleBin());
}

}  // namespace admin
