// The application root: "loading…", then the connect view without a stored address, or the
// server's screen with one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/change_server.hpp"
#include "frame/connect_view.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace frame {

class AppRoot {
 public:
  AppRoot(Env& env, std::function<void()> reloadInterface);
  // Runs the start sequence (reads the stored address).
  void start();
  ui::Element render();

  const std::string& serverBaseUrl() const { return serverBaseUrl_; }

 private:
  enum class Stage { Loading, Connect, Server };
  void connected(const std::string& address);

  Env& env_;
  std::function<void()> reload_;
  Stage stage_ = Stage::Loading;
  std::string serverBaseUrl_;
  std::unique_ptr<ConnectView> connect_;
  std::unique_ptr<ChangeServerButton> changeServer_;
};

}  // namespace frame
