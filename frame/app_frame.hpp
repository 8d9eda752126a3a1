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

  // Goes to an address; the guards decide what is shown (and where the address ends up).
  void navigate(const std::string& path);
  // Evaluates the guards of the current address again (the held user changed).
  void reevaluate();
  const std::string& path() const { return path_; }
  ui::Element render();

 private:
  ui::Element header();
  ui::Element navigation();
  ui::Element setupTabBar();
  ui::Element tariffTabBar();
  ui::Element subscriptionsTabBar();
  ui::Element versionLabels();
  ui::Element shiftToggle();
  ui::Element routedView();
  void enter(const ResolvedRoute& route);
  void fetchVersionOnce();
  bool mayReceiveFeed() const;

  Env& env_;
  std::function<void()> signOut_;
  std::function<void()> reload_;
  std::string path_;
  std::optional<RouteView> view_;
  std::unique_ptr<RoutedView> routed_;
  std::unique_ptr<RoutedView> deviceStrip_;
  std::unique_ptr<RoutedView> shiftToggle_;
  std::unique_ptr<ChangeServerButton> changeServer_;
  bool signingOut_ = false;
  core::Lifetime life_;
};

// The fixed screen that replaces the window when a view fails to draw.
ui::Element crashScreen(const std::string& message, std::function<void()> reload);

}  // namespace frame
