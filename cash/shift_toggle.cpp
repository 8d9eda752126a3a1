/*
 * Draws the control that opens or closes one till's shift and sends the request behind it. A pass
 * through sync() starts the reading of the shift state and, while the dialog is open, of the X
 * report; render() then turns whatever has arrived into elements. Clicks come back through
 * handlers into ShiftToggle, whose busy_ flag is shared by opening, closing and cancelling so that
 * one request runs at a time. Both requests end in finish(), which invalidates cached readings
 * instead of guessing the new state.
 */
#include "cash/shift_toggle.hpp"

#include "cash/report_grid.hpp"
#include "frame/elements.hpp"
#include "frame/translation.hpp"

namespace cash {

using namespace ui;
using frame::arg;
using frame::t;
using frame::TextArgs;

// ---- the close dialog ---------------------------------------------------------------------------

ShiftCloseDialog::ShiftCloseDialog(frame::Env& env, std::string till) : env_(env), till_(std::move(till)) {}

void ShiftCloseDialog::open() {
  // A repeated open() must not get past here: it would run the dialogOpen effect twice and clear
  // stateRefetched_, allowing another state read within the same opening.
  if (open_) return;
  open_ = true;
  stateRefetched_ = false;
  env_.effect("dialogOpen", dialogId());
  env_.render();
}

void ShiftCloseDialog::close() {
  if (!open_) return;
  open_ = false;
  // Dropping the query makes it inactive, so the next opening starts a new watch in sync().
  report_.reset();
  env_.effect("dialogClose");
  env_.render();
}

// Amounts are copied from the report and not worked out here; the expected drawer in particular is
// the report's own field, not cash plus opening float.
Element ShiftCloseDialog::figures(const ShiftReport& r) const {
  ReportGrid grid(r, AmountStyle::Number);
  grid.count("shift.payments", r.paymentCount).empty();
  // Tickets, subscriptions and module charges are listed for the booth till alone; another till
  // goes from the payment count straight to the cash part.
  if (till_ == kBoothTill) {
    grid.amount("shift.srcTickets", r.ticketTotalMinor)
        .amount("shift.srcSubscriptions", r.subscriptionTotalMinor)
        .moduleCharges()
        .empty()
        .amount("shift.srcSubWindow", r.subscriptionWindowMinor, false, true);
  }
  grid.rule()
      .amount("shift.cash", r.cashTotalMinor)
      .amount("shift.openingFloat", r.openingFloatMinor)
      .empty()
      .amount("shift.expectedDrawer", r.expectedDrawerMinor, true);
  return grid.take();
}

// Follows open_: closed drops the query, open without an active query starts one, and later passes
// look at what it has read. The active() test keeps repeated passes from starting the watch again.
void ShiftCloseDialog::sync() {
  if (!open_) {
    report_.reset();
  } else if (!report_.active()) {
    report_ = env_.cache.watch(xReportQuery(env_.api, xReportKey("close-confirm", till_), till_));
  } else if (const auto* read = report_.data(); read && !*read && !stateRefetched_) {
    // The server has no shift open on this till (closed elsewhere, or a close whose answer was
    // lost): the toggle's own reading is out of date, so it is read again.
    stateRefetched_ = true;
    // stateRefetched_ is already set at this point, since the empty report is still there on the
    // next pass and would otherwise invalidate the state again and again.
    env_.cache.invalidate(shiftCurrentKey(till_));
  }
}

Element ShiftCloseDialog::render(bool closing, std::function<void()> onCancel, std::function<void()> onConfirm) const {
  if (!open_) return nothing();
  // data() has two levels: a null pointer means no answer yet, while a pointer to an empty
  // optional means an answer without a report. Both leave `report` empty, so the branches below
  // ask data() again to tell them apart.
  std::optional<ShiftReport> report;
  if (const auto* read = report_.data()) report = *read;

  Element body = div(cls("shift-dialog"));
  // A language may leave this text empty, and then the paragraph is left out.
  if (const std::string confirm = t("shift.endConfirm"); !confirm.empty()) {
    body.addChild(p(cls("dialog-text"), testId("shift-end-confirm"), confirm));
  }
  if (report) {
    body.addChild(figures(*report));
  } else if (report_.data()) {
    // An answer without a report: the server has no shift open on this till.
    body.addChild(p(cls("tone-amber"), role("alert"), testId("shift-report-error"),
                    till_ == kBoothTill ? t("shift.headerNoShift") : t("shift.tillNoShift", {arg("till", t("till." + till_))})));
  } else if (report_.error()) {
    body.addChild(p(cls("tone-red"), role("alert"), testId("shift-report-error"), report_.error()->message));
  } else {
    body.addChild(p(cls("loading"), testId("shift-report-loading"), t("common.loading")));
  }
  // Confirming needs a report on view, while cancelling is held back only by a running close.
  // onCancel is copied here because the dialog frame below takes it as well.
  body.addChild(div(cls("dialog-actions"),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain)), disabled(closing),
                           onClick("shiftClose.cancel", till_, onCancel), t("subs.cancel")),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Danger)),
                           testId("shift-close-confirm"), disabled(closing || !report),
                           onClick("shiftClose.confirm", till_, std::move(onConfirm)), closing ? frame::spinner() : nothing(),
                           t(closing ? "shift.ending" : "shift.endShift"))));

  const std::string title = till_ == kBoothTill ? t("shift.endShift") : t("shift.tillClose", {arg("till", t("till." + till_))});
  return frame::modalDialog({dialogId(), title, frame::DialogWidth::Normal, std::move(onCancel)}, std::move(body));
}

// ---- the toggle -----------------------------------------------------------------------------------

ShiftToggle::ShiftToggle(frame::Env& env, std::string till)
    : env_(env), till_(till.empty() ? std::string(kBoothTill) : std::move(till)), dialog_(env, till_) {}

ShiftToggle::~ShiftToggle() = default;

std::unique_ptr<frame::RoutedView> makeShiftToggle(frame::Env& env) { return std::make_unique<ShiftToggle>(env); }

std::string ShiftToggle::tillLabel() const { return t("till." + till_); }

// busy_ is set and drawn before the request starts, so the button is already disabled while the
// answer is awaited.
void ShiftToggle::openShiftNow() {
  if (busy_) return;
  busy_ = true;
  busyClosing_ = false;
  error_.reset();
  env_.render();
  openShift(env_.api, till_, life_.wrap([this](core::ApiResult r) { finish(r); }));
}

void ShiftToggle::confirmClose() {
  if (busy_) return;
  busy_ = true;
  busyClosing_ = true;
  error_.reset();
  env_.render();
  // The Z report the server answers is shown by the shift history, not here.
  closeShift(env_.api, till_, life_.wrap([this](core::ApiResult r) {
    // The dialog closes on failure too; finish() then leaves the message beside the toggle, where
    // it outlives the dialog.
    dialog_.close();
    finish(r);
  }));
}

void ShiftToggle::cancelClose() {
  // Escape and a click outside arrive here as well, so this check keeps the dialog up while a
  // request runs.
  if (busy_) return;
  dialog_.close();
}

void ShiftToggle::finish(const core::ApiResult& result) {
  busy_ = false;
  busyClosing_ = false;
  if (result.ok()) {
    invalidateAfterShiftChange(env_.cache);
  } else {
    error_ = result.error->message;
    // The change may have been made with its answer lost, or the server's state differs from
    // the one shown: the shift state is read again (never the change sent again).
    env_.cache.invalidate(shiftCurrentKey(till_));
  }
  env_.render();
}

void ShiftToggle::sync() {
  watch_.start(env_.cache, env_.api, till_);
  dialog_.sync();
}

Element ShiftToggle::render() const {
  // render() is const but the click handlers change the toggle, so they get their pointer from
  // forHandlers().
  auto* self = forHandlers(this);
  const TillShiftState s = watch_.state();
  // A missing or empty operator name is shown as "?".
  const std::string holder = s.heldBy && !s.heldBy->empty() ? *s.heldBy : "?";
  const TextArgs names = {arg("till", tillLabel()), arg("operator", holder)};
  const std::string heldByShort = t(isBooth() ? "shift.headerHeldByShort" : "shift.tillHeldByShort", names);

  Element box = span(cls("shift-toggle"), island("shift-toggle-" + till_), testId("shift-toggle-" + till_));
  if (s.canWork) {
    if (s.blockedByOther) {
      box.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small) +
                                              " shift-held"),
                          testId("shift-toggle-button"), disabled(true), title(t("shift.headerHeldBy", names)),
                          heldByShort));
    } else {
      const bool mine = s.isMine;
      const char* label = mine ? (isBooth() ? "shift.headerClose" : "shift.tillClose")
                               : (isBooth() ? "shift.headerOpen" : "shift.tillOpen");
      Element b = button(type("button"),
                         cls(frame::buttonClass(mine ? frame::ButtonKind::Danger : frame::ButtonKind::Go,
                                                frame::ButtonSize::Small)),
                         testId("shift-toggle-button"), disabled(busy_),
                         onClick("shiftToggle", till_, [self, mine] {
                           // `mine` is captured by value, so a click does what the drawn label
                           // said.
                           if (mine) {
                             self->dialog_.open();
                           } else {
                             self->openShiftNow();
                           }
                         }));
      if (busy_) {
        b.addChild(frame::spinner());
        b.addChild(text(t(busyClosing_ ? "shift.ending" : "shift.opening")));
      } else {
        b.addChild(text(t(label, names)));
      }
      box.addChild(std::move(b));
    }
  } else if (s.isOpen) {
    box.addChild(span(cls("shift-status tone-muted"), testId("shift-toggle-text"), heldByShort));
  }
  // Not an else of the chain above: with no shift open, a user who may work gets both the open
  // button and this text.
  if (!s.isOpen) {
    box.addChild(span(cls("shift-status tone-amber"), testId("shift-toggle-text"),
                      t(isBooth() ? "shift.headerNoShift" : "shift.tillNoShift", names)));
  }
  if (error_) box.addChild(span(cls("shift-error tone-red"), role("alert"), testId("shift-toggle-error"), *error_));
  // busy_ alone would also show the dialog as closing while an opening request runs.
  box.addChild(dialog_.render(busy_ && busyClosing_, [self] { self->cancelClose(); }, [self] { self->confirmClose(); }));
  return box;
}

}  // namespace cash
