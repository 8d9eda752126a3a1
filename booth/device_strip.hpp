// The device strip in the footer of every view (for users who may read devices): one chip per
// device of the site with its readiness, a summary at the right end, and the list of the devices
// that are not ready, opened from the summary or from such a chip.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/api_client.hpp"
#include "core/live_records.hpp"
#include "core/live_state.hpp"
#include "core/server_cache.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/element.hpp"
#include "ui/signal.hpp"

namespace booth {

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

  // Reads the server only while the live channel has not told of any device (also as soon as
  // the live state changes), and orders the devices shown.
  void sync() override;
  ui::Element render() const override;
  bool issuesOpen() const { return open_; }

 private:
  void toggle();
  void close();

  frame::Env& env_;
  core::Query<std::vector<core::DeviceReadiness>> query_;
  bool open_ = false;
  // Derived in sync: the devices in the order shown, and how many are not ready.
  std::vector<core::DeviceReadiness> devices_;
  std::size_t issues_ = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> devicesFor_;  // live and read versions
  ui::Connection liveChanged_;
};

// The strip the frame puts in its footer.
std::unique_ptr<frame::RoutedView> makeDeviceStrip(frame::Env& env);

}  // namespace booth
