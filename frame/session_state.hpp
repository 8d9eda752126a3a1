// The held user and what follows from it: the document's language, theme and text size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/session.hpp"
#include "ui/page.hpp"
#include "ui/signal.hpp"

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

  // Changes whenever the held user or one of its preferences does (memos of what shows them).
  std::uint64_t version() const { return version_; }

  // Whenever the held user changes (guards are evaluated again).
  ui::Signal<> userChanged;

 private:
  void apply();

  ui::Page& page_;
  std::optional<core::SessionUser> user_;
  std::uint64_t version_ = 0;
};

}  // namespace frame
