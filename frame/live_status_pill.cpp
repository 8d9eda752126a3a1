/*
 * Picks a style class and a translation key from the live status and builds the header's pill from
 * them.
 */
#include "frame/live_status_pill.hpp"

#include "frame/translation.hpp"

namespace frame {

using namespace ui;

Element liveStatusPill(const core::LiveState& state) {
  // The offline pair is the starting value, so Closed only breaks, and a status outside the three
  // cases still gets a full pill.
  const char* modifier = "pill-offline";
  const char* key = "status.offline";
  switch (state.status()) {
    case core::LiveStatus::Open:
      modifier = "pill-live";
      key = "status.live";
      break;
    case core::LiveStatus::Connecting:
      modifier = "pill-connecting";
      key = "status.connecting";
      break;
    case core::LiveStatus::Closed:
      break;
  }
  return span(cls(std::string("pill ") + modifier), role("status"), testId("live-status"),
              attr("data-status", core::toString(state.status())), span(cls("dot"), attr("aria-hidden", "true")),
              span(cls("pill-word"), t(key)));
}

}  // namespace frame
