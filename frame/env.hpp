// What every view of the interface reaches: the page it renders into, the clock, the transport,
// the settings file and the server address.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "core/client_log.hpp"
#include "core/clock.hpp"
#include "core/http.hpp"
#include "core/live_channel.hpp"
#include "core/live_state.hpp"
#include "core/server_address.hpp"
#include "core/server_cache.hpp"
#include "core/settings_file.hpp"
#include "ui/page.hpp"

namespace frame {

class SessionState;
class RoutedView;
enum class RouteView;

// What the interface keeps for the whole run of the process.
struct RunState {
  struct {
    bool requested = false;
    std::optional<std::string> value;
  } buildVersion;  // the server's build identity, fetched once
};

struct Env {
  ui::Page& page;
  core::Clock& clock;
  core::HttpTransport& http;
  core::SettingsFile& settings;
  core::ServerAddressStore& address;
  core::ApiClient* api = nullptr;
  core::ServerCache* cache = nullptr;
  core::ClientLog* log = nullptr;
  // What the live channel has pushed (occupancy, devices, lanes, the feed).
  core::LiveState* live = nullptr;
  // The connection that feeds it; the frame runs it while shown (nothing without a socket client).
  core::LiveChannel* channel = nullptr;
  class SessionState* session = nullptr;
  RunState* run = nullptr;
  // The view each route shows.
  const std::map<RouteView, std::function<std::unique_ptr<RoutedView>(Env&)>>* views = nullptr;
  // Goes to another address of the interface (guards decide what is shown).
  std::function<void(const std::string& path)> navigate;
  // The address shown now.
  std::function<std::string()> currentPath;
  // A failure nobody handles (a settings file that cannot be written): kind and message.
  std::function<void(const std::string& kind, const std::string& message)> reportFailure;
  // Builds the device strip of the frame's footer (the booth folder provides it); none: no strip.
  std::function<std::unique_ptr<RoutedView>(Env&)> deviceStrip = nullptr;
  // Builds the shift toggle of the header, for users who may read shifts (the cash folder
  // provides it); none: no toggle.
  std::function<std::unique_ptr<RoutedView>(Env&)> shiftToggle = nullptr;

  void render() { page.invalidate(); }
  void effect(std::string kind, std::string target = {}) { page.addEffect(ui::Effect{std::move(kind), std::move(target)}); }
};

}  // namespace frame
