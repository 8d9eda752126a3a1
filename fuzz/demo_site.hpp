// The interface on virtual time against a scripted server that answers with the demo site's own
// answers (saved in fuzz/answers/), signed in with every permission: what the page and live
// targets drive.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/module_catalog.hpp"
#include "frame/testing/app_harness.hpp"

namespace fuzzing {

// VARNELL_FUZZ_ANSWERS is the folder and must be defined by the build. Parsing runs with
// exceptions off: a missing or malformed file gives a discarded JSON value, not a throw.
inline nlohmann::json demoAnswer(const std::string& name) {
  std::ifstream in(std::string(VARNELL_FUZZ_ANSWERS) + "/" + name + ".json");
  std::stringstream s;
  s << in.rdbuf();
  return nlohmann::json::parse(s.str(), nullptr, false);
}

inline void scriptDemoSite(core::testing::ScriptedTransport& server) {
  using core::testing::ScriptedAnswer;
  // The request path on the left, the saved answer's file name without .json on the right. A new
  // GET route needs a line here and a file of that name.
  static const std::pair<const char*, const char*> kGets[] = {
      {"/api/backup/status", "backup_status"},     {"/api/devices/status", "devices_status"},
      {"/api/drawer/balance", "drawer_balance"},   {"/api/drawer/movements", "drawer_movements"},
      {"/api/events", "events_limit_20"},          {"/api/logs", "logs"},
      {"/api/occupancy", "occupancy"},             {"/api/recycle-bin", "recycle-bin"},
      {"/api/reports/summary", "reports_summary"}, {"/api/roles", "roles"},
      {"/api/sessions/active", "sessions_active"}, {"/api/setup/catalog", "setup_catalog"},
      {"/api/setup/state", "setup_state"},         {"/api/site-config", "site-config"},
      {"/api/shift/current", "shift_current_open"}, {"/api/shift/tills", "shift_tills"},
      {"/api/shifts", "shifts"},                   {"/api/subscription-plans", "subscription-plans_all_1"},
      {"/api/subscriptions", "subscriptions"},     {"/api/tariff", "tariff"},
      {"/api/tariff/drafts", "tariff_drafts"},     {"/api/users", "users"},
      {"/api/validation/programs", "validation_programs"}};
  // Static, so the files are read once per process, however many inputs are run; later calls only
  // register the kept answers on the server they are given.
  static const auto answers = [] {
    std::vector<std::pair<std::string, nlohmann::json>> a;
    for (const auto& [path, name] : kGets) a.emplace_back(path, demoAnswer(name));
    return a;
  }();
  for (const auto& [path, body] : answers) server.on("GET", path, ScriptedAnswer::json(200, body, 5));
  server.onCall("GET", "/api/session/", [](const core::HttpRequest&) {
    // Read at the first such request and then kept, so every session is answered with the same
    // quote.
    static const nlohmann::json quote = demoAnswer("session_quote");
    return ScriptedAnswer::json(200, quote, 5);
  });
  server.on("POST", "/api/ws/ticket", ScriptedAnswer::json(200, {{"ticket", "t-1"}, {"expiresInMs", 30000}}));
  server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
}

// Signed in as an administrator of every module, on `path`, with the live channel open.
inline void startDemo(frame::testing::AppHarness& h, const std::string& path) {
  // The server and the socket are scripted before the sign-in, so that requests made while it runs
  // already find their answers.
  scriptDemoSite(h.server);
  h.sockets.script({core::testing::FakeWebSocketClient::Reply::open()});
  h.startSignedIn(frame::testing::AppHarness::user(core::ModuleCatalog::permissions(),
                                                   {"parking", "validation", "carwash"}, {{"language", "en"}}));
  // Virtual time moves only when told to, so it is advanced once after the sign-in and again after
  // the navigation, to let each settle.
  h.advance(10);
  h.navigate(path);
  h.advance(10);
}

// Lines of an input, without the newline.
template <class F>
void forEachLine(const std::uint8_t* data, std::size_t size, F&& f) {
  std::size_t start = 0;
  // Runs one step past the last byte so that a last line without a newline is handed over too.
  // "a\nb" gives "a" and "b", "a\n" gives "a" and an empty line, and an empty input gives one
  // empty line.
  for (std::size_t i = 0; i <= size; ++i) {
    // The end is tested first, so data[size] is never read.
    if (i == size || data[i] == '\n') {
      f(std::string(reinterpret_cast<const char*>(data) + start, i - start));
      start = i + 1;
    }
  }
}

}  // namespace fuzzing
