/*
 * Turns the server's JSON about the signed-in user into a SessionUser, answers permission and
 * module checks on it, and sends the requests that start, read, change and end a session. Sign-in
 * and the session read pass a successful answer to the ApiClient for its CSRF token before the
 * caller's callback runs. The preference, profile and password requests hand the callback straight
 * on.
 */
#include "core/session.hpp"

#include <algorithm>
#include <cmath>

#include "core/json_fields.hpp"

namespace core {
namespace {

// Entries that are not strings are dropped, so ["a", 3, "b"] gives a and b. A missing list and an
// empty one both return an empty vector; isList tells them apart.
std::vector<std::string> strings(const nlohmann::json& j, const char* key, bool* isList = nullptr) {
  std::vector<std::string> out;
  const nlohmann::json* list = fields::list(j, key);
  if (isList) *isList = list != nullptr;
  if (!list) return out;
  for (const auto& v : *list) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

std::optional<SessionUser> SessionUser::fromJson(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  SessionUser u;
  u.username = fields::text(j, "username").value_or("");
  u.roleName = fields::text(j, "roleName").value_or("");
  u.fullName = fields::text(j, "fullName");
  u.email = fields::text(j, "email");
  u.permissions = strings(j, "permissions");
  u.modules = strings(j, "modules", &u.modulesIsList);
  u.language = fields::text(j, "language").value_or("sq");
  // Another language, say "de", falls back to "sq", so later code meets only these two.
  if (u.language != "sq" && u.language != "en") u.language = "sq";
  u.theme = fields::text(j, "theme").value_or("dark");
  if (auto scale = fields::number(j, "fontScale")) {
    const double v = *scale;
    // Bounded before rounding so the result fits an int: 1e9 becomes 100000, 112.5 becomes 113.
    u.fontScale = v > 100000 ? 100000 : v < -100000 ? -100000 : static_cast<int>(std::lround(v));
  }
  u.csrfToken = fields::text(j, "csrfToken");
  return u;
}

bool hasPermission(const std::optional<SessionUser>& user, const std::string& permission) {
  return user && std::find(user->permissions.begin(), user->permissions.end(), permission) != user->permissions.end();
}

bool hasModule(const std::optional<SessionUser>& user, const std::string& module) {
  return user && user->modulesIsList && std::find(user->modules.begin(), user->modules.end(), module) != user->modules.end();
}

int clampFontScale(double value) {
  // NaN and infinity have no nearest integer, so they are caught before lround.
  if (!std::isfinite(value)) return 100;
  long v = std::lround(value);
  // Rounding comes first: 79.6 gives 80 and 160.4 gives 160.
  return static_cast<int>(std::clamp<long>(v, 80, 160));
}

namespace auth {

RequestId signIn(ApiClient& api, const std::string& username, const std::string& password, ApiCallback done) {
  return api.send("POST", "/api/auth/login", {{"username", username}, {"password", password}},
                  [&api, done = std::move(done)](ApiResult r) {
                    // Must come before done, which takes r by move. The lambda holds api by
                    // reference, so the client has to outlive the request.
                    if (r.ok()) api.takeCsrfTokenFrom(r.value);
                    done(std::move(r));
                  });
}

RequestId signOut(ApiClient& api, ApiCallback done) {
  return api.request("/api/auth/logout", RequestOptions{"POST", {}, std::nullopt}, [&api, done = std::move(done)](ApiResult r) {
    // A failed sign-out leaves the token alone, as the session may still be live.
    if (r.ok()) api.setCsrfToken("");
    done(std::move(r));
  });
}

RequestId fetchSessionUser(ApiClient& api, ApiCallback done) {
  return api.get("/api/auth/me", [&api, done = std::move(done)](ApiResult r) {
    // Other failures, such as a 500, still reach the caller as errors.
    if (!r.ok() && (r.error->status == 401 || r.error->status == 403)) {
      done(ApiResult{});
      return;
    }
    if (r.ok()) api.takeCsrfTokenFrom(r.value);
    done(std::move(r));
  });
}

RequestId setLanguage(ApiClient& api, const std::string& language, ApiCallback done) {
  return api.send("PUT", "/api/auth/language", {{"language", language}}, std::move(done));
}

RequestId setTheme(ApiClient& api, const std::string& theme, ApiCallback done) {
  return api.send("PUT", "/api/auth/theme", {{"theme", theme}}, std::move(done));
}

// Sends the number as given: 200 goes out as 200 unless the caller clamps it.
RequestId setFontScale(ApiClient& api, int fontScale, ApiCallback done) {
  return api.send("PUT", "/api/auth/font-scale", {{"fontScale", fontScale}}, std::move(done));
}

RequestId saveProfile(ApiClient& api, const std::string& fullName, const std::string& email, ApiCallback done) {
  return api.send("PUT", "/api/auth/profile", {{"fullName", fullName}, {"email", email}}, std::move(done));
}

RequestId changePassword(ApiClient& api, const std::string& currentPassword, const std::string& newPassword,
                         ApiCallback done) {
  return api.send("PUT", "/api/auth/password", {{"currentPassword", currentPassword}, {"newPassword", newPassword}},
                  std::move(done));
}

}  // namespace auth
}  // namespace core
