/*
 * Reads the users answer leniently into records, and counts and wipes passwords for the dialog.
 */
#include "admin/user_records.hpp"

#include <algorithm>

#include "core/json_fields.hpp"

namespace admin {

using json = nlohmann::json;
namespace fields = core::fields;

namespace {
// An empty id or role id counts as absent. The raw role value is copied only when its text form is
// usable, so at() finds the key.
UserRecord userOf(const json& j) {
  UserRecord u;
  if (auto id = fields::textOrInteger(j, "id"); id && !id->empty()) u.id = *id;
  u.username = fields::text(j, "username").value_or("");
  u.fullName = fields::text(j, "fullName").value_or("");
  if (auto roleId = fields::textOrInteger(j, "roleId"); roleId && !roleId->empty()) {
    u.roleId = *roleId;
    u.roleIdValue = j.at("roleId");
  }
  u.roleName = fields::text(j, "roleName").value_or("");
  u.phone = fields::text(j, "phone").value_or("");
  u.email = fields::text(j, "email").value_or("");
  u.address = fields::text(j, "address").value_or("");
  return u;
}
}  // namespace

UsersAnswer UsersAnswer::fromJson(const json& answer) {
  UsersAnswer out;
  if (const json* users = fields::list(answer, "users")) {
    for (const auto& u : *users) {
      if (u.is_object()) out.users.push_back(userOf(u));
    }
  }
  return out;
}

std::size_t characterCount(const std::string& utf8) {
  // Counts the bytes that do not continue a UTF-8 character (10xxxxxx): "ë" is C3 AB, and only C3
  // counts.
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool passwordLongEnough(const std::string& password) { return characterCount(password) >= kMinPasswordLength; }

void forgetSecret(std::string& secret) {
  // Writing through volatile keeps the compiler from dropping stores to memory that is about to be
  // released.
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = '\0';
  secret.clear();
  secret.shrink_to_fit();
}

}  // namespace admin
