// The frame around every view of a signed-in user: header with navigation and personal controls,
// the routed view, and the footer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "frame/change_server.hpp"
#include "frame/env.hpp"
#include "frame/routes.hpp"
#include "ui/element.hpp"

namespace frame {

class RoutedView;

class AppFrame {
 public:
  AppFrame(Env& env, std::function<void()> signOut, std::function<void()> reloadInterface);
  ~AppFrame();

  // Goes to an address; the guards decide what is shown (and where the address ends up). The
  // routed view is replaced at the next sync, so a view may navigate from its own handler.
  void navigate(const std::string& path);
  // Evaluates the guards of the current address again (the held user changed).
  void reevaluate();
  const std::string& path() const { return path_; }
  // "Log out" shows itself busy while the sign-out runs.
  void setSigningOut(bool on);

  void sync();
  ui::Element render() const;

 private:
  ui::Element header() const;
  ui::Element navigation() const;
  ui::Element setupTabBar() const;
  ui::Element tariffTabBar() const;
  ui::Element subscriptionsTabBar() const;
  ui::Element versionLabels() const;
  ui::Element routedView() const;
  bool mayReceiveFeed() const;

  Env& env_;
  std::function<void()> signOut_;
  std::function<void()> reload_;
  std::string path_;
  std::optional<RouteView> view_;
  bool routeChanged_ = false;
  std::unique_ptr<RoutedView> routed_;
  std::unique_ptr<RoutedView> deviceStrip_;
  std::unique_ptr<RoutedView> shiftToggle_;
  std::unique_ptr<ChangeServerButton> changeServer_;
  core::Query<std::string> serverVersion_;
  bool signingOut_ = false;
};

// The fixed screen that replaces the window when a view fails to draw.
ui::Element crashScreen(const std::string& message, std::function<void()> reload);

}  // namespace frame
