// What every view of the interface reaches: the page it renders into, the clock, the request
// layer and cache, the live state, the held user, and the services behind them. Every member
// exists for the whole run of the interface.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "core/client_log.hpp"
#include "core/clock.hpp"
#include "core/file_export.hpp"
#include "core/http.hpp"
#include "core/live_channel.hpp"
#include "core/live_state.hpp"
#include "core/server_address.hpp"
#include "core/server_cache.hpp"
#include "core/settings_file.hpp"
#include "core/update/updater.hpp"
#include "ui/page.hpp"

namespace frame {

class SessionState;
struct Features;

struct Env {
  ui::Page& page;
  core::Clock& clock;
  core::HttpTransport& http;
  core::SettingsFile& settings;
  core::ServerAddressStore& address;
  core::ApiClient& api;
  core::ServerCache& cache;
  core::ClientLog& log;
  // What the live channel has pushed (occupancy, devices, lanes, the feed).
  core::LiveState& live;
  // The connection that feeds it; the frame runs it while shown.
  core::LiveChannel& channel;
  SessionState& session;
  // The views of the feature folders, their live routes and the parts of the frame they fill.
  const Features& features;
  // Goes to another address of the interface (guards decide what is shown). Safe from a view's
  // own handler: the view is replaced once the handler has returned.
  std::function<void(const std::string& path)> navigate;
  // The address shown now.
  std::function<std::string()> currentPath;
  // A failure nobody handles (a settings file that cannot be written): kind and message.
  std::function<void(const std::string& kind, const std::string& message)> reportFailure;
  // Saves a server answer as a file the operator chooses; none where the terminal cannot.
  core::FileExporter* exporter = nullptr;
  // The self-updater; none where the terminal does not update itself.
  core::update::Updater* updater = nullptr;
  // Puts a text on the desktop's clipboard; empty where the terminal has none.
  std::function<void(const std::string& text)> copyText;

  void render() { page.invalidate(); }
  void effect(std::string kind, std::string target = {}) { page.addEffect(ui::Effect{std::move(kind), std::move(target)}); }
};

}  // namespace frame
