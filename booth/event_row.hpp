// One ledger event as a clickable line of a list (the booth feed, a shift's events).
#pragma once

#include <functional>
#include <string_view>

#include "core/live_records.hpp"
#include "ui/element.hpp"

namespace booth {

// Four columns: the time (HH:MM:SS, "--:--:--" when unreadable), the label in its colour, the body
// (who, the plate chip, the badges and the reason, amount or "no reason recorded" line) and "#index".
// A plain anomaly is tinted red, a refused one amber. A click runs `onOpen`; the event's id is the
// row's key, so every row of a list is its own target. Lists shown at the same time need different
// action names.
ui::Element eventRow(const core::LedgerEvent& event, std::function<void()> onOpen,
                     std::string_view action = "feed.open");

}  // namespace booth
