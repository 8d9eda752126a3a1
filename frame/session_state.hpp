// The held user and what follows from it: the document's language, theme and text size.
#pragma once

#include <functional>
#include <optional>

#include "core/session.hpp"
#include "ui/page.hpp"

namespace frame {

class SessionState {
 public:
  explicit SessionState(ui::Page& page) : page_(page) {}

  const std::optional<core::SessionUser>& user() const { return user_; }
  bool can(const std::string& permission) const { return core::hasPermission(user_, permission); }
  bool hasModule(const std::string& module) const { return core::hasModule(user_, module); }

  // Replaces the held user and applies its preferences (none: dark, 100 %, language kept).
  void setUser(std::optional<core::SessionUser> user);
  // Changes one preference of the held user and applies it at once.
  void setLanguage(const std::string& code);
  void setTheme(const std::string& theme);
  void setFontScale(int value);

  // Runs whenever the held user changes (guards are evaluated again).
  std::function<void()> onUserChanged;

 private:
  void apply();

  ui::Page& page_;
  std::optional<core::SessionUser> user_;
};

}  // namespace frame
