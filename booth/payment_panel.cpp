/*
 * Keeps one ticket's visit to the booth in a State that exists only while the panel is open, and
 * moves it on through the actions. sync() stores the till's shift and starts the reads; quote(),
 * flags() and offer() then decide which action is available. The payment and release actions check
 * that decision again, set a busy phase, redraw and send their request, whose answer leads to the
 * next step, to Done, to fail() or back to Review. Callbacks are wrapped by the State's own
 * Lifetime, so they may use state_ without a null check.
 */
#include "booth/payment_panel.hpp"

#include "booth/active_sessions.hpp"
#include "core/json_fields.hpp"
#include "booth/scan_listener.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"

namespace booth {

using frame::t;
using json = nlohmann::json;

namespace {

// Every payment at the booth is taken as cash.
constexpr const char* kTender = "cash";

}  // namespace

PaymentPanel::State::State(frame::Env& env, std::string id) : identity(std::move(id)), strip(env, "pay.snapshots") {}

PaymentPanel::PaymentPanel(frame::Env& env) : env_(env) {}

PaymentPanel::~PaymentPanel() = default;

std::optional<std::string> PaymentPanel::identity() const {
  if (!state_) return std::nullopt;
  return state_->identity;
}

void PaymentPanel::open(const std::string& identity, std::function<void()> onClose) {
  // A panel that replaces another reuses the dialog already open, so dialogOpen goes out only when
  // there was none. The previous onClose is discarded without being run.
  const bool wasOpen = state_ != nullptr;
  state_ = std::make_unique<State>(env_, identity);
  state_->onClose = std::move(onClose);
  if (!wasOpen) env_.effect("dialogOpen", kDialogId);
  env_.render();
}

void PaymentPanel::sync(const cash::TillShiftState& shift) {
  shift_ = shift;
  if (!state_) return;
  State& s = *state_;
  // sync() can run many times for the same State; a read that is already active is kept.
  if (!s.quote.active()) s.quote = env_.cache.watch(sessionQuoteQuery(env_.api, s.identity));
  if (!s.siteSettings.active()) s.siteSettings = env_.cache.watch(siteSettingsQuery(env_.api, kSiteConfigFreshMs));
  // The pictures are asked for once the quote is in: the quote comes first.
  if (s.quote.data()) s.strip.setIdentity(s.identity);
  s.strip.sync();
}

void PaymentPanel::close() {
  if (!state_) return;
  // The callback is stored in the State, so it is moved out before the reset. It runs last, when
  // isOpen() is already false, and may therefore open another panel.
  auto done = std::move(state_->onClose);
  state_.reset();
  env_.effect("dialogClose");
  env_.render();
  if (done) done();
}

// ---- reading ------------------------------------------------------------------------------------

const SessionQuote* PaymentPanel::quote() const { return state_ ? state_->quote.data() : nullptr; }

QuoteFlags PaymentPanel::flags(const SessionQuote& q) const {
  const bool mayVoid = env_.session.can("event:void");
  QuoteFlags f = QuoteFlags::of(q, shift_.isOpen && shift_.isMine, mayVoid);
  // The quote is not read again after a payment; a ticket paid in this panel is paid all the same.
  if (state_ && state_->paymentTaken) f.mayCancel = false;
  return f;
}

bool PaymentPanel::voucherChosen() const {
  if (!state_) return false;
  // An explicit false is a choice too and beats a site default of true. While the settings are not
  // loaded the answer is false.
  if (state_->voucherChoice) return *state_->voucherChoice;
  const SiteSettings* site = state_->siteSettings.data();
  return site && site->exitVoucherDefault;
}

PaymentPanel::Offer PaymentPanel::offer(const SessionQuote&, const QuoteFlags& f) const {
  const State& s = *state_;
  // The order matters. A subscriber owing 500 gets WindowPayment first; once windowPaidNow is set
  // the same quote leads to ReopenBarrier, even before a fresh quote arrives. A subscriber without
  // a charge gets AssistReveal until assistRevealed is set. Only a ticket that is neither exited
  // in grace nor a subscriber's reaches cancelOpen and Main.
  if (f.exitedInGrace) return Offer::ReopenBarrier;
  if (f.subscriber && f.windowCharge && !s.windowPaidNow) return Offer::WindowPayment;
  if (f.subscriber && (s.windowPaidNow || s.assistRevealed)) return Offer::ReopenBarrier;
  if (f.subscriber) return Offer::AssistReveal;
  if (s.cancelOpen) return Offer::ConfirmCancel;
  return Offer::Main;
}

bool PaymentPanel::busy() const {
  return state_ && (state_->phase == Phase::Paying || state_->phase == Phase::Finishing);
}

// ---- actions ------------------------------------------------------------------------------------
//
// Every action changes the phase (or its busy flag) before its request goes out and the panel is
// drawn again at once, so the button is already disabled when a second click arrives.

void PaymentPanel::fail(const core::ApiError& error) {
  if (!state_) return;
  state_->error = error.message;
  // Error is not a busy phase, so the same action may be tried again; swap and paymentTaken keep
  // their values for that retry.
  state_->phase = Phase::Error;
  env_.render();
}

void PaymentPanel::openShiftNow() {
  if (!state_ || state_->shiftOpening) return;
  if (shift_.loading || shift_.isOpen) return;
  State& s = *state_;
  // Opening a shift has its own flag and leaves the phase alone, so a failure shows its message
  // without moving the ticket to Phase::Error.
  s.shiftOpening = true;
  s.error.reset();
  env_.render();
  cash::openShift(env_.api, cash::kBoothTill, s.life.wrap([this](core::ApiResult r) {
    state_->shiftOpening = false;
    if (r.ok()) {
      cash::invalidateAfterShiftChange(env_.cache);
    } else {
      state_->error = r.error->message;
    }
    env_.render();
  }));
}

void PaymentPanel::mainAction(bool override) {
  const SessionQuote* q = quote();
  if (!state_ || !q || busy() || state_->phase == Phase::Done) return;
  const QuoteFlags f = flags(*q);
  if (!f.workable || offer(*q, f) != Offer::Main) return;
  // An override is accepted only after a recorded swap, and a plain release only without one, so
  // neither button's event can stand in for the other.
  if (override != state_->swap.has_value()) return;
  State& s = *state_;
  s.error.reset();
  // If the payment succeeds and the exit then fails, the quote still says mustPay; paymentTaken
  // sends the next click straight to the release.
  if (f.mustPay && !override && !s.paymentTaken) {
    s.phase = Phase::Paying;
    env_.render();
    payTicket(env_.api, s.identity, kTender, std::nullopt, s.life.wrap([this](core::ApiResult r) {
      if (!r.ok()) return fail(*r.error);
      state_->paymentTaken = true;
      releaseAfterPayment(false);
    }));
    return;
  }
  releaseAfterPayment(override);
}

void PaymentPanel::releaseAfterPayment(bool override) {
  State& s = *state_;
  s.phase = Phase::Finishing;
  env_.render();
  // A release past a suspected swap always records the exit.
  if (!override && voucherChosen()) {
    printExitVoucher(env_.api, s.identity, s.life.wrap([this](core::ApiResult r) {
      if (!r.ok()) return fail(*r.error);
      const std::string printer = printedByOf(r.value);
      state_->success = [printer] { return t("pay.voucherPrinted", {frame::arg("printer", printer)}); };
      completeMainAction();
    }));
    return;
  }
  exitTicket(env_.api, s.identity, override, s.life.wrap([this](ExitResult r) {
    if (r.error) return fail(*r.error);
    State& st = *state_;
    const ExitOutcome outcome = *r.outcome;
    if (!outcome.ok) {
      // Refused as a suspected swap: the operator checks the car and may override.
      st.swap = outcome.swap;
      st.phase = Phase::Review;
      env_.render();
      return;
    }
    st.swap.reset();
    // The exit is recorded by now, so a failed receipt only adds a note to the success text and
    // does not go through fail().
    printReceipt(env_.api, st.identity, st.life.wrap([this, outcome](core::ApiResult receipt) {
      const bool printed = receipt.ok();
      state_->success = [outcome, printed] {
        std::string text = outcome.opened ? t("pay.paidBarrierOpened")
                                          : t("pay.paidExitRecorded",
                                              {frame::arg("reason", outcome.reason.value_or(t("booth.openManually")))});
        if (!printed) text += " " + t("pay.receiptPrintFailed");
        return text;
      };
      completeMainAction();
    }));
  }));
}

void PaymentPanel::completeMainAction() {
  invalidateAfterTicketMove(env_.cache);
  state_->phase = Phase::Done;
  env_.render();
}

void PaymentPanel::payWindowCharge() {
  const SessionQuote* q = quote();
  if (!state_ || !q || busy() || state_->phase == Phase::Done) return;
  const QuoteFlags f = flags(*q);
  if (!f.workable || offer(*q, f) != Offer::WindowPayment) return;
  State& s = *state_;
  s.error.reset();
  s.phase = Phase::Paying;
  env_.render();
  payTicket(env_.api, s.identity, kTender, std::nullopt, s.life.wrap([this](core::ApiResult r) {
    if (!r.ok()) return fail(*r.error);
    State& st = *state_;
    // Set before the quote is invalidated: until the new quote arrives the old one still carries
    // the charge, and this flag keeps it from being offered again. Returning to Review frees the
    // panel for the barrier step.
    st.windowPaidNow = true;
    st.phase = Phase::Review;
    invalidateAfterWindowPayment(env_.cache, st.identity);
    env_.render();
  }));
}

void PaymentPanel::reopenBarrierNow() {
  const SessionQuote* q = quote();
  if (!state_ || !q || busy() || state_->phase == Phase::Done) return;
  const QuoteFlags f = flags(*q);
  if (!f.workable || offer(*q, f) != Offer::ReopenBarrier) return;
  State& s = *state_;
  s.error.reset();
  s.phase = Phase::Finishing;
  env_.render();
  reopenBarrier(env_.api, s.identity, s.life.wrap([this](core::ApiResult r) {
    if (!r.ok()) return fail(*r.error);
    const BarrierOutcome outcome = BarrierOutcome::fromAnswer(r.value);
    state_->success = [outcome] {
      return outcome.opened ? t("pay.subBarrierOpened")
                            : t("pay.paidExitRecorded", {frame::arg("reason", outcome.reason.value_or(t("booth.openManually")))});
    };
    invalidateAfterBarrierReopen(env_.cache);
    state_->phase = Phase::Done;
    env_.render();
  }));
}

void PaymentPanel::openCancelSection() {
  const SessionQuote* q = quote();
  if (!state_ || !q || busy() || state_->phase == Phase::Done) return;
  if (!flags(*q).mayCancel) return;
  state_->cancelOpen = true;
  env_.render();
}

void PaymentPanel::choosePreset(const std::string& label) {
  if (!state_ || busy()) return;
  state_->cancelReason = label;
  ++state_->cancelReasonRevision;  // pushes the text into the field even while it has the focus
  env_.render();
}

void PaymentPanel::confirmCancel() {
  const SessionQuote* q = quote();
  if (!state_ || !q || busy() || state_->phase == Phase::Done) return;
  const QuoteFlags f = flags(*q);
  if (!f.mayCancel || offer(*q, f) != Offer::ConfirmCancel) return;
  // The reason is checked and sent trimmed: "  printed twice \n" goes out as "printed twice", and
  // blanks alone stop at the next line.
  const std::string reason = trimmed(state_->cancelReason);
  if (reason.empty()) return;
  State& s = *state_;
  s.error.reset();
  s.phase = Phase::Finishing;
  env_.render();
  voidTicket(env_.api, s.identity, reason, s.life.wrap([this](core::ApiResult r) {
    if (!r.ok()) return fail(*r.error);
    state_->success = [] { return t("pay.ticketCancelled"); };
    invalidateAfterVoid(env_.cache);
    state_->phase = Phase::Done;
    env_.render();
  }));
}

void PaymentPanel::revealAssist() {
  const SessionQuote* q = quote();
  if (!state_ || !q || busy() || state_->phase == Phase::Done) return;
  const QuoteFlags f = flags(*q);
  if (!f.workable || offer(*q, f) != Offer::AssistReveal) return;
  state_->assistRevealed = true;
  env_.render();
}

void PaymentPanel::reprintReceipt() {
  const SessionQuote* q = quote();
  // Reprinting needs Phase::Done and stays in it, so a flag of its own blocks a second click. A
  // failure sets the error but leaves the earlier success text in place.
  if (!state_ || !q || state_->phase != Phase::Done || state_->reprinting) return;
  if (flags(*q).subscriber) return;
  State& s = *state_;
  s.reprinting = true;
  s.error.reset();
  env_.render();
  printReceipt(env_.api, s.identity, s.life.wrap([this](core::ApiResult r) {
    State& st = *state_;
    st.reprinting = false;
    if (r.ok()) {
      const std::string printer = printedByOf(r.value);
      st.success = [printer] { return t("pay.receiptReprinted", {frame::arg("printer", printer)}); };
    } else {
      st.error = r.error->message;
    }
    env_.render();
  }));
}

}  // namespace booth
