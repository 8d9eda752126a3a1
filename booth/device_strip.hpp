// The device strip in the footer of every view (for users who may read devices): one chip per
// device of the site with its readiness, a summary at the right end, and the list of the devices
// that are not ready, opened from the summary or from such a chip.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/api_client.hpp"
#include "core/live_records.hpp"
#include "core/live_state.hpp"
#include "core/server_cache.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/element.hpp"

namespace booth {

// GET /api/devices/status.
core::RequestId fetchDeviceReadiness(core::ApiClient& api, core::ApiCallback done);
const core::CacheKey& deviceStatusKey();

// The devices of an answer's `devices`.
std::vector<core::DeviceReadiness> devicesOf(const nlohmann::json& answer);

// By category (access, reader, camera, printer, vision, then any other), then by role as text
// (no role sorts as empty text). Equal devices keep their order.
std::vector<core::DeviceReadiness> orderedDevices(std::vector<core::DeviceReadiness> devices);

// "Camera entry", "Relay", "Printer at booth": the category's name and, when set, the role's.
std::string deviceLabel(const core::DeviceReadiness& d);

class DeviceStrip : public frame::RoutedView {
 public:
  explicit DeviceStrip(frame::Env& env);
  ~DeviceStrip() override;
  DeviceStrip(const DeviceStrip&) = delete;
  DeviceStrip& operator=(const DeviceStrip&) = delete;

  ui::Element render() override;
  bool issuesOpen() const { return open_; }

 private:
  void sync();
  std::vector<core::DeviceReadiness> devices() const;
  void toggle();
  void close();

  frame::Env& env_;
  core::ServerCache::Subscription sub_;
  bool open_ = false;
  core::LiveState::ListenerId listener_ = 0;
};

// The strip the frame puts in its footer.
std::unique_ptr<frame::RoutedView> makeDeviceStrip(frame::Env& env);

}  // namespace booth
