// The booth's dialog for one ticket. It looks the parking session up, shows what the server
// quoted (entry, duration, status, validations, charges and the total), and lets the operator take
// the payment and release the car in one step: pay (always as cash), then either record the exit,
// which opens the barrier, and print a receipt, or print an exit voucher. It also serves
// subscribers (an out-of-window charge, an assisted exit), sessions that are paid and closed but
// whose barrier did not confirm, the release of a suspected ticket swap and the cancelling of a
// wrongly printed ticket. Payments and releases need the user's own open booth shift; without it
// the panel offers to open one.
//
// payment_panel.cpp holds the state and the actions, payment_panel_view.cpp the blocks on screen.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "booth/booth_queries.hpp"
#include "booth/booth_requests.hpp"
#include "booth/session_quote.hpp"
#include "booth/snapshots.hpp"
#include "cash/shift_records.hpp"
#include "core/api_client.hpp"
#include "core/server_cache.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace booth {

class PaymentPanel {
 public:
  static constexpr const char* kDialogId = "payment-panel";
  // The site settings (for the voucher default) are read as fresh as the booth reads them.
  static constexpr std::int64_t kSiteConfigFreshMs = 30'000;

  enum class Phase { Review, Paying, Finishing, Done, Error };

  explicit PaymentPanel(frame::Env& env);
  ~PaymentPanel();
  PaymentPanel(const PaymentPanel&) = delete;
  PaymentPanel& operator=(const PaymentPanel&) = delete;

  // Opens the panel for a ticket with an empty state (a panel already open is replaced).
  // `onClose` runs when the operator closes it.
  void open(const std::string& identity, std::function<void()> onClose = {});
  // Closes the panel and discards its state; answers still on their way change nothing.
  void close();
  bool isOpen() const { return state_ != nullptr; }
  std::optional<std::string> identity() const;

  // Reads the open ticket's quote and the site settings; `shift` is the booth till's shift as the
  // booth reads it.
  void sync(const cash::TillShiftState& shift);
  // Nothing while closed.
  ui::Element render() const;

 private:
  // Which action the row of buttons offers beside Cancel (outside the phase done).
  enum class Offer { ReopenBarrier, WindowPayment, AssistReveal, ConfirmCancel, Main };

  // One open panel. Dropped on close; its Lifetime silences the answers of its requests.
  struct State {
    State(frame::Env& env, std::string identity);
    std::string identity;
    std::function<void()> onClose;
    core::Query<SessionQuote> quote;
    core::Query<SiteSettings> siteSettings;
    SnapshotStrip strip;
    Phase phase = Phase::Review;
    std::optional<std::string> error;                  // the last failure's message
    std::function<std::string()> success;              // the last action's result, in the current language
    std::optional<bool> voucherChoice;                 // none until the operator touches the box
    bool windowPaidNow = false;
    bool assistRevealed = false;
    bool cancelOpen = false;
    std::string cancelReason;
    long long cancelReasonRevision = 0;
    std::optional<SwapSuspicion> swap;
    bool shiftOpening = false;
    bool reprinting = false;
    bool paymentTaken = false;  // the main action's payment went through; a retry does not pay twice
    core::Lifetime life;
  };

  // ---- reading (payment_panel.cpp) ----
  const SessionQuote* quote() const;
  QuoteFlags flags(const SessionQuote& q) const;
  bool voucherChosen() const;
  Offer offer(const SessionQuote& q, const QuoteFlags& f) const;
  bool busy() const;  // a payment or finishing step runs

  // ---- actions (payment_panel.cpp) ----
  void openShiftNow();
  void mainAction(bool override);
  void releaseAfterPayment(bool override);
  void completeMainAction();
  void payWindowCharge();
  void reopenBarrierNow();
  void openCancelSection();
  void choosePreset(const std::string& label);
  void confirmCancel();
  void revealAssist();
  void reprintReceipt();
  void fail(const core::ApiError& error);

  // ---- the blocks (payment_panel_view.cpp) ----
  ui::Element renderBody() const;
  ui::Element gateBlock() const;
  ui::Element closedBlocks(const SessionQuote& q) const;
  ui::Element timesGrid(const SessionQuote& q, const QuoteFlags& f) const;
  ui::Element validationsBox(const SessionQuote& q) const;
  ui::Element chargesBox(const SessionQuote& q) const;
  ui::Element totalBox(const SessionQuote& q, const QuoteFlags& f) const;
  ui::Element hints(const QuoteFlags& f) const;
  ui::Element voucherBox() const;
  ui::Element cancelSection() const;
  ui::Element swapWarning() const;
  ui::Element messages() const;
  ui::Element buttons(const SessionQuote& q, const QuoteFlags& f) const;
  ui::Element mainButton(const QuoteFlags& f) const;

  frame::Env& env_;
  cash::TillShiftState shift_;  // as of the latest sync
  std::unique_ptr<State> state_;
};

}  // namespace booth
