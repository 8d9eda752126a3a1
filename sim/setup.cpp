// Device setup: the drivers' catalogue, the configured devices (assignments) with their
// readiness rows, LAN scans, connection, plate-reading and print tests, the push addresses of
// the server, USB printers and the relay test of a barrier controller.
//
// The simulated LAN is 192.168.10.0/24: every host there answers (192.168.10.13 with a clock
// that is off), every other host is unreachable. The server itself sits on that LAN as
// 192.168.10.2 (eth1) and on the office network as 10.0.0.5 (eth0).
#include "sim/setup.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <cmath>
#include <set>

#include "sim/sim.hpp"

namespace sim {

namespace {

// ---- the catalogue ----

struct Option {
  // Stored in the config and compared exactly by the check; the label is there for display.
  const char* value;
  const char* label;
};

// One row serves two readers: catalogJson() publishes it as a form field, and
// ConfigCheck::driverFields() checks what comes back. A change here changes both.
struct FieldDef {
  const char* key;
  const char* label;
  const char* type;  // boolean, select, secret, number, port, text
  // A default also lets a required field be left out, but it is not written into the config. A
  // board saved without a port keeps no port, and portText() looks the default up again.
  json def;          // null: no default
  bool required = false;
  const char* help = "";
  std::vector<Option> options = {};
  // The range is not part of the catalogue; a client learns it from the text of the refusal.
  double min = 0, max = 0;  // number fields: the accepted range (when max > min)
};

// A saved device names its driver by `id`, so renaming one cuts off the devices saved under the
// old name: editing them then answers 409.
struct DriverDef {
  const char* id;
  const char* category;
  const char* label;
  std::vector<const char*> transports;
  const char* description;
  std::vector<FieldDef> fields;
  bool discoverable = false;
  // Makes a saved device without a push address earn a warning.
  bool pushCapable = false;
};

// catalogJson() makes a list for each of these first, so a category without drivers would still
// appear, as an empty list. A driver's category must be one of them.
const std::vector<const char*>& categories() {
  static const std::vector<const char*> list = {"access", "reader", "camera", "printer"};
  return list;
}

// Built on first use and never changed, so the pointers and references that findDriver() and
// knownDriver() give out stay valid while the program runs.
const std::vector<DriverDef>& drivers() {
  static const std::vector<DriverDef> list = {
      {"relay-board", "access", "Relay controller RB-4/RB-8", {"tcp-ip"},
       "Network relay board: barrier relays, plus input terminals for the entry button and the "
       "presence sensors. It pushes its input events to the server.",
       {{"host", "Host / IP", "text", nullptr, true, "e.g. 192.168.10.20"},
        {"port", "Control port", "port", 5000, true, "5000"},
        {"password", "Board password", "secret", nullptr, false, "Only if one is set on the board"},
        {"model", "Model", "select", "r4", true, "",
         {{"r4", "RB-4 (4 relays, 4 inputs)"}, {"r8", "RB-8 (8 relays, 8 inputs)"}}},
        {"pulseMs", "Pulse open (ms)", "number", 500, false, "500", {}, 100, 10000},
        {"inputRestingHigh", "Inputs idle HIGH", "boolean", true, false,
         "The board's inputs rest HIGH and a press pulls them LOW."}},
       true, true},
      {"modbus-relay", "access", "Modbus TCP relay module", {"modbus-tcp"},
       "Generic Modbus TCP relay module; the server polls its inputs.",
       {{"host", "Host / IP", "text", nullptr, true, "e.g. 192.168.10.21"},
        {"port", "Modbus port", "port", 502, true, "502"},
        {"unitId", "Unit id", "number", 1, false, "1", {}, 1, 247},
        {"pulseMs", "Pulse open (ms)", "number", 500, false, "500", {}, 100, 10000},
        {"inputRestingHigh", "Inputs idle HIGH", "boolean", false, false,
         "The module's inputs rest HIGH and a press pulls them LOW."}}},
      {"qr-reader", "reader", "QR / RFID lane reader", {"tcp-ip"},
       "Lane reader for QR tickets and RFID cards; it sends each read to the server.",
       {{"host", "Host / IP", "text", nullptr, true, "e.g. 192.168.10.31"},
        {"port", "Port", "port", 4001, true, "4001"},
        {"readMode", "Reads", "select", "both", true, "",
         {{"qr", "QR codes only"}, {"rfid", "RFID cards only"}, {"both", "QR codes and RFID cards"}}},
        {"beepOnRead", "Beep on read", "boolean", true, false, "The reader beeps when it reads a code."}},
       false, true},
      {"hikvision", "camera", "Hikvision IP camera", {"http", "rtsp"},
       "Network camera for lane snapshots and plate recognition. It can push its events "
       "(vehicle detection) to the server.",
       {{"host", "Host / IP", "text", nullptr, true, "e.g. 192.168.10.41"},
        {"httpPort", "HTTP port", "port", 80, true, "80"},
        {"username", "User name", "text", "admin", true, "admin"},
        {"password", "Password", "secret", nullptr, true, "The camera's password"},
        {"channel", "Channel", "number", 1, false, "1", {}, 1, 32},
        {"alarmPushEnabled", "Push events to the server", "boolean", false, false,
         "The camera POSTs every event to the server (its Alarm Server setting) instead of "
         "being polled."}},
       false, true},
      {"escpos", "printer", "ESC/POS thermal printer", {"tcp-ip", "usb"},
       "80 mm receipt and ticket printer, on the network or on USB.",
       {{"transport", "Connection", "select", "tcp-ip", true, "",
         {{"tcp-ip", "Network (TCP/IP)"}, {"usb", "USB"}}},
        {"host", "Host / IP", "text", nullptr, false, "e.g. 192.168.10.52"},
        {"port", "Port", "port", 9100, false, "9100"},
        {"devicePath", "USB device", "text", nullptr, false, "/dev/usb/lp0"},
        {"role", "Prints", "select", "booth-receipt", true, "",
         {{"booth-receipt", "Receipts at the booth"}, {"entry-ticket", "Tickets at the entry lane"}}},
        {"cutPaper", "Cut after each slip", "boolean", true, false,
         "The printer cuts the paper after each ticket or receipt."}}},
  };
  return list;
}

// Returns null for an unknown id; the comparison is exact, upper and lower case included.
const DriverDef* findDriver(const std::string& id) {
  for (const auto& d : drivers())
    if (d.id == id) return &d;
  return nullptr;
}

bool isCategory(const std::string& c) {
  for (const char* k : categories())
    if (c == k) return true;
  return false;
}

json catalogJson() {
  json out = json::object();
  for (const char* c : categories()) out[c] = json::array();
  json discoverable = json::array(), pushCapable = json::array();
  for (const auto& d : drivers()) {
    json fields = json::array();
    for (const auto& f : d.fields) {
      json j = {{"key", f.key}, {"label", f.label}, {"type", f.type}, {"required", f.required}};
      // Left out only when there is none: a default of false or 0 is still sent, because the test
      // is for null and not for an empty value.
      if (!f.def.is_null()) j["default"] = f.def;
      if (*f.help) j["help"] = f.help;
      if (!f.options.empty()) {
        j["options"] = json::array();
        for (const auto& o : f.options) j["options"].push_back({{"value", o.value}, {"label", o.label}});
      }
      fields.push_back(j);
    }
    out[d.category].push_back({{"id", d.id},
                               {"label", d.label},
                               {"transports", d.transports},
                               {"description", d.description},
                               {"configFields", fields}});
    if (d.discoverable) discoverable.push_back(d.id);
    if (d.pushCapable) pushCapable.push_back(d.id);
  }
  // These two lists share the object with the categories, so no category may take either name.
  out["discoverable"] = discoverable;
  out["pushCapable"] = pushCapable;
  return out;
}

// ---- the simulated LAN ----

constexpr const char* kLanPrefix = "192.168.10.";
// Sent along with the candidate addresses, as the port a device should push its events to.
constexpr int kPushPort = 8080;

std::optional<std::array<int, 4>> ipv4(const std::string& text) {
  std::array<int, 4> parts{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    const char* start = p;
    while (p != end && *p >= '0' && *p <= '9') ++p;
    // The limit of three digits also means the conversion below cannot overflow, which is why its
    // result is not checked.
    if (p == start || p - start > 3) return std::nullopt;
    int v = 0;
    std::from_chars(start, p, v);
    if (v > 255) return std::nullopt;
    parts[std::size_t(i)] = v;
  }
  if (p != end) return std::nullopt;
  return parts;
}

// Hosts 1 to 254 are on the LAN; 0 and 255, the network and broadcast addresses, are not. A host
// name is not an IPv4 address, so it counts as off the LAN too.
bool onLan(const std::string& host) {
  const auto ip = ipv4(host);
  return ip && (*ip)[0] == 192 && (*ip)[1] == 168 && (*ip)[2] == 10 && (*ip)[3] > 0 && (*ip)[3] < 255;
}

// The outcome of probe(). Each issue holds a key, a message and whether saving the device fixes
// it; an empty list is reported as "preconditions ok".
struct Health {
  std::string status;  // ready, degraded, offline
  std::optional<std::string> detail;
  json issues = json::array();
};

// Null stands for both a missing member and one that is not text, so callers can compare the
// result with a string without checking the type first.
json textOf(const json& config, const char* key) {
  auto it = config.find(key);
  return it != config.end() && it->is_string() ? *it : json(nullptr);
}

std::string textIn(const json& config, const char* key) {
  const json t = textOf(config, key);
  return t.is_string() ? t.get<std::string>() : std::string();
}

struct UsbPrinter {
  const char* path;
  const char* description;
};

// Used by both the printer list and probe(), so a path offered to the user is also one that the
// test finds.
const std::vector<UsbPrinter>& usbPrinters() {
  static const std::vector<UsbPrinter> list = {{"/dev/usb/lp0", "EPSON TM-T20III Receipt"},
                                               {"/dev/usb/lp1", "Star TSP143IIIU"}};
  return list;
}

// For messages only. Looks at "port", then "httpPort", then the driver's default: a camera saved
// without a port gives "80". Text is kept as typed, because a port may be stored as a string.
std::string portText(const json& config, const DriverDef& d) {
  for (const char* key : {"port", "httpPort"}) {
    auto it = config.find(key);
    if (it == config.end()) continue;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  }
  for (const auto& f : d.fields)
    if (std::string(f.type) == "port" && f.def.is_number_integer())
      return std::to_string(f.def.get<std::int64_t>());
  return "";
}

// A missing transport counts as network, which agrees with the printer driver's default and suits
// the drivers that have no such field.
bool usbTransport(const json& config) { return textOf(config, "transport") == json("usb"); }

// What the device at the config's address answers (usbPresent: whether the USB list shows printers).
Health probe(const json& config, const DriverDef& d, bool usbPresent) {
  Health h;
  // The answer follows from the address alone, so the same config gives the same health as long as
  // the USB switch stays the same.
  if (usbTransport(config)) {
    const json path = textOf(config, "devicePath");
    bool found = false;
    if (usbPresent && path.is_string())
      for (const auto& p : usbPrinters()) found = found || path == json(p.path);
    if (found) {
      h.status = "ready";
    } else {
      h.status = "offline";
      h.detail = "no printer at " + (path.is_string() ? path.get<std::string>() : std::string("(no path)"));
      h.issues.push_back({{"key", "usb"}, {"message", "No USB printer is connected at that path."}, {"fixable", false}});
    }
    return h;
  }
  // Trimmed as in the check, so an address typed with spaces around it is still found on the LAN.
  const std::string host = trim(textIn(config, "host"));
  const std::string where = host + ":" + portText(config, d);
  if (onLan(host)) {
    // This host answers but has an issue marked fixable. syncDevice() relies on the mark to show
    // the device as ready once it is saved.
    if (host == std::string(kLanPrefix) + "13") {
      h.status = "degraded";
      h.detail = "the device clock is 4 minutes off";
      h.issues.push_back({{"key", "clock"},
                          {"message", "The device clock is 4 minutes off the server's."},
                          {"fixable", true}});
    } else {
      h.status = "ready";
    }
    return h;
  }
  // Nothing to fix from here: the issue is not fixable, so saving leaves the device offline and
  // adds a warning.
  h.status = "offline";
  h.detail = "no answer from " + where;
  h.issues.push_back({{"key", "reachable"},
                      {"message", "The device does not answer at " + where + "."},
                      {"fixable", false}});
  return h;
}

// ---- switches ----

// The switch's value for this request; a one-time value goes back to its normal value.
std::string take(SetupSwitches& s, const std::string& name) {
  // Any name other than the first four selects the usb switch, so callers have to pass one of the
  // five names.
  std::string* slot = name == "scan"    ? &s.scan
                      : name == "anpr"  ? &s.anpr
                      : name == "print" ? &s.print
                      : name == "relay" ? &s.relay
                                        : &s.usb;
  // Read before the reset, so the caller still gets the one-time value. With anpr set once to
  // "no-plate", the first call returns "no-plate" and the next one "ok".
  const std::string value = *slot;
  if (s.once[name]) {
    s.once[name] = false;
    *slot = name == "usb" ? "present" : "ok";
  }
  return value;
}

json switchesJson(const SetupSwitches& s) {
  json once = json::object();
  // take() leaves entries set to false behind; they are skipped here.
  for (const auto& [k, v] : s.once)
    if (v) once[k] = true;
  return {{"scan", s.scan}, {"anpr", s.anpr}, {"print", s.print}, {"relay", s.relay},
          {"usb", s.usb},   {"once", once}};
}

// ---- validation of a device's config ----

// A whole number from a JSON number or from the text typed into a numeric field.
std::optional<std::int64_t> wholeNumber(const json& v) {
  if (v.is_number_integer()) {
    // A larger unsigned number would turn negative when read as a signed one and could then pass
    // for a different value.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 5000.0 passes and 5000.5 does not. Near 9e15 a double stops holding every whole number
    // exactly, so larger ones are refused.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9e15) return std::nullopt;
    return std::int64_t(d);
  }
  if (v.is_string()) {
    const std::string t = trim(v.get<std::string>());
    // Eighteen characters always fit into 64 bits, whose limit has nineteen digits.
    if (t.empty() || t.size() > 18) return std::nullopt;
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // The whole text must be used up: " 80 " passes after the trim, "80a" fails, and so does
    // "+80", since from_chars accepts no plus sign.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// Null and blank text count as not given, as an emptied form field would send them. False and 0
// count as given.
bool present(const json& config, const char* key) {
  auto it = config.find(key);
  if (it == config.end() || it->is_null()) return false;
  return !(it->is_string() && trim(it->get<std::string>()).empty());
}

// Checks the characters only, not whether the host exists. A colon is not among them, so IPv6
// addresses are refused.
bool hostText(const std::string& h) {
  if (h.empty()) return false;
  for (char c : h)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '-'))
      return false;
  return true;
}

// The prefix and one to three digits: /dev/usb/lp0 passes, /dev/usb/lp and /dev/usb/lp1234 do not.
bool usbDevicePath(const std::string& p) {
  const std::string prefix = "/dev/usb/lp";
  if (p.size() <= prefix.size() || p.size() > prefix.size() + 3 || p.compare(0, prefix.size(), prefix) != 0)
    return false;
  return std::all_of(p.begin() + std::ptrdiff_t(prefix.size()), p.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Collects problems instead of stopping at the first, so one answer can list them all. It throws
// nothing for them itself: the caller passes the list to done(). Both references must outlive the
// check.
class ConfigCheck {
 public:
  ConfigCheck(const Sim& sim, std::vector<std::string>& problems) : sim_(sim), problems_(problems) {}

  // `stored`: the config saved before (an edit), whose secrets stay when none is sent.
  void driverFields(const DriverDef& d, const json& config, const json* stored) {
    const bool usb = usbTransport(config);
    for (const auto& f : d.fields) {
      const std::string key = f.key, type = f.type;
      const bool networkOnly = key == "host" || key == "port" || key == "httpPort";
      // The fields of the transport not in use are skipped altogether, so leftover values from the
      // other one cannot block a save.
      if (d.category == std::string("printer") && usb && networkOnly) continue;
      if (d.category == std::string("printer") && !usb && key == "devicePath") continue;
      bool required = f.required;
      // The driver table marks host and devicePath as optional because it cannot express this:
      // which of them is needed depends on the transport.
      if (d.category == std::string("printer")) {
        if (key == "host") required = !usb;
        if (key == "devicePath") required = usb;
      }
      if (!present(config, f.key)) {
        // An edit form never received the stored secret and so cannot send it back. A missing one
        // is accepted when one is stored, and the PATCH route then copies it over.
        const bool keptSecret = type == "secret" && stored && present(*stored, f.key);
        // A field with a default is never reported as missing.
        if (required && f.def.is_null() && !keptSecret) problem(key + " is required");
        continue;
      }
      const json& v = config[key];
      if (type == "boolean") {
        if (!v.is_boolean()) problem(key + " must be true or false");
      } else if (type == "port") {
        const auto n = wholeNumber(v);
        if (!n || *n < 1 || *n > 65535) problem(key + " must be a whole number from 1 to 65535");
      } else if (type == "number") {
        const auto n = wholeNumber(v);
        if (!n)
          problem(key + " must be a whole number");
        else if (f.max > f.min && (double(*n) < f.min || double(*n) > f.max))
          problem(key + " must be between " + std::to_string(std::int64_t(f.min)) + " and " +
                  std::to_string(std::int64_t(f.max)));
      } else if (type == "select") {
        bool known = false;
        // Values are compared as JSON, so a number never equals an option that is text.
        for (const auto& o : f.options) known = known || v == json(o.value);
        if (!known) {
          std::string values;
          for (const auto& o : f.options) values += (values.empty() ? "" : ", ") + std::string(o.value);
          problem(key + " must be one of " + values);
        }
      } else if (!v.is_string()) {
        problem(key + " must be text");
      } else if (key == "host") {
        const std::string h = trim(v.get<std::string>());
        // Measured after the trim; 253 is the longest name DNS allows.
        if (h.size() > 253)
          problem("host is too long (at most 253 characters)");
        else if (!hostText(h))
          problem("host must be an IP address or a host name");
      } else if (key == "devicePath") {
        if (!usbDevicePath(v.get<std::string>()))
          problem("devicePath must name a USB printer device (/dev/usb/lpN)");
      } else if (v.get<std::string>().size() > 200) {
        problem(key + " is too long (at most 200 characters)");
      }
    }
  }

  void controller(const json& config) {
    // `all` finds relays listed twice, whatever they do; `barriers` holds those that are not radar
    // alerts. The relays are read first because the inputs below may refer to barriers only.
    std::set<std::int64_t> barriers, all;
    auto relays = config.find("relays");
    if (relays != config.end() && !relays->is_null()) {
      if (!relays->is_array()) {
        problem("relays must be a list");
      } else {
        for (std::size_t i = 0; i < relays->size(); ++i) {
          const json& r = (*relays)[i];
          const std::string at = "relays[" + std::to_string(i) + "]";
          // Checked first because value(), used below, throws on anything but an object.
          if (!r.is_object()) {
            problem(at + " must be an object");
            continue;
          }
          const auto n = number(r, "relay", at, 1, 64, true);
          const json dir = r.value("direction", json(nullptr));
          const bool alert = dir == json("radarAlert");
          if (!(dir == json("entry") || dir == json("exit") || dir == json("both") || alert))
            problem(at + ".direction must be entry, exit, both or radarAlert");
          if (n && !all.insert(*n).second) problem(at + ".relay " + std::to_string(*n) + " is listed twice");
          // With relay 1 as entry and relay 2 as radarAlert, an input may name relay 1 but not 2.
          // A relay with a wrong direction still counts, so its inputs do not add a second message
          // for the same mistake.
          if (n && !alert) barriers.insert(*n);
          // Called for the problems it records; the value itself is not needed here.
          number(r, "triggerInput", at, 1, 64, false);
          number(r, "blinkOnMs", at, 50, 10000, false);
          number(r, "blinkOffMs", at, 50, 10000, false);
          if (r.contains("lockLane") && !(r["lockLane"] == "entry" || r["lockLane"] == "exit"))
            problem(at + ".lockLane must be entry or exit");
          // Terminals on the relay itself (the older form).
          number(r, "button", at, 1, 64, false);
          number(r, "presenceInput", at, 1, 64, false);
          number(r, "entryCooldownSec", at, 0, 3600, false);
        }
      }
    }
    auto inputs = config.find("inputs");
    if (inputs != config.end() && !inputs->is_null()) {
      if (!inputs->is_array()) {
        problem("inputs must be a list");
        return;
      }
      for (std::size_t i = 0; i < inputs->size(); ++i) {
        const json& in = (*inputs)[i];
        const std::string at = "inputs[" + std::to_string(i) + "]";
        if (!in.is_object()) {
          problem(at + " must be an object");
          continue;
        }
        number(in, "input", at, 1, 64, true);
        const json role = in.value("role", json(nullptr));
        if (!(role == "button" || role == "presence" || role == "alertTrigger"))
          problem(at + ".role must be button, presence or alertTrigger");
        // The relay of an input is optional. A number already refused comes back empty and is not
        // reported twice.
        if (const auto r = number(in, "relay", at, 1, 64, false); r && !barriers.count(*r))
          problem(at + ".relay " + std::to_string(*r) + " is not a barrier relay of this controller");
        if (in.contains("kind") && !(in["kind"] == "loop" || in["kind"] == "radar"))
          problem(at + ".kind must be loop or radar");
        if (in.contains("activeLow") && !in["activeLow"].is_boolean())
          problem(at + ".activeLow must be true or false");
        number(in, "cooldownSec", at, 0, 3600, false);
      }
    }
  }

  // The barrier a reader or camera serves: both or neither of controllerId and relay.
  void barrier(const json& config) {
    // Null means the same as leaving the member out, so a form can clear the barrier by sending
    // null.
    const bool hasController = config.contains("controllerId") && !config["controllerId"].is_null();
    const bool hasRelay = config.contains("relay") && !config["relay"].is_null();
    // Serving no barrier is allowed; the save then answers with a warning.
    if (!hasController && !hasRelay) return;
    if (!hasController || !hasRelay) {
      problem("controllerId and relay go together");
      return;
    }
    const json& id = config["controllerId"];
    const auto relay = number(config, "relay", "", 1, 64, true);
    if (!id.is_string()) {
      problem("controllerId must be text");
      return;
    }
    const DeviceAssignment* c = nullptr;
    // Looks among the saved devices, so a controller has to be saved before a reader or camera can
    // point to it.
    for (const auto& a : sim_.setup.assignments)
      if (a.id == id.get<std::string>() && a.category == "access") c = &a;
    if (!c) {
      // Text from the request is shortened before it is repeated in a message.
      problem("controllerId: there is no controller " + id.get<std::string>().substr(0, 64));
      return;
    }
    if (relay && !barrierRelay(*c, *relay))
      problem("relay: controller " + c->id + " has no barrier relay " + std::to_string(*relay));
  }

  void camera(const json& config) {
    // These two members are not in the driver's field list, so driverFields() does not look at
    // them. Unlike most members, they may be left out but not sent as null.
    for (const char* k : {"anpr", "anprAutoTrigger"})
      if (config.contains(k) && !config[k].is_boolean()) problem(std::string(k) + " must be true or false");
  }

  // The direction of one of the controller's barrier relays, or nothing when the relay is not
  // listed or drives the radar alert. It is static because the readiness rows and the relay test
  // need it without checking a config.
  static std::optional<std::string> barrierRelay(const DeviceAssignment& c, std::int64_t relay) {
    auto relays = c.config.find("relays");
    if (relays == c.config.end() || !relays->is_array()) return std::nullopt;
    for (const auto& r : *relays) {
      // A relay number stored as text matches too: "1" is read as 1. An unreadable number is
      // empty, which differs from any relay, so the entry is skipped.
      if (!r.is_object() || wholeNumber(r.value("relay", json(nullptr))) != relay) continue;
      const json dir = r.value("direction", json(nullptr));
      if (dir.is_string() && dir != "radarAlert") return dir.get<std::string>();
    }
    return std::nullopt;
  }

 private:
  // Returns nothing both for a missing and for a wrong value; a missing one is a problem only when
  // required. Callers therefore test the result alone. The name in the message includes the place,
  // as in "relays[0].relay".
  std::optional<std::int64_t> number(const json& obj, const char* key, const std::string& at,
                                     std::int64_t min, std::int64_t max, bool required) {
    const std::string name = at.empty() ? std::string(key) : at + "." + key;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
      if (required) problem(name + " is required");
      return std::nullopt;
    }
    const auto n = wholeNumber(*it);
    if (!n || *n < min || *n > max) {
      problem(name + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
      return std::nullopt;
    }
    return n;
  }
  void problem(std::string p) { problems_.push_back(std::move(p)); }

  const Sim& sim_;
  std::vector<std::string>& problems_;
};

// The config of a request body: an object, its members checked against the driver; 400 with
// every problem otherwise.
json checkedConfig(const Sim& sim, const DriverDef& d, const json& body, const json* stored,
                   std::vector<std::string>& problems) {
  auto it = body.find("config");
  if (it == body.end() || !it->is_object()) {
    problems.push_back("config must be an object");
    // An empty object lets the caller go on and collect the problems of the other members before
    // it calls done().
    return json::object();
  }
  ConfigCheck check(sim, problems);
  check.driverFields(d, *it, stored);
  const std::string category = d.category;
  if (category == "access") check.controller(*it);
  if (category == "reader" || category == "camera") check.barrier(*it);
  if (category == "camera") check.camera(*it);
  // Returned as it was sent: numbers typed as text stay text, and members that nobody checked are
  // kept. Code that reads a saved config has to allow for both.
  return *it;
}

const DriverDef& knownDriver(const json& body, std::vector<std::string>& problems,
                             const std::optional<std::string>& category = std::nullopt) {
  // Stands in when the driver is missing, unknown or of the wrong category. It is static so that
  // the returned reference stays valid. Callers must call done() before they use the result, or
  // they would work with a driver without fields.
  static const DriverDef none{"", "", "", {}, "", {}};
  auto it = body.find("driverId");
  if (it == body.end() || !it->is_string() || it->get<std::string>().empty()) {
    problems.push_back("driverId is required");
    return none;
  }
  const std::string id = it->get<std::string>();
  const DriverDef* d = findDriver(id);
  if (!d) {
    problems.push_back("driverId: unknown driver " + id.substr(0, 64));
    return none;
  }
  if (category && *category != d->category) {
    problems.push_back("driverId: " + id + " is not a " + *category + " driver");
    return none;
  }
  return *d;
}

// Does nothing while the list is empty, so a route can call it after each stage whose results the
// next one needs. The first problem becomes the headline and all of them go along.
void done(const std::vector<std::string>& problems) {
  if (!problems.empty()) throw HttpError{400, "invalid request: " + problems.front(), problems};
}

// A missing address is no problem and gives an empty result, which an edit takes as "keep the one
// stored".
std::optional<std::string> backendIpOf(const json& body, std::vector<std::string>& problems) {
  auto it = body.find("backendIp");
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string() || !ipv4(it->get<std::string>())) {
    problems.push_back("backendIp must be an IPv4 address");
    return std::nullopt;
  }
  return it->get<std::string>();
}

// ---- assignments and their readiness rows ----

// The config as answered: secrets left out.
json publicConfig(const DeviceAssignment& a) {
  // Works on a copy, so the stored config keeps its secrets for later edits.
  json c = a.config;
  if (const DriverDef* d = findDriver(a.driverId))
    for (const auto& f : d->fields)
      if (std::string(f.type) == "secret") c.erase(f.key);
  return c;
}

json assignmentJson(const DeviceAssignment& a) {
  json j = {{"id", a.id},
            {"category", a.category},
            {"driverId", a.driverId},
            {"config", publicConfig(a)},
            {"enabled", a.enabled}};
  if (a.backendIp) j["backendIp"] = *a.backendIp;
  return j;
}

// The lane a device serves, as the readiness list names it.
std::optional<std::string> roleKindOf(const Sim& sim, const DeviceAssignment& a) {
  const json& c = a.config;
  if (a.category == "printer") {
    const json role = textOf(c, "role");
    // A printer with any other role, or none, is shown under "lane".
    return role == json("booth-receipt") ? "booth" : role == json("entry-ticket") ? "entry" : "lane";
  }
  if (a.category == "access") {
    // A set, so two entry relays count once: they give "entry", while one entry and one exit relay
    // give "mixed". A controller with nothing but radar alerts has no lane.
    std::set<std::string> dirs;
    if (c.contains("relays") && c["relays"].is_array())
      for (const auto& r : c["relays"])
        if (r.is_object() && r.value("direction", json(nullptr)).is_string() && r["direction"] != "radarAlert")
          dirs.insert(r["direction"].get<std::string>());
    if (dirs.empty()) return std::nullopt;
    return dirs.size() == 1 ? *dirs.begin() : std::string("mixed");
  }
  // Readers and cameras have no direction of their own: it comes from the controller's relay they
  // point to, as it is stored at this moment.
  const json id = textOf(c, "controllerId");
  const auto relay = c.contains("relay") ? wholeNumber(c["relay"]) : std::nullopt;
  if (!id.is_string() || !relay) return std::nullopt;
  for (const auto& other : sim.setup.assignments)
    if (other.id == id.get<std::string>() && other.category == "access")
      return ConfigCheck::barrierRelay(other, *relay);
  return std::nullopt;
}

std::string deviceName(const DeviceAssignment& a) {
  const DriverDef* d = findDriver(a.driverId);
  std::string name = d ? d->label : a.driverId;
  const json host = textOf(a.config, "host");
  const json path = textOf(a.config, "devicePath");
  if (usbTransport(a.config) && path.is_string()) name += " (" + path.get<std::string>() + ")";
  else if (host.is_string()) name += " (" + host.get<std::string>() + ")";
  return name;
}

// Reads the switch without take(), so testing or saving a printer does not use up a one-time value
// meant for the printer list.
bool usbListed(Sim& sim) { return sim.setup.switches.usb != "empty"; }

// Adds or refreshes the device's readiness row and announces it. Saving fixes what the test
// marked as fixable, so a device whose only issues were those is ready.
void syncDevice(Sim& sim, const DeviceAssignment& a, Health h) {
  // Starts as false without issues: "all fixable" would otherwise be true of an empty list. `h` is
  // a copy, so the caller's health keeps its issues for warningsFor().
  bool allFixable = !h.issues.empty();
  for (const auto& issue : h.issues) allFixable = allFixable && issue.value("fixable", false);
  if (h.status == "degraded" && allFixable) {
    h.status = "ready";
    h.detail.reset();
  }
  Device* d = sim.device(a.id);
  if (!d) {
    Device fresh;
    fresh.deviceId = a.id;
    sim.devices.push_back(fresh);
    d = &sim.devices.back();
    // The name is given when the row is created; later calls leave it alone.
    d->name = deviceName(a);
  }
  d->category = a.category;
  d->roleKind = roleKindOf(sim, a);
  // Last, because the state is set by device id and the row has to exist by then.
  sim.setDeviceState(a.id, h.status, h.detail);
}

// Warnings never stop a save. Pass the health as probe() returned it: after syncDevice() has
// corrected its own copy, this is where the fixed issues are still told.
std::vector<std::string> warningsFor(const Sim& sim, const DeviceAssignment& a, const DriverDef& d,
                                     const Health& h) {
  std::vector<std::string> w;
  if (h.status == "offline")
    w.push_back(usbTransport(a.config)
                    ? "No USB printer answers at " + textIn(a.config, "devicePath") +
                          "; the printer is saved and will be retried."
                    : "The device at " + textIn(a.config, "host") +
                          " does not answer; it is saved and will be retried.");
  for (const auto& issue : h.issues)
    if (issue.value("fixable", false))
      w.push_back(issue.value("message", "") + " It was corrected on save.");
  if (d.pushCapable && !a.backendIp && !usbTransport(a.config))
    w.push_back("No push address was chosen: the device cannot send its events to the server yet.");
  if ((a.category == "reader" || a.category == "camera") && !roleKindOf(sim, a))
    w.push_back("The device serves no barrier.");
  return w;
}

// An empty list is answered as [] and not as null, because the array is created first.
json toJsonList(const std::vector<std::string>& v) {
  json out = json::array();
  for (const auto& s : v) out.push_back(s);
  return out;
}

// ---- the plate reader ----

const char* const kTestPlates[] = {"AA 482 KT", "BR 119 LM", "TR 730 ZE", "DU 254 PA", "EL 906 SN"};

}  // namespace

// Null when there is no such device. The pointer leads into the list itself, so do not keep it
// across an added or removed device.
DeviceAssignment* SetupState::find(const std::string& id) {
  for (auto& a : assignments)
    if (a.id == id) return &a;
  return nullptr;
}

// Null for an unknown id, and also for an older picture, since only the latest twenty are kept.
const Snapshot* setupTestPicture(const Sim& sim, const std::string& id) {
  for (const auto& p : sim.setup.testPictures)
    if (p.id == id) return &p;
  return nullptr;
}

// The handlers keep a reference to the site. All of them need a signed-in user with site:update,
// checked before they run. A wrong request is refused with a 4xx status, whereas a device test
// that fails is a normal 200 answer with ok false and a reason.
void registerSetupRoutes(Sim& sim) {
  Router& r = sim.router();
  const std::optional<std::string> update = std::string("site:update");

  r.add("GET", "/api/setup/catalog", Access::SignedIn, update,
        [](Request&) { return Response::ok(catalogJson()); });

  r.add("GET", "/api/setup/state", Access::SignedIn, update, [&sim](Request&) {
    json list = json::array();
    for (const auto& a : sim.setup.assignments) list.push_back(assignmentJson(a));
    return Response::ok({{"assignments", list}});
  });

  r.add("GET", "/api/setup/discover/:driverId", Access::SignedIn, update, [&sim](Request& req) {
    const DriverDef* d = findDriver(req.param("driverId"));
    if (!d) fail(404, "unknown driver " + req.param("driverId").substr(0, 64));
    if (!d->discoverable) fail(400, std::string("the driver ") + d->id + " cannot scan the LAN");
    // Taken after the checks, so a refused request does not use up a one-time value.
    const std::string mode = take(sim.setup.switches, "scan");
    Response res;
    // A scan listens for the devices' answers for a second before it answers.
    res.afterSiteMs = kSecond;
    // The waiting time is already set, so a failed scan takes as long as a successful one.
    if (mode == "fail") {
      res.status = 502;
      res.body = {{"error", "The scan failed: no answer on the LAN broadcast address (is the LAN cable in?)"}};
      return res;
    }
    json devices = json::array();
    if (mode != "empty") {
      devices.push_back({{"id", "RB4-4F2A10"},
                         {"label", "RB-4 at 192.168.10.60"},
                         {"health", {{"status", "ready"}}},
                         {"info", {{"firmware", "2.4.1"}}},
                         {"config", {{"host", "192.168.10.60"}, {"port", 5000}, {"model", "r4"},
                                     {"mac", "00:1A:2B:4F:2A:10"}}}});
      // Has the address that probe() reports with a wrong clock, so the scan and a later test of
      // the device agree.
      devices.push_back({{"id", "RB8-8C0033"},
                         {"label", "RB-8 at 192.168.10.13"},
                         {"health", {{"status", "degraded"}, {"detail", "the device clock is 4 minutes off"}}},
                         {"info", {{"firmware", "1.9.0"}}},
                         {"config", {{"host", "192.168.10.13"}, {"port", 5000}, {"model", "r8"},
                                     {"mac", "00:1A:2B:8C:00:33"}}}});
    }
    res.body = {{"devices", devices}};
    return res;
  });

  r.add("POST", "/api/setup/test", Access::SignedIn, update, [&sim](Request& req) {
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    const DriverDef& d = knownDriver(body, problems);
    // Ends the request before the config is checked, as that needs a real driver.
    done(problems);
    const DeviceAssignment* stored = nullptr;
    if (body.contains("id") && !body["id"].is_null()) {
      if (!body["id"].is_string()) throw HttpError{400, "invalid request: id must be text", {"id must be text"}};
      // An edit form can test without sending the password again: the stored config shows that
      // there is one.
      stored = sim.setup.find(body["id"].get<std::string>());
      if (!stored) fail(404, "no device " + body["id"].get<std::string>().substr(0, 64));
    }
    const json config = checkedConfig(sim, d, body, stored ? &stored->config : nullptr, problems);
    done(problems);
    const Health h = probe(config, d, usbListed(sim));
    json health = {{"status", h.status}};
    if (h.detail) health["detail"] = *h.detail;
    // `ok` means no issues at all, so the host with the wrong clock is "degraded" and not ok,
    // although it answers.
    return Response::ok({{"health", health},
                         {"preconditions", {{"ok", h.issues.empty()}, {"issues", h.issues}}}});
  });

  r.add("POST", "/api/setup/test-anpr", Access::SignedIn, update, [&sim](Request& req) {
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    const DriverDef& d = knownDriver(body, problems, "camera");
    done(problems);
    const json config = checkedConfig(sim, d, body, nullptr, problems);
    // The password may be left out when testing a stored camera: it is not needed to read a plate.
    problems.erase(std::remove(problems.begin(), problems.end(), "password is required"), problems.end());
    done(problems);
    std::string mode = take(sim.setup.switches, "anpr");
    // An unreachable camera overrides every setting except "vision-disabled", which would fail
    // before any picture is taken. The switch has been taken by then, so a one-time value is spent
    // even when the camera is offline.
    if (mode != "vision-disabled" && probe(config, d, true).status == "offline") mode = "snapshot-failed";
    if (mode == "vision-disabled")
      return Response::ok({{"ok", false},
                           {"reason", "vision-disabled"},
                           {"detail", "VISION_ENABLED is not set on the server"}});
    if (mode == "snapshot-failed")
      return Response::ok({{"ok", false},
                           {"reason", "snapshot-failed"},
                           {"detail", "no answer from " + textIn(config, "host")},
                           {"tookMs", 3000}});
    // A picture was taken: it can be looked at on the snapshot route.
    const std::size_t n = sim.setup.testPictures.size() + std::size_t(sim.setup.nextDevice);
    // Picks a plate by count and not at random: with 3 pictures and nextDevice at 4, n is 7, and 7
    // % 5 = 2 gives "TR 730 ZE".
    const std::string plate = kTestPlates[n % std::size(kTestPlates)];
    // The picture keeps its plate when the reading is uncertain or fails for another reason; only
    // "no-plate" stores none.
    Snapshot pic{sim.nextSnapshotId(), "lane", sim.now(), mode == "no-plate" ? std::nullopt : std::optional(plate)};
    sim.setup.testPictures.push_back(pic);
    // New pictures go to the end, so the first one is the oldest and is dropped.
    if (sim.setup.testPictures.size() > 20) sim.setup.testPictures.erase(sim.setup.testPictures.begin());
    if (mode == "ok" || mode == "low-confidence") {
      const bool low = mode == "low-confidence";
      return Response::ok({{"ok", true},
                           {"plate", plate},
                           {"confidence", low ? 0.41 : 0.93},
                           {"lowConfidence", low},
                           {"tookMs", low ? 655 : 412},
                           {"snapshotId", pic.id}});
    }
    if (mode == "no-plate")
      return Response::ok({{"ok", false}, {"reason", "no-plate"}, {"tookMs", 380}, {"snapshotId", pic.id}});
    // The switch accepts any reason word, and one not handled above is passed on as it is, so a
    // client can be tried with reasons it does not know.
    return Response::ok({{"ok", false},
                         {"reason", mode},
                         {"detail", "the vision service gave up on the picture"},
                         {"tookMs", 1200},
                         {"snapshotId", pic.id}});
  });

  r.add("POST", "/api/setup/test-print", Access::SignedIn, update, [&sim](Request& req) {
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    const DriverDef& d = knownDriver(body, problems, "printer");
    done(problems);
    const DeviceAssignment* stored = nullptr;
    // An id that is not found is ignored here; it matters only when a required secret was left
    // out.
    if (body.contains("id") && body["id"].is_string()) stored = sim.setup.find(body["id"].get<std::string>());
    const json config = checkedConfig(sim, d, body, stored ? &stored->config : nullptr, problems);
    done(problems);
    // Taken before the probe, so a one-time value is spent even if the printer turns out to be
    // offline.
    const std::string mode = take(sim.setup.switches, "print");
    const Health h = probe(config, d, usbListed(sim));
    // An offline printer comes first: the reason set by the switch would make no sense for a
    // device that cannot be reached.
    if (h.status == "offline")
      return Response::ok({{"ok", false}, {"reason", "print-failed"}, {"detail", h.detail.value_or("")}});
    if (mode != "ok")
      return Response::ok({{"ok", false},
                           {"reason", mode},
                           {"detail", mode == "print-failed" ? "the printer reports: paper out"
                                                             : "the printer gave an unexpected answer"}});
    return Response::ok({{"ok", true}, {"tookMs", 640}});
  });

  r.add("GET", "/api/setup/backend-ips", Access::SignedIn, update, [](Request& req) {
    const std::string host = trim(req.queryParam("host").value_or(""));
    if (host.empty()) throw HttpError{400, "invalid request: host is required", {"host is required"}};
    if (host.size() > 253 || !hostText(host))
      throw HttpError{400, "invalid request: host must be an IP address or a host name",
                      {"host must be an IP address or a host name"}};
    const bool lan = onLan(host);
    return Response::ok({{"candidates",
                          {{{"ip", "10.0.0.5"}, {"iface", "eth0"}, {"onDeviceSubnet", false}},
                           {{"ip", "192.168.10.2"}, {"iface", "eth1"}, {"onDeviceSubnet", lan}}}},
                         {"port", kPushPort}});
  });

  r.add("GET", "/api/setup/usb-printers", Access::SignedIn, update, [&sim](Request&) {
    json list = json::array();
    // Unlike the tests, this takes the switch, so "empty" set once hides the printers from one
    // listing.
    if (take(sim.setup.switches, "usb") != "empty")
      for (const auto& p : usbPrinters()) list.push_back({{"path", p.path}, {"description", p.description}});
    return Response::ok({{"printers", list}});
  });

  r.add("POST", "/api/setup/assign", Access::SignedIn, update, [&sim](Request& req) {
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    const json category = body.value("category", json(nullptr));
    if (!category.is_string() || !isCategory(category.get<std::string>()))
      problems.push_back("category must be one of access, reader, camera, printer");
    // The category is passed on only if it is valid. Otherwise the driver would also be reported
    // as not fitting a category that does not exist.
    const DriverDef& d = knownDriver(
        body, problems, category.is_string() && isCategory(category.get<std::string>())
                            ? std::optional(category.get<std::string>())
                            : std::nullopt);
    done(problems);
    DeviceAssignment a;
    a.config = checkedConfig(sim, d, body, nullptr, problems);
    // Checked before done(), so problems of the config and of the address come back together.
    a.backendIp = backendIpOf(body, problems);
    done(problems);
    // The number is taken once everything has passed, so a refused request uses none. The counter
    // is never set back, so a removed device's id is not given out again.
    a.id = "dev-" + std::to_string(sim.setup.nextDevice++);
    a.category = d.category;
    a.driverId = d.id;
    sim.setup.assignments.push_back(a);
    // The device is saved already: the probe decides its state and the warnings, not whether it is
    // kept.
    const Health h = probe(a.config, d, usbListed(sim));
    syncDevice(sim, a, h);
    sim.logAction(req, "device.assign", a.id + " " + a.driverId);
    return Response::ok({{"id", a.id}, {"warnings", toJsonList(warningsFor(sim, a, d, h))}});
  });

  r.add("PATCH", "/api/setup/assign/:id", Access::SignedIn, update, [&sim](Request& req) {
    DeviceAssignment* a = sim.setup.find(req.param("id"));
    if (!a) fail(404, "no device " + req.param("id").substr(0, 64));
    const DriverDef* d = findDriver(a->driverId);
    if (!d) fail(409, "the device's driver " + a->driverId + " is no longer known");
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    // The body carries the complete new config. Driver and category cannot be changed here; the
    // check uses the stored driver.
    json config = checkedConfig(sim, *d, body, &a->config, problems);
    const auto backendIp = backendIpOf(body, problems);
    done(problems);
    // A secret left out keeps the one stored.
    for (const auto& f : d->fields)
      if (std::string(f.type) == "secret" && !present(config, f.key) && present(a->config, f.key))
        config[f.key] = a->config[f.key];
    // Replaces the old config as a whole, so members that were not sent are gone, apart from the
    // secrets copied above.
    a->config = config;
    // Leaving the address out, or sending null, keeps the stored one.
    if (backendIp) a->backendIp = backendIp;
    const Health h = probe(a->config, *d, usbListed(sim));
    syncDevice(sim, *a, h);
    sim.logAction(req, "device.update", a->id + " " + a->driverId);
    return Response::ok({{"id", a->id}, {"warnings", toJsonList(warningsFor(sim, *a, *d, h))}});
  });

  r.add("DELETE", "/api/setup/assign/:id", Access::SignedIn, update, [&sim](Request& req) {
    auto& list = sim.setup.assignments;
    const std::string id = req.param("id");
    auto it = std::find_if(list.begin(), list.end(), [&](const DeviceAssignment& a) { return a.id == id; });
    if (it == list.end()) fail(404, "no device " + id.substr(0, 64));
    std::vector<std::string> warnings;
    // Must run before the erase, which takes the controller out of the list. The other devices'
    // configs are not changed: they still name the controller, but no barrier is found through it
    // any more.
    if (it->category == "access")
      for (const auto& other : list)
        if (textOf(other.config, "controllerId") == json(id))
          warnings.push_back("The " + other.category + " " + other.id + " served this controller; it serves no barrier now.");
    list.erase(it);
    auto& devices = sim.devices;
    // The readiness row goes with the device, or the list would go on showing a device that is no
    // longer set up.
    devices.erase(std::remove_if(devices.begin(), devices.end(), [&](const Device& d) { return d.deviceId == id; }),
                  devices.end());
    sim.logAction(req, "device.remove", id);
    return Response::ok({{"ok", true}, {"warnings", toJsonList(warnings)}});
  });

  r.add("POST", "/api/setup/test-relay", Access::SignedIn, update, [&sim](Request& req) {
    Fields f(req.jsonBody());
    const std::string id = f.string("id");
    const std::int64_t relay = f.integer("relay", 1, 64);
    f.done();
    const DeviceAssignment* c = sim.setup.find(id);
    if (!c || c->category != "access")
      return Response::ok({{"ok", false}, {"reason", "unknown-controller"}, {"detail", "there is no controller " + id.substr(0, 64)}});
    const auto direction = ConfigCheck::barrierRelay(*c, relay);
    if (!direction)
      return Response::ok({{"ok", false},
                           {"reason", "unknown-relay"},
                           {"detail", "controller " + id + " has no barrier relay " + std::to_string(relay)}});
    // Uses the state in the readiness row and does not probe again. A missing row is not taken as
    // offline.
    const Device* row = sim.device(id);
    if (row && row->state == "offline")
      return Response::ok({{"ok", false}, {"reason", "offline"}, {"detail", "the controller does not answer"}});
    // Taken last, so a one-time "fail" is still there after a request that was turned down for
    // another reason.
    if (take(sim.setup.switches, "relay") != "ok")
      return Response::ok({{"ok", false}, {"reason", "no-ack"}, {"detail", "the controller did not acknowledge the pulse"}});
    const std::string who = req.user->username;
    // Recorded only when the pulse succeeded. A relay that serves both directions leaves the
    // direction empty, because the event could name just one.
    sim.record({"barrier_open_command", std::nullopt, std::nullopt, std::nullopt,
                *direction == "both" ? std::optional<std::string>() : direction, "manual",
                {{"source", "manual"},
                 {"test", true},
                 {"operator", who},
                 {"controllerId", id},
                 {"relay", relay},
                 {"reasonCode", "setup.relayTest"},
                 {"reasonParams", {{"operator", who}, {"relay", relay}, {"controller", id}}}}});
    return Response::ok({{"ok", true}});
  });

  r.add("POST", "/api/sim/setup", Access::SignedIn, update, [&sim](Request& req) {
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    // All changes go into a copy that replaces the switches at the end, so a request with one bad
    // value changes nothing.
    SetupSwitches next = sim.setup.switches;
    // Applies to every switch named in the request. When it is missing or false, a one-time mark
    // set earlier on those switches is removed.
    const bool once = body.contains("once") && body["once"].is_boolean() && body["once"].get<bool>();
    if (body.contains("once") && !body["once"].is_boolean()) problems.push_back("once must be true or false");
    struct Switch {
      const char* name;
      std::string* slot;
      std::vector<std::string> values;  // empty: any reason word
    };
    const Switch switches[] = {{"scan", &next.scan, {"ok", "empty", "fail"}},
                               {"anpr", &next.anpr, {}},
                               {"print", &next.print, {}},
                               {"relay", &next.relay, {"ok", "fail"}},
                               {"usb", &next.usb, {"present", "empty"}}};
    bool any = false;
    for (const auto& s : switches) {
      auto it = body.find(s.name);
      if (it == body.end() || it->is_null()) continue;
      any = true;
      // A value that is not text becomes empty, and neither the word check nor the lists accept
      // that.
      const std::string v = it->is_string() ? it->get<std::string>() : std::string();
      const bool word = !v.empty() && v.size() <= 40 &&
                        std::all_of(v.begin(), v.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
      // Switches with a list take exactly those values; anpr and print take any word of at most 40
      // characters from a-z, 0-9 and "-".
      const bool allowed = s.values.empty() ? word : std::find(s.values.begin(), s.values.end(), v) != s.values.end();
      if (!allowed) {
        std::string list;
        for (const auto& x : s.values) list += (list.empty() ? "" : ", ") + x;
        problems.push_back(std::string(s.name) + " must be " + (list.empty() ? "a reason word (a-z, 0-9, -)" : "one of " + list));
        continue;
      }
      *s.slot = v;
      next.once[s.name] = once;
    }
    // A switch with a wrong value still counts as named, so its own message is not joined by this
    // one.
    if (!any && problems.empty()) problems.push_back("name at least one of scan, anpr, print, relay, usb");
    done(problems);
    sim.setup.switches = next;
    return Response::ok(switchesJson(next));
  });
}

// Adds the devices a new site starts with, without running them through ConfigCheck. The
// controllers come first: a reader's or camera's lane is looked up through its controller, which
// must already be in the list.
void seedSetup(Sim& sim) {
  auto add = [&](const char* id, const char* category, const char* driver, json config,
                 std::optional<std::string> backendIp = std::nullopt) {
    DeviceAssignment a;
    a.id = id;
    a.category = category;
    a.driverId = driver;
    a.config = std::move(config);
    a.backendIp = std::move(backendIp);
    sim.setup.assignments.push_back(a);
    // A row that already exists under this id is left as it is, state and name included.
    if (!sim.device(a.id)) {
      Device d;
      d.deviceId = a.id;
      d.category = a.category;
      d.roleKind = roleKindOf(sim, a);
      d.name = deviceName(a);
      d.checkedAt = sim.now();
      sim.devices.push_back(d);
    }
  };
  // Relay 1 is the barrier and relay 2 the alert, which leaves one direction and so the lane
  // "entry". Both inputs name relay 1, as the check would demand.
  add("relay-entry", "access", "relay-board",
      {{"host", "192.168.10.20"},
       {"port", 5000},
       {"password", "rb-entry-7731"},
       {"model", "r4"},
       {"pulseMs", 500},
       {"inputRestingHigh", true},
       {"relays",
        {{{"relay", 1}, {"direction", "entry"}},
         {{"relay", 2}, {"direction", "radarAlert"}, {"triggerInput", 2}, {"blinkOnMs", 400}, {"blinkOffMs", 400}}}},
       {"inputs",
        {{{"input", 1}, {"role", "button"}, {"relay", 1}},
         {{"input", 2}, {"role", "presence"}, {"relay", 1}, {"kind", "radar"}, {"activeLow", true}}}}},
      "192.168.10.2");
  // Saved before controllers had an inputs list: the terminals sit on the relay.
  add("relay-exit", "access", "modbus-relay",
      {{"host", "192.168.10.21"},
       {"port", 502},
       {"unitId", 1},
       {"pulseMs", 700},
       {"inputRestingHigh", false},
       {"relays",
        {{{"relay", 1}, {"direction", "exit"}, {"button", 2}, {"entryCooldownSec", 5},
          {"presenceInput", 3}, {"presenceKind", "loop"}}}}});
  // Points to relay 1 of the entry controller, whose direction gives this reader the lane "entry".
  add("reader-entry", "reader", "qr-reader",
      {{"host", "192.168.10.31"}, {"port", 4001}, {"readMode", "both"}, {"beepOnRead", true},
       {"controllerId", "relay-entry"}, {"relay", 1}},
      "192.168.10.2");
  add("reader-exit", "reader", "qr-reader",
      {{"host", "192.168.10.32"}, {"port", 4001}, {"readMode", "qr"}, {"beepOnRead", false},
       {"controllerId", "relay-exit"}, {"relay", 1}},
      "192.168.10.2");
  add("camera-entry", "camera", "hikvision",
      {{"host", "192.168.10.41"}, {"httpPort", 80}, {"username", "admin"}, {"password", "cam-entry-5520"},
       {"channel", 1}, {"alarmPushEnabled", true}, {"controllerId", "relay-entry"}, {"relay", 1},
       {"anpr", true}, {"anprAutoTrigger", true}},
      "192.168.10.2");
  // Has no push address, in line with alarmPushEnabled being false: the server polls this camera.
  add("camera-exit", "camera", "hikvision",
      {{"host", "192.168.10.42"}, {"httpPort", 80}, {"username", "admin"}, {"password", "cam-exit-9034"},
       {"channel", 1}, {"alarmPushEnabled", false}, {"controllerId", "relay-exit"}, {"relay", 1}});
  // Uses a path from the simulated USB list, so a test finds it unless the usb switch is set to
  // "empty".
  add("printer-booth", "printer", "escpos",
      {{"transport", "usb"}, {"devicePath", "/dev/usb/lp0"}, {"role", "booth-receipt"}, {"cutPaper", true}});
  add("printer-entry", "printer", "escpos",
      {{"transport", "tcp-ip"}, {"host", "192.168.10.52"}, {"port", 9100}, {"role", "entry-ticket"},
       {"cutPaper", true}});
}

}  // namespace sim
