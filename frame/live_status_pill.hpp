// The live channel's state in the frame header: a small dot and an upper-case word.
//
//   open        "LIVE"        steady green dot    classes "pill pill-live"
//   connecting  "CONNECTING"  pulsing amber dot   classes "pill pill-connecting"
//   closed      "OFFLINE"     pulsing red dot     classes "pill pill-offline"
//
// The dot is a `span.dot` inside the pill; the style sheet colours it and makes it pulse. The
// frame shows the pill only while the channel is enabled for the signed-in user.
#pragma once

#include "core/live_state.hpp"
#include "ui/element.hpp"

namespace frame {

ui::Element liveStatusPill(const core::LiveState& state);

}  // namespace frame
