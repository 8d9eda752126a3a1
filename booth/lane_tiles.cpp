/*
 * Decides how each lane looks and whether the entry tile may issue a ticket, then draws both
 * tiles. laneLook and entryIssues are plain rules without UI, and laneTiles feeds them the camera
 * and radar states. Nothing is kept between calls, so a changed state shows only once the tiles
 * are built again.
 */
#include "booth/lane_tiles.hpp"

#include <string>

#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;

LaneLook laneLook(bool busy, bool present) {
  if (busy) return LaneLook::Busy;
  if (present) return LaneLook::Flashing;
  return LaneLook::Idle;
}

// Each bypass replaces its own sensor only: with the radar bypassed and the camera seeing nothing,
// the result is still false.
bool entryIssues(const IssueConditions& c) {
  return c.mayCreate && c.ownShiftOpen && (c.present || c.bypassRadar) && (c.busy || c.bypassCamera);
}

namespace {

const char* lookClass(LaneLook look) {
  switch (look) {
    case LaneLook::Busy: return "lane-busy";
    case LaneLook::Flashing: return "lane-flash";
    case LaneLook::Idle: return "lane-idle";
  }
  return "lane-idle";
}

const char* lookSymbol(LaneLook look) {
  switch (look) {
    case LaneLook::Busy: return "●";
    case LaneLook::Flashing: return "◐";
    case LaneLook::Idle: return "○";
  }
  return "○";
}

// Both tiles use the same "lane-state" test id, so a lookup has to start from the tile.
Element tileContent(const std::string& label, const std::string& state) {
  return span(cls("lane-inner"), span(cls("lane-barrier"), attr("aria-hidden", "true")),
              span(cls("lane-label"), label), span(cls("lane-state"), testId("lane-state"), state));
}

}  // namespace

Element laneTiles(const LaneTilesProps& props, std::function<void()> onIssue) {
  // A state not received yet counts as an empty lane.
  const core::LaneState lanes = props.lanes.value_or(core::LaneState{});
  const core::LaneState radar = props.radar.value_or(core::LaneState{});

  // Entry.
  const LaneLook entryLook = laneLook(lanes.entry, radar.entry);
  // The values are matched by position and are all bools, so a swapped pair would still compile:
  // the radar is `present`, the camera is `busy`.
  const bool issues = entryIssues({props.mayCreate, props.ownShiftOpen, radar.entry, lanes.entry, props.bypassRadar,
                                   props.bypassCamera});
  const std::string entryLabel = t("booth.laneEntry");
  std::string entryState = lookSymbol(entryLook);
  // A running request takes precedence over the issue text, which in turn replaces the lane
  // symbol; the colour class still shows the lane's look.
  if (props.issuing) {
    entryState = "…";
  } else if (issues) {
    entryState = t("booth.issueEntry");
  }
  std::string entryClass = std::string("lane-tile ") + lookClass(entryLook);
  Element entry;
  // While a request runs the tile stays a button, even if the car has left and the conditions no
  // longer hold.
  if (issues || props.issuing) {
    entryClass += " lane-issue";
    entry = button(type("button"), cls(entryClass), testId("lane-entry"), title(t("booth.issueEntryTitle")),
                   attr("aria-busy", props.issuing ? "true" : "false"),
                   onClick("lane.issue", [issuing = props.issuing, onIssue] {
                     // `issuing` is the value from when the tile was built, so a second click is
                     // ignored only once the tiles are rebuilt with it set. An empty callback is
                     // allowed.
                     if (!issuing && onIssue) onIssue();
                   }),
                   tileContent(entryLabel, entryState));
  } else {
    entry = div(cls(entryClass), testId("lane-entry"), title(entryLabel), tileContent(entryLabel, entryState));
  }

  // Exit: never a button.
  const LaneLook exitLook = laneLook(lanes.exit, radar.exit);
  const std::string exitLabel = t("booth.laneExit");
  Element exit = div(cls(std::string("lane-tile ") + lookClass(exitLook)), testId("lane-exit"), title(exitLabel),
                     tileContent(exitLabel, lookSymbol(exitLook)));

  return div(cls("lane-tiles"), std::move(entry), std::move(exit));
}

}  // namespace booth
