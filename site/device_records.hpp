// The device setup as the server describes it: the driver catalogue with each driver's
// configuration fields, the configured devices (assignments), and the answers of a scan, a
// connection test, a plate test, a print test, the push addresses and the USB printers. Every
// record is read tolerantly: a member that is missing, null or of another type reads as absent.
//
// Beside them, the rules of the device form: which values a request carries and what a save
// writes into a device's `config`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "site/controller_wiring.hpp"

namespace site {

// The device categories, in the order the setup shows them.
inline constexpr const char* kCategories[] = {"access", "reader", "camera", "printer"};
bool isCategory(const std::string& category);

struct FieldOption {
  nlohmann::json value;    // as the catalogue wrote it (a text or a number)
  std::string valueText;   // its text, what the page's select carries
  std::string label;
  bool operator==(const FieldOption&) const = default;
};

// One configuration field of a driver. `type` is kept as sent: `boolean`, `select`, `secret`,
// `number` and `port` have their own control, anything else is a text field.
struct ConfigField {
  std::string key;
  std::string label;
  std::string type;
  nlohmann::json defaultValue;  // null: none
  bool required = false;
  std::string help;
  std::vector<FieldOption> options;
  bool operator==(const ConfigField&) const = default;
};

struct DriverDescriptor {
  std::string id;
  std::string label;
  std::vector<std::string> transports;
  std::string description;
  std::vector<ConfigField> configFields;
  bool operator==(const DriverDescriptor&) const = default;
  // The field named `key`, or none.
  const ConfigField* field(const std::string& key) const;
};

// GET /api/setup/catalog. Drivers without an id and fields without a key are left out.
struct SetupCatalog {
  std::map<std::string, std::vector<DriverDescriptor>> drivers;  // by category
  std::vector<std::string> discoverable;
  std::vector<std::string> pushCapable;
  bool operator==(const SetupCatalog&) const = default;

  const std::vector<DriverDescriptor>& driversOf(const std::string& category) const;
  const DriverDescriptor* driver(const std::string& category, const std::string& id) const;
  bool canDiscover(const std::string& driverId) const;
  bool canPush(const std::string& driverId) const;
  static SetupCatalog fromJson(const nlohmann::json& answer);
};

// One configured device. `id` is absent when the server sent none usable: such a row offers no
// action. `idValue` is the id as the server wrote it (a reader's `controllerId` carries it back).
struct DeviceAssignment {
  std::optional<std::string> id;
  nlohmann::json idValue;
  std::string category;
  std::string driverId;
  nlohmann::json config = nlohmann::json::object();  // always an object
  bool enabled = true;                               // only a stored false disables
  bool operator==(const DeviceAssignment&) const = default;

  // The config member `key` when it is a non-empty text.
  std::optional<std::string> text(const char* key) const;
};

// GET /api/setup/state
struct SetupState {
  std::vector<DeviceAssignment> assignments;
  bool operator==(const SetupState&) const = default;
  std::vector<const DeviceAssignment*> ofCategory(const std::string& category) const;
  const DeviceAssignment* find(const std::string& id) const;
  static SetupState fromJson(const nlohmann::json& answer);
};

// A device found by a scan.
struct DiscoveredDevice {
  std::string id;
  std::string label;
  std::string healthStatus;
  std::optional<std::string> firmware;
  nlohmann::json config = nlohmann::json::object();
  bool operator==(const DiscoveredDevice&) const = default;
};
std::vector<DiscoveredDevice> discoveredDevicesOf(const nlohmann::json& answer);

struct PreconditionIssue {
  std::string key;
  std::string message;
  bool fixable = false;
  bool operator==(const PreconditionIssue&) const = default;
};

// POST /api/setup/test
struct DeviceTestResult {
  std::string healthStatus;
  std::optional<std::string> healthDetail;
  bool preconditionsOk = false;
  std::vector<PreconditionIssue> issues;
  bool operator==(const DeviceTestResult&) const = default;
  static DeviceTestResult fromJson(const nlohmann::json& answer);
};

// POST /api/setup/test-anpr. Only a JSON true in `ok` is a reading.
struct AnprTestResult {
  bool ok = false;
  std::string plate;
  std::optional<double> confidence;
  std::optional<std::int64_t> tookMs;
  bool lowConfidence = false;
  std::string reason;
  std::optional<std::string> detail;
  static AnprTestResult fromJson(const nlohmann::json& answer);
};

// POST /api/setup/test-print
struct PrintTestResult {
  bool ok = false;
  std::optional<std::int64_t> tookMs;
  std::string reason;
  std::optional<std::string> detail;
  static PrintTestResult fromJson(const nlohmann::json& answer);
};

struct BackendIpCandidate {
  std::string ip;
  std::string iface;
  bool onDeviceSubnet = false;
  bool operator==(const BackendIpCandidate&) const = default;
};

// GET /api/setup/backend-ips. Candidates without an address are left out; the port is a whole
// number between 1 and 65535 or absent.
struct BackendIps {
  std::vector<BackendIpCandidate> candidates;
  std::optional<std::int64_t> port;
  static BackendIps fromJson(const nlohmann::json& answer);
};

struct UsbPrinter {
  std::string path;
  std::string description;
  bool operator==(const UsbPrinter&) const = default;
};
// GET /api/setup/usb-printers; entries without a path are left out.
std::vector<UsbPrinter> usbPrintersOf(const nlohmann::json& answer);

// The `warnings` of a save's answer: its texts, nothing else.
std::vector<std::string> warningsOf(const nlohmann::json& answer);

// ---- the device form ---------------------------------------------------------------------------

// What the form holds, by member name. A value typed by the operator is its text; a value taken
// from a stored config or a scan keeps its JSON type (text, number or boolean).
using FormValues = std::map<std::string, nlohmann::json>;

// The form's values of a stored config: its members that are texts, numbers or booleans.
FormValues formValuesOf(const nlohmann::json& config);

// The values a request carries for the driver's fields, in catalogue order:
// - boolean: the form's value when it is a boolean, else the truth of the form's value or of
//   the default (false when both are missing);
// - any other type: the form's value, else the default; left out when that is missing or an
//   empty text.
nlohmann::json fieldValues(const DriverDescriptor& driver, const FormValues& values);

// What a field shows: the form's value, else the default, as text.
std::string shownText(const ConfigField& field, const FormValues& values);
// What a boolean field shows ticked.
bool shownFlag(const ConfigField& field, const FormValues& values);
// The text of a JSON value as a field shows it (numbers without the locale); empty for null,
// lists and objects.
std::string valueText(const nlohmann::json& value);

// The form's transport is USB (an unset transport counts as `tcp-ip`).
bool isUsbTransport(const FormValues& values);
// The fields the form shows for a driver of this category.
bool fieldShown(const std::string& category, const ConfigField& field, const FormValues& values);

// The barrier a reader or camera serves.
struct BarrierChoice {
  nlohmann::json controllerId;          // null: none chosen
  std::optional<std::int64_t> relay;
  bool operator==(const BarrierChoice&) const = default;
  bool complete() const { return !controllerId.is_null() && relay.has_value(); }
};
BarrierChoice barrierOf(const nlohmann::json& config);

struct AnprChoice {
  bool on = false;
  bool autoTrigger = true;
};
AnprChoice anprOf(const nlohmann::json& config);

// The values a test request carries: the field values; for a controller its `pulseMs` and
// `inputRestingHigh` as the wiring form holds them (the wiring editor edits those two fields).
nlohmann::json requestValues(const std::string& category, const DriverDescriptor& driver, const FormValues& values,
                             const ControllerWiring* wiring);

// The `config` a save writes: the field values, then for `access` the wiring (`relays`, `inputs`,
// `pulseMs`, `inputRestingHigh`), for `reader` and `camera` the barrier when both parts are
// chosen, and for a camera with plate recognition `anpr` and `anprAutoTrigger`.
nlohmann::json savedConfig(const std::string& category, const DriverDescriptor& driver, const FormValues& values,
                           const ControllerWiring* wiring, const BarrierChoice& barrier, const AnprChoice& anpr);

// "● status" tone of a health word: green for ready, amber for degraded, red otherwise.
const char* healthTone(const std::string& status);

}  // namespace site
