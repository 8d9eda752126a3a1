// The blocks of the payment panel, top to bottom: the shift gate, the lookup's note, the session's
// times and status, validations, charges, the total, hints, the camera pictures, the voucher check
// box, the cancel section, the swap warning, the messages and the row of buttons.
#include "booth/payment_panel.hpp"

#include "booth/scan_listener.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::ButtonKind;
using frame::ButtonSize;
using frame::t;

namespace {

// Stands in for a value that is absent or can't be worked out: a duration, a line's amount or the
// other car's entry time.
constexpr const char* kDash = "—";

// A framed box in one of the colour roles: red, amber, green or cyan.
Element framed(const char* tone, Element content) {
  // The tone becomes part of a class name, so a new tone needs a style of that name as well.
  Element box = div(cls(std::string("pay-box pay-box-") + tone));
  box.addChild(std::move(content));
  return box;
}

Element framedLine(const char* tone, const std::string& textValue) { return framed(tone, text(textValue)); }

std::string money(std::int64_t minor, const std::string& currency) { return frame::formatMoney(minor, currency); }

// Whole minutes from the entry to `endMs` in the duration format; "—" without a readable entry or
// when the end lies before it.
std::string durationText(const std::optional<std::string>& start, std::optional<std::int64_t> endMs) {
  if (!start) return kDash;
  auto s = frame::parseInstant(*start);
  // An end equal to the entry passes this test and gives zero minutes; only an earlier end is
  // refused.
  if (!s || !endMs || *endMs < *s) return kDash;
  // The division is done on integers before the cast, so a started minute is dropped: 119,999 ms
  // after the entry counts as 1 minute, 120,000 ms as 2.
  return frame::formatMinutes(static_cast<double>((*endMs - *s) / 60'000));
}

// A missing text and an unreadable one are told apart. Missing gives the fallback, so without an
// exit time the duration runs to now: entry 10:00, now 10:45, 45 minutes. Unreadable gives no
// value, which durationText turns into the dash instead of a made-up duration.
std::optional<std::int64_t> instantOr(const std::optional<std::string>& text, std::int64_t fallback) {
  if (!text) return fallback;
  return frame::parseInstant(*text);
}

Element gridRow(const std::string& label, Element value) {
  return div(cls("pay-grid-row"), span(cls("pay-grid-label"), label), span(cls("pay-grid-value"), std::move(value)));
}

// An action button: disabled while it may not run, with a turning ring and its busy label while
// its request runs.
Element actionButton(const std::string& action, const std::string& classes, bool off, bool running,
                     const std::string& label, std::function<void()> fn) {
  // `off` and `running` are independent here: `running` only adds the ring and aria-busy. A caller
  // that wants no second click during its request has to put the running condition into `off` too.
  return button(type("button"), cls(classes), disabled(off), attr("aria-busy", running ? "true" : "false"),
                onClick(action, std::move(fn)), running ? frame::spinner() : nothing(), label);
}

}  // namespace

// Draws the whole panel afresh from state_ on each call. The check for a missing state stands here
// because renderBody and the blocks below it dereference state_ without testing it.
Element PaymentPanel::render() const {
  if (!state_) return nothing();
  // Handlers fire after render() has returned and change the panel from there, so they capture
  // this plain pointer. The panel therefore has to outlive the elements drawn from it.
  auto* self = forHandlers(this);
  std::string heading = t("pay.ticket") + " " + state_->identity;
  // The ticket heading stands until a quote arrives and shows a subscription; only then is it
  // replaced, by the holder's name or the "unnamed" text.
  if (const SessionQuote* q = quote(); q && q->subscription) {
    heading = t("pay.subscription") + " · " + (q->subscriptionHolder ? *q->subscriptionHolder : t("subs.unnamed"));
  }
  // The box itself (inside the dimmed overlay) is a little narrower than a normal dialog.
  return frame::modalDialog(
      {.id = kDialogId, .title = heading, .onClose = [self] { self->close(); }, .box = cls("pay-modal")}, renderBody());
}

Element PaymentPanel::renderBody() const {
  const State& s = *state_;
  Element body = div(cls("pay-body"), testId("payment-body"));
  const SessionQuote* q = quote();
  // flags() needs a quote even while none is there. The empty one lets the shift gate be decided
  // before the lookup has answered, so the operator can open a shift while waiting.
  static const SessionQuote kNoQuote;
  const QuoteFlags f = flags(q ? *q : kNoQuote);
  // While the shift's state is still loading the gate is held back, so that it doesn't flash up
  // for a shift that turns out to be open. The payment buttons stay disabled meanwhile, as they
  // test `workable` themselves.
  if (!f.workable && !shift_.loading) body.addChild(gateBlock());

  // No quote means either that the lookup failed or that it is still awaited; only the stored
  // error tells which.
  if (!q) {
    const core::ApiError* failed = s.quote.error();
    if (failed) {
      // The lookup failed: its message, and no quote and no buttons.
      body.addChild(framed("red", div(role("alert"), failed->message)));
    } else {
      body.addChild(p(cls("muted"), testId("pay-looking-up"), t("pay.lookingUp")));
    }
    // Each early return adds the messages itself, since an error or success text has to show
    // whichever way the body ends.
    body.addChild(messages());
    return body;
  }
  if (!q->found) {
    body.addChild(framedLine("red", t("pay.noSessionFound")));
    body.addChild(messages());
    return body;
  }
  // A session closed within the grace time is not treated as finished: it goes on to the full
  // panel with its own status, hint and buttons. Any other closed session gets the short summary
  // and no buttons.
  if (!q->open && !f.exitedInGrace) {
    body.addChild(closedBlocks(*q));
    body.addChild(messages());
    return body;
  }

  body.addChild(timesGrid(*q, f));
  // These tests are also the preconditions of the two boxes: validationsBox dereferences the
  // currency and may fall back on the amount, chargesBox dereferences the currency. Loosening a
  // test here means adding one there.
  if (!f.subscriber && !q->validationLines.empty() && q->currency && q->amountMinor) body.addChild(validationsBox(*q));
  if (!f.subscriber && !q->chargeLines.empty() && q->currency) body.addChild(chargesBox(*q));
  body.addChild(totalBox(*q, f));
  body.addChild(hints(f));
  body.addChild(div(cls("pay-snapshots"), s.strip.render()));
  // Once the phase is Done the choice can no longer change anything, and subscribers and sessions
  // closed within the grace time are not offered a voucher.
  if (s.phase != Phase::Done && !f.subscriber && !f.exitedInGrace) body.addChild(voucherBox());
  // cancelOpen alone isn't enough: the phase test takes the section away after the work is done,
  // even if the flag is still set.
  if (s.cancelOpen && s.phase != Phase::Done) body.addChild(cancelSection());
  if (s.swap) body.addChild(swapWarning());
  body.addChild(messages());
  body.addChild(buttons(*q, f));
  return body;
}

// ---- 1. the shift gate ------------------------------------------------------------------------------

Element PaymentPanel::gateBlock() const {
  auto* self = forHandlers(this);
  Element box = div(cls("pay-box pay-box-amber pay-gate"), testId("shift-gate"));
  // An open shift reaches this block only when the panel isn't workable. That case offers no
  // button, as nothing this operator does here would help.
  if (shift_.isOpen) {
    // Held by another operator: only they can close it.
    box.addChild(div(cls("pay-box-title"), t("shift.gateOtherTitle")));
    // An absent name and an empty one both become "?", so the sentence never has a gap where the
    // operator should be.
    const std::string holder = shift_.heldBy && !shift_.heldBy->empty() ? *shift_.heldBy : "?";
    box.addChild(p(t("shift.gateOtherBody", {frame::arg("operator", holder)})));
    return box;
  }
  // One flag serves as both `off` and `running`, so the button is blocked for as long as the
  // opening request is under way.
  const bool opening = state_->shiftOpening;
  box.addChild(div(cls("pay-box-title"), t("shift.gateTitle")));
  box.addChild(p(t("shift.gateBody")));
  box.addChild(div(cls("pay-gate-actions"),
                   actionButton("pay.openShift", frame::buttonClass(ButtonKind::Primary), opening, opening,
                                opening ? t("shift.opening") : t("shift.openNow"), [self] { self->openShiftNow(); })));
  return box;
}

// ---- 4. a closed session ------------------------------------------------------------------------------

Element PaymentPanel::closedBlocks(const SessionQuote& q) const {
  auto* self = forHandlers(this);
  // The clock is read once and shared, so the rows of one drawing can't disagree about what "now"
  // is.
  const std::int64_t now = env_.clock.nowMs();
  Element out = div(cls("pay-closed"));
  out.addChild(framedLine(
      "amber", t("pay.alreadyClosed", {frame::arg("time", frame::formatRelativeDateTime(q.exitedAt.value_or(""), true, now))})));
  Element grid = div(cls("pay-grid"), testId("pay-grid"));
  grid.addChild(gridRow(t("pay.entry"), text(frame::formatRelativeDateTime(q.enteredAt.value_or(""), true, now))));
  grid.addChild(gridRow(t("pay.exit"), text(frame::formatRelativeDateTime(q.exitedAt.value_or(""), true, now))));
  grid.addChild(gridRow(t("pay.duration"), text(durationText(q.enteredAt, instantOr(q.exitedAt, now)))));
  // paidAt says that a payment took place, and money() needs both the amount and its currency;
  // with one of the three missing the row is left out.
  if (q.paidAt && q.paidMinor && q.paidCurrency) {
    grid.addChild(gridRow(t("pay.paidAmount"), span(cls("tone-green"), money(*q.paidMinor, *q.paidCurrency))));
  }
  out.addChild(std::move(grid));
  out.addChild(div(cls("pay-snapshots"), state_->strip.render()));
  return out;
}

// ---- 6. times and status ------------------------------------------------------------------------------

Element PaymentPanel::timesGrid(const SessionQuote& q, const QuoteFlags& f) const {
  auto* self = forHandlers(this);
  const std::int64_t now = env_.clock.nowMs();
  Element grid = div(cls("pay-grid"), testId("pay-grid"));
  grid.addChild(gridRow(t("pay.entry"), text(frame::formatRelativeDateTime(q.enteredAt.value_or(""), true, now))));
  // Here the car has left, so the duration ends at the exit. Otherwise it runs up to this drawing,
  // and the time and duration stand still until the next render.
  if (f.exitedInGrace) {
    grid.addChild(gridRow(t("pay.exit"), text(frame::formatRelativeDateTime(q.exitedAt.value_or(""), true, now))));
    grid.addChild(gridRow(t("pay.duration"), text(durationText(q.enteredAt, instantOr(q.exitedAt, now)))));
  } else {
    // The moment the panel is drawn: today by definition.
    grid.addChild(gridRow(t("pay.now"), text(t("common.today") + " " + frame::formatClock(now, true))));
    grid.addChild(gridRow(t("pay.duration"), text(durationText(q.enteredAt, now))));
  }
  // Unpaid is the default, and the first matching case wins. The order matters where flags
  // coincide: a paid session that has overstayed shows red "overstay", not green "paid", and a
  // subscriber is shown as such before anything else.
  const char* key = "pay.unpaid";
  const char* tone = "amber";
  if (f.subscriber) {
    key = "pay.subscription", tone = "cyan";
  } else if (f.overstay) {
    key = "pay.overstay", tone = "red";
  } else if (f.exitedInGrace) {
    key = "pay.closedWithinGrace", tone = "amber";
  } else if (f.paid) {
    key = "pay.paid", tone = "green";
  }
  grid.addChild(gridRow(t("pay.statusLabel"),
                        span(cls(std::string("pay-status tone-") + tone), testId("pay-status"), t(key))));
  return grid;
}

// ---- 7. and 8. validations and charges ----------------------------------------------------------------

Element PaymentPanel::validationsBox(const SessionQuote& q) const {
  auto* self = forHandlers(this);
  const std::string& currency = *q.currency;
  Element box = div(cls("pay-lines pay-validations"), testId("pay-validations"));
  // Without a separate gross figure the amount itself is shown; renderBody has checked that it is
  // there.
  box.addChild(frame::labelValueRow(t("val.gross"), money(q.grossMinor.value_or(*q.amountMinor), currency)));
  for (const auto& line : q.validationLines) {
    // The minus is a fixed prefix and not the number's own sign, so an amount of 250 shows as a
    // deduction of 250 minor units. An amount of zero is still printed as money; only an absent
    // one gives the dash.
    box.addChild(frame::labelValueRow(
        line.label, span(cls("tone-green"), line.amountMinor ? "−" + money(*line.amountMinor, currency) : kDash), false, true));
  }
  return box;
}

Element PaymentPanel::chargesBox(const SessionQuote& q) const {
  auto* self = forHandlers(this);
  const std::string& currency = *q.currency;
  Element box = div(cls("pay-lines pay-charges"), testId("pay-charges"));
  box.addChild(div(cls("pay-lines-title"), t("booth.charges")));
  for (const auto& line : q.chargeLines) {
    // Same scheme as for validations, with a fixed plus, since charges add to the price.
    box.addChild(frame::labelValueRow(line.label, line.amountMinor ? "+" + money(*line.amountMinor, currency) : kDash,
                                      false, true));
  }
  return box;
}

// ---- 9. the total ---------------------------------------------------------------------------------------

Element PaymentPanel::totalBox(const SessionQuote& q, const QuoteFlags& f) const {
  auto* self = forHandlers(this);
  // The label and the value below are chosen by two separate chains. A new kind of total needs a
  // case in both, at a matching place, or the caption won't fit the figure.
  const char* labelKey = "pay.total";
  // Comes before the subscriber case because a subscriber can owe a window charge, and then the
  // sum due matters more than the plan.
  if (f.windowCharge) {
    labelKey = "pay.windowCharge";
  } else if (f.subscriber) {
    labelKey = "pay.plan";
  } else if (f.overstay) {
    labelKey = "pay.topUp";
  } else if (f.paid && q.paidMinor) {
    labelKey = "pay.paidAmount";
  }

  std::string value;
  if (f.windowCharge && q.currency) {
    value = money(*q.amountMinor, *q.currency);
  } else if (f.subscriber) {
    value = t("pay.prepaid");
  } else if (q.amountMinor && q.currency) {
    value = money(*q.amountMinor, *q.currency);
  } else if (f.paid && q.paidMinor && q.paidCurrency) {
    value = money(*q.paidMinor, *q.paidCurrency);
  } else if (f.paid) {
    // Paid, but with no complete sum to show, so the word takes the place of the figure.
    value = t("booth.badgePaid");
  } else {
    value = t("pay.noTariff");
  }
  return div(cls("pay-total-box"), testId("pay-total-box"), span(cls("pay-total-label"), testId("pay-total-label"), t(labelKey)),
             span(cls("pay-total"), testId("pay-total"), value));
}

// ---- 10. hints ------------------------------------------------------------------------------------------

Element PaymentPanel::hints(const QuoteFlags& f) const {
  auto* self = forHandlers(this);
  const State& s = *state_;
  Element out = div(cls("pay-hints"));
  // At most one of these three boxes appears. Once the window charge has been paid in this panel,
  // windowPaidNow silences the amber request even if the quote still carries the charge, and a
  // subscriber gets the green confirmation instead.
  if (f.windowCharge && !s.windowPaidNow) {
    out.addChild(framedLine("amber", t("pay.windowChargeHint")));
  } else if (f.subscriber && s.windowPaidNow) {
    out.addChild(framedLine("green", t("pay.windowPaidHint")));
  } else if (f.subscriber && s.assistRevealed) {
    out.addChild(framedLine("cyan", t("pay.subAssistHint")));
  }
  // These two stand outside the chain above, so they can appear in addition to one of its boxes.
  if (f.overstay) out.addChild(framedLine("red", t("pay.overstayHint")));
  if (f.exitedInGrace) out.addChild(framedLine("amber", t("pay.closedWithinGraceHint")));
  return out;
}

// ---- 12. the voucher check box --------------------------------------------------------------------------

Element PaymentPanel::voucherBox() const {
  auto* self = forHandlers(this);
  return div(cls("pay-voucher"),
             label(cls("pay-voucher-label"),
                   input(type("checkbox"), checked(voucherChosen()), disabled(busy()),
                         onChange("pay.voucher",
                                  [self](const std::string& v) {
                                    // The panel may have closed, or a request may have started,
                                    // between the drawing and this event. The disabled mark
                                    // belongs to the last drawing, so both are tested again before
                                    // the state is touched.
                                    if (!self->state_ || self->busy()) return;
                                    self->state_->voucherChoice = v == "true";
                                    // Redraws at once because the main button's label depends on
                                    // the choice, as in "pay and open" against "pay and voucher".
                                    self->env_.render();
                                  })),
                   span(t("pay.printExitVoucher"))),
             span(cls("muted pay-voucher-hint"), t("pay.selfExitHint")));
}

// ---- 13. the cancel section -----------------------------------------------------------------------------

Element PaymentPanel::cancelSection() const {
  auto* self = forHandlers(this);
  const State& s = *state_;
  const bool running = busy();
  Element presets = div(cls("pay-presets"), role("group"));
  for (const char* preset : {"misprint", "test", "wrongVehicle"}) {
    const std::string labelText = t(std::string("pay.cancelReason.") + preset);
    // The pressed look comes from comparing texts, with no record of which preset was clicked.
    // Typing a preset's exact words lights it up, and changing one letter afterwards puts it out.
    const bool on = s.cancelReason == labelText;
    presets.addChild(button(type("button"), cls(std::string("pay-preset") + (on ? " pay-preset-on" : "")),
                            attr("aria-pressed", on ? "true" : "false"), disabled(running),
                            onClick("pay.cancelPreset", preset, [self, labelText] { self->choosePreset(labelText); }),
                            labelText));
  }
  // The field has no visible label, so the placeholder's text is also given to screen readers as
  // its name.
  const std::string hintText = t("pay.cancelReasonPlaceholder");
  return div(cls("pay-box pay-box-amber pay-cancel"), testId("cancel-section"),
             div(cls("pay-box-title"), t("pay.cancelTicketTitle")), p(cls("pay-cancel-hint"), t("pay.cancelTicketHint")),
             std::move(presets),
             input(type("text"), cls("input pay-cancel-reason"), placeholder(hintText), ariaLabel(hintText),
                   value(s.cancelReason, s.cancelReasonRevision), disabled(running),
                   onInput("pay.cancelReason", [self](const std::string& v) {
                     if (!self->state_) return;
                     self->state_->cancelReason = v;
                     // The confirm button is enabled by the reason's content and the presets are
                     // marked by it, so each keystroke needs a new drawing.
                     self->env_.render();
                   })));
}

// ---- 14. the swap warning -------------------------------------------------------------------------------

Element PaymentPanel::swapWarning() const {
  auto* self = forHandlers(this);
  // Only valid while a suspicion is stored; renderBody tests for that before calling.
  const SwapSuspicion& swap = *state_->swap;
  const std::string when =
      swap.otherEnteredAt ? frame::formatRelativeDateTime(*swap.otherEnteredAt, false, env_.clock.nowMs()) : kDash;
  return div(cls("pay-box pay-box-red pay-swap"), role("alert"), testId("swap-warning"),
             div(cls("pay-box-title"), t("pay.swapTitle")),
             p(t("pay.swapBody", {frame::arg("plate", swap.plate), frame::arg("other", swap.otherIdentity),
                                  frame::arg("when", when)})),
             p(cls("muted"), t("pay.swapHint")));
}

// ---- 15. messages and buttons ---------------------------------------------------------------------------

Element PaymentPanel::messages() const {
  auto* self = forHandlers(this);
  const State& s = *state_;
  Element out = div(cls("pay-messages"));
  // Error and success are tested separately, so both can show. The alert role makes a screen
  // reader interrupt, while the status role waits for a pause.
  if (s.error) out.addChild(div(cls("pay-box pay-box-red"), role("alert"), testId("pay-error"), *s.error));
  // The success message is held as a function and its text is made anew at each drawing, unlike
  // the error, which is kept as finished text.
  if (s.success) out.addChild(div(cls("pay-box pay-box-green"), role("status"), testId("pay-success"), s.success()));
  return out;
}

Element PaymentPanel::buttons(const SessionQuote& q, const QuoteFlags& f) const {
  auto* self = forHandlers(this);
  const State& s = *state_;
  Element row = div(cls("modal-actions pay-actions"));
  // After the work is done only reprinting and closing remain. The early return keeps every offer
  // that could pay or open again out of reach.
  if (s.phase == Phase::Done) {
    if (!f.subscriber) {
      row.addChild(actionButton("pay.reprint", frame::buttonClass(ButtonKind::Ghost), s.reprinting, s.reprinting,
                                s.reprinting ? t("pay.reprinting") : t("pay.reprintReceipt"), [self] { self->reprintReceipt(); }));
    }
    row.addChild(button(type("button"), cls(frame::buttonClass(ButtonKind::Primary)), onClick("pay.close", [self] { self->close(); }),
                        t("common.close")));
    return row;
  }

  // This leaves the panel and doesn't cancel the ticket, which is the job of "pay.cancelTicket"
  // and "pay.confirmCancel" below. It isn't disabled while a request runs.
  row.addChild(button(type("button"), cls(frame::buttonClass(ButtonKind::Ghost)), onClick("pay.cancel", [self] { self->close(); }),
                      t("common.cancel")));
  const bool finishing = s.phase == Phase::Finishing;
  const bool paying = s.phase == Phase::Paying;
  // offer() settles on a single case, so the special actions replace the main button and never
  // stand beside it.
  switch (offer(q, f)) {
    case Offer::ReopenBarrier:
      row.addChild(actionButton("pay.reopen", frame::buttonClass(ButtonKind::Go), !f.workable || finishing, finishing,
                                finishing ? t("pay.opening") : t("booth.openBarrier"), [self] { self->reopenBarrierNow(); }));
      break;
    case Offer::WindowPayment:
      row.addChild(actionButton("pay.windowCharge", frame::buttonClass(ButtonKind::Pay), !f.workable || paying, paying,
                                paying ? t("pay.takingPayment") : t("pay.payWindowCharge"), [self] { self->payWindowCharge(); }));
      break;
    case Offer::AssistReveal:
      // A plain button without ring or busy label: it has no running state to show and only needs
      // the panel to be workable.
      row.addChild(button(type("button"), cls(frame::buttonClass(ButtonKind::Ghost, ButtonSize::Small)), disabled(!f.workable),
                          onClick("pay.assist", [self] { self->revealAssist(); }), t("pay.assistOpenReveal")));
      break;
    case Offer::ConfirmCancel:
      row.addChild(actionButton("pay.confirmCancel", frame::buttonClass(ButtonKind::Danger),
                                trimmed(s.cancelReason).empty() || finishing || !f.mayCancel, finishing,
                                finishing ? t("pay.cancelling") : t("pay.confirmCancelTicket"), [self] { self->confirmCancel(); }));
      break;
    case Offer::Main:
      // Opens the cancel section and is blocked during payment and finishing, so that a
      // cancellation can't be started in the middle of them.
      if (f.mayCancel) {
        row.addChild(button(type("button"), cls(frame::buttonClass(ButtonKind::Ghost, ButtonSize::Small) + " pay-danger-ghost"),
                            disabled(paying || finishing), onClick("pay.cancelTicket", [self] { self->openCancelSection(); }),
                            t("pay.cancelTicket")));
      }
      row.addChild(mainButton(f));
      break;
  }
  return row;
}

Element PaymentPanel::mainButton(const QuoteFlags& f) const {
  auto* self = forHandlers(this);
  const State& s = *state_;
  const bool finishing = s.phase == Phase::Finishing;
  const bool paying = s.phase == Phase::Paying;
  // A swap suspicion comes first and takes the normal button away. The operator has to choose the
  // override, which calls the same mainAction() with true; the normal button passes false.
  if (s.swap) {
    return actionButton("pay.override", frame::buttonClass(ButtonKind::Danger, ButtonSize::Large) + " pay-override",
                        !f.workable || finishing, finishing, finishing ? t("pay.opening") : t("pay.swapOverride"),
                        [self] { self->mainAction(true); });
  }
  const bool voucher = voucherChosen();
  // The running phases come before the paid test, because the label must name what is happening
  // now. With the voucher ticked, an unpaid session goes from "pay and voucher" to "taking
  // payment" to "printing voucher"; unticked, it starts at "pay and open" and ends at "opening".
  const char* key = nullptr;
  if (paying) {
    key = "pay.takingPayment";
  } else if (finishing) {
    key = voucher ? "pay.printingVoucher" : "pay.opening";
  } else if (f.paid) {
    key = voucher ? "pay.printVoucher" : "pay.openBarrier";
  } else {
    key = voucher ? "pay.payAndVoucher" : "pay.payAndOpen";
  }
  return actionButton("pay.main", frame::buttonClass(ButtonKind::Go, ButtonSize::Large), !f.workable || paying || finishing,
                      paying || finishing, t(key), [self] { self->mainAction(false); });
}

}  // namespace booth
