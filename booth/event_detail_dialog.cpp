/*
 * Shows one ledger event in a modal dialog and keeps all that the display needs in its own state.
 * Opening stores a copy of the event, the caller's callback and the identity for the snapshot
 * strip, then asks for a render; render builds the whole content anew from that copy. The click
 * handlers go back to the same state: closing clears it and then calls the caller, and the audit
 * button flips a flag and renders again. State has to change before the render call, since render
 * shows what it finds there.
 */
#include "booth/event_detail_dialog.hpp"

#include "booth/events.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;

namespace {

constexpr const char* kDash = "—";

// An empty string counts as absent, just like a missing value, so a field sent as "" gets no row.
// Callers dereference the optional after this test.
bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

Element mono(const std::string& s) { return span(cls("mono"), s); }

Element toned(Tone tone, const std::string& s) { return span(cls(toneClass(tone)), s); }

// A line of the audit data: the value in fixed-width type, wrapping anywhere.
Element auditRow(const std::string& label, const std::string& value) {
  return div(cls("ed-audit-row"), span(cls("lv-label"), label), span(cls("mono wrap-anywhere"), value));
}

}  // namespace

EventDetailDialog::EventDetailDialog(frame::Env& env) : env_(env), strip_(env, "eventDetail.snapshots") {}

void EventDetailDialog::open(const core::LedgerEvent& event, std::function<void()> onClose) {
  // Read before event_ is overwritten: a second open while the dialog is up swaps the event and
  // the callback but sends no second dialogOpen effect. The earlier callback is dropped without
  // being run.
  const bool wasOpen = event_.has_value();
  event_ = event;
  onClose_ = std::move(onClose);
  auditOpen_ = false;
  strip_.setIdentity(event.identity.value_or(""));
  if (!wasOpen) env_.effect("dialogOpen", kDialogId);
  env_.render();
}

void EventDetailDialog::close() {
  // A second close does nothing, so the callback runs at most once per open.
  if (!event_) return;
  event_.reset();
  auditOpen_ = false;
  strip_.setIdentity("");
  env_.effect("dialogClose");
  env_.render();
  // The caller may drop this dialog from its handler.
  if (auto done = std::move(onClose_)) done();
}

void EventDetailDialog::sync() { strip_.sync(); }

Element EventDetailDialog::render() const {
  auto* self = forHandlers(this);
  if (!event_) return nothing();
  return frame::modalDialog({kDialogId, t("booth.eventDetail"), frame::DialogWidth::Wide, [self] { self->close(); }},
                            renderBody(*event_));
}

Element EventDetailDialog::renderBody(const core::LedgerEvent& e) const {
  auto* self = forHandlers(this);
  const bool plainAnomaly = isPlainAnomaly(e);
  const EventLabel label = eventLabel(e);

  // Label, what explains it, and the badges.
  Element head = div(cls(plainAnomaly ? "ed-head ed-head-anomaly" : "ed-head"), testId("event-detail-head"),
                     div(cls(std::string("ed-label ") + toneClass(label.tone)), eventLabelText(e)));
  if (auto line = eventLineText(e)) {
    head.addChild(div(cls(plainAnomaly ? "ed-line evt-line-anomaly" : "ed-line"), *line));
  }
  auto badges = eventBadges(e);
  if (!badges.empty()) {
    Element chips = div(cls("ed-badges"));
    for (const auto& b : badges) chips.addChild(span(cls("chip chip-badge"), b));
    head.addChild(std::move(chips));
  }

  // The details, each only when the event has it.
  Element rows = div(cls("ed-rows"));
  // Holds rows by reference, so it can be called only until rows is moved into the body below.
  auto row = [&rows](const std::string& labelKey, Element value) {
    rows.addChild(frame::labelValueRow(t(labelKey), std::move(value)));
  };
  auto textRow = [&row](const std::string& labelKey, const std::optional<std::string>& value) {
    if (present(value)) row(labelKey, text(*value));
  };

  row("booth.edTime", text(frame::formatDateTime(e.occurredAt, true, env_.clock.nowMs())));
  row("booth.edIndex", text(e.index ? "#" + std::to_string(*e.index) : kDash));
  textRow("booth.edDirection", e.direction);
  textRow("booth.edSource", e.source);
  row("booth.edIdentity", text(whoText(e)));
  // whoText can show the subscriber's name in place of the identity, so the raw identity gets a
  // row of its own when both are known.
  if (present(e.subscriberLabel) && present(e.identity)) row("booth.edOccurrence", mono(*e.identity));
  if (auto amount = eventAmountText(e)) row("booth.edAmount", toned(Tone::Cyan, *amount));
  textRow("booth.edTender", e.payloadText("tender"));
  if (auto via = e.payloadText("via")) {
    // Matching is exact: "qr" gives the QR text, while "nfc" or "QR" leaves key null and adds no
    // row.
    const char* key = *via == "qr" ? "booth.viaQr" : *via == "card" ? "booth.viaCard" : *via == "plate" ? "booth.viaPlate" : nullptr;
    if (key) row("booth.edVia", toned(Tone::Cyan, t(key)));
  }
  textRow("booth.edCategory", e.payloadText("category"));
  textRow("booth.edPlate", e.payloadText("plate"));
  textRow("booth.edOperator", e.payloadText("operator"));
  if (auto decision = e.payloadText("decision")) {
    if (*decision == "authorize") row("booth.edDecision", toned(Tone::Green, t("booth.decision.authorize")));
    if (*decision == "deny") row("booth.edDecision", toned(Tone::Red, t("booth.decision.deny")));
  }
  textRow("booth.edReviewedBy", e.payloadText("reviewedBy"));
  textRow("booth.edReviewNote", e.payloadText("note"));
  if (auto ref = e.payloadText("refId"); present(ref)) row("booth.edReviewRef", mono(*ref));
  // A session equal to the event's identity would repeat a row above: with both "T-100" nothing is
  // added, with "T-555" against "OCC-77" the row appears.
  if (auto session = e.payloadText("sessionRef"); present(session) && session != e.identity) {
    row("booth.edSession", text(*session));
  }
  if (auto version = e.payloadText("tariffVersionId"); present(version)) row("booth.edTariffVersion", mono(*version));

  Element body = div(cls("event-detail"), std::move(head), std::move(rows));

  // What the cameras saw of the session.
  if (present(e.identity)) {
    body.addChild(section(cls("ed-section"), h3(cls("ed-heading"), t("booth.edSnapshots")), strip_.render()));
  }

  // The audit data, closed at first.
  Element audit = section(cls("ed-audit"),
                          button(type("button"), cls("ed-audit-toggle"), attr("aria-expanded", auditOpen_ ? "true" : "false"),
                                 attr("aria-controls", "event-detail-audit"),
                                 onClick("eventDetail.audit",
                                         [self] {
                                           self->auditOpen_ = !self->auditOpen_;
                                           // The text is made once, as the section opens, and kept
                                           // for later renders. The event_ test covers a click
                                           // that is handled after the dialog was closed.
                                           if (self->auditOpen_ && self->event_)
                                             self->payloadShown_ = self->event_->payloadAsSent();
                                           self->env_.render();
                                         }),
                                 span(cls("ed-caret"), attr("aria-hidden", "true"), auditOpen_ ? "▾" : "▸"),
                                 span(t("booth.edAuditData"))));
  if (auditOpen_) {
    Element inner = div(id("event-detail-audit"), cls("ed-audit-body"),
                        auditRow(t("booth.edSignature"), e.signature.empty() ? kDash : e.signature),
                        auditRow(t("booth.edKeyId"), e.keyId.empty() ? kDash : e.keyId),
                        auditRow(t("booth.edPrevHash"), present(e.prevHash) ? *e.prevHash : kDash),
                        h3(cls("ed-heading"), t("booth.edRawPayload")));
    // An array, a plain text, null and {} all count as no payload here.
    if (e.payload.is_object() && !e.payload.empty()) {
      inner.addChild(pre(cls("ed-payload mono"), testId("event-payload"), payloadShown_));
    } else {
      inner.addChild(p(cls("tone-muted"), t("booth.edNoPayload")));
    }
    audit.addChild(std::move(inner));
  }
  body.addChild(std::move(audit));
  return body;
}

}  // namespace booth
