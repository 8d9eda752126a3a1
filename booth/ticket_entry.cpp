/*
 * Keeps the typed text in text_ on every input and hands it over trimmed when the form is
 * submitted, by button or Enter. A submit empties the field, asks for the focus and renders before
 * it calls onRead_, so the callback already finds a cleared field.
 */
#include "booth/ticket_entry.hpp"

#include "booth/scan_listener.hpp"
#include "frame/elements.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;

TicketEntryField::TicketEntryField(frame::Env& env, std::function<void(const std::string&)> onRead)
    : env_(env), onRead_(std::move(onRead)) {}

void TicketEntryField::focus() { env_.effect("focus", kFieldId); }

void TicketEntryField::submit() {
  // Copied before text_ is cleared, as onRead_ needs it afterwards. A blank submit changes
  // nothing.
  const std::string text = trimmed(text_);
  if (text.empty()) return;
  // Emptied and focused again before the ticket opens, so the focus comes back here when the
  // ticket's dialog closes.
  text_.clear();
  // Raised when the code itself changes the text, not while the operator types; render() passes it
  // along with the value.
  ++revision_;
  focus();
  env_.render();
  if (onRead_) onRead_(text);
}

Element TicketEntryField::render() const {
  auto* self = forHandlers(this);
  return form(cls("ticket-entry"), testId("ticket-entry-form"), onSubmit("ticket.submit", [self] { self->submit(); }),
              input(id(kFieldId), type("text"), cls("input ticket-input"), attr("inputmode", "numeric"), plainEntry(),
                    attr("autocomplete", "off"), placeholder(t("booth.scanPlaceholder")),
                    ariaLabel(t("booth.scanPlaceholder")), value(text_, revision_),
                    onInput("ticket.input", [self](const std::string& v) { self->text_ = v; })),
              button(type("submit"), cls(frame::buttonClass(frame::ButtonKind::Primary, frame::ButtonSize::Large)),
                     t("booth.openTicket")));
}

}  // namespace booth
