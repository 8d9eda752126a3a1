// The entry presence gate: the entry button normally needs both the radar (or induction loop) and
// a camera detection; a faulty one can be bypassed here. The panel reads the site configuration
// when opened and shows nothing until both bypass flags are known (nothing at all when that
// reading fails). Each tick sends one change and shows the flags the server answers; both boxes
// are off while it runs, a refusal keeps the previous flags and shows the server's words. While a
// bypass is on, a warning stands beneath.
//
// A part of another view (the device setup): the owner calls open() when it opens and render()
// where the panel stands.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "site/site_records.hpp"
#include "site/site_requests.hpp"
#include "ui/element.hpp"

namespace site {

class PresenceGatePanel {
 public:
  // `changed` runs whenever the panel's state changed (after it asked for a render itself).
  PresenceGatePanel(frame::Env& env, std::function<void()> changed);

  // Reads the site configuration (again).
  void open();
  ui::Element render() const;

 private:
  void change(PresenceDevice device, bool on);
  void changedState();
  ui::Element box(const char* fieldId, const char* labelKey, PresenceDevice device) const;

  frame::Env& env_;
  std::function<void()> changed_;
  core::Lifetime life_;
  std::optional<PresenceBypass> flags_;
  std::uint64_t readGeneration_ = 0;
  // The change on its way: the box shows it until the answer.
  struct Pending {
    PresenceDevice device = PresenceDevice::Radar;
    bool on = false;
  };
  std::optional<Pending> pending_;
  std::optional<std::string> error_;
};

}  // namespace site
