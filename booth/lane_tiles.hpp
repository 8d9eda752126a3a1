// The entry and exit lanes as two tiles beside the ticket field: red while the lane camera sees a
// vehicle, flashing green and red while only the radar or loop detects one, green when the lane is
// empty. The entry tile doubles as the button that issues an operator ticket when the physical
// ticket button cannot be used.
#pragma once

#include <functional>
#include <optional>

#include "core/live_records.hpp"
#include "ui/element.hpp"

namespace booth {

enum class LaneLook { Busy, Flashing, Idle };

// busy: the camera sees a vehicle; present: the radar or loop detects one.
LaneLook laneLook(bool busy, bool present);

struct IssueConditions {
  bool mayCreate = false;      // the user holds session:create
  bool ownShiftOpen = false;   // the booth shift is open and is the user's
  bool present = false;        // radar / loop at the entry
  bool busy = false;           // camera at the entry
  bool bypassRadar = false;    // the site skips the presence check
  bool bypassCamera = false;   // the site skips the camera check
};

// The entry tile issues a ticket when the user may, on their own open shift, with a vehicle
// detected (or the detection bypassed) by both the radar and the camera.
bool entryIssues(const IssueConditions& c);

struct LaneTilesProps {
  std::optional<core::LaneState> lanes;  // camera; nothing until the live channel sent it
  std::optional<core::LaneState> radar;  // radar / loop; nothing until sent
  bool mayCreate = false;
  bool ownShiftOpen = false;
  bool bypassRadar = false;
  bool bypassCamera = false;
  bool issuing = false;  // an operator ticket request is running
};

// The two tiles; `onIssue` runs when the entry tile is an issue button and is clicked while no
// request runs.
ui::Element laneTiles(const LaneTilesProps& props, std::function<void()> onIssue);

}  // namespace booth
