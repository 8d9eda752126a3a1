// What every view of the interface reaches: the page it renders into, the clock, the transport,
// the settings file and the server address.
#pragma once

#include <functional>
#include <string>

#include "core/clock.hpp"
#include "core/http.hpp"
#include "core/server_address.hpp"
#include "core/settings_file.hpp"
#include "ui/page.hpp"

namespace frame {

struct Env {
  ui::Page& page;
  core::Clock& clock;
  core::HttpTransport& http;
  core::SettingsFile& settings;
  core::ServerAddressStore& address;
  // A failure nobody handles (a settings file that cannot be written): kind and message.
  std::function<void(const std::string& kind, const std::string& message)> reportFailure;

  void render() { page.invalidate(); }
  void effect(std::string kind, std::string target = {}) { page.addEffect(ui::Effect{std::move(kind), std::move(target)}); }
};

}  // namespace frame
