// Helpers shared by the administration handlers (users, roles, recycle bin).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/http.hpp"

namespace sim {

class Sim;
struct Role;
struct User;

// Characters of a UTF-8 text (not bytes).
std::size_t utf8Length(std::string_view s);
bool hasControl(std::string_view s);

// 403 unless the caller holds every one of the permissions that `what` (the role or the user's
// role) carries.
void requireHolds(const Request& req, const std::vector<std::string>& permissions,
                  const std::string& what);
std::vector<std::string> rolePermissions(Sim& sim, const std::string& roleId);
bool usernameInUse(const Sim& sim, const std::string& name);

// libsodium's password hash of the text, which is wiped; 500 when hashing fails.
std::string hashPassword(std::string& password);
// Wipes the request's body text and the field's value in the parsed body.
void wipeRequest(Request& req, const char* field);

json roleJson(const Sim& sim, const Role& r);
json userJson(const User& u);

}  // namespace sim
