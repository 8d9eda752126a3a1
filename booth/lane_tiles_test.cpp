/*
 * Checks the lane rules first as plain functions, then through the whole booth view with pushed
 * lane messages. The view tests set up the shift and the site settings before start(), then push
 * camera and radar states and look at the entry tile's tag, class and text. Whether that tile is a
 * button is how they tell that a ticket can be issued.
 */
#include "booth/lane_tiles.hpp"

#include <gtest/gtest.h>

#include "booth/testing/booth_fixture.hpp"

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;

// Starts from a case where everything holds and takes away one condition at a time, then lets each
// bypass stand in for its sensor. The last row shows that bypassing the radar does not excuse the
// camera.
TEST(LaneRules, TheEntryIssuesOnlyWhenEveryConditionHolds) {
  struct Case {
    IssueConditions c;
    bool issues;
  };
  // mayCreate, ownShiftOpen, present, busy, bypassRadar, bypassCamera
  const std::vector<Case> cases = {
      {{true, true, true, true, false, false}, true},
      {{false, true, true, true, false, false}, false},  // no session:create
      {{true, false, true, true, false, false}, false},  // no shift of one's own
      {{true, true, false, true, false, false}, false},  // camera only
      {{true, true, true, false, false, false}, false},  // radar only
      {{true, true, false, true, true, false}, true},    // radar bypassed, camera sees
      {{true, true, true, false, false, true}, true},    // camera bypassed, radar detects
      {{true, true, false, false, true, true}, true},    // both bypassed, empty lane
      {{true, true, false, false, true, false}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(entryIssues(cases[i].c), cases[i].issues) << "case " << i;
}

// All four combinations of the two inputs.
TEST(LaneRules, BusyWinsOverPresence) {
  EXPECT_EQ(laneLook(true, true), LaneLook::Busy);
  EXPECT_EQ(laneLook(true, false), LaneLook::Busy);
  EXPECT_EQ(laneLook(false, true), LaneLook::Flashing);
  EXPECT_EQ(laneLook(false, false), LaneLook::Idle);
}

// Reads the tiles by test id from the rendered view, so each call sees the current state.
struct Lanes : BoothFixture {
  // Searches inside the given tile, because both tiles contain a "lane-state" element.
  std::string state(const char* tile) const {
    auto states = withClass(get(byTestId(tile)), "lane-state");
    return states.empty() ? "" : states[0]->textContent();
  }
  bool looks(const char* tile, const char* cls) const { return hasClassToken(get(byTestId(tile)), cls); }
  bool isButton(const char* tile) const { return get(byTestId(tile)).tag() == "button"; }
  // Camera and radar travel as two separate messages, camera first, so the view passes through a
  // state where only the camera is updated.
  void detect(json lanes, json radar) {
    push({{"kind", "lane-status"}, {"lanes", lanes}});
    push({{"kind", "lane-presence"}, {"radar", radar}});
  }
};

TEST_F(Lanes, EachLaneShowsBusyFlashingOrIdleFromTheCameraAndTheRadar) {
  start();
  // Nothing received yet: both lanes idle.
  EXPECT_EQ(state("lane-entry"), "○");
  EXPECT_TRUE(looks("lane-entry", "lane-idle"));
  EXPECT_EQ(state("lane-exit"), "○");
  EXPECT_EQ(*get(byTestId("lane-entry")).attr("title"), "Entry");
  EXPECT_EQ(*get(byTestId("lane-exit")).attr("title"), "Exit");

  // The two lanes get opposite sensors, so a mix-up of lanes or of camera and radar would show.
  detect({{"entry", true}, {"exit", false}}, {{"entry", false}, {"exit", true}});
  EXPECT_EQ(state("lane-entry"), "●");
  EXPECT_TRUE(looks("lane-entry", "lane-busy"));
  EXPECT_EQ(state("lane-exit"), "◐");
  EXPECT_TRUE(looks("lane-exit", "lane-flash"));

  // A lane missing from the message reads as empty; so does a value that is not a boolean.
  detect({{"exit", true}}, {{"entry", "yes"}});
  // The entry was busy before this message, which did not mention it: a new message replaces the
  // whole state rather than merging into it.
  EXPECT_EQ(state("lane-entry"), "○");
  EXPECT_EQ(state("lane-exit"), "●");
  EXPECT_FALSE(isButton("lane-exit"));
}

TEST_F(Lanes, WithTheRadarBypassedAndTheCameraSeeingACarTheEntryIssuesATicket) {
  shiftOpen(isoAt(kStartMs - 60'000));
  // Has to be scripted before start(), which sends the first settings request.
  h.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, {{"bypassPresenceRadar", true}}));
  start();
  // Shift, right and radar bypass are already in place; only the camera is missing.
  EXPECT_FALSE(isButton("lane-entry"));
  detect({{"entry", true}}, {{"entry", false}});
  ASSERT_TRUE(isButton("lane-entry"));
  EXPECT_EQ(state("lane-entry"), "Issue ticket");
  // Becoming a button does not change the lane's colour.
  EXPECT_TRUE(looks("lane-entry", "lane-busy"));
  EXPECT_EQ(*get(byTestId("lane-entry")).attr("title"),
            "Issue an entry ticket & open the barrier (physical button broken)");
  EXPECT_FALSE(isButton("lane-exit"));

  // The car leaves the camera's view: a plain tile again.
  detect({{"entry", false}}, {{"entry", false}});
  EXPECT_FALSE(isButton("lane-entry"));
  EXPECT_EQ(state("lane-entry"), "○");
}

// With both bypasses off, the radar alone gives a flashing plain tile; the button appears only
// when the camera sees the car as well.
TEST_F(Lanes, WithoutBypassesOnlyTheRadarDetectingFlashesAndIsNoButton) {
  shiftOpen(isoAt(kStartMs - 60'000));
  start();
  detect({{"entry", false}}, {{"entry", true}});
  EXPECT_FALSE(isButton("lane-entry"));
  EXPECT_EQ(state("lane-entry"), "◐");
  EXPECT_TRUE(looks("lane-entry", "lane-flash"));
  detect({{"entry", true}}, {{"entry", true}});
  EXPECT_TRUE(isButton("lane-entry"));
}

// Both sensors are bypassed, so the shift belonging to someone else is the only thing that keeps
// the tile from becoming a button.
TEST_F(Lanes, AnotherOperatorsShiftOrNoRightToCreateSessionsKeepsTheTilePlain) {
  shiftOpen(isoAt(kStartMs - 60'000), /*mine=*/false);
  h.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, {{"bypassPresenceRadar", true}, {"bypassPresenceCamera", true}}));
  start();
  EXPECT_FALSE(isButton("lane-entry"));
  EXPECT_EQ(state("lane-entry"), "○");
}

TEST_F(Lanes, WithoutSessionCreateTheTileStaysPlain) {
  shiftOpen(isoAt(kStartMs - 60'000));
  h.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, {{"bypassPresenceRadar", true}, {"bypassPresenceCamera", true}}));
  // The list leaves out session:create, while the shift is the user's own and both sensors are
  // bypassed, so the missing right alone decides.
  start({"session:read", "event:read", "device:read"});
  EXPECT_FALSE(isButton("lane-entry"));
}

// The setting changes on the server while the view is open, and only the next poll can bring it
// in.
TEST_F(Lanes, TheSiteSettingsAreReadAgainEveryMinuteWhileTheTilesShow) {
  h.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, {{"bypassPresenceRadar", "yes"}}));
  shiftOpen(isoAt(kStartMs - 60'000));
  start();
  EXPECT_EQ(requests("GET", "/api/site-config"), 1u);
  // The radar stays false, so the entry can become a button only through the bypass.
  detect({{"entry", true}}, {{"entry", false}});
  EXPECT_FALSE(isButton("lane-entry"));  // only a true bypasses
  // Replaces the scripted answer; the view does not know of it until it asks again.
  h.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, {{"bypassPresenceRadar", true}}));
  // One full interval triggers exactly one more request. The tile then turns into a button without
  // a new lane message, so the settings alone are enough to redraw it.
  h.advance(BoothView::kSiteConfigPollMs);
  EXPECT_EQ(requests("GET", "/api/site-config"), 2u);
  EXPECT_TRUE(isButton("lane-entry"));
}

}  // namespace
}  // namespace booth
