// The signed-in user as the terminal holds it, the two visibility rules, and the sign-in,
// session and preference requests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"

namespace core {

struct SessionUser {
  std::string username;
  std::string roleName;
  std::optional<std::string> fullName;
  std::optional<std::string> email;
  std::vector<std::string> permissions;
  std::vector<std::string> modules;
  bool modulesIsList = false;
  std::string language = "sq";
  std::string theme = "dark";
  int fontScale = 100;  // as stored on the server; clamp when applying
  std::optional<std::string> csrfToken;

  // Reads an answer tolerantly: missing or wrongly typed fields take their safe value (no
  // permission, no module, Albanian, dark, 100 %). Not an object → nothing.
  static std::optional<SessionUser> fromJson(const nlohmann::json& j);
};

bool hasPermission(const std::optional<SessionUser>& user, const std::string& permission);
bool hasModule(const std::optional<SessionUser>& user, const std::string& module);

// Rounds and clamps a text size to 80..160.
int clampFontScale(double value);

// The requests. Each wraps ApiClient::request and returns its id.
namespace auth {
RequestId signIn(ApiClient& api, const std::string& username, const std::string& password, ApiCallback done);
RequestId signOut(ApiClient& api, ApiCallback done);
// 401/403 → a result with a null value and no error (nobody signed in).
RequestId fetchSessionUser(ApiClient& api, ApiCallback done);
RequestId setLanguage(ApiClient& api, const std::string& language, ApiCallback done);
RequestId setTheme(ApiClient& api, const std::string& theme, ApiCallback done);
RequestId setFontScale(ApiClient& api, int fontScale, ApiCallback done);
RequestId saveProfile(ApiClient& api, const std::string& fullName, const std::string& email, ApiCallback done);
RequestId changePassword(ApiClient& api, const std::string& currentPassword, const std::string& newPassword,
                         ApiCallback done);
}  // namespace auth

}  // namespace core
