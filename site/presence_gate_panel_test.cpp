/*
 * Runs the panel inside a small routed view against scripted server answers and checks what the
 * page shows and which requests went out. Gate::SetUp scripts the default answers, open() signs in
 * and goes to the view, and a test scripts the PUT answer before it ticks a box. A test that needs
 * another first reading must script it before open(), because the panel reads as soon as its host
 * is synced.
 */
#include "site/presence_gate_panel.hpp"

#include <gtest/gtest.h>

#include "frame/routed_view.hpp"
#include "frame/testing/app_harness.hpp"
#include "ui/testing/element_query.hpp"

namespace site {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using nlohmann::json;
using namespace ui::testing;

// The device setup's place for the panel: opens it with the view and shows it.
class PanelHost : public frame::RoutedView {
 public:
  explicit PanelHost(frame::Env& env) : panel_(env, [this] { ++changes; }) {}
  void sync() override {
    // Lets only the first sync() open the panel; each further one would start another reading and
    // upset the request counts below.
    if (opened_) return;
    opened_ = true;
    panel_.open();
  }
  ui::Element render() const override { return ui::div(ui::testId("host"), panel_.render()); }
  int changes = 0;

 private:
  PresenceGatePanel panel_;
  bool opened_ = false;
};

json flags(bool radar, bool camera) {
  return {{"capacity", 120}, {"bypassPresenceRadar", radar}, {"bypassPresenceCamera", camera}};
}

const char* kActive = "⚠ Presence bypass active — the entry gate is weakened. Turn off once the device is repaired.";

struct Gate : ::testing::Test {
  AppHarness h;

  void SetUp() override {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, flags(false, false)));
    h.server.on("GET", "/api/devices/status", ScriptedAnswer::json(200, {{"devices", json::array()}}));
    h.viewOverrides.push_back({frame::RouteView::SetupDevices, [](frame::Env& env) { return std::make_unique<PanelHost>(env); }});
  }
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
  }
  void open() {
    h.startSignedIn(AppHarness::user({"site:read", "site:update", "device:read"}, {"parking"}, {{"language", "en"}}));
    h.navigate("/setup");
    h.advance(50);
    ASSERT_TRUE(h.ui->exists(byTestId("host"))) << h.ui->screenText();
  }
  bool ticked(const char* box) const { return h.ui->get(byTestId(box)).attr("checked") != nullptr; }
  std::vector<json> bodies() const {
    std::vector<json> out;
    for (const auto& r : h.server.requestsTo("PUT", "/api/site-config/presence-bypass")) out.push_back(json::parse(*r.body));
    return out;
  }
  std::string text(const char* id) const { return h.ui->exists(byTestId(id)) ? h.ui->textOf(byTestId(id)) : ""; }
};

TEST_F(Gate, EachTickSendsOneMemberAndShowsTheAnswersFlags) {
  open();
  EXPECT_EQ(h.ui->textOf(byTestId("presence-gate")).rfind("Entry presence gate", 0), 0u);
  EXPECT_FALSE(ticked("presence-bypass-radar"));
  EXPECT_FALSE(ticked("presence-bypass-camera"));
  EXPECT_FALSE(h.ui->exists(byTestId("presence-bypass-active")));

  // The answer takes 400 to arrive, which leaves room to check the boxes while the change is still
  // running.
  h.server.on("PUT", "/api/site-config/presence-bypass", ScriptedAnswer::json(200, flags(true, false), 400));
  const std::size_t devicesBefore = h.server.requestsTo("GET", "/api/devices/status").size();
  h.ui->change(byTestId("presence-bypass-radar"), "true");
  // flags_ still holds false here: the tick comes from the pending change.
  EXPECT_TRUE(ticked("presence-bypass-radar"));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("presence-bypass-radar")));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("presence-bypass-camera")));
  // This event gets past the disabled box, so change() has to drop it; the single body checked
  // below shows that it did.
  h.ui->sendEvent("change", "presence-bypass-camera", "", "true");  // a stale page
  h.advance(400);
  EXPECT_EQ(bodies(), (std::vector<json>{{{"radar", true}}}));
  EXPECT_TRUE(ticked("presence-bypass-radar"));
  EXPECT_FALSE(h.ui->isDisabled(byTestId("presence-bypass-camera")));
  EXPECT_EQ(text("presence-bypass-active"), kActive);
  EXPECT_TRUE(hasClass(h.ui->get(byTestId("presence-bypass-active")), "tone-amber"));
  // An accepted change makes cached data stale, and the device status is read once more as a
  // result.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/devices/status").size(), devicesBefore + 1);

  // The answer decides: the camera tick comes back with both flags as the server holds them.
  h.server.on("PUT", "/api/site-config/presence-bypass", ScriptedAnswer::json(200, flags(false, true)));
  h.ui->change(byTestId("presence-bypass-camera"), "true");
  h.advance(50);
  EXPECT_EQ(bodies().back(), (json{{"camera", true}}));
  // Radar was on after the first change and was not unticked; it goes off because the answer
  // replaces both flags.
  EXPECT_FALSE(ticked("presence-bypass-radar"));
  EXPECT_TRUE(ticked("presence-bypass-camera"));
  EXPECT_EQ(text("presence-bypass-active"), kActive);

  h.server.on("PUT", "/api/site-config/presence-bypass", ScriptedAnswer::json(200, flags(false, false)));
  h.ui->change(byTestId("presence-bypass-camera"), "false");
  h.advance(50);
  EXPECT_EQ(bodies().back(), (json{{"camera", false}}));
  EXPECT_FALSE(h.ui->exists(byTestId("presence-bypass-active")));
  // Radar on, camera on, camera off: the stale event added no fourth request.
  EXPECT_EQ(bodies().size(), 3u);
}

TEST_F(Gate, ARefusedChangeKeepsThePreviousFlagsAndShowsTheServersWords) {
  // Replaces the default from SetUp, so the panel starts with the camera bypass on and the warning
  // showing.
  h.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, flags(false, true)));
  h.server.on("PUT", "/api/site-config/presence-bypass", ScriptedAnswer::json(403, {{"error", "<b>support</b> only"}}));
  open();
  EXPECT_EQ(text("presence-bypass-active"), kActive);
  h.ui->change(byTestId("presence-bypass-radar"), "true");
  h.advance(50);
  EXPECT_EQ(text("presence-gate-error"), "<b>support</b> only");
  EXPECT_TRUE(hasClass(h.ui->get(byTestId("presence-gate-error")), "tone-red"));
  // The refused tick is gone with the pending change, and the camera flag is as it was read.
  EXPECT_FALSE(ticked("presence-bypass-radar"));
  EXPECT_TRUE(ticked("presence-bypass-camera"));
  EXPECT_FALSE(h.ui->isDisabled(byTestId("presence-bypass-radar")));
  EXPECT_EQ(text("presence-bypass-active"), kActive);
}

TEST_F(Gate, NothingIsShownUntilBothFlagsAreKnown) {
  // A server error, a lost connection, one flag missing, a text in place of a boolean and an array
  // in place of an object: each leaves the flags unknown.
  const ScriptedAnswer answers[] = {
      ScriptedAnswer::json(500, {{"error", "db down"}}),
      ScriptedAnswer::error("connection refused"),
      ScriptedAnswer::json(200, {{"bypassPresenceRadar", true}}),
      ScriptedAnswer::json(200, {{"bypassPresenceRadar", "yes"}, {"bypassPresenceCamera", false}}),
      ScriptedAnswer::json(200, json::array()),
  };
  for (const auto& answer : answers) {
    // A harness of its own for each case, so none starts with what an earlier one left. TearDown
    // clears only h, hence the resets at the end of the loop.
    AppHarness one;
    one.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    one.server.on("GET", "/api/site-config", answer);
    one.viewOverrides.push_back(
        {frame::RouteView::SetupDevices, [](frame::Env& env) { return std::make_unique<PanelHost>(env); }});
    one.startSignedIn(AppHarness::user({"site:update"}, {"parking"}, {{"language", "en"}}));
    one.navigate("/setup");
    one.advance(2'000);
    ASSERT_TRUE(one.ui->exists(byTestId("host")));
    // The host exists, so the view did open; the empty text shows that the panel added nothing,
    // not even an error.
    EXPECT_EQ(one.ui->textOf(byTestId("host")), "");
    one.ui.reset();
    one.app.reset();
  }
}

TEST_F(Gate, AnAnswerWithoutTheFlagsIsFollowedByAReading) {
  open();
  h.server.on("PUT", "/api/site-config/presence-bypass", ScriptedAnswer::json(200, json::object()));
  // Scripted after open(), so the first reading said false for both flags and only the second can
  // bring the tick.
  h.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, flags(true, false)));
  h.ui->change(byTestId("presence-bypass-radar"), "true");
  h.advance(50);
  // One reading from opening the view and one from change() calling open().
  EXPECT_EQ(h.server.requestsTo("GET", "/api/site-config").size(), 2u);
  EXPECT_TRUE(ticked("presence-bypass-radar"));
  EXPECT_EQ(text("presence-bypass-active"), kActive);
}

}  // namespace
}  // namespace site
