// The accounts' requests, their cached read and what a change makes stale.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "admin/user_records.hpp"
#include "core/api_client.hpp"
#include "core/server_cache.hpp"

namespace admin {

// ['users']: the accounts.
core::CacheKey usersKey();

// GET /api/users
core::RequestId fetchUsers(core::ApiClient& api, core::ApiCallback done);
core::QuerySpec<UsersAnswer> usersQuery(core::ApiClient& api);

// The details an account is created or changed with (the username trimmed by the caller).
struct UserBody {
  std::string username;
  nlohmann::json roleId;
  std::string fullName;
  std::string phone;
  std::string email;
  std::string address;
};
// POST /api/users  {username, password, roleId, fullName, phone, email, address}
core::RequestId createUser(core::ApiClient& api, const UserBody& body, const std::string& password, core::ApiCallback done);
// PUT /api/users/{id}  {username, roleId, fullName, phone, email, address}
core::RequestId updateUser(core::ApiClient& api, const std::string& id, const UserBody& body, core::ApiCallback done);
// PUT /api/users/{id}  {roleId}
core::RequestId changeUserRole(core::ApiClient& api, const std::string& id, const nlohmann::json& roleId,
                               core::ApiCallback done);
// PUT /api/users/{id}/password  {password}
core::RequestId setUserPassword(core::ApiClient& api, const std::string& id, const std::string& password,
                                core::ApiCallback done);
// DELETE /api/users/{id}
core::RequestId deleteUser(core::ApiClient& api, const std::string& id, core::ApiCallback done);

// After an account was created, changed or deleted.
void invalidateAfterUserChange(core::ServerCache& cache);

}  // namespace admin
