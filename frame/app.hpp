// The whole interface as the shell hosts it: the page, the application root and the services the
// views use. The shell creates one App with its native services and a channel to the web view,
// passes every message from the page to `receive`, and calls nothing else.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/file_export.hpp"
#include "core/update/updater.hpp"
#include "core/http.hpp"
#include "core/websocket.hpp"
#include "core/settings_file.hpp"
#include "frame/features.hpp"
#include "frame/routed_view.hpp"
#include "ui/page.hpp"

namespace frame {

struct Services {
  core::Clock& clock;
  core::HttpTransport& http;
  core::SettingsFile& settings;
  // The native WebSocket client of the live channel.
  core::WebSocketClient& websocket;
  // Saves a server answer as a file the operator chooses (none: exports are not offered).
  core::FileExporter* exporter = nullptr;
  // Looks for, installs and starts newer signed releases (none: no update check).
  core::update::Updater* updater = nullptr;
  // Puts a text on the desktop's clipboard (none: copying is not offered).
  std::function<void(const std::string& text)> copyText = {};
};

class App {
 public:
  App(Services services, ui::PageChannel& channel, Features features = defaultFeatures());
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // A message from the page runtime.
  void receive(const nlohmann::json& message);

  ui::Page& page();

  // Goes to an address of the interface, as the navigation does (tests reach a view directly).
  void navigate(const std::string& path);

  // Replaces the view a route shows (tests put stand-ins in).
  void setView(RouteView route, ViewFactory factory);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace frame
