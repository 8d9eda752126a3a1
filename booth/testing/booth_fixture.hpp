// The whole interface signed in on the booth, on virtual time, with a scripted server and a live
// channel whose server side the test plays. Every booth request has a quiet default answer
// (no shift, an empty lot, no sessions, no devices) that a test replaces before `start`.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "booth/booth_view.hpp"
#include "booth/device_strip.hpp"
#include "core/testing/fake_websocket.hpp"
#include "frame/testing/app_harness.hpp"
#include "ui/testing/element_query.hpp"

namespace booth::testing {

using core::testing::ScriptedAnswer;
using nlohmann::json;

// The virtual clock's start, 2025-12-15 12:00:00 UTC, and instants around it.
constexpr std::int64_t kStartMs = 1'765'800'000'000;
inline std::string isoAt(std::int64_t epochMs) {
  std::time_t s = static_cast<std::time_t>(epochMs / 1000);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

inline bool hasClassToken(const ui::Element& e, const std::string& token) { return ui::testing::hasClass(e, token); }
using ui::testing::withClass;

class BoothFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
    h.server.on("POST", "/api/ws/ticket", ScriptedAnswer::json(200, {{"ticket", "t-1"}}));
    h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, {{"open", nullptr}, {"isMine", false}}));
    h.server.on("GET", "/api/occupancy", ScriptedAnswer::json(200, {{"count", 0}, {"capacity", 200}, {"free", 200}, {"full", false}}));
    h.server.on("GET", "/api/sessions/active", ScriptedAnswer::json(200, {{"sessions", json::array()}}));
    h.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, json::object()));
    h.server.on("GET", "/api/devices/status", ScriptedAnswer::json(200, {{"devices", json::array()}}));
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.viewOverrides.emplace_back(frame::RouteView::Booth, [this](frame::Env& env) {
      auto v = std::make_unique<BoothView>(env);
      view = v.get();
      this->env = &env;
      return v;
    });
  }

  void TearDown() override {
    h.ui.reset();
    h.app.reset();
    if (savedTz_) setenv("TZ", savedTz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  static std::vector<std::string> cashier() {
    return {"session:read", "session:create", "event:read", "device:read", "shift:read", "shift:create"};
  }

  // Signs in (in English unless asked otherwise) and lands on the booth with the live channel open.
  void start(std::vector<std::string> permissions = cashier(), const std::string& language = "en") {
    h.sockets.script({core::testing::FakeWebSocketClient::Reply::open()});
    h.startSignedIn(frame::testing::AppHarness::user(permissions, {"parking", "validation", "carwash"},
                                                     {{"language", language}}));
    h.advance(10);
    ASSERT_NE(view, nullptr) << "the booth did not open: " << h.ui->screenText();
  }

  // The server pushes one live message.
  void push(const json& message) {
    ASSERT_TRUE(h.sockets.push(message.dump()));
    h.advance(0);
  }

  // A booth shift opened at `startedAt` (mine or another operator's).
  void shiftOpen(const std::string& startedAt, bool mine = true) {
    h.server.on("GET", "/api/shift/current",
                ScriptedAnswer::json(200, {{"open", {{"operator", mine ? "ana" : "besa"}, {"startedAt", startedAt}}},
                                           {"isMine", mine},
                                           {"canWork", true}}));
  }

  std::size_t requests(const std::string& method, const std::string& path) const {
    return h.server.requestsTo(method, path).size();
  }
  const ui::Element& get(const ui::testing::Query& q) const { return h.ui->get(q); }
  bool exists(const ui::testing::Query& q) const { return h.ui->exists(q); }
  std::string textOf(const ui::testing::Query& q) const { return h.ui->textOf(q); }
  // The payment panel's dialog, when open.
  bool paymentOpen() const { return exists(ui::testing::byId(PaymentPanel::kDialogId)); }

  frame::testing::AppHarness h;
  BoothView* view = nullptr;
  frame::Env* env = nullptr;

 private:
  std::optional<std::string> savedTz_;
};

}  // namespace booth::testing
