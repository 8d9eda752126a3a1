/*
 * Draws the controls that open a shift, close it and show its takings, and sends the requests
 * behind them. A const render() builds elements from the object's flags; their click handlers call
 * the private methods, which change those flags, ask for a redraw and talk to the server. The
 * answer sets an error or a report, which picks what a later render shows. Both dialogs send a
 * dialogOpen effect when built and dialogClose from close(). The takings dialog has nothing to
 * show until its owner calls sync(), which starts the read.
 */
#include "cash/shift_dialogs.hpp"

#include "cash/report_grid.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace cash {

using namespace ui;
using frame::arg;
using frame::t;

namespace {

// A report with no till, or an empty one, counts as the booth's.
std::string tillOrBooth(const std::optional<std::string>& till) {
  return till && !till->empty() ? *till : std::string(kBoothTill);
}

// The action string names the click event, so each dialog passes its own: "endShift.done" or
// "takings.close".
Element closeButton(const std::string& action, std::function<void()> fn) {
  return div(cls("dialog-actions"), button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain)),
                                           onClick(action, std::move(fn)), t("common.close")));
}

}  // namespace

// Cells appear in the order of these calls, two to a row. The empty() calls keep the columns
// aligned: one leaves the payments count alone in its row, the other puts the out-of-window amount
// in the right column, under the subscriptions.
Element fullReportFigures(const ShiftReport& r) {
  ReportGrid grid(r, AmountStyle::Money);
  grid.count("shift.payments", r.paymentCount)
      .empty()
      .amount("shift.srcTickets", r.ticketTotalMinor)
      .amount("shift.srcSubscriptions", r.subscriptionTotalMinor)
      .moduleCharges()
      .empty()
      .amount("shift.srcSubWindow", r.subscriptionWindowMinor, false, true)
      .rule()
      .amount("shift.cash", r.cashTotalMinor)
      .amount("shift.openingFloat", r.openingFloatMinor)
      .amount("shift.cashAdded", r.cashAddedMinor)
      .amount("shift.cashRemoved", r.cashRemovedMinor)
      .amount("shift.expectedDrawer", r.expectedDrawerMinor, true);
  return grid.take();
}

// ---- start button ---------------------------------------------------------------------------------

StartShiftButton::StartShiftButton(frame::Env& env, std::string till, bool named, std::function<void()> onDone)
    : env_(env), till_(till.empty() ? std::string(kBoothTill) : std::move(till)), named_(named), onDone_(std::move(onDone)) {}

// The busy_ check is needed besides the disabled button, because a click event can still arrive
// after the first one. It keeps a double click to one open request.
void StartShiftButton::start() {
  if (busy_) return;
  busy_ = true;
  error_.reset();
  env_.render();
  // The answer comes later and the lambda holds a bare this, so it is tied to life_, a member that
  // ends with the button.
  openShift(env_.api, till_, life_.wrap([this](core::ApiResult r) {
    busy_ = false;
    env_.render();
    if (!r.ok()) {
      error_ = r.error->message;
      return;
    }
    // This has to come before done(), since env_ is reached through this, which may be gone
    // afterwards. done is a local copy of onDone_, so the function being run survives even if the
    // button that held it is destroyed.
    invalidateAfterShiftChange(env_.cache);
    // The owner may drop this button from its handler.
    if (auto done = onDone_) done();
  }));
}

Element StartShiftButton::render() const {
  // render() is const but the handlers change state, so they need a non-const pointer. It is a
  // plain pointer: the handlers are usable only while this object lives.
  auto* self = forHandlers(this);
  Element box = span(cls("shift-start"), testId("shift-start-" + till_));
  if (error_) box.addChild(span(cls("shift-error tone-red"), role("alert"), *error_));
  // Every start button uses the same event name, and the till passed with it tells two buttons on
  // one page apart.
  Element b = button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Go)), disabled(busy_),
                     onClick("shiftStart", till_, [self] { self->start(); }));
  if (busy_) {
    b.addChild(frame::spinner());
    b.addChild(text(t("shift.starting")));
  } else if (named_) {
    // The till's name is itself a translation, looked up under "till." plus the till: "carwash"
    // reads "till.carwash", which gives "Open Wash shift" in English.
    b.addChild(text(t("shift.tillOpen", {arg("till", t("till." + till_))})));
  } else {
    b.addChild(text(t("shift.startShift")));
  }
  box.addChild(std::move(b));
  return box;
}

// ---- end shift ------------------------------------------------------------------------------------

EndShiftDialog::EndShiftDialog(frame::Env& env, ShiftReport shift, std::function<void()> onClose,
                               std::function<void()> onDone)
    : env_(env),
      shift_(std::move(shift)),
      till_(tillOrBooth(shift_.till)),
      onClose_(std::move(onClose)),
      onDone_(std::move(onDone)) {
  // till_ was initialised from shift_.till, not from the parameter that had already been moved
  // from, so shift_ must stay declared before till_.
  env_.effect("dialogOpen", kDialogId);
  env_.render();
}

EndShiftDialog::~EndShiftDialog() = default;

// Serves the Cancel button, the report's Close button and the modal frame's own closing. It does
// nothing while the close request runs, so the operator can't leave before knowing whether the
// shift was closed.
void EndShiftDialog::close() {
  if (busy_) return;
  env_.effect("dialogClose");
  env_.render();
  // The owner may drop this dialog from its handler: nothing runs after it.
  if (auto done = onClose_) done();
}

// Sends the close request once. After a failure zReport_ is still empty, so the operator can try
// again; after a success it is set, and a late confirm event can't close the till's next shift.
void EndShiftDialog::confirm() {
  if (busy_ || zReport_) return;
  busy_ = true;
  error_.reset();
  env_.render();
  closeShift(env_.api, till_, life_.wrap([this](core::ApiResult r) {
    busy_ = false;
    env_.render();
    if (!r.ok()) {
      error_ = r.error->message;
      return;
    }
    // An answer without figures still means the shift is closed: the report then shows dashes.
    zReport_ = ShiftReport::fromAnswer(&r.value, r.text).value_or(ShiftReport{});
    // onClose_ is not called here: the dialog stays up with the report until the operator closes
    // it, while onDone_ lets the owner refresh at once.
    invalidateAfterShiftChange(env_.cache);
    if (auto done = onDone_) done();
  }));
}

// Shows the figures handed over when the dialog was opened; they are not read again here. The
// final ones come with the answer to the close request.
Element EndShiftDialog::confirmation() const {
  auto* self = forHandlers(this);
  const ShiftReport& r = shift_;
  Element body = div(cls("shift-dialog"));
  // A language may leave this text empty, as Albanian does, and then no blank paragraph is drawn.
  if (const std::string question = t("shift.endConfirm"); !question.empty()) {
    body.addChild(p(cls("dialog-text"), testId("shift-end-confirm"), question));
  }
  // A shorter grid than fullReportFigures(): no payments count and no cash added or removed. The
  // second empty() puts the expected drawer in the right column.
  ReportGrid grid(r, AmountStyle::Money);
  grid.amount("shift.srcTickets", r.ticketTotalMinor)
      .amount("shift.srcSubscriptions", r.subscriptionTotalMinor)
      .moduleCharges()
      .empty()
      .amount("shift.srcSubWindow", r.subscriptionWindowMinor, false, true)
      .rule()
      .amount("shift.cash", r.cashTotalMinor)
      .amount("shift.openingFloat", r.openingFloatMinor)
      .empty()
      .amount("shift.expectedDrawer", r.expectedDrawerMinor, true);
  body.addChild(grid.take());
  if (error_) body.addChild(p(cls("shift-error tone-red"), role("alert"), testId("end-shift-error"), *error_));
  body.addChild(div(cls("dialog-actions"),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain)), disabled(busy_),
                           onClick("endShift.cancel", [self] { self->close(); }), t("subs.cancel")),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Danger)), testId("end-shift-confirm"),
                           disabled(busy_), onClick("endShift.confirm", [self] { self->confirm(); }),
                           busy_ ? frame::spinner() : nothing(), t(busy_ ? "shift.ending" : "shift.endShift"))));
  return body;
}

// With an answer that had no figures, z is a default report: the heading then carries no name. The
// amber line also covers an answer that doesn't say whether it was printed.
Element EndShiftDialog::closedReport(const ShiftReport& z) const {
  auto* self = forHandlers(this);
  std::string heading = t("shift.zReport");
  if (z.operatorName && !z.operatorName->empty()) heading += " — " + *z.operatorName;
  return div(cls("shift-dialog shift-z"), testId("z-report"), h3(cls("shift-report-title"), heading),
             fullReportFigures(z),
             z.printed ? p(cls("shift-print tone-green"), testId("z-print"), t("shift.printedToReceipt"))
                       : p(cls("shift-print tone-amber"), testId("z-print"), t("shift.recordedNoPrinter")),
             closeButton("endShift.done", [self] { self->close(); }));
}

Element EndShiftDialog::render() const {
  auto* self = forHandlers(this);
  // zReport_ alone decides the body. The id and title stay the same for both, so the dialog
  // changes in place instead of being reopened.
  Element content = zReport_ ? closedReport(*zReport_) : confirmation();
  return frame::modalDialog({kDialogId, t("shift.endShift"), frame::DialogWidth::Normal, [self] { self->close(); }},
                            std::move(content));
}

// ---- takings so far -------------------------------------------------------------------------------

TakingsDialog::TakingsDialog(frame::Env& env, std::string till, std::function<void()> onClose)
    : env_(env), till_(till.empty() ? std::string(kBoothTill) : std::move(till)), onClose_(std::move(onClose)) {
  env_.effect("dialogOpen", kDialogId);
  env_.render();
}

TakingsDialog::~TakingsDialog() = default;

// May be called repeatedly: an active watch is kept, and a new one starts only if there is none.
// After close() it drops the watch instead.
void TakingsDialog::sync() {
  if (closed_) {
    report_.reset();
  } else if (!report_.active()) {
    report_ = env_.cache.watch(xReportQuery(env_.api, xReportKey("modal", till_), till_));
  }
}

void TakingsDialog::close() {
  // Set first, so a sync() that comes before the owner drops the dialog can't start the read
  // again.
  closed_ = true;
  report_.reset();
  env_.effect("dialogClose");
  env_.render();
  // The owner may drop this dialog from its handler: nothing runs after it.
  if (auto done = onClose_) done();
}

Element TakingsDialog::render() const {
  auto* self = forHandlers(this);
  std::optional<ShiftReport> report;
  // Two cases leave report empty and show the loading line: data() is null because there is no
  // answer yet, or the answer held no report because no shift is open.
  if (const auto* read = report_.data()) report = *read;
  Element body = div(cls("shift-dialog shift-x"));
  if (!report) {
    body.addChild(p(cls("loading"), testId("shift-report-loading"), t("common.loading")));
  } else {
    body.addChild(p(cls("shift-asof tone-muted"), testId("takings-as-of"),
                    t("shift.asOf") + " " + frame::formatDateTime(report->asOf.value_or(""), false, env_.clock.nowMs())));
    body.addChild(fullReportFigures(*report));
    body.addChild(p(cls("shift-hint tone-muted"), t("shift.xReportHint")));
  }
  body.addChild(closeButton("takings.close", [self] { self->close(); }));
  return frame::modalDialog({kDialogId, t("shift.xReport"), frame::DialogWidth::Normal, [self] { self->close(); }},
                            std::move(body));
}

}  // namespace cash
