// Staff accounts as the server sends them, and the rules of the user dialog.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace admin {

// One account. `id` is absent when the server sent none usable (such a row offers no action).
// `roleIdValue` is the role id as the server wrote it (a text or a number).
struct UserRecord {
  std::optional<std::string> id;
  std::string username;
  std::string fullName;
  std::optional<std::string> roleId;
  nlohmann::json roleIdValue;
  std::string roleName;
  std::string phone;
  std::string email;
  std::string address;
  bool operator==(const UserRecord&) const = default;
};

// The answer of GET /api/users: the accounts in the server's order.
struct UsersAnswer {
  std::vector<UserRecord> users;
  bool operator==(const UsersAnswer&) const = default;
  // Anything but an object with a `users` list gives no users; entries that are not objects are
  // skipped; members of another type read as empty.
  static UsersAnswer fromJson(const nlohmann::json& answer);
};

// A password is long enough with 8 characters; characters, not bytes ("ë" is one).
inline constexpr std::size_t kMinPasswordLength = 8;
std::size_t characterCount(const std::string& utf8);
bool passwordLongEnough(const std::string& password);

// Empties a text that held a password: its bytes are overwritten before it is released.
void forgetSecret(std::string& secret);

// What the add and edit dialog holds. `role` is the index of the chosen role in the roles list
// (none: no role chosen).
struct UserDraft {
  std::string username;
  std::string password;  // adding only
  std::optional<std::size_t> role;
  std::string fullName;
  std::string phone;
  std::string email;
  std::string address;
};

}  // namespace admin
