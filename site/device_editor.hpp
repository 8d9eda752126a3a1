// The add and edit dialog of one device: the driver's choice, the form its configuration fields
// declare, a LAN scan, the controller's wiring, a reader's or camera's barrier, a camera's plate
// recognition and alarm push settings, a printer's USB device, the connection, plate and print
// tests, the server's push address, and the save. The form lives while the dialog is open.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "site/controller_wiring.hpp"
#include "site/controller_wiring_editor.hpp"
#include "site/device_records.hpp"
#include "ui/element.hpp"

namespace site {

class DeviceEditor {
 public:
  struct Callbacks {
    // The device was saved; the server's warnings (possibly none).
    std::function<void(std::vector<std::string> warnings)> saved;
    // Cancel, ✕, Escape or a click outside (never while saving).
    std::function<void()> close;
  };

  // `editing`: the device edited, none to add one of `category`. `catalog` and `state` are the
  // answers the setup list shows; the dialog keeps its own copies.
  DeviceEditor(frame::Env& env, std::string category, SetupCatalog catalog, SetupState state,
               std::optional<DeviceAssignment> editing, Callbacks callbacks);
  ~DeviceEditor();
  DeviceEditor(const DeviceEditor&) = delete;
  DeviceEditor& operator=(const DeviceEditor&) = delete;

  ui::Element render() const;

  const std::string& category() const { return category_; }
  bool adding() const { return !editing_; }
  bool saving() const { return saving_; }

 private:
  const DriverDescriptor* driver() const;
  std::vector<const DeviceAssignment*> controllers() const;
  const DeviceAssignment* chosenController() const;

  // Handlers.
  void chooseDriver(const std::string& driverId);
  void setValue(const std::string& key, nlohmann::json value, bool rewrite);
  void scan();
  void use(std::size_t index);
  void chooseController(const std::string& value);
  void chooseRelay(const std::string& value);
  void test();
  void testPlate();
  void testSlip();
  void save();
  void copyAlarmSettings();
  void close();

  // Runs after every change of the form: asks for the push addresses and the USB printers when
  // their conditions begin to hold, forgets them when they end.
  void follow();
  void clearResults(bool printToo);

  // Blocks on screen.
  ui::Element driverBlock() const;
  ui::Element scanBlock(const DriverDescriptor& d) const;
  ui::Element fieldControl(const DriverDescriptor& d, std::size_t index) const;
  ui::Element devicePathControl(const ConfigField& f, const std::string& fieldId) const;
  ui::Element barrierPanel() const;
  ui::Element anprBlock() const;
  ui::Element alarmBlock() const;
  ui::Element actions(const DriverDescriptor* d) const;
  ui::Element testOutcome() const;
  ui::Element anprTestBlock() const;
  ui::Element printTestBlock() const;
  ui::Element pushBlock() const;
  std::vector<std::pair<std::string, std::string>> alarmRows() const;
  bool alarmPushOn() const;
  bool busy() const { return testing_ || anprTesting_ || printTesting_ || saving_ || scanning_; }
  nlohmann::json idValue() const;

  frame::Env& env_;
  std::string category_;
  SetupCatalog catalog_;
  SetupState state_;
  std::optional<DeviceAssignment> editing_;
  Callbacks callbacks_;

  std::string driverId_;
  FormValues values_;
  long long valuesRev_ = 0;   // a new revision writes every field from the form again
  std::set<std::string> revealed_;  // secret fields shown in clear

  ControllerWiring wiring_;
  std::unique_ptr<ControllerWiringEditor> wiringEditor_;
  BarrierChoice barrier_;
  AnprChoice anpr_;

  // Scan.
  bool scanning_ = false;
  std::optional<std::vector<DiscoveredDevice>> found_;
  std::optional<std::string> scanError_;

  // Tests and save.
  bool testing_ = false;
  std::optional<DeviceTestResult> testResult_;
  std::optional<std::string> testError_;
  bool anprTesting_ = false;
  std::optional<AnprTestResult> anprResult_;
  std::optional<std::string> anprError_;
  bool printTesting_ = false;
  std::optional<PrintTestResult> printResult_;
  std::optional<std::string> printError_;
  bool saving_ = false;
  std::optional<std::string> saveError_;

  // Push addresses: asked for `pushHost_` (empty: not asked); an answer for another request is
  // dropped.
  std::string pushHost_;
  std::uint64_t pushRequest_ = 0;
  std::optional<BackendIps> push_;
  std::optional<std::string> chosenIp_;

  // USB printers: asked once per switch to USB.
  bool usbAsked_ = false;
  std::uint64_t usbRequest_ = 0;
  std::optional<std::vector<UsbPrinter>> usbPrinters_;

  bool copied_ = false;
  core::TimerId copiedTimer_ = 0;
  core::Lifetime lifetime_;
};

}  // namespace site
