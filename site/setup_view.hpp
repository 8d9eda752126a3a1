// The device setup (route /setup): the site's barrier controllers, readers, cameras and printers
// with their add, edit and remove actions, the controllers' relay tests, the entry presence gate,
// and the device dialog.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "site/device_editor.hpp"
#include "site/device_records.hpp"
#include "site/presence_gate_panel.hpp"
#include "site/relay_test.hpp"
#include "ui/memo.hpp"

namespace site {

class SetupView : public frame::RoutedView {
 public:
  explicit SetupView(frame::Env& env);
  ~SetupView() override;
  void sync() override;
  ui::Element render() const override;

 private:
  void openEditor(const std::string& category, std::optional<DeviceAssignment> editing);
  void closeEditor();
  void askRemove(const DeviceAssignment& device);
  void confirmRemove();

  ui::Element section(const std::string& category) const;
  ui::Element row(const DeviceAssignment& device) const;
  ui::Element summary(const DeviceAssignment& device) const;

  frame::Env& env_;
  core::Query<SetupCatalog> catalog_;
  core::Query<SetupState> state_;
  // The warnings of the last save in each section, until dismissed or replaced.
  std::map<std::string, std::vector<std::string>> warnings_;
  std::unique_ptr<DeviceEditor> editor_;
  std::unique_ptr<DeviceEditor> retired_;  // closed by its own handler; dropped at the next sync
  RelayTests relayTests_;
  PresenceGatePanel presence_;
  bool opened_ = false;

  // The removal asked about, then running (`running`), for one device.
  struct Removal {
    DeviceAssignment device;
    bool running = false;
  };
  std::optional<Removal> removal_;
  std::map<std::string, std::string> removeErrors_;  // by device id
  core::Lifetime lifetime_;

  // Everything a row shows besides its device.
  struct RowDeps {
    std::uint64_t stateVersion = 0;  // the controllers a reader's badge names
    bool removing = false;
    std::string error;
    long long relayTests = 0;
    bool operator==(const RowDeps&) const = default;
  };
  mutable ui::Memo<std::pair<DeviceAssignment, RowDeps>> rows_;
};

}  // namespace site
