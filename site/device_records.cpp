/*
 * Turns the setup API's JSON answers into records and turns the device form back into JSON. The
 * parsers share small readers that replace a missing or mistyped member with a default; list
 * entries that lack what identifies them are mostly dropped. On the form side, formValuesOf loads
 * a stored config, fieldValues picks a value for the fields the driver declares, and requestValues
 * or savedConfig adds what the form keeps elsewhere: wiring, barrier and plate recognition. The
 * lookups hand out pointers or references into the records, so the record has to outlive them and
 * stay unchanged meanwhile.
 */
#include "site/device_records.hpp"

#include <cmath>

#include "core/json_fields.hpp"
#include "core/numbers.hpp"

namespace site {

using json = nlohmann::json;
namespace fields = core::fields;

namespace {

// The fallback stands in only when the lookup yields no text at all; a text that was found is
// returned as it is.
std::string textOr(const json& j, const char* key, std::string fallback = {}) {
  auto v = fields::text(j, key);
  return v ? *v : fallback;
}

// Entries that are not texts are skipped one by one, so ["tcp", 5] gives just "tcp" instead of
// losing the whole list.
std::vector<std::string> textList(const json& j, const char* key) {
  std::vector<std::string> out;
  if (const json* l = fields::list(j, key)) {
    for (const auto& e : *l) {
      if (e.is_string()) out.push_back(e.get<std::string>());
    }
  }
  return out;
}

// A scalar the form can hold: a text, a finite number or a boolean.
bool formScalar(const json& v) {
  if (v.is_string() || v.is_boolean() || v.is_number_integer() || v.is_number_unsigned()) return true;
  // NaN and infinity have no JSON form and would be serialised as null, so they are refused here.
  return v.is_number_float() && std::isfinite(v.get<double>());
}

// JavaScript's truth of a value: false, 0, NaN, "" and null are false.
bool truthOf(const json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_string()) return !v.get<std::string>().empty();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    return d != 0 && !std::isnan(d);
  }
  // Only integers get this far; the JSON comparison works across signed and unsigned storage, so a
  // zero of either kind is false.
  if (v.is_number()) return v != json(0);
  return true;  // lists and objects
}

ConfigField fieldOf(const json& j) {
  ConfigField f;
  f.key = textOr(j, "key");
  // The key doubles as the label, so it has to be read first.
  f.label = textOr(j, "label", f.key);
  f.type = textOr(j, "type", "text");
  // A list, an object or a non-finite default is ignored, and defaultValue stays null, which the
  // form rules read as "no default".
  if (const json* d = fields::present(j, "default"); d && formScalar(*d)) f.defaultValue = *d;
  f.required = fields::isTrue(j, "required");
  f.help = textOr(j, "help");
  if (const json* opts = fields::list(j, "options")) {
    for (const auto& o : *opts) {
      const json* v = fields::present(o, "value");
      // Only texts and numbers can be options; a boolean, a list or a missing value drops the
      // option but keeps the field.
      if (!v || !(v->is_string() || v->is_number())) continue;
      FieldOption option;
      option.value = *v;
      // The value keeps its JSON type while its text is stored beside it: 2 stays the number 2
      // with the text "2", which is also the label when none was sent.
      option.valueText = valueText(*v);
      option.label = textOr(o, "label", option.valueText);
      f.options.push_back(std::move(option));
    }
  }
  return f;
}

DriverDescriptor driverOf(const json& j) {
  DriverDescriptor d;
  d.id = textOr(j, "id");
  d.label = textOr(j, "label", d.id);
  d.transports = textList(j, "transports");
  d.description = textOr(j, "description");
  if (const json* list = fields::list(j, "configFields")) {
    for (const auto& f : *list) {
      ConfigField field = fieldOf(f);
      // The key names the value in the form and in the config, so a field without one could be
      // neither filled in nor sent.
      if (!field.key.empty()) d.configFields.push_back(std::move(field));
    }
  }
  return d;
}

}  // namespace

bool isCategory(const std::string& category) {
  for (const char* c : kCategories) {
    if (category == c) return true;
  }
  return false;
}

// Returns the first match if a key occurs twice. The pointer refers into configFields and is
// invalid once that vector changes or the descriptor goes away.
const ConfigField* DriverDescriptor::field(const std::string& key) const {
  for (const auto& f : configFields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

const std::vector<DriverDescriptor>& SetupCatalog::driversOf(const std::string& category) const {
  // An unknown category needs something that outlives the call to refer to; the static empty list
  // lets callers iterate without a check.
  static const std::vector<DriverDescriptor> none;
  auto it = drivers.find(category);
  return it == drivers.end() ? none : it->second;
}

const DriverDescriptor* SetupCatalog::driver(const std::string& category, const std::string& id) const {
  for (const auto& d : driversOf(category)) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

bool SetupCatalog::canDiscover(const std::string& driverId) const {
  for (const auto& d : discoverable) {
    if (d == driverId) return true;
  }
  return false;
}

bool SetupCatalog::canPush(const std::string& driverId) const {
  for (const auto& d : pushCapable) {
    if (d == driverId) return true;
  }
  return false;
}

SetupCatalog SetupCatalog::fromJson(const json& answer) {
  SetupCatalog c;
  for (const char* category : kCategories) {
    // Indexing creates the entry even when the answer has no such list, so a parsed catalogue
    // holds all the known categories, some perhaps empty. Other members of the answer are not
    // taken as categories.
    auto& list = c.drivers[category];
    if (const json* l = fields::list(answer, category)) {
      for (const auto& d : *l) {
        DriverDescriptor driver = driverOf(d);
        if (!driver.id.empty()) list.push_back(std::move(driver));
      }
    }
  }
  c.discoverable = textList(answer, "discoverable");
  c.pushCapable = textList(answer, "pushCapable");
  return c;
}

std::optional<std::string> DeviceAssignment::text(const char* key) const { return fields::nonEmptyText(config, key); }

// The pointers refer to elements of assignments, in their stored order; adding or removing
// assignments invalidates them.
std::vector<const DeviceAssignment*> SetupState::ofCategory(const std::string& category) const {
  std::vector<const DeviceAssignment*> out;
  for (const auto& a : assignments) {
    if (a.category == category) out.push_back(&a);
  }
  return out;
}

const DeviceAssignment* SetupState::find(const std::string& id) const {
  for (const auto& a : assignments) {
    // An absent id compares unequal to any text, so a row without a usable id is not found even
    // when searching for "".
    if (a.id == id) return &a;
  }
  return nullptr;
}

SetupState SetupState::fromJson(const json& answer) {
  SetupState s;
  const json* list = fields::list(answer, "assignments");
  if (!list) return s;
  for (const auto& j : *list) {
    if (!j.is_object()) continue;
    DeviceAssignment a;
    a.id = fields::textOrInteger(j, "id");
    // An empty id is turned into an absent one before idValue is filled, so both are set or both
    // are unset. An id of 7 gives the text "7" here and the number 7 in idValue.
    if (a.id && a.id->empty()) a.id.reset();
    if (a.id) a.idValue = j.at("id");
    a.category = textOr(j, "category");
    a.driverId = textOr(j, "driverId");
    // Any other type leaves the empty object from the declaration, which keeps config an object.
    if (const json* config = fields::object(j, "config")) a.config = *config;
    a.enabled = fields::flag(j, "enabled").value_or(true);
    s.assignments.push_back(std::move(a));
  }
  return s;
}

std::vector<DiscoveredDevice> discoveredDevicesOf(const json& answer) {
  std::vector<DiscoveredDevice> out;
  const json* list = fields::list(answer, "devices");
  if (!list) return out;
  for (const auto& j : *list) {
    if (!j.is_object()) continue;
    DiscoveredDevice d;
    // Unlike an assignment, a scanned device without an id is kept, with an empty id; its label
    // then falls back to that empty text if none was sent.
    d.id = fields::textOrInteger(j, "id").value_or("");
    d.label = textOr(j, "label", d.id);
    if (const json* h = fields::object(j, "health")) d.healthStatus = textOr(*h, "status");
    if (const json* info = fields::object(j, "info")) d.firmware = fields::nonEmptyText(*info, "firmware");
    if (const json* config = fields::object(j, "config")) d.config = *config;
    out.push_back(std::move(d));
  }
  return out;
}

DeviceTestResult DeviceTestResult::fromJson(const json& answer) {
  DeviceTestResult r;
  if (const json* h = fields::object(answer, "health")) {
    r.healthStatus = textOr(*h, "status");
    r.healthDetail = fields::nonEmptyText(*h, "detail");
  }
  if (const json* p = fields::object(answer, "preconditions")) {
    // Without a preconditions object this stays false: silence from the server does not count as a
    // pass.
    r.preconditionsOk = fields::isTrue(*p, "ok");
    if (const json* issues = fields::list(*p, "issues")) {
      for (const auto& i : *issues) {
        if (!i.is_object()) continue;
        // The message falls back to the key, so an issue that has only a key still shows
        // something.
        r.issues.push_back({textOr(i, "key"), textOr(i, "message", textOr(i, "key")), fields::isTrue(i, "fixable")});
      }
    }
  }
  return r;
}

AnprTestResult AnprTestResult::fromJson(const json& answer) {
  AnprTestResult r;
  r.ok = fields::isTrue(answer, "ok");
  r.plate = textOr(answer, "plate");
  r.confidence = fields::number(answer, "confidence");
  r.tookMs = fields::integer(answer, "tookMs");
  if (!r.tookMs) {
    // Used when the time does not read as an integer: 12.6 becomes 13. The bound keeps llround
    // well inside the 64-bit range, and since NaN fails the comparison it leaves the time absent.
    if (auto ms = fields::number(answer, "tookMs"); ms && std::fabs(*ms) < 1e15) r.tookMs = std::llround(*ms);
  }
  r.lowConfidence = fields::isTrue(answer, "lowConfidence");
  r.reason = textOr(answer, "reason");
  r.detail = fields::nonEmptyText(answer, "detail");
  return r;
}

PrintTestResult PrintTestResult::fromJson(const json& answer) {
  PrintTestResult r;
  r.ok = fields::isTrue(answer, "ok");
  r.tookMs = fields::integer(answer, "tookMs");
  if (!r.tookMs) {
    // Same rounding and bound as for the plate test, so both results report whole milliseconds or
    // nothing.
    if (auto ms = fields::number(answer, "tookMs"); ms && std::fabs(*ms) < 1e15) r.tookMs = std::llround(*ms);
  }
  r.reason = textOr(answer, "reason");
  r.detail = fields::nonEmptyText(answer, "detail");
  return r;
}

BackendIps BackendIps::fromJson(const json& answer) {
  BackendIps b;
  if (const json* list = fields::list(answer, "candidates")) {
    for (const auto& c : *list) {
      auto ip = fields::nonEmptyText(c, "ip");
      if (!ip) continue;
      b.candidates.push_back({*ip, textOr(c, "iface"), fields::isTrue(c, "onDeviceSubnet")});
    }
  }
  std::optional<std::int64_t> port = fields::integer(answer, "port");
  if (!port) {
    // The port may also arrive as text, so "8080" is parsed to 8080 before the range check.
    if (auto text = fields::text(answer, "port")) port = core::parseInteger(*text);
  }
  // The check covers both sources; 0 or 70000 leaves the port absent and keeps the candidates.
  if (port && *port >= 1 && *port <= 65535) b.port = port;
  return b;
}

std::vector<UsbPrinter> usbPrintersOf(const json& answer) {
  std::vector<UsbPrinter> out;
  if (const json* list = fields::list(answer, "printers")) {
    for (const auto& p : *list) {
      auto path = fields::nonEmptyText(p, "path");
      if (path) out.push_back({*path, textOr(p, "description")});
    }
  }
  return out;
}

std::vector<std::string> warningsOf(const json& answer) { return textList(answer, "warnings"); }

// ---- the device form ---------------------------------------------------------------------------

std::string valueText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_float()) return core::numberText(value.get<double>());
  return {};
}

FormValues formValuesOf(const json& config) {
  FormValues values;
  if (!config.is_object()) return values;
  for (auto it = config.begin(); it != config.end(); ++it) {
    // Lists, objects and null are left behind, so a stored structure such as a relay list does not
    // enter the form.
    if (formScalar(it.value())) values[it.key()] = it.value();
  }
  return values;
}

namespace {
// A stored null counts as unset, so callers go on to the default. An empty text is still a value
// and is returned.
const json* formValue(const FormValues& values, const std::string& key) {
  auto it = values.find(key);
  return it == values.end() || it->second.is_null() ? nullptr : &it->second;
}
}  // namespace

// Walks the driver's fields rather than the form, so form values under names the driver does not
// declare are dropped.
json fieldValues(const DriverDescriptor& driver, const FormValues& values) {
  json out = json::object();
  for (const auto& f : driver.configFields) {
    const json* v = formValue(values, f.key);
    if (f.type == "boolean") {
      if (v && v->is_boolean()) {
        out[f.key] = *v;
      } else {
        // The form's value wins even when it is falsy: 0 gives false although the default is true.
        // With neither value nor default, the truth of null yields false.
        out[f.key] = v ? truthOf(*v) : truthOf(f.defaultValue);
      }
      continue;
    }
    const json& chosen = v ? *v : f.defaultValue;
    // An emptied field arrives here as "" and not as null, so the default has not replaced it:
    // clearing a port whose default is 9100 omits the port.
    if (chosen.is_null() || (chosen.is_string() && chosen.get<std::string>().empty())) continue;
    out[f.key] = chosen;
  }
  return out;
}

std::string shownText(const ConfigField& field, const FormValues& values) {
  const json* v = formValue(values, field.key);
  // An emptied field therefore shows empty, not its default, in line with what fieldValues sends.
  return valueText(v ? *v : field.defaultValue);
}

// Follows the same choice as the boolean branch of fieldValues; change both together, or the tick
// and the sent value drift apart.
bool shownFlag(const ConfigField& field, const FormValues& values) {
  const json* v = formValue(values, field.key);
  if (v && v->is_boolean()) return v->get<bool>();
  return v ? truthOf(*v) : truthOf(field.defaultValue);
}

bool isUsbTransport(const FormValues& values) {
  const json* v = formValue(values, "transport");
  // The match is exact and case-sensitive; any other value counts as not USB.
  return v && v->is_string() && v->get<std::string>() == "usb";
}

// Decides display only. fieldValues does not consult it, so a hidden field that has a value or a
// default is still part of the config.
bool fieldShown(const std::string& category, const ConfigField& field, const FormValues& values) {
  if (category == "access" && (field.key == "pulseMs" || field.key == "inputRestingHigh")) return false;
  const bool usb = isUsbTransport(values);
  if (usb && (field.key == "host" || field.key == "port" || field.key == "httpPort")) return false;
  if (!usb && field.key == "devicePath") return false;
  return true;
}

BarrierChoice barrierOf(const json& config) {
  BarrierChoice b;
  if (const json* c = fields::present(config, "controllerId")) {
    // The id is stored in the JSON type it came in, so a controller saved as 4 is written back as
    // 4 and not as "4".
    if ((c->is_string() && !c->get<std::string>().empty()) || core::jsonInteger(*c)) b.controllerId = *c;
  }
  b.relay = fields::integer(config, "relay");
  if (!b.relay) {
    // A relay held as text is accepted too: "2" becomes 2.
    if (auto text = fields::text(config, "relay")) b.relay = core::parseInteger(*text);
  }
  return b;
}

AnprChoice anprOf(const json& config) {
  AnprChoice a;
  a.on = fields::isTrue(config, "anpr");
  // Recognition needs an explicit true, while the automatic trigger is on unless a stored flag
  // turns it off.
  a.autoTrigger = fields::flag(config, "anprAutoTrigger").value_or(true);
  return a;
}

json requestValues(const std::string& category, const DriverDescriptor& driver, const FormValues& values,
                   const ControllerWiring* wiring) {
  json config = fieldValues(driver, values);
  if (category == "access" && wiring) {
    // The wiring is written into a copy because writeWiring also sets members such as the relays,
    // which a test request does not carry; only the two members below are taken over.
    json written = config;
    writeWiring(*wiring, written);
    for (const char* member : {"pulseMs", "inputRestingHigh"}) {
      // A driver that does not declare the member does not get it in the request.
      if (!driver.field(member)) continue;
      if (written.contains(member)) {
        config[member] = written[member];
      } else {
        // The wiring has the last word: if it leaves the member out, a value or default that
        // fieldValues put in has to go as well.
        config.erase(member);
      }
    }
  }
  return config;
}

json savedConfig(const std::string& category, const DriverDescriptor& driver, const FormValues& values,
                 const ControllerWiring* wiring, const BarrierChoice& barrier, const AnprChoice& anpr) {
  json config = fieldValues(driver, values);
  // Runs after fieldValues so that the wiring replaces field values of the same name.
  if (category == "access" && wiring) writeWiring(*wiring, config);
  // complete() also guards the dereference of relay below; with only one half chosen, neither
  // member is added here.
  if ((category == "reader" || category == "camera") && barrier.complete()) {
    config["controllerId"] = barrier.controllerId;
    config["relay"] = *barrier.relay;
  }
  if (category == "camera") {
    if (anpr.on) {
      config["anpr"] = true;
      config["anprAutoTrigger"] = anpr.autoTrigger;
    } else {
      // A driver may declare fields with these names, so fieldValues could have added them;
      // erasing a missing key does nothing.
      config.erase("anpr");
      config.erase("anprAutoTrigger");
    }
  }
  return config;
}

// An empty status, as a parsed answer without health gives, also ends up red. The results are
// string literals, so the pointers stay valid.
const char* healthTone(const std::string& status) {
  if (status == "ready") return "tone-green";
  if (status == "degraded") return "tone-amber";
  return "tone-red";
}

}  // namespace site
