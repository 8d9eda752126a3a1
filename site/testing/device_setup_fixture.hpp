// The device setup on the whole interface with a scripted server: a catalogue with a controller,
// a reader, a camera and a printer driver, and a site with one device of each.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frame/testing/app_harness.hpp"

namespace site::testing {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using json = nlohmann::json;
using namespace ui::testing;

// Scripts a fake server and drives the device setup screen against it, so that tests can work on
// rows and dialogs as text. The state answer's driverId values match driver ids in the catalogue
// answer, so the two have to change together. Constructing SetupScreen only registers the answers;
// open() then signs in, goes to the page and lets the answers arrive, and only after that do
// rows(), edit() and add() have sections to work on. bodies() reads back what the screen sent.
inline json catalogAnswer() {
  return {
      {"access",
       {{{"id", "acme-relay"},
         {"label", "Acme relay board"},
         {"transports", {"tcp", "http"}},
         {"description", "Eight relays over the LAN."},
         {"configFields",
          {{{"key", "host"}, {"label", "Host"}, {"type", "text"}, {"required", true}, {"help", "192.168.1.50"}},
           {{"key", "port"}, {"label", "Port"}, {"type", "port"}, {"default", 80}},
           {{"key", "pulseMs"}, {"label", "Pulse"}, {"type", "number"}, {"default", 500}},
           {{"key", "inputRestingHigh"}, {"label", "Resting high"}, {"type", "boolean"}}}}}}},
      {"reader",
       {{{"id", "qr-lan"},
         {"label", "QR reader"},
         {"transports", {"tcp"}},
         {"configFields", {{{"key", "host"}, {"label", "Host"}, {"type", "text"}}, {{"key", "alias"}, {"label", "Alias"}, {"type", "text"}}}}}}},
      {"camera",
       {{{"id", "hik-cam"},
         {"label", "Hikvision camera"},
         {"transports", {"http"}},
         {"configFields",
          {{{"key", "host"}, {"label", "Host"}, {"type", "text"}},
           {{"key", "username"}, {"label", "User"}, {"type", "text"}, {"default", "admin"}},
           {{"key", "password"}, {"label", "Password"}, {"type", "secret"}},
           {{"key", "alarmPushEnabled"}, {"label", "Alarm push"}, {"type", "boolean"}, {"default", false}},
           {{"key", "snapshot"}, {"label", "Snapshot"}, {"type", "boolean"}, {"default", true}}}}}}},
      {"printer",
       {{{"id", "escpos"},
         {"label", "ESC/POS printer"},
         {"transports", {"tcp-ip", "usb"}},
         {"configFields",
          {{{"key", "transport"}, {"label", "Transport"}, {"type", "select"}, {"default", "tcp-ip"},
            {"options", {{{"value", "tcp-ip"}, {"label", "Network"}}, {{"value", "usb"}, {"label", "USB"}}}}},
           {{"key", "host"}, {"label", "Host"}, {"type", "text"}},
           {{"key", "port"}, {"label", "Port"}, {"type", "port"}, {"default", 9100}},
           {{"key", "devicePath"}, {"label", "Device"}, {"type", "text"}},
           {{"key", "role"}, {"label", "Role"}, {"type", "select"},
            {"options", {{{"value", "booth-receipt"}, {"label", "Booth"}}, {{"value", "lane-exit"}, {"label", "Exit lane"}}}}}}}}}},
      {"discoverable", {"acme-relay"}},
      {"pushCapable", {"hik-cam"}},
  };
}

// The id is any JSON value, so a number works as well as text. Passing relays replaces the whole
// list rather than adding to the three defaults. The config leaves out port and pulseMs, for which
// the catalogue gives 80 and 500.
inline json controller(json id = "c-1", json relays = json::array({{{"relay", 1}, {"direction", "entry"}},
                                                                     {{"relay", 2}, {"direction", "exit"}},
                                                                     {{"relay", 3}, {"direction", "radarAlert"}}})) {
  return {{"id", id}, {"category", "access"}, {"driverId", "acme-relay"}, {"enabled", true},
          {"config", {{"host", "10.0.0.5"}, {"relays", relays}}}};
}

// The devices differ in what they leave out or add: r-2 is disabled and has no host or relay, p-1
// has no transport or port, and cam-7 carries legacyChannel and anpr, which its driver's
// configFields do not list. Readers and camera point at "c-1", the default id of controller();
// relay 2 of r-1 is the exit relay there.
inline json stateAnswer() {
  return {{"assignments",
           {controller(),
            {{"id", "r-1"}, {"category", "reader"}, {"driverId", "qr-lan"}, {"config", {{"host", "10.0.0.7"}, {"controllerId", "c-1"}, {"relay", 2}}}},
            {{"id", "r-2"}, {"category", "reader"}, {"driverId", "qr-lan"}, {"enabled", false}, {"config", {{"controllerId", "c-1"}}}},
            {{"id", "cam-7"}, {"category", "camera"}, {"driverId", "hik-cam"},
             {"config", {{"host", "10.0.0.20"}, {"username", "ops"}, {"alarmPushEnabled", true}, {"controllerId", "c-1"}, {"relay", 1},
                         {"legacyChannel", 3}, {"anpr", true}}}},
            {{"id", "p-1"}, {"category", "printer"}, {"driverId", "escpos"}, {"config", {{"host", "10.0.0.30"}, {"role", "booth-receipt"}}}}}}};
}

// The texts of an element as the operator reads them: one blank between the texts of separate
// elements, blanks folded.
inline std::string shown(const ui::Element& e) {
  std::string all;
  // A lambda cannot call itself by name, so it is handed to itself as self.
  auto walk = [&](auto& self, const ui::Element& el) -> void {
    if (el.isText()) {
      all += " " + el.text() + " ";
      return;
    }
    for (const auto& c : el.children()) self(self, c);
  };
  walk(walk, e);
  std::string out;
  for (char c : all) {
    if (c == ' ' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct SetupScreen {
  AppHarness h;

  SetupScreen() {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", "/api/setup/catalog", ScriptedAnswer::json(200, catalogAnswer(), 10));
    h.server.on("GET", "/api/setup/state", ScriptedAnswer::json(200, stateAnswer(), 10));
  }
  ~SetupScreen() {
    // Runs before the members of h are destroyed, so the page goes before the app whatever order
    // the harness declares them in.
    h.ui.reset();
    h.app.reset();
  }
  void open() {
    h.startSignedIn(AppHarness::user({"site:update", "site:read"}, {"parking"}, {{"language", "en"}}));
    h.navigate("/setup");
    // Each answer takes 10, so 20 is enough even if one is requested after the other.
    h.advance(20);
  }
  // The rows of a section, each as its text.
  std::vector<std::string> rows(const std::string& category) const {
    std::vector<std::string> out;
    const auto* section = h.ui->find(byTestId("setup-section-" + category));
    // A missing section and a section without devices both give an empty list.
    if (!section) return out;
    auto walk = [&](auto& self, const ui::Element& e) -> void {
      // The walk does not go below a row: its whole text is already taken.
      if (const std::string* t = e.attr("data-testid"); t && *t == "device-row") {
        out.push_back(shown(e));
        return;
      }
      for (const auto& c : e.children()) self(self, c);
    };
    walk(walk, *section);
    return out;
  }
  std::vector<json> bodies(const std::string& method, const std::string& path) const {
    std::vector<json> out;
    // A request without a body is kept as JSON null, so the list has one entry per request. A body
    // that is not valid JSON makes parse throw.
    for (const auto& r : h.server.requestsTo(method, path)) out.push_back(json::parse(r.body.value_or("null")));
    return out;
  }
  std::string text(const std::string& testId) const {
    const auto* e = h.ui->find(byTestId(testId));
    // Empty for a missing element as well as for one without text.
    return e ? shown(*e) : std::string();
  }
  // Opens the dialog of the n-th device of a category.
  void edit(const std::string& category, std::size_t n) {
    const auto* section = h.ui->find(byTestId("setup-section-" + category));
    // A failed ASSERT returns from edit() only; the calling test runs on.
    ASSERT_NE(section, nullptr);
    std::vector<const ui::Element*> buttons;
    auto walk = [&](auto& self, const ui::Element& e) -> void {
      // Depth first, so n counts from zero in page order.
      if (const std::string* t = e.attr("data-testid"); t && *t == "device-edit") buttons.push_back(&e);
      for (const auto& c : e.children()) self(self, c);
    };
    walk(walk, *section);
    ASSERT_LT(n, buttons.size());
    // The edit buttons share one test id, so the click is sent by the handler name and key of the
    // chosen button, which must carry both attributes.
    h.ui->sendEvent("click", *buttons[n]->attr("data-on-click"), *buttons[n]->attr("data-key"));
    h.advance(0);
    ASSERT_TRUE(h.ui->exists(byTestId("device-editor")));
  }
  void add(const std::string& category, const std::string& driver) {
    h.ui->click(byTestId("setup-add-" + category));
    // The dialog has to be rendered before its driver field can be changed.
    h.advance(0);
    h.ui->change(byTestId("device-driver"), driver);
    h.advance(0);
  }
};

}  // namespace site::testing
