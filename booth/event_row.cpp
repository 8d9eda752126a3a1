/*
 * Builds one list line from a ledger event as a single button, holding nothing between calls.
 * Wording, tone, badges and the plain or refused test come from the shared event helpers, so the
 * row and the detail dialog agree on them; the caller supplies what a click does.
 */
#include "booth/event_row.hpp"

#include "booth/events.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;

Element eventRow(const core::LedgerEvent& event, std::function<void()> onOpen, std::string_view action) {
  auto instant = frame::parseInstant(event.occurredAt);
  const std::string time = instant ? frame::formatClock(*instant, true) : "--:--:--";

  std::string rowClass = "evt-row";
  if (isPlainAnomaly(event)) rowClass += " evt-row-anomaly";
  if (isRefusedAnomaly(event)) rowClass += " evt-row-refused";

  const EventLabel label = eventLabel(event);
  Element body = span(cls("evt-body"), span(cls("evt-who"), whoText(event)));
  if (event.plate && !event.plate->empty()) {
    body.addChild(span(cls("chip chip-plate"), title(frame::t("booth.plateTitle")), *event.plate));
  }
  for (const auto& badge : eventBadges(event)) body.addChild(span(cls("chip chip-badge"), badge));
  if (auto line = eventLineText(event)) {
    body.addChild(span(cls(isPlainAnomaly(event) ? "evt-line evt-line-anomaly" : "evt-line tone-muted"), *line));
  }

  // An empty callback becomes one that does nothing, so a click on the row never calls an empty
  // std::function, which would throw.
  auto open = onOpen ? std::move(onOpen) : [] {};
  return button(type("button"), cls(rowClass), testId("event-row"),
                onClick(action, event.id, std::move(open)),
                span(cls("evt-time tone-muted"), time),
                span(cls(std::string("evt-label ") + toneClass(label.tone)), eventLabelText(event)),
                std::move(body),
                span(cls("evt-index tone-muted"), event.index ? "#" + std::to_string(*event.index) : "—"));
}

}  // namespace booth
