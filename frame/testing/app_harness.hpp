// The whole interface on a virtual clock, a scripted server and an in-memory settings file:
// tests drive it like an operator and read what the server received.
#pragma once

#include <memory>

#include "core/testing/fake_file_exporter.hpp"
#include "core/update/updater.hpp"
#include "core/testing/fake_websocket.hpp"
#include "core/testing/memory_settings.hpp"
#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"
#include "frame/app.hpp"
#include "frame/translation.hpp"
#include "ui/testing/page_harness.hpp"

namespace frame::testing {

class AppHarness {
 public:
  AppHarness();
  ~AppHarness();

  // Starts the interface and loads the page (call after scripting the server and settings).
  void start();
  // Starts with a stored address and a signed-in user (GET /api/auth/me answers `user`).
  void startSignedIn(const nlohmann::json& user, const std::string& address = "http://10.1.1.1:3000");
  // A user answer with these permissions and modules (and anything in `extra`).
  static nlohmann::json user(std::vector<std::string> permissions,
                             std::vector<std::string> modules = {"parking", "validation", "carwash"},
                             nlohmann::json extra = nlohmann::json::object());
  // Goes to an address and lets the page settle.
  void navigate(const std::string& path);
  // Moves virtual time forward, running timers, answers and renders on the way.
  void advance(std::int64_t ms);

  core::testing::VirtualClock clock;
  core::testing::ScriptedTransport server{clock};
  core::testing::MemorySettings settings;
  core::testing::FakeWebSocketClient sockets{clock};
  core::testing::FakeFileExporter exporter;
  // Every text the interface put on the clipboard, in order.
  std::vector<std::string> clipboard;
  // The self-updater the interface gets (set before start; none: no update check).
  core::update::Updater* updater = nullptr;
  ui::testing::FakePage fakePage;
  std::unique_ptr<App> app;
  // Stand-ins for route views, put in when the interface starts.
  std::vector<std::pair<RouteView, ViewFactory>> viewOverrides;
  std::unique_ptr<ui::testing::PageHarness> ui;
};

}  // namespace frame::testing
